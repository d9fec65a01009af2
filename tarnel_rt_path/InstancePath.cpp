/*
 * Renders an instance path for logs, escaping quotes and backslashes: `a"b` gives
 * `InstancePath("a\"b")`.
 */
#include "tarnel_rt_path/InstancePath.hpp"

namespace tarnel::rt_path {

std::string InstancePath::debug_string() const {
    std::string out = "InstancePath(\"";
    for (char c : path_.string()) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\")";
}

}  // namespace tarnel::rt_path
