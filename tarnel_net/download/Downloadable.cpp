#include "tarnel_net/download/Downloadable.hpp"

namespace tarnel::net {
namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

}  // namespace

std::string Downloadable::debug_string() const {
    std::string out = "Downloadable { url: " + quoted(url) + ", path: " + quoted(path.string()) + ", checksum: ";
    out += checksum ? "Some(" + checksum->debug_string() + ")" : "None";
    out += ", size: ";
    out += size ? "Some(" + std::to_string(*size) + ")" : "None";
    return out + " }";
}

}  // namespace tarnel::net
