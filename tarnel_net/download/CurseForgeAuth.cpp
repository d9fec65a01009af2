/*
 * Ties a key to one origin, meaning scheme, host and port, and releases it only for addresses with
 * the same origin. Creation checks the key's characters, then reduces the base address to an
 * origin; each lookup reduces the requested address with the same function, so both sides are
 * normalised alike before they are compared.
 */
#include "tarnel_net/download/CurseForgeAuth.hpp"

#include <algorithm>
#include <cctype>

#include <boost/url/parse.hpp>

namespace tarnel::net {
namespace {

bool is_loopback(const boost::urls::url_view& url) {
    switch (url.host_type()) {
        case boost::urls::host_type::ipv4: return url.host_ipv4_address().to_bytes()[0] == 127;
        case boost::urls::host_type::ipv6: return url.host_ipv6_address().is_loopback();
        case boost::urls::host_type::name: return url.host() == "localhost";
        default: return false;
    }
}

}  // namespace

std::optional<CurseForgeAuth::Origin> CurseForgeAuth::origin_of(std::string_view text) {
    auto url = boost::urls::parse_absolute_uri(text);
    if (!url || !url->has_authority()) return std::nullopt;
    Origin out;
    out.scheme = std::string(url->scheme());
    std::transform(out.scheme.begin(), out.scheme.end(), out.scheme.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    out.host = url->host();
    std::transform(out.host.begin(), out.host.end(), out.host.begin(), [](unsigned char c) { return std::tolower(c); });
    if (out.host.empty()) return std::nullopt;
    if (url->has_port()) out.port = url->port_number();
    else if (out.scheme == "https") out.port = 443;
    else if (out.scheme == "http") out.port = 80;
    if (out.port == 0) return std::nullopt;
    return out;
}

Result<CurseForgeAuth> CurseForgeAuth::create(std::string_view base, Secret<std::string> key,
                                                    KeyTransport transport) {
    // A line break in the key would end the header early, so control characters are refused here.
    for (unsigned char c : key.expose())
        if ((c < 0x20 && c != '\t') || c == 0x7f) return Error::msg("invalid CurseForge API key: not a valid header value");
    std::optional<Origin> origin = origin_of(base);
    if (origin && origin->scheme != "https") {
        auto url = boost::urls::parse_absolute_uri(base);
        const bool allowed =
            transport == KeyTransport::AllowLoopbackHttp && origin->scheme == "http" && is_loopback(*url);
        // An unsuitable base is no error: creation still succeeds, but `key_for` then returns
        // nothing for every address.
        if (!allowed) origin.reset();
    }
    return CurseForgeAuth(std::move(origin), std::move(key));
}

std::optional<Secret<std::string>> CurseForgeAuth::key_for(std::string_view url) const {
    if (!origin_) return std::nullopt;
    auto target = origin_of(url);
    if (!target || *target != *origin_) return std::nullopt;
    return key_;
}

}  // namespace tarnel::net
