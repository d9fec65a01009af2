#pragma once
// The records of the usage metrics. An event is its kind ("launcher_started",
// "page_view", "instance_installed", "instance_launched",
// "featured_modpack_installed", "changelog_viewed") and, for the kinds that
// have any, its data object. What is posted is the event behind a description
// of this run and this computer, the event's two keys last.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_core/Json.hpp"
#include "tarnel_core/serde/Config.hpp"

namespace tarnel::metrics {

struct VXLMetricsEvent {
    std::string event_name;
    std::optional<Json> data;  // absent (not null) for kinds without data
};
BOOST_DESCRIBE_STRUCT(VXLMetricsEvent, (), (event_name, data))
TARNEL_SERDE_CONFIG(VXLMetricsEvent, c) { c.field(&VXLMetricsEvent::data).skip_if_none(); }

struct VXLAppEvent {
    std::string id;  // this run's, hyphenated lowercase
    std::string domain;
    std::string domain_version;
    std::optional<std::vector<std::string>> screen_resolutions;  // "1920x1080"; null when unknown
    std::uint32_t cpus_count = 0;
    std::uint64_t ram_mb = 0;
    std::string os;
    std::optional<std::string> os_version;
    std::string event_name;
    std::optional<Json> data;
};
BOOST_DESCRIBE_STRUCT(VXLAppEvent, (),
                      (id, domain, domain_version, screen_resolutions, cpus_count, ram_mb, os, os_version, event_name,
                       data))
TARNEL_SERDE_CONFIG(VXLAppEvent, c) { c.field(&VXLAppEvent::data).skip_if_none(); }

}  // namespace tarnel::metrics
