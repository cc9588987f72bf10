// The system DLLs the plug-in loads itself come from the system folder
// alone. DLLs of the same names (d3d9, dxgi, d3d11, dxva2, cfgmgr32) lie
// beside this program, the host's folder, and in the current folder
// (planted_current); each one that loads writes its path into
// ZAV_PLANTED_LOADS. The test runs with Wine preferring native DLLs, so a
// load by bare name picks the planted file, as it would on Windows. Each
// test runs in a process of its own: every binding loads once per process.
//
// Under Wine a bare name never reaches the current folder while the system
// folder holds the file, so only the host's folder can catch a bare load
// here; the current folder is planted all the same.
#include <gtest/gtest.h>

#include <string>

#include "binding_test_support.h"
#include "platform/win32/mfx_binding_locations.h"
#include "platform/win32/mfx_binding_system.h"
#include "video_memory/win32/d3d_entry_points.h"

using binding_test::Lowered;
using binding_test::SiblingFolder;

namespace {

std::string PlantedLoads() {
    char text[4096] = {};
    GetEnvironmentVariableA("ZAV_PLANTED_LOADS", text, sizeof(text));
    return text;
}

std::string SystemFolder() {
    char path[MAX_PATH] = {};
    GetSystemDirectoryA(path, MAX_PATH);
    return Lowered(path);
}

// The folder of the module a function lives in, "" for none.
std::string FolderOfFunction(const void* function) {
    HMODULE module = nullptr;
    if (function == nullptr ||
        !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(function), &module))
        return "";
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, MAX_PATH);
    const std::string text = Lowered(path);
    return text.substr(0, text.find_last_of('\\'));
}

std::string FolderOfLoaded(const char* fileName) {
    const std::string path = Lowered(binding_test::LoadedModulePath(fileName));
    return path.substr(0, path.find_last_of('\\'));
}

class PlantedSystemDll : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, previous_), 0u);
        ASSERT_TRUE(SetCurrentDirectoryA(SiblingFolder("planted_current").c_str()));
        SetEnvironmentVariableA("ZAV_PLANTED_LOADS", nullptr);
    }
    void TearDown() override { SetCurrentDirectoryA(previous_); }
    char previous_[MAX_PATH] = {};
};

// The setting can catch the fault: a load by bare name takes the planted
// file from the host's folder.
TEST_F(PlantedSystemDll, ABareNameWouldLoadThePlantedFile) {
    HMODULE module = LoadLibraryA("dxva2.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(Lowered(PlantedLoads()), Lowered(binding_test::ExeFolder() + "\\dxva2.dll;"));
    FreeLibrary(module);
}

TEST_F(PlantedSystemDll, Direct3DEntryPointsComeFromTheSystemFolder) {
    const std::pair<const char*, const void*> functions[] = {
        {"Direct3DCreate9Ex", reinterpret_cast<const void*>(ZavBindDirect3DCreate9Ex())},
        {"DXVA2CreateDirect3DDeviceManager9",
         reinterpret_cast<const void*>(ZavBindDXVA2CreateDirect3DDeviceManager9())},
        {"D3D11CreateDevice", reinterpret_cast<const void*>(ZavBindD3D11CreateDevice())},
        {"CreateDXGIFactory", reinterpret_cast<const void*>(ZavBindCreateDXGIFactory())},
    };
    for (const auto& [name, function] : functions) EXPECT_EQ(FolderOfFunction(function), SystemFolder()) << name;
    EXPECT_EQ(PlantedLoads(), "");
}

TEST_F(PlantedSystemDll, AdapterListsComeFromTheSystemFolder) {
    for (auto numbering : {zav::mfx_binding::AdapterNumbering::Direct3D9, zav::mfx_binding::AdapterNumbering::Dxgi}) {
        zav::mfx_binding::AdapterList adapters;
        EXPECT_TRUE(zav::mfx_binding::ListSystemAdapters(numbering, &adapters));
        EXPECT_EQ(adapters.size(), 1u);
    }
    EXPECT_EQ(FolderOfLoaded("d3d9.dll"), SystemFolder());
    EXPECT_EQ(FolderOfLoaded("dxgi.dll"), SystemFolder());
    EXPECT_EQ(PlantedLoads(), "");
}

TEST_F(PlantedSystemDll, DisplayDevicesComeFromTheSystemFolder) {
    zav::mfx_binding::FindDisplayDevices();
    EXPECT_EQ(PlantedLoads(), "");
}

// A whole hardware start through the binding: adapters, display devices,
// and no runtime anywhere.
TEST_F(PlantedSystemDll, AHardwareStartLoadsNoPlantedFile) {
    for (mfxIMPL via : {MFX_IMPL_VIA_D3D9, MFX_IMPL_VIA_D3D11}) {
        mfxSession session = nullptr;
        EXPECT_EQ(MFXInit(MFX_IMPL_HARDWARE_ANY | via, nullptr, &session), MFX_ERR_UNSUPPORTED);
    }
    EXPECT_EQ(PlantedLoads(), "");
}

}  // namespace
