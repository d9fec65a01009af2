#pragma once
// The CurseForge API key for file downloads, handed out only for requests
// to the CurseForge file CDN (build setting CURSEFORGE_CDN_BASE) over HTTPS.
// The downloader holding it adds it as `x-api-key` by itself, hop by hop, so
// a redirect to another host, port or scheme never carries it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Secret.hpp"

namespace tarnel::net {

// Tests point the CDN at a plain-HTTP loopback fake; nothing else may.
enum class CdnTransport {
    HttpsOnly,
    AllowLoopbackHttp,  // also http, when the CDN base itself is http on a loopback address
};

class CurseForgeCdnAuth {
public:
    // Fails when the key holds a control character other than tab, or DEL.
    static Result<CurseForgeCdnAuth> create(std::string_view cdn_base, Secret<std::string> key,
                                            CdnTransport transport = CdnTransport::HttpsOnly);

    // The key for a request to `url`: when it goes over HTTPS (or the allowed
    // loopback http) to exactly the CDN's host and port; otherwise none.
    std::optional<Secret<std::string>> key_for(std::string_view url) const;

private:
    struct Origin {
        std::string scheme;
        std::string host;
        std::uint16_t port = 0;
        bool operator==(const Origin&) const = default;
    };
    static std::optional<Origin> origin_of(std::string_view url);

    CurseForgeCdnAuth(std::optional<Origin> cdn, Secret<std::string> key) : cdn_(std::move(cdn)), key_(std::move(key)) {}

    std::optional<Origin> cdn_;  // none: no request gets the key
    Secret<std::string> key_;
};

}  // namespace tarnel::net
