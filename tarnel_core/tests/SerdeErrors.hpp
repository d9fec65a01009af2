#pragma once
// The error text of decoding `text` as T, from text and from a parsed value
// ("<ok>" when it decodes), shared by the serde tests.

#include <string>
#include <string_view>

#include "tarnel_core/serde/Serde.hpp"

namespace tarnel::serde::test {

template <class T>
std::string text_error(std::string_view text) {
    auto r = from_str<T>(text);
    return r.ok() ? std::string("<ok>") : r.error().display();
}

template <class T>
std::string value_error(std::string_view text) {
    auto j = parse_json(text);
    if (!j.ok()) return "<bad test input> " + j.error().display();
    auto r = from_json<T>(*j);
    return r.ok() ? std::string("<ok>") : r.error().display();
}

}  // namespace tarnel::serde::test
