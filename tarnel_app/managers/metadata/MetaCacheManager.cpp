#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"

#include "tarnel_core/log/Logger.hpp"

namespace tarnel::metadata {
namespace {
constexpr std::string_view kMetaCacheManagerLog = "tarnel_app::managers::metadata";
}

rt::Task<void> MetaCacheManager::queue_caching(AppHandle, domain::InstanceId instance) {
    TLOG_DEBUG(kMetaCacheManagerLog, "Content metadata caching is not part of this build; instance {} not queued",
               domain::debug_string(instance));
    co_return;
}

rt::Task<void> MetaCacheManager::gc_mod_metadata(AppHandle) { co_return; }


}  // namespace tarnel::metadata
