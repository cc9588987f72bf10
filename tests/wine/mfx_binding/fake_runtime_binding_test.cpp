// The binding against stand-in runtimes placed beside the test program:
// libmfxsw32.dll (full) and libmfx32-gen.dll (an older one without
// MFXInitEx).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "binding_test_support.h"

using binding_test::ExeFolder;
using binding_test::LoadedModulePath;
using binding_test::Lowered;
using binding_test::RuntimeLog;

namespace {

constexpr const char* kSoftware = "libmfxsw32.dll";
constexpr const char* kGeneration = "libmfx32-gen.dll";

// Holds the stand-in loaded, so its log outlives the binding's own reference.
class FakeRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {kSoftware, kGeneration}) {
            // The full path picks the copy beside the test program; later lookups find the loaded
            // module by its file name alone.
            HMODULE module = LoadLibraryA((ExeFolder() + "\\" + name).c_str());
            ASSERT_NE(module, nullptr) << name;
            // Only modules that did load are kept, so TearDown frees just those if the check above
            // stops SetUp.
            held_.push_back(module);
            // This empties the log but not the session counter, which starts again only when the
            // library is loaded anew.
            binding_test::ResetRuntimeLog(name);
        }
    }
    void TearDown() override {
        // Once the sessions are closed too, this drops the last reference and the library unloads.
        // A test that left a session open would keep it loaded, and the next test's first session
        // would no longer be s1.
        for (HMODULE module : held_) FreeLibrary(module);
    }
    std::vector<HMODULE> held_;
};

// The binding itself asks the version once, right after init, as the
// dispatcher does.
TEST_F(FakeRuntimeTest, SoftwareSessionForwardsEachCallWithTheLibrarysOwnSession) {
    // The minor number comes first, so this is version 1.0, logged as ver=1.0.
    mfxVersion version = {{0, 1}};
    mfxSession session = nullptr;
    ASSERT_EQ(MFXInit(MFX_IMPL_SOFTWARE, &version, &session), MFX_ERR_NONE);
    ASSERT_NE(session, nullptr);

    mfxIMPL impl = 0;
    EXPECT_EQ(MFXQueryIMPL(session, &impl), MFX_ERR_NONE);
    EXPECT_EQ(impl, MFX_IMPL_SOFTWARE);
    mfxVideoParam par = {};
    // An arbitrary value that the library logs as async=3, which shows that the parameters
    // arrived.
    par.AsyncDepth = 3;
    // A warning comes back unchanged.
    EXPECT_EQ(MFXVideoENCODE_Init(session, &par), MFX_WRN_PARTIAL_ACCELERATION);
    mfxFrameAllocRequest request = {};
    EXPECT_EQ(MFXVideoENCODE_QueryIOSurf(session, &par, &request), MFX_ERR_NONE);
    EXPECT_EQ(request.NumFrameSuggested, 7);
    EXPECT_EQ(MFXVideoCORE_SyncOperation(session, nullptr, 60000), MFX_ERR_NONE);
    EXPECT_EQ(MFXVideoENCODE_EncodeFrameAsync(session, nullptr, nullptr, nullptr, nullptr), MFX_ERR_MORE_DATA);
    EXPECT_EQ(MFXClose(session), MFX_ERR_NONE);

    // The whole log is compared, so an extra, missing or reordered call fails too. The null sync
    // point appears as eight zeros, the %p form in a 32-bit program.
    EXPECT_EQ(RuntimeLog(kSoftware),
              "MFXInitEx impl=0x0001 ver=1.0;MFXQueryVersion s1;MFXQueryIMPL s1;MFXVideoENCODE_Init s1 async=3;"
              "MFXVideoENCODE_QueryIOSurf s1;MFXVideoCORE_SyncOperation s1 00000000 wait=60000;"
              "MFXVideoENCODE_EncodeFrameAsync s1 drain;MFXClose s1;");
    // The session is gone: its handle is refused, not passed on.
    EXPECT_EQ(MFXQueryIMPL(session, &impl), MFX_ERR_INVALID_HANDLE);
    EXPECT_EQ(MFXClose(session), MFX_ERR_INVALID_HANDLE);
}

// Each forwarder the plug-in uses hands the library its own session (s2
// here, the second one it opened) and the caller's arguments, one at a time.
TEST_F(FakeRuntimeTest, EachForwarderReachesTheLibraryWithItsSessionAndTheArguments) {
    mfxVersion version = {{0, 1}};
    // The first session stays open only to make the one under test s2: a forwarder that handed
    // over the wrong session would show up as s1.
    mfxSession first = nullptr, session = nullptr;
    ASSERT_EQ(MFXInit(MFX_IMPL_SOFTWARE, &version, &first), MFX_ERR_NONE);
    ASSERT_EQ(MFXInit(MFX_IMPL_SOFTWARE, &version, &session), MFX_ERR_NONE);
    mfxFrameAllocator allocator = {};
    mfxVideoParam par = {};
    par.AsyncDepth = 5;
    // Two entries, because MFXVideoVPP_QueryIOSurf fills one for the input and one for the output.
    mfxFrameAllocRequest requests[2] = {};
    mfxFrameSurface1 surface = {};
    mfxSyncPoint syncp = nullptr;
    char hdl = 0;
    struct Case {
        std::string expected;
        std::function<mfxStatus()> call;
        mfxStatus result;
    };
    char text[64];
    // Addresses differ from run to run, so the expected text is built here with the same %p format
    // as the library's. The buffer is reused, hence the copy into a string after each call.
    std::snprintf(text, sizeof text, "MFXVideoCORE_SetHandle s2 type=%d hdl=%p", MFX_HANDLE_D3D11_DEVICE,
                  static_cast<void*>(&hdl));
    const std::string setHandle = text;
    std::snprintf(text, sizeof text, "MFXVideoCORE_SetFrameAllocator s2 %p", static_cast<void*>(&allocator));
    const std::string setAllocator = text;
    std::snprintf(text, sizeof text, "MFXVideoCORE_SyncOperation s2 %p wait=1234",
                  static_cast<void*>(reinterpret_cast<mfxSyncPoint>(&hdl)));
    const std::string sync = text;
    // The lambdas capture by reference, so the variables above must outlive this table.
    const Case cases[] = {
        {setHandle, [&] { return MFXVideoCORE_SetHandle(session, MFX_HANDLE_D3D11_DEVICE, &hdl); }, MFX_ERR_NONE},
        {setAllocator, [&] { return MFXVideoCORE_SetFrameAllocator(session, &allocator); }, MFX_ERR_NONE},
        {sync, [&] { return MFXVideoCORE_SyncOperation(session, reinterpret_cast<mfxSyncPoint>(&hdl), 1234); },
         MFX_ERR_NONE},
        {"MFXQueryIMPL s2", [&] { mfxIMPL impl = 0; return MFXQueryIMPL(session, &impl); }, MFX_ERR_NONE},
        {"MFXVideoENCODE_QueryIOSurf s2", [&] { return MFXVideoENCODE_QueryIOSurf(session, &par, requests); },
         MFX_ERR_NONE},
        {"MFXVideoENCODE_Init s2 async=5", [&] { return MFXVideoENCODE_Init(session, &par); },
         MFX_WRN_PARTIAL_ACCELERATION},
        {"MFXVideoENCODE_GetVideoParam s2", [&] { return MFXVideoENCODE_GetVideoParam(session, &par); },
         MFX_ERR_NONE},
        {"MFXVideoENCODE_EncodeFrameAsync s2 surface",
         [&] { return MFXVideoENCODE_EncodeFrameAsync(session, nullptr, &surface, nullptr, &syncp); },
         MFX_ERR_NONE},
        {"MFXVideoENCODE_Close s2", [&] { return MFXVideoENCODE_Close(session); }, MFX_ERR_NONE},
        {"MFXVideoVPP_QueryIOSurf s2", [&] { return MFXVideoVPP_QueryIOSurf(session, &par, requests); },
         MFX_ERR_NONE},
        {"MFXVideoVPP_Init s2", [&] { return MFXVideoVPP_Init(session, &par); }, MFX_ERR_NONE},
        {"MFXVideoVPP_RunFrameVPPAsync s2 drain",
         [&] { return MFXVideoVPP_RunFrameVPPAsync(session, nullptr, &surface, nullptr, &syncp); },
         MFX_ERR_MORE_DATA},
        {"MFXVideoVPP_Close s2", [&] { return MFXVideoVPP_Close(session); }, MFX_ERR_NONE},
    };
    for (const Case& c : cases) {
        // Clearing the log before each call leaves exactly one entry to compare, followed by the
        // semicolon the library adds to each.
        binding_test::ResetRuntimeLog(kSoftware);
        EXPECT_EQ(c.call(), c.result) << c.expected;
        EXPECT_EQ(RuntimeLog(kSoftware), c.expected + ";");
    }
    EXPECT_EQ(MFXClose(session), MFX_ERR_NONE);
    EXPECT_EQ(MFXClose(first), MFX_ERR_NONE);
}

// The generation library has no MFXInitEx, so the binding has to open the session through MFXInit.
TEST_F(FakeRuntimeTest, HardwareFallsBackToTheNewerRuntimeAndItsPlainInit) {
    mfxSession session = nullptr;
    // No libmfxhw32.dll anywhere: the newer runtime serves hardware.
    ASSERT_EQ(MFXInit(MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D11, nullptr, &session), MFX_ERR_NONE);
    EXPECT_EQ(MFXVideoVPP_Init(session, nullptr), MFX_ERR_NONE);
    EXPECT_EQ(MFXClose(session), MFX_ERR_NONE);
    // Hardware (0x0002) together with D3D11 (0x0300) gives 0x0302. The null version passed above
    // reaches the library as 1.0.
    EXPECT_EQ(RuntimeLog(kGeneration),
              "MFXInit impl=0x0302 ver=1.0;MFXQueryVersion s1;MFXVideoVPP_Init s1;MFXClose s1;");
    EXPECT_EQ(RuntimeLog(kSoftware), "");
}

TEST_F(FakeRuntimeTest, AutomaticRequestTriesHardwareFirst) {
    mfxSession session = nullptr;
    ASSERT_EQ(MFXInit(MFX_IMPL_AUTO, nullptr, &session), MFX_ERR_NONE);
    mfxIMPL impl = 0;
    EXPECT_EQ(MFXQueryIMPL(session, &impl), MFX_ERR_NONE);
    // The software library could have served a session as well, so this result shows which type
    // was tried first.
    EXPECT_EQ(impl, MFX_IMPL_HARDWARE);
    EXPECT_EQ(MFXClose(session), MFX_ERR_NONE);
}

TEST_F(FakeRuntimeTest, TwoSessionsEachReachTheirOwnLibrary) {
    mfxSession software = nullptr;
    mfxSession hardware = nullptr;
    ASSERT_EQ(MFXInit(MFX_IMPL_SOFTWARE, nullptr, &software), MFX_ERR_NONE);
    ASSERT_EQ(MFXInit(MFX_IMPL_HARDWARE, nullptr, &hardware), MFX_ERR_NONE);
    // Closed in the opposite order to opening, so a binding that simply used the latest library
    // would be caught by the logs.
    EXPECT_EQ(MFXVideoVPP_Close(hardware), MFX_ERR_NONE);
    EXPECT_EQ(MFXVideoVPP_Close(software), MFX_ERR_NONE);
    // Sessions of two libraries cannot be joined.
    EXPECT_EQ(MFXJoinSession(software, hardware), MFX_ERR_UNSUPPORTED);
    EXPECT_EQ(MFXClose(software), MFX_ERR_NONE);
    EXPECT_EQ(MFXClose(hardware), MFX_ERR_NONE);
    // Both logs show s1, since each library counts for itself, and neither contains
    // MFXJoinSession: the binding refused the join without calling a library.
    EXPECT_EQ(RuntimeLog(kSoftware),
              "MFXInitEx impl=0x0001 ver=1.0;MFXQueryVersion s1;MFXVideoVPP_Close s1;MFXClose s1;");
    EXPECT_EQ(RuntimeLog(kGeneration),
              "MFXInit impl=0x0002 ver=1.0;MFXQueryVersion s1;MFXVideoVPP_Close s1;MFXClose s1;");
}

TEST_F(FakeRuntimeTest, CloneOpensASecondSessionAndJoinsIt) {
    // Minor 3, major 1: version 1.3, chosen to differ from the 1.0 used when no version is given.
    mfxVersion version = {{3, 1}};
    mfxSession session = nullptr;
    ASSERT_EQ(MFXInit(MFX_IMPL_SOFTWARE, &version, &session), MFX_ERR_NONE);
    mfxSession clone = nullptr;
    ASSERT_EQ(MFXCloneSession(session, &clone), MFX_ERR_NONE);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, session);
    EXPECT_EQ(MFXVideoENCODE_Close(clone), MFX_ERR_NONE);
    EXPECT_EQ(MFXClose(clone), MFX_ERR_NONE);
    EXPECT_EQ(MFXClose(session), MFX_ERR_NONE);
    // The clone is made in steps: the binding asks s1 for its type and version, opens s2 with the
    // same 0x0001 and 1.3, then joins s2 to s1. Calls on the clone are logged as s2.
    EXPECT_EQ(RuntimeLog(kSoftware),
              "MFXInitEx impl=0x0001 ver=1.3;MFXQueryVersion s1;MFXQueryIMPL s1;MFXQueryVersion s1;"
              "MFXInitEx impl=0x0001 ver=1.3;"
              "MFXJoinSession s1 s2;MFXVideoENCODE_Close s2;MFXClose s2;MFXClose s1;");
    EXPECT_EQ(MFXCloneSession(session, &clone), MFX_ERR_INVALID_HANDLE);
}

// The library keeps a session it refuses to close; so must the binding, or
// the next call on it would reach freed memory or an unloaded library.
TEST_F(FakeRuntimeTest, SessionTheLibraryRefusesToCloseStaysUsable) {
    mfxSession parent = nullptr;
    mfxSession child = nullptr;
    ASSERT_EQ(MFXInit(MFX_IMPL_SOFTWARE, nullptr, &parent), MFX_ERR_NONE);
    ASSERT_EQ(MFXInit(MFX_IMPL_SOFTWARE, nullptr, &child), MFX_ERR_NONE);
    ASSERT_EQ(MFXJoinSession(parent, child), MFX_ERR_NONE);
    // The child is still joined, so the library answers with an error and keeps s1 open.
    EXPECT_EQ(MFXClose(parent), MFX_ERR_UNDEFINED_BEHAVIOR);
    mfxIMPL impl = 0;
    EXPECT_EQ(MFXQueryIMPL(parent, &impl), MFX_ERR_NONE);
    // Takes the parent's count of joined sessions back to 0, so that the second close succeeds.
    // That is why the log holds MFXClose s1 twice.
    EXPECT_EQ(MFXDisjoinSession(child), MFX_ERR_NONE);
    EXPECT_EQ(MFXClose(parent), MFX_ERR_NONE);
    EXPECT_EQ(MFXClose(child), MFX_ERR_NONE);
    EXPECT_EQ(RuntimeLog(kSoftware),
              "MFXInitEx impl=0x0001 ver=1.0;MFXQueryVersion s1;MFXInitEx impl=0x0001 ver=1.0;MFXQueryVersion s2;"
              "MFXJoinSession s1 s2;MFXClose s1;"
              "MFXQueryIMPL s1;MFXDisjoinSession s2;MFXClose s1;MFXClose s2;");
}

TEST_F(FakeRuntimeTest, FailingLibraryInitGivesItsStatusAndNoSession) {
    mfxVersion version = {{0, 99}};
    // Starts as something other than null, so the last check proves that the binding cleared it.
    mfxSession session = reinterpret_cast<mfxSession>(&version);
    EXPECT_EQ(MFXInit(MFX_IMPL_SOFTWARE, &version, &session), MFX_ERR_DEVICE_FAILED);
    EXPECT_EQ(session, nullptr);
}

// Not a fixture test, because the fixture's own reference would keep the library loaded after the
// close.
TEST(FakeRuntimeBinding, ClosingTheLastSessionUnloadsTheLibrary) {
    // Also fails if an earlier test left a session open and the library with it.
    ASSERT_EQ(GetModuleHandleA(kSoftware), nullptr);
    mfxSession session = nullptr;
    ASSERT_EQ(MFXInit(MFX_IMPL_SOFTWARE, nullptr, &session), MFX_ERR_NONE);
    // Loaded from the folder of the module the binding is linked into.
    EXPECT_EQ(Lowered(LoadedModulePath(kSoftware)), Lowered(ExeFolder() + "\\" + kSoftware));
    EXPECT_EQ(MFXClose(session), MFX_ERR_NONE);
    // GetModuleHandleA adds no reference, so looking the module up does not itself keep it loaded.
    EXPECT_EQ(GetModuleHandleA(kSoftware), nullptr);
}

TEST(FakeRuntimeBinding, HandlesTheBindingNeverGaveAreRefused) {
    // Gives a readable address that is not a session, to go with the null handle.
    int notASession = 0;
    const mfxSession foreign = reinterpret_cast<mfxSession>(&notASession);
    mfxIMPL impl = 0;
    for (mfxSession handle : {mfxSession{nullptr}, foreign}) {
        EXPECT_EQ(MFXClose(handle), MFX_ERR_INVALID_HANDLE);
        EXPECT_EQ(MFXQueryIMPL(handle, &impl), MFX_ERR_INVALID_HANDLE);
        EXPECT_EQ(MFXVideoENCODE_Init(handle, nullptr), MFX_ERR_INVALID_HANDLE);
        EXPECT_EQ(MFXVideoVPP_RunFrameVPPAsync(handle, nullptr, nullptr, nullptr, nullptr), MFX_ERR_INVALID_HANDLE);
        EXPECT_EQ(MFXVideoCORE_SyncOperation(handle, nullptr, 0), MFX_ERR_INVALID_HANDLE);
    }
    // Here the fault is the missing place to store the session, which has a status of its own.
    EXPECT_EQ(MFXInit(MFX_IMPL_SOFTWARE, nullptr, nullptr), MFX_ERR_NULL_PTR);
}

TEST(FakeRuntimeBinding, FunctionTheLibraryLacksIsUnsupported) {
    mfxSession session = nullptr;
    ASSERT_EQ(MFXInit(MFX_IMPL_SOFTWARE, nullptr, &session), MFX_ERR_NONE);
    EXPECT_EQ(MFXVideoDECODE_Init(session, nullptr), MFX_ERR_UNSUPPORTED);
    // The session survives the unsupported call and still closes normally.
    EXPECT_EQ(MFXClose(session), MFX_ERR_NONE);
}

}  // namespace
