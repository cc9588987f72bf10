// Runs a program to its end and collects what it printed.
#ifndef ZAV_TESTS_WINE_PLUGIN_CHILD_PROCESS_H
#define ZAV_TESTS_WINE_PLUGIN_CHILD_PROCESS_H

#include <windows.h>

#include <string>

namespace zav_test {

// Look at started first: when the pipe or the process could not be created, exitCode stays 0 and
// output stays empty, just as after a quiet, successful run.
struct ChildResult {
    bool started = false;
    DWORD exitCode = 0;
    std::string output;
};

inline ChildResult RunChild(const std::string& exe, const std::string& arguments) {
    ChildResult result;
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return result;
    // Only the write end is meant for the child, so inheritance is taken back from the read end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    std::string commandLine = "\"" + exe + "\" " + arguments;
    result.started = CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                    &startup, &process) != FALSE;
    // Has to happen before the read loop: ReadFile reports the end of the pipe only once every
    // write handle is closed, and with this copy open the loop would never finish.
    CloseHandle(writeEnd);
    if (result.started) {
        char buffer[512];
        DWORD count = 0;
        while (ReadFile(readEnd, buffer, sizeof(buffer), &count, nullptr) && count > 0) result.output.append(buffer, count);
        // The child's C runtime writes text mode: lines end in CR LF.
        std::string lines;
        for (char c : result.output) {
            if (c != '\r') lines += c;
        }
        result.output = lines;
        // Waiting comes after reading, because a child blocked on a full pipe could not exit.
        WaitForSingleObject(process.hProcess, 60000);
        GetExitCodeProcess(process.hProcess, &result.exitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(readEnd);
    return result;
}

}  // namespace zav_test

#endif
