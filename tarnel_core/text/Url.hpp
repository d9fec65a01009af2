#pragma once
// URL helpers over Boost.URL.

#include <optional>
#include <string>
#include <string_view>

namespace tarnel::text {

struct UrlParts {
    std::string scheme;
    std::optional<std::string> host;  // lower-cased; absent when the URL has none
    std::string path;
};

// nullopt when the text is no absolute URL.
std::optional<UrlParts> parse_url(std::string_view url);

}  // namespace tarnel::text
