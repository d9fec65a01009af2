#include "tarnel_compression/ArchiveError.hpp"

namespace tarnel::compression {
namespace {

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[(c >> 4) & 15];
            out += hex[c & 15];
            continue;
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string_view to_string(ArchiveErrorKind kind) {
    switch (kind) {
        case ArchiveErrorKind::UnknownFormat: return "UnknownFormat";
        case ArchiveErrorKind::Read: return "Read";
        case ArchiveErrorKind::UnsafeEntry: return "UnsafeEntry";
        case ArchiveErrorKind::TooLarge: return "TooLarge";
        case ArchiveErrorKind::Write: return "Write";
    }
    return "Unknown";
}

std::string ArchiveError::display() const {
    if (!entry_) return message_;
    if (kind_ == ArchiveErrorKind::UnsafeEntry || kind_ == ArchiveErrorKind::TooLarge)
        return "refused archive entry " + quoted(*entry_) + ": " + message_;
    return "archive entry " + quoted(*entry_) + ": " + message_;
}

std::string ArchiveError::debug() const {
    return "ArchiveError { kind: " + std::string(to_string(kind_)) + ", entry: " + (entry_ ? quoted(*entry_) : "None") +
           ", message: " + quoted(message_) + " }";
}

}  // namespace tarnel::compression
