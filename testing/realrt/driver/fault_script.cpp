#include "fault_script.h"

#include <cstdlib>
#include <stdexcept>

namespace zavva {

FaultScript ParseFaultScript(const std::string& text) {
    FaultScript script;
    if (text.empty()) return script;
    if (text == "never") {
        script.kind = FaultScript::Kind::Never;
        return script;
    }
    const auto colon = text.find(':');
    if (colon == std::string::npos) throw std::invalid_argument("unknown fault: " + text);
    const std::string name = text.substr(0, colon);
    const std::string number = text.substr(colon + 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 6)
        throw std::invalid_argument("fault needs a count: " + text);
    script.count = static_cast<unsigned>(std::strtoul(number.c_str(), nullptr, 10));
    if (name == "late") {
        script.kind = FaultScript::Kind::Late;
    } else if (name == "hang") {
        script.kind = FaultScript::Kind::Hang;
    } else if (name == "busy") {
        script.kind = FaultScript::Kind::Busy;
    } else if (name == "fail") {
        script.kind = FaultScript::Kind::Fail;
    } else {
        throw std::invalid_argument("unknown fault: " + text);
    }
    if (script.kind != FaultScript::Kind::Late && script.count == 0)
        throw std::invalid_argument("tasks count from 1: " + text);
    return script;
}

}  // namespace zavva
