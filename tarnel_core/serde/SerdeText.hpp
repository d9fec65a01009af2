#pragma once
// The text entry points without the Json value type (nlohmann stays out of the
// translation unit): from_str, to_string, to_json_text, to_string_pretty,
// debug_string.
// Serde.hpp adds the Json ones; see it for how types are declared.

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Codec.hpp"
#include "tarnel_core/serde/JsonError.hpp"
#include "tarnel_core/serde/TextWriter.hpp"
#include "tarnel_core/text/Capped.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tarnel::serde {

// The JsonError of a failed run.
Error to_error(DeError&& err);

// Reads T from JSON text (files, answers of outside services): repeated struct
// fields and trailing characters fail, and every error carries its position.
template <class T>
Result<T> from_str(std::string_view text) {
    T out{};
    DeError err;
    if (!decode_text(text, err, [&](Decoder& d) { return serde::decode(d, out); })) return to_error(std::move(err));
    return out;
}

// What a salvaging read gives: the value and what of it was damaged.
template <class T>
struct Salvaged {
    T value;
    std::vector<DamagedField> damaged;  // empty when the text read whole
};

// Reads the second, salvaging pass of from_str_salvaging over `text` parsed.
bool decode_salvaging(std::string_view text, DeError& err, FnRef<bool(Decoder&)> read);

// Reads T from a record the service wrote and reads back, which a disk, a user
// or another program may have damaged. Text that reads whole reads as from_str
// does. Otherwise a member that cannot be read as its type reads as its default
// (use_default(), or none when it is optional), a member of no meaning is
// passed over, and an element of a sequence or an entry of a map that cannot
// be read is left out; each is named in `damaged`. Text that is not JSON, and
// damage that leaves no sound value (a required member, a tag), fail with
// from_str's error.
template <class T>
Result<Salvaged<T>> from_str_salvaging(std::string_view text) {
    Salvaged<T> out{};
    DeError strict;
    if (decode_text(text, strict, [&](Decoder& d) { return serde::decode(d, out.value); })) return out;
    if (strict.category != ErrorCategory::Data) return to_error(std::move(strict));
    out.value = T{};
    Salvage salvage;
    DeError err;
    err.salvage = &salvage;
    if (!decode_salvaging(text, err, [&](Decoder& d) { return serde::decode(d, out.value); }))
        return to_error(std::move(strict));
    // A text that reads whole only as a parsed value (a member given twice) is damaged too.
    if (salvage.damaged.empty()) salvage.damaged.push_back({"", text::capped(strict.message)});
    out.damaged = std::move(salvage.damaged);
    return out;
}

template <class T>
std::string to_string(const T& v) {
    TextWriter w(Pretty::No);
    serde::encode(w, v);
    return w.take();
}

// The text nlohmann's compact dump gives for to_json(v), written without building
// that value (remote-procedure answers).
template <class T>
std::string to_json_text(const T& v) {
    TextWriter w(Pretty::No, Dialect::Nlohmann);
    serde::encode(w, v);
    return w.take();
}

// serde_json's pretty form: two-space indent, "key": value, [] and {} when empty.
template <class T>
std::string to_string_pretty(const T& v) {
    TextWriter w(Pretty::Yes);
    serde::encode(w, v);
    return w.take();
}

// Rust-like debug text for logs; Secret values and sensitive fields are redacted.
template <class T>
std::string debug_string(const T& v) {
    std::string out;
    serde::debug(out, v);
    return out;
}

}  // namespace tarnel::serde
