#pragma once
// Default rows every later subsystem relies on: the settings row with its
// installation id, the consent check, and the nine system Java profiles.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::repos {

class DbClient;

// Writes one line (without its line feed) to the parent process.
using LinePrinter = std::function<void(std::string_view)>;

struct SystemJavaProfile {
    std::string_view short_name;  // "legacy"
    std::string_view debug_name;  // "Legacy"
};
inline constexpr std::string_view kSystemProfilePrefix = "__vxl_system_java_profile__";
extern const std::array<SystemJavaProfile, 9> kSystemJavaProfiles;
std::string system_profile_name(const SystemJavaProfile& p);

struct SeedOptions {
    LinePrinter print_line;                           // receives "_STATUS_:VerifyingTermsAndPrivacy"
    std::optional<std::uint64_t> total_memory_bytes;  // the machine's when absent
};

rt::Task<Result<void>> seed_init_db(DbClient client, std::optional<std::string> latest_consent_sha,
                                    SeedOptions options);

// Creates each missing system Java profile and marks existing ones as system
// profiles; `javaId` is never touched.
rt::Task<Result<void>> ensure_profiles_in_db(DbClient client);

// Default maximum Java heap (MiB) for a machine with `total_bytes` of memory.
std::int32_t default_xmx_mib(std::uint64_t total_bytes);
std::uint64_t total_physical_memory();

// Whether the installation falls into the first `share` of all installations,
// judged by the first eight hexadecimal digits of its id.
bool is_in_beta_prompt_cohort(std::string_view installation_id, double share);

}  // namespace tarnel::repos
