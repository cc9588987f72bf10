// Fake Direct3D 11 and DXGI objects and entry points for the mode-2 device
// and allocator, with the calls they receive recorded.
#ifndef ZAV_TESTS_WINE_D3D_FAKE_D3D11_H
#define ZAV_TESTS_WINE_D3D_FAKE_D3D11_H

#include <deque>
#include <memory>
#include <vector>

#include "fake_com.h"
#include "video_memory/win32/d3d_entry_points.h"

// Pixels of a fake texture or buffer that Map hands out.
struct FakeStorage {
    // Bytes from one row to the next: four times the width for a texture, the whole size for a
    // buffer.
    UINT rowPitch = 0;
    UINT cpuAccess = 0;  // D3D11_CPU_ACCESS_* it was made with; Map checks it
    // Sized once by the owner's constructor. Map hands out a pointer into it, so resizing it later
    // would leave that pointer dangling.
    std::vector<unsigned char> bytes;
};

class FakeTexture2D : public Fake<StubID3D11Texture2D> {
public:
    // Storage is four bytes a pixel and twice the height, whatever the format. A 112 x 64 texture
    // gets a pitch of 448 and 448 x 64 x 2 = 57344 bytes. The extra rows leave room for the chroma
    // plane of NV12, which follows the luma rows at the same pitch.
    explicit FakeTexture2D(const D3D11_TEXTURE2D_DESC& d) : desc(d) {
        storage.rowPitch = d.Width * 4;
        storage.cpuAccess = d.CPUAccessFlags;
        storage.bytes.resize(static_cast<size_t>(storage.rowPitch) * d.Height * 2);
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* out) override { *out = desc; }
    D3D11_TEXTURE2D_DESC desc;
    FakeStorage storage;
};

class FakeBuffer : public Fake<StubID3D11Buffer> {
public:
    // A buffer counts as a single row, so its pitch and its storage size are both ByteWidth.
    explicit FakeBuffer(const D3D11_BUFFER_DESC& d) : desc(d) {
        storage.rowPitch = d.ByteWidth;
        storage.cpuAccess = d.CPUAccessFlags;
        storage.bytes.resize(d.ByteWidth);
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* out) override { *out = desc; }
    D3D11_BUFFER_DESC desc;
    FakeStorage storage;
};

class FakeMultithread : public Fake<StubID3D10Multithread> {
public:
    using Fake::Fake;
    WINBOOL STDMETHODCALLTYPE SetMultithreadProtected(WINBOOL enable) override {
        // Keeps each value in order, so a test sees how often protection was set as well as the
        // last setting.
        protectedCalls.push_back(enable);
        return FALSE;
    }
    std::vector<WINBOOL> protectedCalls;
};

// One context call, in order: "map", "unmap" or "copy".
struct ContextCall {
    std::string what;
    ID3D11Resource* first = nullptr;   // mapped resource, or the copy's destination
    ID3D11Resource* second = nullptr;  // the copy's source
    // The 99 values tell a field the call did not set from a real 0, as in the destination fields
    // of a "map" entry. For mapType 0 does the same, since the D3D11_MAP values start at 1.
    UINT subresource = 99, mapType = 0, mapFlags = 0;
    UINT dstX = 99, dstY = 99, dstZ = 99, srcSubresource = 99;
    bool wholeSource = false;
};

// Declared ahead because the context holds just a pointer to it. Map needs the full type and is
// therefore defined in the .cpp file.
class FakeDevice11;

class FakeContext : public Fake<StubID3D11DeviceContext> {
public:
    // The device pointer is borrowed without a reference, so it does not disturb the device's
    // count. The device has to outlive the context's Map calls.
    FakeContext(std::string name, FakeDevice11* device) : Fake(std::move(name)), m_pDevice(device) {}
    // Replaces the base's refusal for one interface, ID3D10Multithread. The reference goes to the
    // multithread member and not to the context, so the two are checked separately at the end.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        *object = nullptr;
        // Counted before offerMultithread is looked at, so a refused query is seen as well.
        if (riid == __uuidof(ID3D10Multithread)) ++multithreadQueries;
        if (riid != __uuidof(ID3D10Multithread) || !offerMultithread) return E_NOINTERFACE;
        *object = multithread.GiveOut<ID3D10Multithread>();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                                  D3D11_MAPPED_SUBRESOURCE* mapped) override;
    void STDMETHODCALLTYPE Unmap(ID3D11Resource* resource, UINT subresource) override {
        ContextCall call;
        call.what = "unmap";
        call.first = resource;
        call.subresource = subresource;
        calls.push_back(call);
    }
    // Records the arguments and moves no pixels: the destination's storage keeps its bytes, so a
    // test can check the order of calls but not the copied picture.
    void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource* dst, UINT dstSubresource, UINT x, UINT y, UINT z,
                                                 ID3D11Resource* src, UINT srcSubresource,
                                                 const D3D11_BOX* box) override {
        ContextCall call;
        call.what = "copy";
        call.first = dst;
        call.second = src;
        call.subresource = dstSubresource;
        call.dstX = x;
        call.dstY = y;
        call.dstZ = z;
        call.srcSubresource = srcSubresource;
        // In Direct3D 11 a null box means the whole source subresource. Only that fact is kept, as
        // the box may not outlive the call.
        call.wholeSource = box == nullptr;
        calls.push_back(call);
    }

    FakeMultithread multithread{"multithread"};
    bool offerMultithread = true;
    int multithreadQueries = 0;
    std::deque<HRESULT> mapResults;  // one per Map call; mapResultOnceUsedUp after them
    HRESULT mapResultOnceUsedUp = S_OK;
    // Counts the calls left out of the list below too, so it can exceed the number of "map"
    // entries.
    int mapCalls = 0;
    std::vector<ContextCall> calls;

private:
    FakeDevice11* m_pDevice;
};

class FakeDevice11 : public Fake<StubID3D11Device> {
public:
    using Fake::Fake;
    // The description is recorded even when the call fails, so after a failure textureDescs is
    // longer than textures and their indexes no longer match.
    HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                              ID3D11Texture2D** out) override {
        textureDescs.push_back(*desc);
        initialData.push_back(data != nullptr);
        // The size after the push, less one, is this call's index. With failTextureAt at 4, four
        // textures are made, the fifth call fails and a sixth succeeds again; -1 matches no call.
        if (failTextureAt >= 0 && static_cast<int>(textureDescs.size()) - 1 == failTextureAt) return E_INVALIDARG;
        // Held by unique_ptr so that the object stays put when the vector grows; the pointers
        // given out and StorageOf depend on that address.
        textures.push_back(std::make_unique<FakeTexture2D>(*desc));
        *out = textures.back()->GiveOut<ID3D11Texture2D>();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                           ID3D11Buffer** out) override {
        bufferDescs.push_back(*desc);
        initialData.push_back(data != nullptr);
        // Unlike the texture failure, which hits one index, this result applies to each call until
        // the test changes it.
        if (FAILED(bufferResult)) return bufferResult;
        buffers.push_back(std::make_unique<FakeBuffer>(*desc));
        *out = buffers.back()->GiveOut<ID3D11Buffer>();
        return S_OK;
    }
    // Finds a resource by address. Both sides are compared as ID3D11Resource pointers, the type in
    // which the context receives them. A resource this device did not make gives null, which Map
    // turns into E_INVALIDARG.
    FakeStorage* StorageOf(ID3D11Resource* resource) {
        for (auto& t : textures)
            if (static_cast<ID3D11Resource*>(t.get()) == resource) return &t->storage;
        for (auto& b : buffers)
            if (static_cast<ID3D11Resource*>(b.get()) == resource) return &b->storage;
        return nullptr;
    }

    std::vector<D3D11_TEXTURE2D_DESC> textureDescs;
    std::vector<D3D11_BUFFER_DESC> bufferDescs;
    // One entry per create call, textures and buffers mixed in call order, failed calls included.
    // Its indexes match textureDescs only while no buffer has been asked for.
    std::vector<bool> initialData;
    // The device owns these until it is destroyed. A count back at zero frees nothing, so a test
    // can still inspect a released texture.
    std::vector<std::unique_ptr<FakeTexture2D>> textures;
    std::vector<std::unique_ptr<FakeBuffer>> buffers;
    int failTextureAt = -1;  // index of the CreateTexture2D call that fails
    HRESULT bufferResult = S_OK;
};

class FakeAdapter : public Fake<StubIDXGIAdapter> {
public:
    using Fake::Fake;
};

class FakeFactory : public Fake<StubIDXGIFactory2> {
public:
    using Fake::Fake;
    // Gives the same adapter for whatever index is asked, without an end to the list; the recorded
    // index is what tells a test which adapter was wanted.
    HRESULT STDMETHODCALLTYPE EnumAdapters(UINT index, IDXGIAdapter** out) override {
        enumerated.push_back(index);
        if (FAILED(enumResult)) return enumResult;
        *out = adapter.GiveOut<IDXGIAdapter>();
        return S_OK;
    }
    FakeAdapter adapter{"adapter"};
    std::vector<UINT> enumerated;
    HRESULT enumResult = S_OK;
};

// The whole mode-2 world of one test, reached by the entry points below.
struct FakeD3D11World {
    FakeFactory factory{"factory"};
    FakeDevice11 device{"device"};
    // Takes the address of the device above. Members are destroyed in reverse order, so the device
    // outlives the context.
    FakeContext context{"context", &device};
    bool haveCreateFactory = true;
    bool haveCreateDevice = true;
    HRESULT factoryResult = S_OK;
    HRESULT createDeviceResult = S_OK;
    D3D_FEATURE_LEVEL levelObtained = D3D_FEATURE_LEVEL_11_1;
    int factoryCalls = 0;
    int createDeviceCalls = 0;

    // What the entry points were called with.
    IID factoryIid{};
    IDXGIAdapter* deviceAdapter = nullptr;
    D3D_DRIVER_TYPE driverType = D3D_DRIVER_TYPE_HARDWARE;
    // Starts non-null, so that a null passed by the caller can be told from no call at all.
    HMODULE software = reinterpret_cast<HMODULE>(1);
    UINT flags = 99, sdkVersion = 0;
    std::vector<D3D_FEATURE_LEVEL> levels;

    ZAV_D3D_ENTRY_POINTS EntryPoints();
    // Every reference given back and none given back twice.
    bool AllReleased() const;
};

#endif
