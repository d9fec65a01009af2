#include "tarnel_app/managers/modplatforms/PlatformUrl.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "tarnel_core/text/Url.hpp"

namespace tarnel::modplatforms {

Result<void> check_base_url(std::string_view base) {
    auto parsed = boost::urls::parse_absolute_uri(base);
    if (!parsed) return Error::msg(std::string(parsed.error().message()));
    return ok();
}

Result<std::string> resolve_url(std::string_view base, std::string_view path, std::string_view query) {
    auto b = boost::urls::parse_absolute_uri(base);
    if (!b) return Error::msg("invalid base address `" + std::string(base) + "`: " + b.error().message());
    auto r = boost::urls::parse_relative_ref(path);
    if (!r) return Error::msg("invalid request path `" + std::string(path) + "`: " + r.error().message());
    // The merge of RFC 3986 (5.2.3): the base path up to its last "/", then the
    // relative path. Nothing is normalised, so an encoded "/" or dot segment
    // of an id stays as it is (Boost.URL's resolve decodes them).
    boost::urls::url out(*b);
    std::string merged(b->encoded_path());
    merged.erase(merged.rfind('/') == std::string::npos ? 0 : merged.rfind('/') + 1);
    if (merged.empty() && b->has_authority()) merged = "/";
    merged += r->encoded_path();
    out.set_encoded_path(merged);
    if (query.empty()) {
        out.remove_query();
    } else {
        auto encoded = boost::urls::make_pct_string_view(query);
        if (!encoded) return Error::msg("invalid query `" + std::string(query) + "`: " + encoded.error().message());
        out.set_encoded_query(*encoded);
    }
    out.remove_fragment();
    return std::string(out.buffer());
}

std::string id_segment(std::string_view id) {
    if (id == ".") return "%2E";
    if (id == "..") return "%2E%2E";
    return text::percent_encode(id);
}

}  // namespace tarnel::modplatforms
