#include "tarnel_core/text/Url.hpp"

#include <algorithm>
#include <cctype>

#include <boost/url/parse.hpp>
#include <boost/url/src.hpp>  // the compiled part of Boost.URL, once for the whole program

namespace tarnel::text {

std::optional<UrlParts> parse_url(std::string_view url) {
    auto parsed = boost::urls::parse_absolute_uri(url);
    if (!parsed) return std::nullopt;
    UrlParts out;
    out.scheme = std::string(parsed->scheme());
    if (parsed->has_authority()) {
        std::string host = parsed->host();
        std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
        out.host = std::move(host);
    }
    out.path = std::string(parsed->encoded_path());
    return out;
}

}  // namespace tarnel::text
