#pragma once
// Reading a URL query string ("id=3&title=a+b") into a declared record, as
// serde_urlencoded does. Each member is found by its wire name and read from
// its text: integers in decimal with an optional sign, bools as `true` or
// `false`, strings as they are, enumerators by name; an optional member may be
// left out. Keys the record does not name are ignored.
//
//   struct LogQuery { std::int32_t id; std::optional<std::int32_t> rev; };
//   Result<LogQuery> q = serde::from_query<LogQuery>(req.query.value_or(""));
//
// Errors are the bare message: "missing field `id`", "duplicate field `id`",
// "invalid digit found in string", "cannot parse integer from empty string",
// "number too large to fit in target type", "number too small to fit in target
// type", "provided string was not `true` or `false`".

#include <string_view>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Codec.hpp"

namespace tarnel::serde {

// Reads the form fields of `query` (percent and plus decoded) with `read`,
// which must read a record.
bool decode_query(std::string_view query, DeError& err, FnRef<bool(Decoder&)> read);

template <class T>
Result<T> from_query(std::string_view query) {
    T out{};
    DeError err;
    if (!decode_query(query, err, [&](Decoder& d) { return serde::decode(d, out); })) return Error::msg(err.message);
    return out;
}

}  // namespace tarnel::serde
