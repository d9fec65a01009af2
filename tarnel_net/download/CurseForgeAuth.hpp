#pragma once
// The CurseForge API key, handed out only for requests to one origin over
// HTTPS: the file CDN (build setting CURSEFORGE_CDN_BASE) for the downloader,
// the API (CURSEFORGE_API_BASE) for the platform client. Both attach it hop by
// hop, asking again for every address, so a redirect to another host, port or
// scheme never carries it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Secret.hpp"

namespace tarnel::net {

// Tests point the origin at a plain-HTTP loopback fake; nothing else may.
enum class KeyTransport {
    HttpsOnly,
    AllowLoopbackHttp,  // also http, when the base itself is http on a loopback address
};

class CurseForgeAuth {
public:
    // Fails when the key holds a control character other than tab, or DEL.
    static Result<CurseForgeAuth> create(std::string_view base, Secret<std::string> key,
                                            KeyTransport transport = KeyTransport::HttpsOnly);

    // The key for a request to `url`: when it goes over HTTPS (or the allowed
    // loopback http) to exactly the base's host and port; otherwise none.
    std::optional<Secret<std::string>> key_for(std::string_view url) const;

private:
    struct Origin {
        std::string scheme;
        std::string host;
        std::uint16_t port = 0;
        bool operator==(const Origin&) const = default;
    };
    static std::optional<Origin> origin_of(std::string_view url);

    CurseForgeAuth(std::optional<Origin> origin, Secret<std::string> key)
        : origin_(std::move(origin)), key_(std::move(key)) {}

    std::optional<Origin> origin_;  // none: no request gets the key
    Secret<std::string> key_;
};

}  // namespace tarnel::net
