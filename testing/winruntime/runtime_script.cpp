#include "runtime_script.h"

#include <cstdlib>
#include <set>

namespace winrt {
namespace {

// Digits are checked first because strtoul would also take blanks and a sign. Nine digits at most
// keep the value below 2^32, so it cannot overflow before the comparison with max.
bool Number(const std::string& text, std::uint32_t max, std::uint32_t* value) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long parsed = std::strtoul(text.c_str(), nullptr, 10);
    if (parsed > max) return false;
    *value = static_cast<std::uint32_t>(parsed);
    return true;
}

// Splits at the first colon, so "2:3:4" gives "2" and "3:4", which Number then refuses.
bool Pair(const std::string& text, std::string* first, std::string* second) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    *first = text.substr(0, colon);
    *second = text.substr(colon + 1);
    return true;
}

// The second half is a count for a busy burst and a status for a warning: "30:2" means two busy
// answers before call 30, 60 and so on, or one answer of status 2.
bool ParseBurst(const std::string& text, bool warning, Burst* burst) {
    std::string every, second;
    std::uint32_t value = 0;
    if (!Pair(text, &every, &second) || !Number(every, 1000000, &burst->every) || burst->every == 0) return false;
    if (!warning) {
        burst->status = MFX_WRN_DEVICE_BUSY;
        return Number(second, 1000, &burst->count) && burst->count > 0;
    }
    // Warnings are positive in mfxStatus and errors negative, so 1 to 100 cannot script an error
    // or a success.
    if (!Number(second, 100, &value) || value == 0) return false;
    burst->status = static_cast<mfxStatus>(value);
    burst->count = 1;
    return true;
}

bool ParseStageTask(const std::string& text, StageTask* task) {
    std::string stage, index;
    std::uint32_t n = 0;
    // Zero is refused because StageTask uses it for "none".
    if (!Pair(text, &stage, &index) || !Number(index, 100000000, &n) || n == 0) return false;
    if (stage == "vpp") task->vpp = n;
    else if (stage == "encode") task->encode = n;
    else return false;
    return true;
}

// STAGE:N, then, when waits is given, :WAITS (optional unless required).
bool ParseStageTaskWaits(const std::string& text, StageTask* task, std::uint32_t* waits, bool required) {
    const std::size_t last = text.rfind(':');
    if (last == std::string::npos) return false;
    if (text.find(':') == last) {
        if (required) return false;
        *waits = 0;
        return ParseStageTask(text, task);
    }
    return ParseStageTask(text.substr(0, last), task) && Number(text.substr(last + 1), 100000000, waits) &&
           *waits > 0;
}

}  // namespace

bool ParseRuntimeScript(const std::string& text, RuntimeScript* script) {
    *script = RuntimeScript{};
    std::set<std::string> seen;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string entry = text.substr(at, end - at);
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos) return false;
        const std::string key = entry.substr(0, equals);
        const std::string value = entry.substr(equals + 1);
        if (!seen.insert(key).second) return false;
        bool ok = false;
        if (key == "work") ok = Number(value, 3600000, &script->workMs);
        else if (key == "behind") ok = Number(value, 100000000, &script->behind);
        else if (key == "vpp-busy") ok = ParseBurst(value, false, &script->vppBusy);
        else if (key == "encode-busy") ok = ParseBurst(value, false, &script->encodeBusy);
        else if (key == "vpp-warn") ok = ParseBurst(value, true, &script->vppWarn);
        else if (key == "encode-warn") ok = ParseBurst(value, true, &script->encodeWarn);
        else if (key == "hang") ok = ParseStageTaskWaits(value, &script->hang, &script->hangWaits, false);
        else if (key == "late") ok = ParseStageTaskWaits(value, &script->late, &script->lateWaits, true);
        else if (key == "device-fail") ok = ParseStageTask(value, &script->deviceFail);
        else if (key == "fail") ok = ParseStageTask(value, &script->fail);
        else if (key == "small-buffer") ok = Number(value, 0xFFFF, &script->smallBufferKB) && script->smallBufferKB > 0;
        if (!ok) return false;
        at = end + 1;
        if (end + 1 == text.size()) return false;  // a trailing comma
    }
    return true;
}

// With every 3 and count 2, two served calls make the third due: Next() answers busy twice, then
// MFX_ERR_NONE until Taken(). When both bursts fall on one call, the busy answers come before the
// warning.
mfxStatus BurstCounter::Next() {
    // A burst starts on the first call for the call number that is due, and
    // ends when the call is finally served.
    if (!m_armed) {
        m_armed = true;
        const std::uint32_t call = m_served + 1;
        if (m_busy.every != 0 && call % m_busy.every == 0) m_busyLeft = m_busy.count;
        if (m_warn.every != 0 && call % m_warn.every == 0) m_warnLeft = m_warn.count;
    }
    if (m_busyLeft > 0) {
        --m_busyLeft;
        return m_busy.status;
    }
    if (m_warnLeft > 0) {
        --m_warnLeft;
        return m_warn.status;
    }
    return MFX_ERR_NONE;
}

}  // namespace winrt
