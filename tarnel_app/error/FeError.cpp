/*
 * Flattens an error chain into a capped record and renders that record as JSON, as a one-line
 * debug text or as an HTTP 500 answer. The HTTP body is the pretty JSON, so both carry the same
 * fields. Both renderings serialize through one helper, which keeps malformed text from making
 * them throw.
 */
#include "tarnel_app/error/FeError.hpp"

#include "tarnel_app/error/FeErrorCode.hpp"
#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_core/text/Capped.hpp"

namespace tarnel {
namespace {

constexpr std::size_t kDisplayCap = 2 * text::kQuoteCap;

// Invalid UTF-8, which an error text may quote, becomes the replacement character; the default
// handler would throw. An indent of -1 gives one line, 2 gives indented lines.
std::string dump(const Json& j, int indent) { return j.dump(indent, ' ', false, Json::error_handler_t::replace); }

}  // namespace

FeError FeError::from_error_chain(const Error& error) {
    FeError fe;
    for (const Error::Node* node : error.levels()) {
        // Each level quotes what the user sent or a host answered only so far.
        CauseSegment seg;
        seg.display = text::capped(node->value->display(), kDisplayCap);
        seg.debug = text::capped(debug_chain(node), text::kLineCap);
        // A level whose error does not implement FeErrorCode keeps both fields empty, and to_json
        // then omits them.
        if (auto* coded = dynamic_cast<const FeErrorCode*>(node->value.get())) {
            seg.code = coded->error_code();
            seg.data = coded->error_data();
        }
        fe.cause.push_back(std::move(seg));
    }
    fe.backtrace = error.backtrace();
    return fe;
}

std::string FeError::display_of(const Error& error) { return text::capped(error.display(), kDisplayCap); }

Json FeError::to_json() const { return serde::to_json(*this); }

std::string FeError::to_pretty_json() const { return dump(to_json(), 2); }

std::string FeError::debug_string() const {
    std::string out = "FeError { cause: [";
    for (size_t i = 0; i < cause.size(); ++i) {
        const auto& c = cause[i];
        if (i) out += ", ";
        // Dumping each string as JSON quotes and escapes it, so a newline inside an error text
        // cannot split the log line.
        out += "CauseSegment { display: " + dump(Json(c.display), -1) + ", debug: " + dump(Json(c.debug), -1) +
               ", code: " + (c.code ? "Some(" + dump(Json(*c.code), -1) + ")" : "None") +
               ", data: " + (c.data ? "Some(" + dump(*c.data, -1) + ")" : "None") + " }";
    }
    return out + "], backtrace: " + dump(Json(backtrace), -1) + " }";
}

http::Response FeError::make_http_response() const { return http::Response::text(500, to_pretty_json()); }

}  // namespace tarnel
