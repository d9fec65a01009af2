#pragma once
// Query strings of platform requests, written from a record by the serde layer:
// the keys of the present fields in declaration order as key=value joined by
// "&"; absent optional fields leave no key; keys and values are form-encoded
// byte by byte (letters, digits and "*-._" kept, a space as "+", every other
// byte as "%XX"). A field holding a list or a record is written with
// `serialize_as_raw_json`: its compact JSON text becomes the plain value, so
// [6,12] travels as %5B6%2C12%5D.
//
//   struct Filters { std::string project_id; std::optional<std::vector<std::string>> loaders; };
//   to_query_string(Filters{"abc", {{"fabric"}}})  // project_id=abc&loaders=%5B%22fabric%22%5D

#include <string>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Codec.hpp"

namespace tarnel::platforms {

// The query writer: an encoder that takes one record.
class QueryWriter final : public serde::Encoder {
public:
    QueryWriter();
    ~QueryWriter();
    QueryWriter(const QueryWriter&) = delete;
    QueryWriter& operator=(const QueryWriter&) = delete;

    void write_null() override;
    void write_bool(bool v) override;
    void write_i64(std::int64_t v) override;
    void write_u64(std::uint64_t v) override;
    void write_f64(double v) override;
    void write_string(std::string_view v) override;
    void write_json(const Json& v) override;
    void begin_array() override;
    void end_array() override;
    void begin_object() override;
    void key(std::string_view k) override;
    void end_object() override;

    // The query text (without "?"), or the error of a value that is no record.
    Result<std::string> finish();

private:
    void pair(std::string_view value);
    void fail(std::string message);

    struct Nested;
    std::string out_;
    std::string key_;
    int depth_ = 0;
    std::unique_ptr<Nested> nested_;  // the raw JSON of the field being written
    std::optional<std::string> error_;
};

// The compact JSON text of a value, as a query value carries it; an absent
// optional value is "null".
template <class T>
std::string serialize_as_raw_json(const T& value);

template <class T>
Result<std::string> to_query_string(const T& record) {
    QueryWriter writer;
    serde::encode(writer, record);
    return writer.finish();
}

}  // namespace tarnel::platforms

#include "tarnel_core/serde/TextWriter.hpp"

namespace tarnel::platforms {

template <class T>
std::string serialize_as_raw_json(const T& value) {
    serde::TextWriter writer(serde::Pretty::No);
    serde::encode(writer, value);
    return writer.take();
}

}  // namespace tarnel::platforms
