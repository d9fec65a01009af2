/*
 * Turns archive errors into text: `display` gives a sentence that names the entry when one is
 * known, `debug` lists each field.
 */
#include "tarnel_compression/ArchiveError.hpp"

#include "tarnel_core/text/DebugQuote.hpp"

namespace tarnel::compression {
std::string_view to_string(ArchiveErrorKind kind) {
    switch (kind) {
        case ArchiveErrorKind::UnknownFormat: return "UnknownFormat";
        case ArchiveErrorKind::Read: return "Read";
        case ArchiveErrorKind::UnsafeEntry: return "UnsafeEntry";
        case ArchiveErrorKind::TooLarge: return "TooLarge";
        case ArchiveErrorKind::Write: return "Write";
    }
    // Reached only by a value outside the enumerators; with no `default` label, compilers can warn
    // about an enumerator left out above.
    return "Unknown";
}

std::string ArchiveError::display() const {
    if (!entry_) return message_;
    // These two kinds mean that the entry was turned down by a rule, so the text says "refused";
    // the others just name the entry.
    if (kind_ == ArchiveErrorKind::UnsafeEntry || kind_ == ArchiveErrorKind::TooLarge)
        return "refused archive entry " + text::debug_quote_os(*entry_) + ": " + message_;
    return "archive entry " + text::debug_quote_os(*entry_) + ": " + message_;
}

std::string ArchiveError::debug() const {
    return "ArchiveError { kind: " + std::string(to_string(kind_)) + ", entry: " + (entry_ ? text::debug_quote_os(*entry_) : "None") +
           ", message: " + text::debug_quote_os(message_) + " }";
}

}  // namespace tarnel::compression
