// A fresh folder for one test's files, removed with everything in it.
#ifndef ZAV_TESTS_WINE_PLUGIN_TEST_FOLDER_H
#define ZAV_TESTS_WINE_PLUGIN_TEST_FOLDER_H

#include <windows.h>

#include <cwchar>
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
    // Wide, so that folders and files with any name in them go too; a
    // read-only attribute would keep a file.
    static void RemoveAll(const std::wstring& folder) {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring full = folder + L"\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    RemoveAll(full);
                } else {
                    SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                    DeleteFileW(full.c_str());
                }
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(folder.c_str());
    }
    static void RemoveAll(const std::string& folder) {
        const int units = MultiByteToWideChar(CP_ACP, 0, folder.c_str(), -1, nullptr, 0);
        std::wstring wide(static_cast<size_t>(units > 0 ? units : 1), L'\0');
        MultiByteToWideChar(CP_ACP, 0, folder.c_str(), -1, &wide[0], units);
        wide.resize(wcslen(wide.c_str()));
        RemoveAll(wide);
    }
    std::string path_;
};

// Writes one setting the way a hand edit or the dialog would.
inline void WriteSettingFile(const std::string& file, const char* key, const char* value) {
    WritePrivateProfileStringA("AVC", key, value, file.c_str());
}

}  // namespace zav_test

#endif
