/*
 * Turns the encoder calls for one record into form-encoded key=value pairs. `depth_` is 0 before
 * the record, 1 inside it and 2 once it is closed. A scalar field goes straight to pair(); a list
 * or record inside a field is collected as compact JSON in `nested_` and becomes one pair when its
 * outermost container closes. Errors are kept until finish(), as the encoder calls return nothing.
 */
#include "tarnel_platforms/lib/QueryString.hpp"

#include "tarnel_core/serde/Format.hpp"
#include "tarnel_core/text/Url.hpp"

namespace tarnel::platforms {

struct QueryWriter::Nested {
    serde::TextWriter writer{serde::Pretty::No};
    int depth = 0;  // open containers inside the field's value
};

QueryWriter::QueryWriter() = default;
// Defined here because destroying `nested_` needs the complete Nested type.
QueryWriter::~QueryWriter() = default;

void QueryWriter::fail(std::string message) {
    // The first error wins and stays, so later calls that happen to look like a record cannot hide
    // it.
    if (!error_) error_ = std::move(message);
}

void QueryWriter::pair(std::string_view value) {
    if (depth_ != 1) {
        fail("a query string is written from a record");
        return;
    }
    if (!out_.empty()) out_ += '&';
    out_ += text::form_encode_component(key_);
    out_ += '=';
    out_ += text::form_encode_component(value);
}

// A field's scalar is its own text; inside a raw JSON value it goes to that value.
void QueryWriter::write_null() {
    if (nested_) nested_->writer.write_null();
    else if (depth_ != 1) fail("a query string is written from a record");
    // An absent field leaves no key.
}
void QueryWriter::write_bool(bool v) {
    if (nested_) nested_->writer.write_bool(v);
    else pair(v ? "true" : "false");
}
void QueryWriter::write_i64(std::int64_t v) {
    if (nested_) nested_->writer.write_i64(v);
    else pair(std::to_string(v));
}
void QueryWriter::write_u64(std::uint64_t v) {
    if (nested_) nested_->writer.write_u64(v);
    else pair(std::to_string(v));
}
void QueryWriter::write_f64(double v) {
    if (nested_) nested_->writer.write_f64(v);
    else pair(serde::format_f64(v));
}
void QueryWriter::write_string(std::string_view v) {
    if (nested_) nested_->writer.write_string(v);
    else pair(v);
}
void QueryWriter::write_json(const Json& v) {
    if (nested_) {
        nested_->writer.write_json(v);
        return;
    }
    serde::TextWriter writer(serde::Pretty::No);
    writer.write_json(v);
    pair(writer.take());
}

void QueryWriter::begin_array() {
    if (depth_ != 1) {
        fail("a query string is written from a record");
        return;
    }
    if (!nested_) nested_ = std::make_unique<Nested>();
    ++nested_->depth;
    nested_->writer.begin_array();
}

void QueryWriter::end_array() {
    if (!nested_) return;
    nested_->writer.end_array();
    // Only the outermost end writes the pair: for [[6],[12]] the depth goes 1, 2, 1, 2, 1, 0.
    if (--nested_->depth == 0) {
        // Moving it out leaves `nested_` null, so the next field's scalar reaches pair() again.
        auto nested = std::move(nested_);
        pair(nested->writer.take());
    }
}

void QueryWriter::begin_object() {
    if (depth_ == 0 && !nested_) {
        depth_ = 1;
        return;
    }
    if (depth_ != 1) {
        fail("a query string is written from a record");
        return;
    }
    if (!nested_) nested_ = std::make_unique<Nested>();
    ++nested_->depth;
    nested_->writer.begin_object();
}

void QueryWriter::key(std::string_view k) {
    // Inner keys go to the JSON, so `key_` still names the outer field when its value is complete.
    if (nested_) nested_->writer.key(k);
    else key_ = std::string(k);
}

void QueryWriter::end_object() {
    if (!nested_) {
        depth_ = 2;  // the record is complete
        return;
    }
    nested_->writer.end_object();
    if (--nested_->depth == 0) {
        auto nested = std::move(nested_);
        pair(nested->writer.take());
    }
}

Result<std::string> QueryWriter::finish() {
    // Catches a record never opened or not closed. An empty record passes and gives an empty
    // string.
    if (!error_ && depth_ != 2) fail("a query string is written from a record");
    if (error_) return Error::msg(*error_);
    // Moves the text out, so call finish() once.
    return std::move(out_);
}

}  // namespace tarnel::platforms
