// A DLL that a stand-in runtime imports from, built into a folder that no
// search reaches, so that runtime cannot load.
extern "C" __declspec(dllexport) int AbsentDependencyValue() { return 0; }
