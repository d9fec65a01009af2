#pragma once
// Notices of the product's web services shown by the UI.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe.hpp>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::settings {

class SettingsManager;

enum class AnnouncementType { info, warning, error };
TARNEL_DESCRIBE_ENUM(AnnouncementType, info, warning, error)

struct Announcement {
    std::string title;
    std::string content;
    AnnouncementType type = AnnouncementType::info;
    std::optional<std::string> version_req;
    std::optional<std::string> start_date;
    std::optional<std::string> end_date;
};
TARNEL_DESCRIBE_STRUCT(Announcement, (), (title, content, type, version_req, start_date, end_date))

// Keeps the announcements that apply to `version` at `now` (order kept): a valid
// requirement must match, a valid start must not lie ahead, a valid end not
// behind (any RFC 3339 date, years 0000 to 9999; an unreadable one is ignored).
std::vector<Announcement> filter_announcements(std::vector<Announcement> list, std::string_view version,
                                               const std::function<std::chrono::system_clock::time_point()>& now);

// The notices of the product's web services that apply to this version now; none
// when they cannot be fetched or read (the reason is logged).
rt::Task<std::vector<Announcement>> get_announcements(ManagerRef<SettingsManager> self);

}  // namespace tarnel::settings
