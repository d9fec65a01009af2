/*
 * Drops the announcements that do not apply to this app version or to the present time and keeps
 * the rest in their order.
 */
#include "tarnel_app/api/root/announcements.hpp"

#include "tarnel_core/text/Rfc3339.hpp"
#include "tarnel_core/text/Semver.hpp"

namespace tarnel::api {

std::vector<Announcement> filter_announcements(std::vector<Announcement> list, std::string_view version,
                                               const std::function<std::chrono::system_clock::time_point()>& now) {
    const auto current = text::parse_version(version);
    std::vector<Announcement> kept;
    for (auto& a : list) {
        if (a.version_req && current) {
            // A requirement or date that cannot be parsed does not hide the announcement; that
            // condition is simply not applied.
            auto req = text::VersionReq::parse(*a.version_req);
            if (req && !req->matches(*current)) continue;
        }
        if (a.start_date) {
            auto start = text::parse_rfc3339(*a.start_date);
            // Both limits are inclusive: at exactly start_date or end_date it is shown.
            if (start && now() < *start) continue;
        }
        if (a.end_date) {
            auto end = text::parse_rfc3339(*a.end_date);
            if (end && now() > *end) continue;
        }
        kept.push_back(std::move(a));
    }
    return kept;
}

}  // namespace tarnel::api
