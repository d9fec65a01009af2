#pragma once
// The one JSON (de)serialisation layer. A type is declared once; these entry
// points read and write it with serde_json's forms and error texts.
//
// Declaring (in the type's own header, which includes only serde/Config.hpp,
// serde/Sum.hpp or serde/Secret.hpp as needed):
//
//   struct FESettings {
//       std::string theme;
//       std::optional<std::uint32_t> max_memory;   // absent or null -> nullopt
//       std::optional<std::string> java_path;
//       std::uint16_t width = 854;                  // default member initializer
//       serde::Secret<std::string> token;           // debug form "<redacted>"
//   };
//   BOOST_DESCRIBE_STRUCT(FESettings, (), (theme, max_memory, java_path, width, token))
//   TARNEL_SERDE_CONFIG(FESettings, c) {
//       c.rename_all(serde::Case::Camel);                        // maxMemory, javaPath
//       c.field(&FESettings::theme).rename("colorTheme");       // explicit wire name
//       c.field(&FESettings::java_path).skip_if_none();         // left out instead of null
//       c.field(&FESettings::width).use_default();              // missing -> 854
//       c.deny_unknown_fields();                                 // default: unknown keys skipped
//   }
//
//   enum class Channel { Alpha, Beta, Stable };
//   BOOST_DESCRIBE_ENUM(Channel, Alpha, Beta, Stable)
//   TARNEL_SERDE_CONFIG(Channel, c) { c.rename_all(serde::Case::Lower); }   // "alpha"
//   // c.as_integer() writes the underlying integer instead (enum class X : std::uint8_t).
//
//   enum class ResolutionKind { Standard, Custom };
//   BOOST_DESCRIBE_ENUM(ResolutionKind, Standard, Custom)
//   struct Resolution : serde::Sum<ResolutionKind, serde::Unit, std::pair<std::uint16_t, std::uint16_t>> {
//       using Sum::Sum;
//   };
//   TARNEL_SERDE_CONFIG(Resolution, c) { c.adjacent("type", "value"); }
//   // {"type":"Standard"}  {"type":"Custom","value":[1280,720]}
//   // external (default): "Standard" / {"Custom":[1280,720]}; c.internal("type"); c.untagged()
//   Resolution r{serde::kind<ResolutionKind::Custom>, std::pair<std::uint16_t, std::uint16_t>{1280, 720}};
//   if (r.kind() == ResolutionKind::Custom) use(r.get<ResolutionKind::Custom>());
//
// A type with its own text form (not a record) specialises serde::Adapter (Codec.hpp).
//
// Using (in .cpp files; SerdeText.hpp has the text-only entry points without nlohmann):
//
//   Result<FESettings> s = serde::from_str<FESettings>(text);   // positioned errors
//   Result<FESettings> a = serde::from_json<FESettings>(args);  // parsed value, no positions
//   Json j = serde::to_json(*s);
//   std::string compact = serde::to_string(*s), pretty = serde::to_string_pretty(*s);
//   log(serde::debug_string(*s));   // FESettings { theme: "dark", max_memory: None, ... }
//
// Errors are serde::JsonError (category Syntax/Data/Eof, line, column, message);
// display() is serde_json's text: "missing field `colorTheme` at line 1 column 2".

#include "tarnel_core/Json.hpp"
#include "tarnel_core/serde/JsonBuilder.hpp"
#include "tarnel_core/serde/SerdeText.hpp"

namespace tarnel::serde {

// Reads T from a parsed value (procedure arguments). Errors have no position.
template <class T>
Result<T> from_json(const Json& value) {
    T out{};
    DeError err;
    if (!decode_value(value, err, [&](Decoder& d) { return serde::decode(d, out); })) return to_error(std::move(err));
    return out;
}

// As from_json, for a value the service wrote: a type that is never input
// (a translation) reads its written form too. For tests of what is written.
template <class T>
Result<T> from_written_json(const Json& value) {
    T out{};
    DeError err;
    err.written_forms = true;
    if (!decode_value(value, err, [&](Decoder& d) { return serde::decode(d, out); })) return to_error(std::move(err));
    return out;
}

// Parses any JSON text; a repeated key keeps its first place and its last value.
Result<Json> parse_json(std::string_view text);

template <class T>
Json to_json(const T& v) {
    Json out;
    JsonBuilder builder(out);
    serde::encode(builder, v);
    return out;
}

// A raw value as text, in the same forms as to_string / to_string_pretty.
std::string dump(const Json& v, Pretty pretty = Pretty::No);

}  // namespace tarnel::serde
