#include "stall_script.h"

#include <cstdlib>
#include <set>
#include <vector>

namespace swrt {
namespace {

bool Number(const std::string& text, std::uint32_t* value) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *value = static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    return *value > 0;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return parts;
        at = end + 1;
    }
}

// STAGE:N, and :WAITS when `waits` may or must be given.
bool StageTask(const std::string& text, bool waitsAllowed, bool waitsRequired, Stage* stage, std::uint32_t* n,
               std::uint32_t* waits) {
    const std::vector<std::string> parts = Split(text, ':');
    if (parts.size() < 2 || parts.size() > (waitsAllowed ? 3u : 2u)) return false;
    if (waitsRequired && parts.size() != 3) return false;
    if (parts[0] == "vpp") *stage = Stage::Vpp;
    else if (parts[0] == "encode") *stage = Stage::Encode;
    else return false;
    if (!Number(parts[1], n)) return false;
    if (parts.size() == 3) return Number(parts[2], waits);
    return true;
}

}  // namespace

bool ParseStallScript(const std::string& text, StallScript* script) {
    *script = StallScript{};
    if (text.empty()) return true;
    std::set<std::string> seen;
    for (const std::string& entry : Split(text, ',')) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos) return false;
        const std::string key = entry.substr(0, equals);
        const std::string value = entry.substr(equals + 1);
        if (!seen.insert(key).second) return false;
        std::uint32_t unused = 0;
        bool ok = false;
        if (key == "late") ok = StageTask(value, true, true, &script->lateStage, &script->lateTask, &script->lateWaits);
        else if (key == "hang") ok = StageTask(value, true, false, &script->hangStage, &script->hangTask, &script->hangWaits);
        else if (key == "device-fail") ok = StageTask(value, false, false, &script->failStage, &script->failAfter, &unused);
        if (!ok) return false;
    }
    return true;
}

}  // namespace swrt
