// The system's adapter lists, read through replaced Direct3D 9 and DXGI
// entry points: each numbering must come from its own interface. Wine
// reports one adapter to both, so only different fake lists tell them apart.
#include <gtest/gtest.h>

#include <vector>

#include "fake_com.h"
#include "platform/win32/mfx_binding_system.h"

using zav::mfx_binding::AdapterApis;
using zav::mfx_binding::AdapterList;
using zav::mfx_binding::AdapterNumbering;

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// Answers E_NOTIMPL throughout, so a fake derived from it overrides just the method it needs. The
// IUnknown methods are left undefined, so the class cannot be created until a derived template
// supplies them.
class StubIDXGIAdapter1 : public IDXGIAdapter1 {
public:
    virtual ~StubIDXGIAdapter1() = default;
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT size, const void* data) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* object) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* size, void* data) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumOutputs(UINT index, IDXGIOutput** output) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* desc) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CheckInterfaceSupport(REFGUID guid, LARGE_INTEGER* version) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* desc) override { return E_NOTIMPL; }
};
#pragma GCC diagnostic pop

struct Ids {
    unsigned vendor;
    unsigned device;
    // EXPECT_EQ on two lists of Ids compares element by element with this, so the order and length
    // of an adapter list are checked along with its ids.
    bool operator==(const Ids& other) const { return vendor == other.vendor && device == other.device; }
};

std::vector<Ids> Listed(const AdapterList& adapters) {
    std::vector<Ids> ids;
    for (const auto& adapter : adapters) ids.push_back({adapter.vendorId, adapter.deviceId});
    return ids;
}

// An adapter that can report nothing but its two ids, or that fails its description although the
// factory handed it out without error.
class FakeAdapter1 : public Fake<StubIDXGIAdapter1> {
public:
    FakeAdapter1(Ids ids, bool descFails) : m_ids(ids), m_descFails(descFails) {}
    HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* desc) override {
        if (desc == nullptr) return E_INVALIDARG;
        // The failure leaves desc untouched, so a caller that ignored the result would read
        // whatever was in its structure before.
        if (m_descFails) return DXGI_ERROR_DEVICE_REMOVED;
        *desc = DXGI_ADAPTER_DESC1{};
        desc->VendorId = m_ids.vendor;
        desc->DeviceId = m_ids.device;
        return S_OK;
    }

private:
    Ids m_ids;
    bool m_descFails;
};

// A DXGI factory as DXGI enumerates: every index below the count, then
// DXGI_ERROR_NOT_FOUND with a null adapter.
class FakeFactory1 : public Fake<StubIDXGIFactory2> {
public:
    // Borrowed pointers, indexed by adapter number; Apis::owned holds the objects for deletion.
    std::vector<FakeAdapter1*> adapters;
    int failingIndex = -1;  // answers an error other than the end
    HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT index, IDXGIAdapter1** adapter) override {
        if (adapter == nullptr) return DXGI_ERROR_INVALID_CALL;
        *adapter = nullptr;
        // Tested before the count, so the error comes back even where an adapter exists. With
        // failingIndex 1 and two adapters, index 0 succeeds and index 1 gives an error that a
        // caller must not take for the end of the list.
        if (static_cast<int>(index) == failingIndex) return DXGI_ERROR_DRIVER_INTERNAL_ERROR;
        if (index >= adapters.size()) return DXGI_ERROR_NOT_FOUND;
        *adapter = adapters[index]->GiveOut<IDXGIAdapter1>();
        return S_OK;
    }
};

// Direct3D 9 as it answers: identifiers for the ordinals below its count only.
class FakeDirect3D9 : public Fake<StubIDirect3D9Ex> {
public:
    std::vector<Ids> adapters;
    int failingIndex = -1;
    // One entry per GetAdapterIdentifier call, refused calls included, so its length also tells
    // how often identifiers were asked for.
    std::vector<DWORD> flagsAsked;
    UINT STDMETHODCALLTYPE GetAdapterCount() override { return static_cast<UINT>(adapters.size()); }
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT index, DWORD flags,
                                                   D3DADAPTER_IDENTIFIER9* identifier) override {
        flagsAsked.push_back(flags);
        if (identifier == nullptr || index >= adapters.size()) return D3DERR_INVALIDCALL;
        if (static_cast<int>(index) == failingIndex) return D3DERR_NOTAVAILABLE;
        *identifier = D3DADAPTER_IDENTIFIER9{};
        identifier->VendorId = adapters[index].vendor;
        identifier->DeviceId = adapters[index].device;
        return D3D_OK;
    }
};

// What the replaced entry points hand out and were asked.
struct Apis {
    // Each failure switch defaults to success and both lists start empty, so an untouched Apis
    // stands for a working system without adapters.
    FakeDirect3D9 direct3D;
    FakeFactory1 factory;
    // Every adapter ever made by Dxgi, even one since cleared from the factory's list, so that its
    // references are still checked and it is still deleted.
    std::vector<FakeAdapter1*> owned;
    bool direct3DFails = false;
    HRESULT factoryResult = S_OK;
    bool factoryNull = false;
    std::vector<UINT> sdkVersions;
    std::vector<IID> factoryIids;

    ~Apis() {
        for (FakeAdapter1* adapter : owned) delete adapter;
    }
    // Appends one adapter per id to the factory's list. descFailing is the position within ids
    // whose description fails; the default -1 matches none.
    void Dxgi(std::vector<Ids> ids, int descFailing = -1) {
        for (size_t i = 0; i < ids.size(); ++i) {
            owned.push_back(new FakeAdapter1(ids[i], static_cast<int>(i) == descFailing));
            factory.adapters.push_back(owned.back());
        }
    }
    // True when no reference is outstanding and none was released once too often. Both are checked
    // because a surplus Release is a different mistake from a missing one.
    bool AllReleased() const {
        for (const FakeAdapter1* adapter : owned) {
            if (adapter->refs() != 0 || adapter->overReleases() != 0) return false;
        }
        return direct3D.refs() == 0 && direct3D.overReleases() == 0 && factory.refs() == 0 &&
               factory.overReleases() == 0;
    }
};
// The replaced entry points are plain functions without a context argument, so they find their
// Apis here. It must point to a living object whenever the table is installed and may be called.
Apis* g_apis = nullptr;

IDirect3D9* WINAPI FakeDirect3DCreate9(UINT sdkVersion) {
    g_apis->sdkVersions.push_back(sdkVersion);
    if (g_apis->direct3DFails) return nullptr;
    return g_apis->direct3D.GiveOut<IDirect3D9>();
}

HRESULT WINAPI FakeCreateDxgiFactory1(REFIID riid, void** factory) {
    // Recorded before any check, so a refused call is counted too.
    g_apis->factoryIids.push_back(riid);
    if (factory == nullptr) return E_INVALIDARG;
    *factory = nullptr;
    // Asking for another factory interface fails here, which ties the tests to IDXGIFactory1.
    if (riid != __uuidof(IDXGIFactory1)) return E_NOINTERFACE;
    if (FAILED(g_apis->factoryResult)) return g_apis->factoryResult;
    // With factoryNull set the call reports S_OK but leaves the pointer null, so a caller that
    // checks the result alone would go on to use a null factory.
    if (!g_apis->factoryNull) *factory = g_apis->factory.GiveOut<IDXGIFactory1>();
    return S_OK;
}

const Ids kIntel{0x8086, 0x5912};
const Ids kGeForce{0x10de, 0x1b80};
const Ids kBasicRender{0x1414, 0x008c};
const Ids kOtherIntel{0x8086, 0x0412};

class AdapterApisTest : public ::testing::Test {
protected:
    void SetUp() override { g_apis = &apis_; }
    void TearDown() override {
        // The table is withdrawn first, because its functions dereference g_apis.
        zav::mfx_binding::SetAdapterApis(nullptr);
        g_apis = nullptr;
    }
    void Use(bool withDirect3D9 = true, bool withDxgi = true) {
        // An entry left null stands for a system library that lacks the function. The table is a
        // member, so its address stays valid until TearDown withdraws it.
        table_ = {withDirect3D9 ? FakeDirect3DCreate9 : nullptr, withDxgi ? FakeCreateDxgiFactory1 : nullptr};
        zav::mfx_binding::SetAdapterApis(&table_);
    }
    bool List(AdapterNumbering numbering, std::vector<Ids>* ids) {
        // The seeded entry would show up in ids if the listing appended to the caller's list, or
        // left it alone on failure, instead of emptying it.
        AdapterList adapters{{1, 2}};  // left over from an earlier caller
        const bool listed = zav::mfx_binding::ListSystemAdapters(numbering, &adapters);
        *ids = Listed(adapters);
        return listed;
    }
    Apis apis_;
    AdapterApis table_{};
};

// Direct3D 9 counts only adapters with a display; DXGI counts all. Each
// numbering is read through its own interface alone.
TEST_F(AdapterApisTest, EachNumberingIsReadThroughItsOwnInterface) {
    // The lists differ in length and order: kOtherIntel is number 0 for Direct3D 9 but number 3
    // for DXGI, so a list read through the wrong interface cannot match.
    apis_.direct3D.adapters = {kOtherIntel, kIntel};
    apis_.Dxgi({kGeForce, kIntel, kBasicRender, kOtherIntel});
    Use();
    std::vector<Ids> ids;
    ASSERT_TRUE(List(AdapterNumbering::Direct3D9, &ids));
    EXPECT_EQ(ids, (std::vector<Ids>{kOtherIntel, kIntel}));
    EXPECT_EQ(apis_.sdkVersions, std::vector<UINT>{D3D_SDK_VERSION});
    // Two adapters give two identifier calls, both with flags 0.
    EXPECT_EQ(apis_.direct3D.flagsAsked, (std::vector<DWORD>{0, 0}));
    EXPECT_TRUE(apis_.factoryIids.empty());

    ASSERT_TRUE(List(AdapterNumbering::Dxgi, &ids));
    EXPECT_EQ(ids, (std::vector<Ids>{kGeForce, kIntel, kBasicRender, kOtherIntel}));
    ASSERT_EQ(apis_.factoryIids.size(), 1u);
    EXPECT_TRUE(apis_.factoryIids[0] == __uuidof(IDXGIFactory1));
    EXPECT_EQ(apis_.sdkVersions.size(), 1u);  // Direct3D 9 not asked again
    EXPECT_TRUE(apis_.AllReleased());
}

// An empty machine must still answer true. For DXGI, index 0 already gives DXGI_ERROR_NOT_FOUND,
// which is the normal end of the enumeration and not a failure.
TEST_F(AdapterApisTest, NoAdaptersIsAnEmptyList) {
    Use();
    std::vector<Ids> ids;
    EXPECT_TRUE(List(AdapterNumbering::Direct3D9, &ids));
    EXPECT_TRUE(ids.empty());
    EXPECT_TRUE(List(AdapterNumbering::Dxgi, &ids));
    EXPECT_TRUE(ids.empty());
    EXPECT_TRUE(apis_.AllReleased());
}

// Any failure on the way gives no list at all, never a part of one, and
// every reference taken is given back.
TEST_F(AdapterApisTest, AFailureOnTheWayGivesNoList) {
    struct Case {
        const char* name;
        AdapterNumbering numbering;
        // Breaks one thing in an otherwise working setup. The two flags start true; clearing one
        // removes that entry point from the table.
        void (*arrange)(Apis&, bool& withDirect3D9, bool& withDxgi);
    };
    const Case cases[] = {
        {"no Direct3DCreate9", AdapterNumbering::Direct3D9, [](Apis&, bool& d3d9, bool&) { d3d9 = false; }},
        {"Direct3DCreate9 gives nothing", AdapterNumbering::Direct3D9,
         [](Apis& apis, bool&, bool&) { apis.direct3DFails = true; }},
        {"an identifier fails", AdapterNumbering::Direct3D9,
         [](Apis& apis, bool&, bool&) { apis.direct3D.failingIndex = 1; }},
        {"no CreateDXGIFactory1", AdapterNumbering::Dxgi, [](Apis&, bool&, bool& dxgi) { dxgi = false; }},
        {"the factory fails", AdapterNumbering::Dxgi,
         [](Apis& apis, bool&, bool&) { apis.factoryResult = DXGI_ERROR_UNSUPPORTED; }},
        {"the factory is null", AdapterNumbering::Dxgi, [](Apis& apis, bool&, bool&) { apis.factoryNull = true; }},
        {"an enumeration fails", AdapterNumbering::Dxgi,
         [](Apis& apis, bool&, bool&) { apis.factory.failingIndex = 1; }},
        {"a description fails", AdapterNumbering::Dxgi,
         [](Apis& apis, bool&, bool&) { apis.factory.adapters.clear(); apis.Dxgi({kIntel, kGeForce}, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Apis for each case keeps reference counts and failure switches from carrying over.
        // g_apis has to follow it, since SetUp pointed it at the fixture's own.
        Apis apis;
        g_apis = &apis;
        // Two adapters on both sides let a failure at index 1 strike after index 0 was read, so a
        // partial list would be noticed.
        apis.direct3D.adapters = {kIntel, kGeForce};
        apis.Dxgi({kIntel, kGeForce});
        bool withDirect3D9 = true, withDxgi = true;
        // The description case empties the factory's list and adds two new adapters, the second
        // one failing. The first two remain in owned and are still checked and deleted.
        c.arrange(apis, withDirect3D9, withDxgi);
        Use(withDirect3D9, withDxgi);
        std::vector<Ids> ids;
        EXPECT_FALSE(List(c.numbering, &ids));
        EXPECT_TRUE(ids.empty());
        EXPECT_TRUE(apis.AllReleased());
        // This case's Apis is destroyed at the end of the loop body, so the table that leads to it
        // is withdrawn before that.
        zav::mfx_binding::SetAdapterApis(nullptr);
    }
    // The last case's Apis is gone by now; g_apis goes back to the one that lives as long as the
    // fixture.
    g_apis = &apis_;
}

}  // namespace
