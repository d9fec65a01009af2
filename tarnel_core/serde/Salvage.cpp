/*
 * Lets a damaged record be read in part: decode_salvaging decodes from a parsed value, and
 * salvage_failed turns a failure into a DamagedField so that decoding can go on.
 */
#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_core/serde/ValueDecoder.hpp"
#include "tarnel_core/text/Capped.hpp"

namespace tarnel::serde {

// Returns false when not salvaging, and the error then stands.
bool Decoder::salvage_failed(std::string_view name) {
    Salvage* salvage = err_->salvage;
    if (!salvage) return false;
    std::string path;
    for (const std::string& part : salvage->path) {
        // Bracketed parts join without a dot: parts "a" and "[0]" with name "b" give "a[0].b".
        if (!path.empty() && part.front() != '[') path += '.';
        path += part;
    }
    if (!path.empty() && name.front() != '[') path += '.';
    path += name;
    salvage->damaged.push_back({text::capped(path, text::kQuoteCap / 4), text::capped(err_->message)});
    // The error is reset because the caller continues with it, and a later failure must start
    // blank.
    err_->message.clear();
    err_->category = ErrorCategory::Data;
    err_->line = 0;
    err_->column = 0;
    return true;
}

bool decode_salvaging(std::string_view text, DeError& err, FnRef<bool(Decoder&)> read) {
    auto parsed = parse_json(text);
    // err stays unfilled here; from_str_salvaging reports its first, strict error instead.
    if (!parsed.ok()) return false;
    ValueDecoder d(*parsed, err);
    return read(d);
}

namespace detail {

std::string element_name(std::size_t index) { return "[" + std::to_string(index) + "]"; }
std::string entry_name(std::string_view key) { return "[" + text::capped(key, text::kQuoteCap / 8) + "]"; }
bool element_failed(Decoder& d, std::size_t index) { return d.salvaging() && d.salvage_failed(element_name(index)); }
bool entry_failed(Decoder& d, std::string_view key) { return d.salvaging() && d.salvage_failed(entry_name(key)); }

}  // namespace detail
}  // namespace tarnel::serde
