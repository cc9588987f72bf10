#include "plugin/module_state.h"

#ifdef _WIN32
void* g_hModule = nullptr;  // set by DllMain at process attach
#else
// Linux has no attach callback; any address inside the module names it for
// dladdr, so the module points at a byte of its own.
static char s_moduleAnchor;
void* g_hModule = &s_moduleAnchor;
#endif

char g_szConfigPath[zav::platform::kPathBufferSize] = {};
bool g_bConfigPathSet = false;
CZavEncoder* g_pEncoder = nullptr;
int32_t g_nLastStatus = 0;
