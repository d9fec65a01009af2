#pragma once
// The text entry points without the Json value type (nlohmann stays out of the
// translation unit): from_str, to_string, to_json_text, to_string_pretty,
// debug_string.
// Serde.hpp adds the Json ones; see it for how types are declared.

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Codec.hpp"
#include "tarnel_core/serde/JsonError.hpp"
#include "tarnel_core/serde/TextWriter.hpp"

#include <string>
#include <string_view>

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
