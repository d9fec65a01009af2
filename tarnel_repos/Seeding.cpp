#include "tarnel_repos/Seeding.hpp"

#include <unistd.h>

#include <cmath>

#include "tarnel_repos/DatabaseError.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/DefaultGroups.hpp"
#include "tarnel_repos/db/AppConfiguration.hpp"
#include "tarnel_repos/db/InstanceGroup.hpp"
#include "tarnel_repos/db/JavaProfile.hpp"
#include "tarnel_repos/engine/Uuid.hpp"
#include "tarnel_core/log/Logger.hpp"

namespace tarnel::repos {

namespace ac = db::app_configuration;
namespace ig = db::instance_group;
namespace jp = db::java_profile;

const std::array<SystemJavaProfile, 9> kSystemJavaProfiles = {{
    {"legacy", "Legacy"},
    {"legacy_fixed_1", "LegacyFixed1"},
    {"alpha", "Alpha"},
    {"beta", "Beta"},
    {"gamma", "Gamma"},
    {"gamma_snapshot", "GammaSnapshot"},
    {"delta", "Delta"},
    {"epsilon", "Epsilon"},
    {"mc_java_exe", "MinecraftJavaExe"},
}};

std::string system_profile_name(const SystemJavaProfile& p) {
    return std::string(kSystemProfilePrefix) + std::string(p.short_name);
}

std::int32_t default_xmx_mib(std::uint64_t total_bytes) {
    const std::uint64_t mib = total_bytes / 1048576;
    if (mib <= 4096) return 1024;
    if (mib <= 6144) return 2048;
    if (mib <= 8192) return 3072;
    return 4096;
}

std::uint64_t total_physical_memory() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

bool is_in_beta_prompt_cohort(std::string_view id, double share) {
    std::string_view head = id.substr(0, std::min<size_t>(8, id.size()));
    if (head.size() < 8) return false;
    double fraction = 1.0;
    std::string_view digits = head;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::uint64_t value = 0;
    bool ok = !digits.empty();
    for (char c : digits) {
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0) {
            ok = false;
            break;
        }
        value = value * 16 + static_cast<std::uint64_t>(d);
    }
    if (ok && value <= 0xffffffffULL) fraction = static_cast<double>(value) / 4294967295.0;
    return fraction < share;  // NaN compares false
}

rt::Task<Result<void>> ensure_profiles_in_db(DbClient client) {
    TLOG_DEBUG("tarnel_repos::seeding", "Ensuring system java profiles are in db");
    // An index loop: GCC 12 miscompiles a range-for over an array in a coroutine.
    for (size_t i = 0; i < kSystemJavaProfiles.size(); ++i) {
        const std::string name = system_profile_name(kSystemJavaProfiles[i]);
        // Queries are built before each co_await: GCC 12 rejects braced lists inside one.
        auto find = client.java_profile().find_unique(jp::name.equals(name));
        auto found = co_await find.exec();
        if (!found.ok()) co_return std::move(found).error();
        std::vector<jp::SetParam> mark = {jp::is_system_profile.set(true)};
        if (!*found) {
            auto create = client.java_profile().create(name, mark);
            auto created = co_await create.exec();
            if (!created.ok()) {
                TLOG_ERROR("tarnel_repos::seeding", "Error creating profile {}: {}", kSystemJavaProfiles[i].debug_name,
                           created.error().display());
                co_return std::move(created).error();
            }
            TLOG_TRACE("tarnel_repos::seeding", "Profile {} created", kSystemJavaProfiles[i].debug_name);
        } else if (!(*found)->is_system_profile) {
            auto update = client.java_profile().update(jp::name.equals(name), mark);
            auto updated = co_await update.exec();
            if (!updated.ok()) co_return std::move(updated).error();
        }
    }
    co_return Result<void>{};
}

rt::Task<Result<void>> seed_init_db(DbClient client, std::optional<std::string> latest_consent_sha,
                                    SeedOptions options) {
    auto count = client.app_configuration().count(std::vector<ac::WhereParam>{});
    auto rows = co_await count.exec();
    if (!rows.ok()) co_return std::move(rows).error();
    if (*rows == 0) {
        const std::uint64_t memory = options.total_memory_bytes.value_or(total_physical_memory());
        std::vector<ac::SetParam> optional = {ac::installation_id.set(new_uuid_v4())};
        // A settings row made again keeps the default group that is there.
        auto named = client.instance_group().find_first({ig::name.equals(std::string(kDefaultInstanceGroupName))});
        named.order_by(ig::id.order(SortOrder::Asc));
        auto group = co_await named.exec();
        if (!group.ok()) co_return std::move(group).error();
        if (*group) optional.push_back(ac::default_instance_group.set((*group)->id));
        auto create = client.app_configuration().create("stable", default_xmx_mib(memory), optional);
        auto created = co_await create.exec();
        if (!created.ok())
            co_return created.error().context("Failed to create default app configuration: " +
                                              created.error().display());
    }

    auto find = client.app_configuration().find_unique(ac::id.equals(0));
    auto row = co_await find.exec();
    if (!row.ok()) co_return std::move(row).error();
    if (!*row) co_return Error::msg("The settings row with id 0 is missing");
    const ac::Data& settings = **row;

    std::vector<ac::SetParam> changes;
    if (!settings.installation_id || !is_uuid_text(*settings.installation_id))
        changes.push_back(ac::installation_id.set(new_uuid_v4()));

    if (options.print_line) options.print_line("_STATUS_:VerifyingTermsAndPrivacy");

    if (latest_consent_sha) {
        const auto& stored = settings.terms_and_privacy_accepted_checksum;
        const bool withdraw = !stored || *stored != *latest_consent_sha;
        if (withdraw) {
            changes.push_back(ac::terms_and_privacy_accepted.set(false));
            changes.push_back(ac::terms_and_privacy_accepted_checksum.set(std::nullopt));
        }
    }
    auto update = client.app_configuration().update(ac::id.equals(0), std::move(changes));
    auto updated = co_await update.exec();
    if (!updated.ok()) co_return std::move(updated).error();

    auto profiles = co_await ensure_profiles_in_db(client);
    if (!profiles.ok()) co_return DatabaseError::ensure_profiles(std::move(profiles).error());
    co_return Result<void>{};
}

}  // namespace tarnel::repos
