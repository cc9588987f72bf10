// A DLL under the name of a Windows system DLL, planted where a careless
// load by bare name would pick it up. Loading it writes its name into the
// environment variable ZAV_PLANTED_LOADS.
#include <windows.h>

#include <string>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(instance, path, MAX_PATH);
        char loads[4096] = {};
        GetEnvironmentVariableA("ZAV_PLANTED_LOADS", loads, sizeof(loads));
        SetEnvironmentVariableA("ZAV_PLANTED_LOADS", (std::string(loads) + path + ";").c_str());
    }
    return TRUE;
}
