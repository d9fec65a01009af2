/*
 * Builds the error value for a failed exchange and renders it as one line of text. A new value
 * starts out as malformed, so from_status is the one builder that sets the kind.
 */
#include "tarnel_app/managers/account/clients/RequestError.hpp"

namespace tarnel::account::clients {

RequestError RequestError::from_status(int status, std::optional<std::string> url,
                                       std::optional<std::string> details) {
    RequestError e;
    e.kind_ = Kind::UnexpectedStatus;
    e.status_ = status;
    e.url_ = std::move(url);
    e.details_ = std::move(details);
    return e;
}

Error RequestError::from_error(Error cause) { return Error::wrap(malformed(), std::move(cause)); }

RequestError RequestError::malformed(std::optional<std::string> details) {
    RequestError e;
    e.details_ = std::move(details);
    return e;
}

std::string RequestError::display() const {
    std::string text;
    if (kind_ == Kind::UnexpectedStatus) {
        // Status 404 with url "u" and details "d" reads "unexpected response status 404 for url
        // (u): d".
        text = "unexpected response status " + std::to_string(status_.value_or(0));
        if (url_) text += " for url (" + *url_ + ")";
    } else {
        text = "malformed response";
    }
    if (details_) text += ": " + *details_;
    return text;
}

}  // namespace tarnel::account::clients
