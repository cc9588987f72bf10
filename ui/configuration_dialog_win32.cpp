#include "ui/configuration_dialog.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"
#include "plugin/module_state.h"
#include "plugin/settings.h"
#include "ui/configuration_dialog_ids.h"
#include "zav/zav.h"

namespace {

constexpr int kTargetUsageMin = 1;
constexpr int kTargetUsageMax = 7;
constexpr int kBitrateMinMbps = 1;
constexpr int kBitrateMaxMbps = 50;
constexpr int32_t kKbpsPerMbps = 1000;
constexpr wchar_t kNotSavedCaption[] = L"Settings not saved";

std::wstring Widen(const char* text) {
    std::wstring wide;
    zav::platform::WideFromUtf8(text, &wide);
    return wide;
}

// What the user is told when OK could not save: which file, and the
// system's own reason with its code.
std::wstring NotSavedMessage(const char* settingsPath, uint32_t systemError) {
    if (settingsPath[0] == '\0') {
        return L"The settings cannot be saved: the plug-in has no settings file (the host gave it none, or the "
               L"module's own path could not be read).\n\nPress Cancel to close without saving.";
    }
    char reason[1024];
    zav::platform::DescribeSystemError(systemError, reason, sizeof(reason));
    wchar_t code[32];
    std::swprintf(code, sizeof(code) / sizeof(code[0]), L"(error %lu)", static_cast<unsigned long>(systemError));
    std::wstring text = L"The settings could not be saved to the file\n" + Widen(settingsPath) + L"\n\n";
    text += reason[0] != '\0' ? Widen(reason) + L" " + code : std::wstring(L"The system gave no reason ") + code;
    text += L"\n\nPress OK again once the file can be written, or Cancel to close without saving.";
    return text;
}

// The trackbar would clamp too, but the value has to fit its 32-bit message
// argument first: 8 - INT32_MIN does not.
int ClampToRange(int64_t value, int low, int high) {
    if (value < low) return low;
    if (value > high) return high;
    return static_cast<int>(value);
}

}  // namespace

// The settings dialog: acceleration mode, target usage and target bitrate.
// OK saves all three or none; every other way out saves nothing.
class CZavConfigurationDlg {
public:
    explicit CZavConfigurationDlg(const char* settingsPath) : m_pszSettingsPath(settingsPath) {}
    CZavConfigurationDlg(const CZavConfigurationDlg&) = delete;
    CZavConfigurationDlg& operator=(const CZavConfigurationDlg&) = delete;

    // Runs the dialog modally with no parent; -1 when it could not be shown.
    INT_PTR DoModal();

private:
    static INT_PTR CALLBACK DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) noexcept;

    BOOL OnInitDialog();
    BOOL OnHScroll(HWND hControl);
    void OnOK();
    void OnCancel();
    void UpdateBitrateLabel();
    // Moves the label text between the member and control 1002: into the
    // member when bSaveAndValidate, onto the control otherwise.
    void UpdateData(bool bSaveAndValidate);

    // Saves the three settings in order; on the first that cannot be
    // written, puts back what was written, tells the user why and answers
    // false.
    bool SaveSettings(int32_t nD3DMode, int32_t nTargetUsage, int32_t nTargetBitrate);

    const char* m_pszSettingsPath;
    HWND m_hWnd = nullptr;
    HWND m_hAccelerationModeList = nullptr;
    HWND m_hTargetUsageSlider = nullptr;
    HWND m_hBitrateSlider = nullptr;
    char m_szBitrateLabel[ZAV_TEXT_SIZE] = {};
};

INT_PTR CZavConfigurationDlg::DoModal() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_BAR_CLASSES;
    InitCommonControlsEx(&controls);
    return DialogBoxParamA(static_cast<HINSTANCE>(g_hModule), MAKEINTRESOURCEA(IDD_ZAV_CONFIGURATION),
                           nullptr, &CZavConfigurationDlg::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CZavConfigurationDlg::DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) noexcept {
    if (uMsg == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<CZavConfigurationDlg*>(lParam);
        SetWindowLongPtrA(hDlg, DWLP_USER, lParam);
        dialog->m_hWnd = hDlg;
        return dialog->OnInitDialog();
    }
    auto* dialog = reinterpret_cast<CZavConfigurationDlg*>(GetWindowLongPtrA(hDlg, DWLP_USER));
    if (dialog == nullptr) return FALSE;
    switch (uMsg) {
        case WM_HSCROLL:
            return dialog->OnHScroll(reinterpret_cast<HWND>(lParam));
        case WM_COMMAND:
            // IDCANCEL also arrives for Escape and for the caption's close button.
            if (LOWORD(wParam) == IDOK) {
                dialog->OnOK();
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                dialog->OnCancel();
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

BOOL CZavConfigurationDlg::OnInitDialog() {
    m_hAccelerationModeList = GetDlgItem(m_hWnd, IDC_ACCELERATION_MODE);
    m_hTargetUsageSlider = GetDlgItem(m_hWnd, IDC_TARGET_USAGE);
    m_hBitrateSlider = GetDlgItem(m_hWnd, IDC_BITRATE);

    struct ModeEntry {
        const char* szText;
        int32_t nMode;
        bool bOffered;
    };
    const ModeEntry entries[] = {
        {"disabled", 0, true},
        {"Direct3D9", 1, IsD3D9Capable()},
        {"Direct3D11", 2, IsD3D11Capable()},
    };
    for (const ModeEntry& entry : entries) {
        if (!entry.bOffered) continue;
        const LRESULT index = SendMessageA(m_hAccelerationModeList, CB_ADDSTRING, 0,
                                           reinterpret_cast<LPARAM>(entry.szText));
        if (index >= 0) SendMessageA(m_hAccelerationModeList, CB_SETITEMDATA, index, entry.nMode);
    }

    SendMessageA(m_hTargetUsageSlider, TBM_SETRANGE, FALSE, MAKELPARAM(kTargetUsageMin, kTargetUsageMax));
    SendMessageA(m_hBitrateSlider, TBM_SETRANGE, FALSE, MAKELPARAM(kBitrateMinMbps, kBitrateMaxMbps));

    const int32_t nD3DMode = ReadSettingFrom(m_pszSettingsPath, kSettingsSection, kKeyD3DMode, GetDefaultD3DMode());
    const int32_t nTargetUsage =
        ReadSettingFrom(m_pszSettingsPath, kSettingsSection, kKeyTargetUsage, kDefaultTargetUsage);
    const int32_t nTargetBitrate =
        ReadSettingFrom(m_pszSettingsPath, kSettingsSection, kKeyTargetBitrate, kDefaultTargetBitrate);

    // A mode the list does not offer leaves "disabled" selected.
    SendMessageA(m_hAccelerationModeList, CB_SETCURSEL, 0, 0);
    const LRESULT count = SendMessageA(m_hAccelerationModeList, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        if (SendMessageA(m_hAccelerationModeList, CB_GETITEMDATA, i, 0) == nD3DMode) {
            SendMessageA(m_hAccelerationModeList, CB_SETCURSEL, i, 0);
            break;
        }
    }

    // The target usage scale is inverted: best speed (7) at the left.
    SendMessageA(m_hTargetUsageSlider, TBM_SETPOS, TRUE,
                 ClampToRange(int64_t{8} - nTargetUsage, kTargetUsageMin, kTargetUsageMax));
    SendMessageA(m_hBitrateSlider, TBM_SETPOS, TRUE,
                 ClampToRange(nTargetBitrate / kKbpsPerMbps, kBitrateMinMbps, kBitrateMaxMbps));

    UpdateBitrateLabel();
    return TRUE;
}

BOOL CZavConfigurationDlg::OnHScroll(HWND hControl) {
    if (hControl != nullptr && hControl == m_hBitrateSlider) UpdateBitrateLabel();
    // Left to the default dialog handling, as every other scroll message.
    return FALSE;
}

void CZavConfigurationDlg::OnOK() {
    UpdateData(true);

    const LRESULT selected = SendMessageA(m_hAccelerationModeList, CB_GETCURSEL, 0, 0);
    int32_t nD3DMode = 0;
    if (selected != CB_ERR) {
        nD3DMode = static_cast<int32_t>(SendMessageA(m_hAccelerationModeList, CB_GETITEMDATA, selected, 0));
    }
    const auto nUsagePosition = static_cast<int32_t>(SendMessageA(m_hTargetUsageSlider, TBM_GETPOS, 0, 0));
    const auto nBitratePosition = static_cast<int32_t>(SendMessageA(m_hBitrateSlider, TBM_GETPOS, 0, 0));

    // Unsaved settings keep the dialog open, so that Cancel is still a choice.
    if (!SaveSettings(nD3DMode, 8 - nUsagePosition, nBitratePosition * kKbpsPerMbps)) return;
    EndDialog(m_hWnd, IDOK);
}

bool CZavConfigurationDlg::SaveSettings(int32_t nD3DMode, int32_t nTargetUsage, int32_t nTargetBitrate) {
    // All three, in this order, changed or not.
    const std::pair<const char*, int32_t> settings[] = {
        {kKeyD3DMode, nD3DMode}, {kKeyTargetUsage, nTargetUsage}, {kKeyTargetBitrate, nTargetBitrate}};
    constexpr size_t kCount = sizeof(settings) / sizeof(settings[0]);
    // Read before anything is written, so that a save that stops halfway
    // can leave the file with none of the new values.
    StoredSetting before[kCount];
    for (size_t i = 0; i < kCount; ++i)
        before[i] = ReadStoredSettingFrom(m_pszSettingsPath, kSettingsSection, settings[i].first);
    for (size_t i = 0; i < kCount; ++i) {
        uint32_t systemError = 0;
        if (WriteSettingTo(m_pszSettingsPath, kSettingsSection, settings[i].first, settings[i].second, &systemError))
            continue;
        // The failed key too: a profile cache may still hold its new value
        // and write it out with the next key.
        bool restored = true;
        for (size_t k = i + 1; k-- > 0;)
            restored &= RestoreSettingTo(m_pszSettingsPath, kSettingsSection, settings[k].first, before[k]);
        std::wstring message = NotSavedMessage(m_pszSettingsPath, systemError);
        if (!restored && i > 0)
            message += L"\n\nSome of the new values may be in the file: it could not be put back as it was.";
        MessageBoxW(m_hWnd, message.c_str(), kNotSavedCaption, MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

void CZavConfigurationDlg::OnCancel() {
    EndDialog(m_hWnd, IDCANCEL);
}

void CZavConfigurationDlg::UpdateBitrateLabel() {
    const auto nPosition = static_cast<int>(SendMessageA(m_hBitrateSlider, TBM_GETPOS, 0, 0));
    std::snprintf(m_szBitrateLabel, sizeof(m_szBitrateLabel), "Target bitrate : %d Mbps", nPosition);
    UpdateData(false);
}

void CZavConfigurationDlg::UpdateData(bool bSaveAndValidate) {
    if (bSaveAndValidate) {
        GetDlgItemTextA(m_hWnd, IDC_BITRATE_LABEL, m_szBitrateLabel, sizeof(m_szBitrateLabel));
    } else {
        SetDlgItemTextA(m_hWnd, IDC_BITRATE_LABEL, m_szBitrateLabel);
    }
}

void RunConfigurationDialog(const char* settingsPath) {
    // Closing by OK or Cancel and failing to show are alike to the caller.
    CZavConfigurationDlg dialog(settingsPath);
    dialog.DoModal();
}
