#pragma once
// A received HTTP response. A status of 400 or more is not an error here;
// `error_for_status` turns it into one for callers that want that.

#include <string>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/http/HttpHeaders.hpp"

namespace tarnel::net {

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    std::string body;  // empty when the body went to a sink
    std::string url;   // effective URL, after redirects

    bool is_success() const { return status >= 200 && status < 300; }
    // 301, 302, 303, 307 or 308: its Location names the next address.
    bool is_redirect() const {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }
    // An `HttpStatusError` for a status from 400 to 599.
    tarnel::Result<void> error_for_status() const;
};

}  // namespace tarnel::net
