#include "dialog_driver.h"

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <set>
#include <thread>

#include "profile_write_fault.h"
#include "ui/configuration_dialog_ids.h"

namespace {

// FindOwnDialog matches the whole title, so this must change together with the dialog's caption.
constexpr const char* kCaption = "Intel QuickSync encoder";
constexpr const wchar_t* kNotSavedCaption = L"Settings not saved";
// Limits each single wait, not the whole run. The loops count 10 ms sleeps, so this is 1000 rounds
// and may take somewhat longer by the clock.
constexpr DWORD kWaitLimitMs = 10000;

// Converts in two calls: the first measures, the second fills. The length is passed explicitly, so
// no terminating null is counted. Empty input returns early because the API treats a length of
// zero as an error.
std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string text(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), &text[0], bytes, nullptr,
                            nullptr);
    }
    return text;
}

std::wstring WideWindowText(HWND hWnd) {
    const int length = GetWindowTextLengthW(hWnd);
    // One extra place for the terminating null, which the resize cuts off again: "OK" has length
    // 2, takes a buffer of 3 and ends as 2 characters.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(hWnd, &text[0], length + 1)));
    return text;
}

// The message box of this process that says the settings were not saved.
HWND FindNotSavedBox() {
    HWND hWnd = nullptr;
    // Each search starts after the previous hit, so a box of another process does not hide ours
    // further on. #32770 is the window class of dialogs and message boxes alike.
    while ((hWnd = FindWindowExW(nullptr, hWnd, L"#32770", kNotSavedCaption)) != nullptr) {
        DWORD processId = 0;
        GetWindowThreadProcessId(hWnd, &processId);
        if (processId == GetCurrentProcessId() && IsWindowVisible(hWnd)) return hWnd;
    }
    return nullptr;
}

// A message box shows its text in a static control; the icon is one too,
// without text.
BOOL CALLBACK CollectLongestStatic(HWND hChild, LPARAM lParam) {
    wchar_t className[32] = {};
    GetClassNameW(hChild, className, 32);
    auto* longest = reinterpret_cast<std::wstring*>(lParam);
    if (lstrcmpiW(className, L"Static") == 0) {
        std::wstring text = WideWindowText(hChild);
        // Strictly longer: the empty text of the icon never replaces anything, and of two equally
        // long texts the first stays.
        if (text.size() > longest->size()) *longest = text;
    }
    return TRUE;
}

// Puts the text on one line: a line break becomes a backslash and an n, and carriage returns are
// dropped. Going byte by byte is fine in UTF-8, where no byte of a multi-byte character equals
// either of them.
std::string BoxText(HWND hBox) {
    std::wstring text;
    EnumChildWindows(hBox, &CollectLongestStatic, reinterpret_cast<LPARAM>(&text));
    std::string joined;
    for (char c : Utf8(text)) {
        if (c == '\r') continue;
        if (c == '\n') {
            joined += "\\n";
        } else {
            joined += c;
        }
    }
    return joined;
}

std::string WindowText(HWND hWnd) {
    char text[260] = {};
    GetWindowTextA(hWnd, text, sizeof(text));
    return text;
}

// Other tests may have a dialog of the same caption open at the same time:
// take only this process's.
HWND FindOwnDialog() {
    HWND hWnd = nullptr;
    while ((hWnd = FindWindowExA(nullptr, hWnd, "#32770", kCaption)) != nullptr) {
        DWORD processId = 0;
        GetWindowThreadProcessId(hWnd, &processId);
        if (processId == GetCurrentProcessId()) return hWnd;
    }
    return nullptr;
}

// Matches only at the start and with the equals sign, so "box-shot=a.bmp" is not taken for "shot".
// The value is everything after the first equals sign; without a match it is left as it was.
bool StepValue(const std::string& step, const char* name, std::string* value) {
    const std::string prefix = std::string(name) + "=";
    if (step.compare(0, prefix.size(), prefix) != 0) return false;
    *value = step.substr(prefix.size());
    return true;
}

void Observe(HWND hDlg, DialogReport* report) {
    HWND hList = GetDlgItem(hDlg, IDC_ACCELERATION_MODE);
    const auto count = static_cast<int>(SendMessageA(hList, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char text[260] = {};
        // CB_GETLBTEXT takes no buffer size, so the length is asked first. It excludes the
        // terminating null: 259 characters still fit, and a longer text is recorded as empty.
        if (SendMessageA(hList, CB_GETLBTEXTLEN, i, 0) < static_cast<LRESULT>(sizeof(text))) {
            SendMessageA(hList, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        }
        report->entries.emplace_back(text, static_cast<int>(SendMessageA(hList, CB_GETITEMDATA, i, 0)));
    }
    // CB_ERR, which is -1, if nothing is selected.
    report->nSelected = static_cast<int>(SendMessageA(hList, CB_GETCURSEL, 0, 0));

    HWND hUsage = GetDlgItem(hDlg, IDC_TARGET_USAGE);
    report->nUsageMin = static_cast<int>(SendMessageA(hUsage, TBM_GETRANGEMIN, 0, 0));
    report->nUsageMax = static_cast<int>(SendMessageA(hUsage, TBM_GETRANGEMAX, 0, 0));
    report->nUsagePos = static_cast<int>(SendMessageA(hUsage, TBM_GETPOS, 0, 0));
    HWND hBitrate = GetDlgItem(hDlg, IDC_BITRATE);
    report->nBitrateMin = static_cast<int>(SendMessageA(hBitrate, TBM_GETRANGEMIN, 0, 0));
    report->nBitrateMax = static_cast<int>(SendMessageA(hBitrate, TBM_GETRANGEMAX, 0, 0));
    report->nBitratePos = static_cast<int>(SendMessageA(hBitrate, TBM_GETPOS, 0, 0));
    report->labels.push_back(WindowText(GetDlgItem(hDlg, IDC_BITRATE_LABEL)));
}

void DragSlider(HWND hDlg, int id, int position) {
    HWND hSlider = GetDlgItem(hDlg, id);
    SendMessageA(hSlider, TBM_SETPOS, TRUE, position);
    // TBM_SETPOS moves the thumb without telling the parent, so the notification of a drag is sent
    // by hand. The position travels in the high word: 12 gives 0x000C0005. Sending rather than
    // posting means the dialog has handled it before the label is read.
    SendMessageA(hDlg, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, position), reinterpret_cast<LPARAM>(hSlider));
}

// Lowest byte first, as BMP headers need it: 54 in four bytes is written as 36 00 00 00 in hex.
void WriteLittleEndian(FILE* file, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((value >> (8 * i)) & 0xFF), file);
}

// Captures the dialog's screen area into a 24-bit BMP and counts what a
// blank or unpainted window would lack: distinct colours and dark (text) pixels.
void Screenshot(HWND hDlg, const std::string& path, long* pColours, long* pDark) {
    RedrawWindow(hDlg, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // The picture is copied from the screen, not from the window, so the painting needs time to
    // arrive there.
    Sleep(500);
    RECT rect{};
    GetWindowRect(hDlg, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // Without an area no file is written and both counts stay as the caller had them.
    if (width <= 0 || height <= 0) return;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as a BMP file stores it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    HDC hScreen = GetDC(nullptr);
    HDC hMemory = CreateCompatibleDC(hScreen);
    HBITMAP hBitmap = CreateDIBSection(hScreen, &info, DIB_RGB_COLORS, &pBits, nullptr, 0);
    if (hBitmap == nullptr) {
        DeleteDC(hMemory);
        ReleaseDC(nullptr, hScreen);
        return;
    }
    HGDIOBJ hOld = SelectObject(hMemory, hBitmap);
    BitBlt(hMemory, 0, 0, width, height, hScreen, rect.left, rect.top, SRCCOPY);
    // GDI may batch drawing calls; the bits of a DIB section may be read directly only after a
    // flush.
    GdiFlush();

    // BMP rows are padded to a multiple of four bytes: 101 pixels take 303 bytes and a stride of
    // 304, while 100 pixels take exactly 300.
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t imageSize = stride * static_cast<uint32_t>(height);
    const auto* pixels = static_cast<const uint8_t*>(pBits);
    std::set<uint32_t> colours;
    long dark = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = pixels + static_cast<uint32_t>(y) * stride + static_cast<uint32_t>(x) * 3;
            colours.insert(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                           (static_cast<uint32_t>(p[2]) << 16));
            // Dark means a channel average below 80, so a sum below 240: grey 79 gives 237 and
            // counts, grey 80 gives 240 and does not.
            if (p[0] + p[1] + p[2] < 3 * 80) ++dark;
        }
    }
    *pColours = static_cast<long>(colours.size());
    *pDark = dark;

    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fputc('B', file);
        std::fputc('M', file);
        // The 14-byte file header: the two letters, the file size, a reserved zero and the offset
        // of the pixels, which follow the 40-byte info header.
        WriteLittleEndian(file, 14 + 40 + imageSize, 4);
        WriteLittleEndian(file, 0, 4);
        WriteLittleEndian(file, 14 + 40, 4);
        std::fwrite(&info.bmiHeader, 40, 1, file);
        std::fwrite(pixels, 1, imageSize, file);
        std::fclose(file);
    }
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(hMemory, hOld);
    DeleteObject(hBitmap);
    DeleteDC(hMemory);
    ReleaseDC(nullptr, hScreen);
}

// True for a way out of the dialog; the message is posted, so the dialog's
// own modal loop handles it as it would a user's.
bool Leave(HWND hDlg, const std::string& step) {
    if (step == "ok") {
        PostMessageA(GetDlgItem(hDlg, IDOK), BM_CLICK, 0, 0);
    } else if (step == "cancel") {
        PostMessageA(GetDlgItem(hDlg, IDCANCEL), BM_CLICK, 0, 0);
    } else if (step == "escape") {
        // Posted as a key, because it is the modal loop that turns Escape into Cancel; a sent
        // message would bypass that loop.
        PostMessageA(hDlg, WM_KEYDOWN, VK_ESCAPE, 0);
    } else if (step == "close") {
        PostMessageA(hDlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else {
        return false;
    }
    return true;
}

bool WaitUntilClosed(HWND hDlg) {
    for (DWORD waited = 0; waited < kWaitLimitMs; waited += 10) {
        if (!IsWindow(hDlg)) return true;
        Sleep(10);
    }
    return false;
}

// After OK: the dialog either closes or shows why it could not save.
void AwaitOkOutcome(HWND hDlg, DialogReport* report) {
    // Looks for both outcomes in every round. If neither comes within the limit, the box fields
    // stay untouched.
    for (DWORD waited = 0; waited < kWaitLimitMs; waited += 10) {
        if (!IsWindow(hDlg)) return;
        if (HWND hBox = FindNotSavedBox()) {
            report->bBoxShown = true;
            report->bBoxOwnedByDialog = GetWindow(hBox, GW_OWNER) == hDlg;
            report->boxCaption = Utf8(WideWindowText(hBox));
            report->boxText = BoxText(hBox);
            return;
        }
        Sleep(10);
    }
}

// Closes the message box as its OK button would, and tells whether the
// dialog is still there to be used.
void DismissBox(HWND hDlg, DialogReport* report) {
    HWND hBox = FindNotSavedBox();
    if (hBox == nullptr) return;
    PostMessageW(hBox, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    if (!WaitUntilClosed(hBox)) return;
    // The dialog's thread answers this only once it is done with the OK that
    // showed the box: a dialog that ends itself then is hidden or gone.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(hDlg, WM_NULL, 0, 0, SMTO_NORMAL, kWaitLimitMs, &ignored);
    // A modal box disables its owner, so only an enabled dialog can be used again.
    report->bOpenAfterBox = IsWindow(hDlg) && IsWindowVisible(hDlg) && IsWindowEnabled(hDlg);
}

void Drive(const std::vector<std::string>& steps, const std::atomic<bool>& bShowReturned, DialogReport* report) {
    HWND hDlg = nullptr;
    for (DWORD waited = 0; waited < kWaitLimitMs && !bShowReturned; waited += 10) {
        hDlg = FindOwnDialog();
        // The window exists, hidden, while it initialises; visible means ready.
        if (hDlg != nullptr && IsWindowVisible(hDlg)) break;
        hDlg = nullptr;
        Sleep(10);
    }
    if (hDlg == nullptr) return;
    report->bFound = true;
    Observe(hDlg, report);

    bool bLeft = false;
    for (const std::string& step : steps) {
        std::string value;
        if (step == "ok") {
            Leave(hDlg, step);
            AwaitOkOutcome(hDlg, report);
            if (!IsWindow(hDlg)) {
                bLeft = true;
                break;
            }
            continue;
        }
        if (step == "box-ok") {
            DismissBox(hDlg, report);
            continue;
        }
        if (StepValue(step, "box-shot", &value)) {
            if (HWND hBox = FindNotSavedBox()) {
                Screenshot(hBox, value, &report->nBoxScreenshotColours, &report->nBoxScreenshotDarkPixels);
            }
            continue;
        }
        if (Leave(hDlg, step)) {
            bLeft = true;
            break;
        }
        if (StepValue(step, "select", &value)) {
            HWND hList = GetDlgItem(hDlg, IDC_ACCELERATION_MODE);
            SendMessageA(hList, CB_SETCURSEL, std::stoi(value), 0);
            SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDC_ACCELERATION_MODE, CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(hList));
        } else if (StepValue(step, "usage", &value)) {
            DragSlider(hDlg, IDC_TARGET_USAGE, std::stoi(value));
        } else if (StepValue(step, "bitrate", &value)) {
            DragSlider(hDlg, IDC_BITRATE, std::stoi(value));
        } else if (StepValue(step, "refuse-write", &value)) {
            report->bWriteRefusalSet = RefuseNthProfileWrite(std::stoi(value));
        } else if (StepValue(step, "shot", &value)) {
            Screenshot(hDlg, value, &report->nScreenshotColours, &report->nScreenshotDarkPixels);
        }
        report->labels.push_back(WindowText(GetDlgItem(hDlg, IDC_BITRATE_LABEL)));
    }
    // A box left open would keep the dialog from its Cancel.
    if (!bLeft && FindNotSavedBox() != nullptr) {
        DialogReport ignored;
        DismissBox(hDlg, &ignored);
    }
    if (!bLeft) Leave(hDlg, "cancel");
    report->bClosed = WaitUntilClosed(hDlg);
    // Never leave the child hanging in a dialog that ignored the way out.
    if (!report->bClosed) PostMessageA(hDlg, WM_COMMAND, IDCANCEL, 0);
}

}  // namespace

DialogReport DriveDialog(const std::vector<std::string>& steps, const std::function<std::string()>& show) {
    DialogReport report;
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (GetVersionExA(&version)) {
        report.osVersion = std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion);
    }
    std::atomic<bool> bShowReturned{false};
    std::thread driver([&] { Drive(steps, bShowReturned, &report); });
    const std::string result = show();
    bShowReturned = true;
    // The driver writes to the report until it ends, and it uses references to locals of this
    // function, so it must be over before the return. The flag has to be set first, or a driver
    // that found no dialog would wait out its limit.
    driver.join();
    report.result = result;
    return report;
}
