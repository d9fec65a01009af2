/*
 * Downloads the announcement list, parses the response body and reduces it to the entries whose
 * version requirement and dates fit. get_announcements supplies the running build's version and
 * the system clock to filter_announcements, which takes both as arguments and so can be run with
 * fixed values. A failed request or parse ends in an empty list, which callers cannot tell from
 * there being no announcements.
 */
#include "tarnel_app/managers/settings/Announcements.hpp"

#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_core/BuildSettings.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Serde.hpp"

#include "tarnel_core/text/Rfc3339.hpp"
#include "tarnel_core/text/Semver.hpp"

namespace tarnel::settings {

std::vector<Announcement> filter_announcements(std::vector<Announcement> list, std::string_view version,
                                               const std::function<std::chrono::system_clock::time_point()>& now) {
    // If the version itself cannot be parsed, version requirements are skipped and those entries
    // are judged by their dates alone.
    const auto current = text::parse_version(version);
    // Dates are compared as RFC 3339 instants, which hold every year a date can
    // name: the clock's own time points end in 2262 and start in 1677.
    const auto at = [&] { return text::to_rfc3339_instant(now()); };
    std::vector<Announcement> kept;
    for (auto& a : list) {
        if (a.version_req && current) {
            auto req = text::VersionReq::parse(*a.version_req);
            if (req && !req->matches(*current)) continue;
        }
        if (a.start_date) {
            auto start = text::parse_rfc3339_instant(*a.start_date);
            // Both ends of the window are inclusive: an entry that starts or ends at exactly the
            // current instant is kept.
            if (start && at() < *start) continue;
        }
        if (a.end_date) {
            auto end = text::parse_rfc3339_instant(*a.end_date);
            if (end && at() > *end) continue;
        }
        // Moves the entry out of the by-value list, so a must not be used after this.
        kept.push_back(std::move(a));
    }
    return kept;
}

rt::Task<std::vector<Announcement>> get_announcements(ManagerRef<SettingsManager> self) {
    auto response = co_await self->api_client().send(net::HttpRequest::get(self->base_api() + "/v1/announcements"));
    if (!response.ok()) {
        TLOG_WARN("tarnel_app::api", "Failed to get announcements: {}", response.error().display());
        co_return std::vector<Announcement>{};
    }
    auto list = serde::from_str<std::vector<Announcement>>(response->body);
    if (!list.ok()) {
        TLOG_WARN("tarnel_app::api", "Failed to parse announcements: {}", list.error().display());
        co_return std::vector<Announcement>{};
    }
    co_return filter_announcements(std::move(list).value(), build::version(),
                                   [] { return std::chrono::system_clock::now(); });
}

}  // namespace tarnel::settings
