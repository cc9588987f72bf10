// A fresh folder for one test's files, removed with everything in it.
#ifndef ZAV_TESTS_WINE_PLUGIN_TEST_FOLDER_H
#define ZAV_TESTS_WINE_PLUGIN_TEST_FOLDER_H

#include <windows.h>

#include <string>

namespace zav_test {

class TestFolder {
public:
    TestFolder() {
        char base[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, base);
        for (unsigned n = GetCurrentProcessId();; ++n) {
            path_ = std::string(base) + "zav-test-" + std::to_string(n);
            if (CreateDirectoryA(path_.c_str(), nullptr)) break;
            if (GetLastError() != ERROR_ALREADY_EXISTS) break;
        }
    }
    ~TestFolder() { RemoveAll(path_); }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "\\" + name; }

private:
    static void RemoveAll(const std::string& folder) {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = found.cFileName;
                if (name == "." || name == "..") continue;
                const std::string full = folder + "\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    RemoveAll(full);
                } else {
                    DeleteFileA(full.c_str());
                }
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        RemoveDirectoryA(folder.c_str());
    }
    std::string path_;
};

// Writes one setting the way a hand edit or the dialog would.
inline void WriteSettingFile(const std::string& file, const char* key, const char* value) {
    WritePrivateProfileStringA("AVC", key, value, file.c_str());
}

}  // namespace zav_test

#endif
