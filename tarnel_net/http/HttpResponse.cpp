/*
 * Turns a 4xx or 5xx status into an HttpStatusError carrying the effective URL.
 */
#include "tarnel_net/http/HttpResponse.hpp"

#include "tarnel_net/http/HttpError.hpp"

namespace tarnel::net {

tarnel::Result<void> HttpResponse::error_for_status() const {
    if (status >= 400 && status < 600) return HttpStatusError(status, url);
    return {};
}

}  // namespace tarnel::net
