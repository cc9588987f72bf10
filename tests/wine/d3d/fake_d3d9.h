// Fake Direct3D 9Ex and DXVA2 objects and entry points for the mode-1 device
// and allocator, with the calls they receive recorded.
#ifndef ZAV_TESTS_WINE_D3D_FAKE_D3D9_H
#define ZAV_TESTS_WINE_D3D_FAKE_D3D9_H

#include <memory>
#include <vector>

#include "fake_com.h"
#include "video_memory/win32/d3d_entry_points.h"

class FakeSurface9 : public Fake<StubIDirect3DSurface9> {
public:
    // The pixel store is pitch x height x 2 bytes: a 64 x 48 surface with a pitch of 256 gets
    // 24576. The rows beyond the height leave room for the chroma plane of NV12.
    FakeSurface9(D3DFORMAT format, UINT width, UINT height, INT pitch)
        : m_pitch(pitch), m_bits(static_cast<size_t>(pitch) * height * 2) {
        desc.Format = format;
        desc.Width = width;
        desc.Height = height;
    }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* out) override {
        // A scripted failure leaves out untouched, so the caller cannot take a description from
        // it.
        if (FAILED(getDescResult)) return getDescResult;
        *out = desc;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
        // The arguments are noted even for a refused lock, but locks counts successes only. After
        // balanced use locks therefore equals unlocks.
        lockRectWhole = rect == nullptr;
        lockFlags = flags;
        if (FAILED(lockResult)) return lockResult;
        ++locks;
        locked->Pitch = m_pitch;
        locked->pBits = base();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnlockRect() override {
        ++unlocks;
        return E_FAIL;  // its result must not matter
    }
    unsigned char* base() { return m_bits.data(); }

    // Format, Width and Height are filled in, the rest stays zero. Changing it later affects
    // GetDesc alone, as the pitch and the pixel store are fixed at construction.
    D3DSURFACE_DESC desc{};
    HRESULT getDescResult = S_OK;
    HRESULT lockResult = S_OK;
    bool lockRectWhole = false;
    DWORD lockFlags = 0;
    int locks = 0;
    int unlocks = 0;

private:
    INT m_pitch;
    std::vector<unsigned char> m_bits;
};

// CreateSurface fills this by position, so the order of the fields has to match its braced list.
struct CreateSurfaceCall {
    UINT width, height, backBuffers;
    D3DFORMAT format;
    D3DPOOL pool;
    DWORD usage, kind;
    bool sharedHandle;
};

// One template serves the decoder and the processor service, since CreateSurface is the call
// recorded for both. Each service keeps its own calls, surfaces and scripted result.
template <class Stub>
class FakeVideoService : public Fake<Stub> {
public:
    using Fake<Stub>::Fake;
    // The number of surfaces is one more than backBuffers, as in DXVA2: 3 back buffers give 4
    // surfaces. The caller's array must have room for them.
    HRESULT STDMETHODCALLTYPE CreateSurface(UINT width, UINT height, UINT backBuffers, D3DFORMAT format, D3DPOOL pool,
                                            DWORD usage, DWORD kind, IDirect3DSurface9** surfaces,
                                            HANDLE* shared) override {
        calls.push_back({width, height, backBuffers, format, pool, usage, kind, shared != nullptr});
        // A failing call may have made some surfaces already.
        const UINT made = FAILED(createResult) ? surfacesBeforeFailure : backBuffers + 1;
        // With a failing result and surfacesBeforeFailure at 2, the first two slots get a surface
        // with one reference each and the others are not written. The caller has to release those
        // two, or AllReleased answers false.
        for (UINT i = 0; i < made; ++i) {
            // Four bytes a pixel for each format, so the pitch of an NV12 surface is wider than
            // its width. Code that takes the width for the pitch gives wrong rows here.
            made_.push_back(std::make_unique<FakeSurface9>(format, width, height, static_cast<INT>(width) * 4));
            surfaces[i] = made_.back()->GiveOut<IDirect3DSurface9>();
        }
        return createResult;
    }
    std::vector<CreateSurfaceCall> calls;
    // Owns the surfaces of all calls together, in order, and keeps them after their last release
    // so that their counts can still be read.
    std::vector<std::unique_ptr<FakeSurface9>> made_;
    HRESULT createResult = S_OK;
    UINT surfacesBeforeFailure = 0;
};

using FakeDecoderService = FakeVideoService<StubIDirectXVideoDecoderService>;
using FakeProcessorService = FakeVideoService<StubIDirectXVideoProcessorService>;

class FakeDeviceManager9 : public Fake<StubIDirect3DDeviceManager9> {
public:
    using Fake::Fake;
    HRESULT STDMETHODCALLTYPE ResetDevice(IDirect3DDevice9* device, UINT token) override {
        // Stored without AddRef, so the manager adds nothing to the device's count; a test
        // compares this pointer and the token with what it handed out.
        resetDevice = device;
        resetToken = token;
        ++resets;
        return resetResult;
    }
    HRESULT STDMETHODCALLTYPE OpenDeviceHandle(HANDLE* handle) override {
        ++opens;
        if (FAILED(openResult)) return openResult;
        *handle = kHandle;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CloseDeviceHandle(HANDLE handle) override {
        closed.push_back(handle);
        // Goes into the same log as the names of released objects, so a test can check whether the
        // handle was closed before or after a service was released.
        ReleaseLog().push_back("handle");
        return S_OK;
    }
    // The handle is recorded but not compared with kHandle. A request is counted before
    // serviceResult is applied, so refused requests show up too; an unknown interface leaves just
    // its handle in the list.
    HRESULT STDMETHODCALLTYPE GetVideoService(HANDLE handle, REFIID riid, void** service) override {
        serviceHandles.push_back(handle);
        if (riid == __uuidof(IDirectXVideoDecoderService)) {
            ++decoderRequests;
            if (FAILED(serviceResult)) return serviceResult;
            *service = decoder.GiveOut<IDirectXVideoDecoderService>();
            return S_OK;
        }
        if (riid == __uuidof(IDirectXVideoProcessorService)) {
            ++processorRequests;
            if (FAILED(serviceResult)) return serviceResult;
            *service = processor.GiveOut<IDirectXVideoProcessorService>();
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    // Each successful open gives this same value, so opens and the size of closed show whether the
    // handles balance.
    static inline HANDLE const kHandle = reinterpret_cast<HANDLE>(0x5A5A);
    FakeDecoderService decoder{"decoder service"};
    FakeProcessorService processor{"processor service"};
    IDirect3DDevice9* resetDevice = nullptr;
    UINT resetToken = 0;
    int resets = 0;
    HRESULT resetResult = S_OK;
    HRESULT openResult = S_OK;
    HRESULT serviceResult = S_OK;
    int opens = 0;
    int decoderRequests = 0;
    int processorRequests = 0;
    std::vector<HANDLE> closed;
    std::vector<HANDLE> serviceHandles;
};

class FakeDevice9 : public Fake<StubIDirect3DDevice9Ex> {
public:
    using Fake::Fake;
    HRESULT STDMETHODCALLTYPE ResetEx(D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX* mode) override {
        // Copied by value, because the caller's structure need not live longer than the call.
        resetParams = *params;
        resetWithMode = mode != nullptr;
        ++resets;
        return resetResult;
    }
    HRESULT STDMETHODCALLTYPE Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                    DWORD stencil) override {
        clearCount = count;
        clearRects = rects != nullptr;
        clearFlags = flags;
        clearColor = color;
        clearZ = z;
        clearStencil = stencil;
        ++clears;
        return clearResult;
    }
    D3DPRESENT_PARAMETERS resetParams{};
    // Starts true, so false shows that a reset came with a null mode.
    bool resetWithMode = true;
    int resets = 0;
    HRESULT resetResult = S_OK;
    // The 99 values tell an argument of 0 from a Clear that was never called.
    DWORD clearCount = 99, clearFlags = 0, clearStencil = 99;
    bool clearRects = true;
    D3DCOLOR clearColor = 0;
    float clearZ = 0;
    int clears = 0;
    HRESULT clearResult = S_OK;
};

class FakeDirect3D9 : public Fake<StubIDirect3D9Ex> {
public:
    using Fake::Fake;
    // Notes what was asked for before the scripted result applies. On success it hands out the one
    // device member, so a second creation adds a reference to the same object.
    HRESULT STDMETHODCALLTYPE CreateDeviceEx(UINT adapterIndex, D3DDEVTYPE type, HWND window, DWORD flags,
                                             D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX* mode,
                                             IDirect3DDevice9Ex** out) override {
        adapter = adapterIndex;
        deviceType = type;
        deviceWindow = window;
        behaviourFlags = flags;
        createParams = *params;
        createWithMode = mode != nullptr;
        ++creates;
        if (FAILED(createResult)) return createResult;
        *out = device.GiveOut<IDirect3DDevice9Ex>();
        return S_OK;
    }
    FakeDevice9 device{"device"};
    // Starts at 99 because 0 is a real adapter index.
    UINT adapter = 99;
    D3DDEVTYPE deviceType{};
    HWND deviceWindow = nullptr;
    DWORD behaviourFlags = 0;
    D3DPRESENT_PARAMETERS createParams{};
    bool createWithMode = true;
    int creates = 0;
    HRESULT createResult = S_OK;
};

// The whole mode-1 world of one test, reached by the entry points below.
struct FakeD3D9World {
    FakeDirect3D9 direct3D{"direct3d"};
    FakeDeviceManager9 manager{"device manager"};
    // An opaque value that is compared and passed on, not a real window.
    HWND window = reinterpret_cast<HWND>(0x1234);
    // The area is 640 x 480, from 650 - 10 and 500 - 20. As left and top are not zero, code that
    // takes right and bottom for the size gets 650 x 500 and is noticed.
    RECT client{10, 20, 650, 500};
    // Starts at a point other than the origin, so a lookup at 0, 0 can be seen.
    POINT windowPoint{-1, -1};
    UINT sdkVersion = 0;
    HRESULT create9ExResult = S_OK;
    bool create9ExGivesObject = true;
    HRESULT createManagerResult = S_OK;
    // Given out with the manager. The manager's own resetToken starts at 0 and records what comes
    // back, so equal values show that the token was passed on.
    UINT resetToken = 0x77;
    bool haveCreate9Ex = true;
    bool haveCreateManager = true;
    int create9ExCalls = 0;
    int createManagerCalls = 0;

    ZAV_D3D_ENTRY_POINTS EntryPoints();
    // Every reference given back and none given back twice.
    bool AllReleased() const;
};

#endif
