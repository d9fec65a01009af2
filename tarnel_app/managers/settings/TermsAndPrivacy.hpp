#pragma once
// The terms of service and privacy statement of the product's web services:
// the checksum of their latest version (fetched once at start-up; a new one
// withdraws an earlier acceptance) and the two documents, rendered as safe HTML.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::app {
class WebClients;
}

namespace tarnel::settings {

class SettingsManager;

struct TermsAndPrivacy {
    // GET <base>/v1/latest_consent_checksum through a client of its own (no
    // response cache): the whole body, unchanged, on status 200; any other
    // status fails with "Failed to fetch latest consent sha: 404 Not Found".
    // Bounded by `limit`: a request that does not end in time is a failure.
    static rt::Task<Result<std::string>> get_latest_consent_sha(const app::WebClients& web, std::string vxl_base_api,
                                                               std::chrono::milliseconds limit = std::chrono::seconds(5));

    // GET <base>/v1/terms_of_service_md (and privacy_statement_md) through the
    // manager's client, its response cache included. The body of any status is
    // the document.
    static rt::Task<Result<std::string>> fetch_terms_of_service_body(ManagerRef<SettingsManager> self);
    static rt::Task<Result<std::string>> fetch_privacy_statement_body(ManagerRef<SettingsManager> self);
};

// The document as HTML the UI may show as it is (raw HTML omitted, only web and mail links).
std::string parse_markdown_document(std::string_view markdown);

}  // namespace tarnel::settings
