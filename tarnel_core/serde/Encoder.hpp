#pragma once
// The writing side of the layer: the generic code in Codec.hpp writes values
// into an Encoder, which builds a Json value or writes text directly.

#include "tarnel_core/serde/JsonFwd.hpp"

#include <cstdint>
#include <string_view>

namespace tarnel::serde {

class Encoder {
public:
    virtual void write_null() = 0;
    virtual void write_bool(bool v) = 0;
    virtual void write_i64(std::int64_t v) = 0;
    virtual void write_u64(std::uint64_t v) = 0;
    // Non-finite values are written as null.
    virtual void write_f64(double v) = 0;
    // Ill-formed UTF-8 is written with U+FFFD in its place.
    virtual void write_string(std::string_view v) = 0;
    virtual void write_json(const Json& v) = 0;
    virtual void begin_array() = 0;
    virtual void end_array() = 0;
    virtual void begin_object() = 0;
    // The key of the next member; its value follows.
    virtual void key(std::string_view k) = 0;
    virtual void end_object() = 0;

protected:
    ~Encoder() = default;
};

}  // namespace tarnel::serde
