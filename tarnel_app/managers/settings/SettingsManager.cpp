#include "tarnel_app/managers/settings/SettingsManager.hpp"

#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/app/NotAvailable.hpp"
#include "tarnel_app/managers/settings/InstallManager.hpp"
#include "tarnel_app/managers/settings/RowText.hpp"
#include "tarnel_app/managers/settings/SettingsColumn.hpp"
#include "tarnel_app/managers/settings/SettingsKeys.hpp"
#include "tarnel_app/managers/settings/SettingsTypes.hpp"
#include "tarnel_core/io/Stdout.hpp"
#include "tarnel_core/log/InSpan.hpp"
#include "tarnel_core/serde/Codec.hpp"
#include "tarnel_core/serde/Convert.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_repos/db/AppConfiguration.hpp"
#include "tarnel_repos/engine/WriteMembers.hpp"
#include "tarnel_repos/DbClient.hpp"

namespace tarnel::settings {
namespace {

namespace row = repos::db::app_configuration;
using Write = repos::Update<row::Tag>;

// The free-text values of a patch within their bounds.
Result<void> check_lengths(const FESettingsUpdate& u) {
    if (u.theme) TRY(check_setting_length("theme", u.theme->value(), kMaxNameSettingBytes));
    if (u.language) TRY(check_setting_length("language", u.language->value(), kMaxNameSettingBytes));
    const std::pair<std::string_view, const std::optional<Set<std::optional<std::string>>>*> commands[] = {
        {"preLaunchHook", &u.pre_launch_hook}, {"wrapperCommand", &u.wrapper_command}, {"postExitHook", &u.post_exit_hook}};
    for (const auto& [name, field] : commands)
        if (*field && (*field)->value()) TRY(check_setting_length(name, *(*field)->value(), kMaxCommandSettingBytes));
    if (u.java_custom_args)
        TRY(check_setting_length("javaCustomArgs", u.java_custom_args->value(), kMaxCommandSettingBytes));
    return {};
}

// The memory of a game is a positive number of MiB: Java refuses -Xmx0m.
Result<void> check_memory(const FESettingsUpdate& u) {
    for (const auto& [name, field] : {std::pair{"xmx", &u.xmx}, std::pair{"xms", &u.xms}})
        if (*field && (*field)->value() <= 0)
            return Error::msg("the setting " + std::string(name) + " must be a positive number of MiB");
    return {};
}

// The members of the patch written otherwise than to the column of their
// name: the mod sources (two columns, checked first), and the account link,
// which is read but only the account service writes.
constexpr std::string_view kWrittenApart[] = {"mod_sources", "vxl_account_id"};

constexpr bool written_apart(std::string_view member) {
    for (auto name : kWrittenApart)
        if (name == member) return true;
    return false;
}

// Each setting the patch carries as the write of the row's member of its
// name, its value in the row's text (RowText.hpp) where the column is a text.
void add_column_writes(const FESettingsUpdate& u, std::vector<row::SetParam>& out) {
    const auto row_text_of = [](const auto& v) -> decltype(std::string(row_text(v))) { return std::string(row_text(v)); };
    boost::mp11::mp_for_each<boost::describe::describe_members<FESettingsUpdate, boost::describe::mod_public>>([&](auto m) {
        using M = decltype(m);
        if constexpr (!written_apart(M::name)) {
            constexpr std::size_t column = repos::member_position<row::Data>(M::name);
            static_assert(column < boost::mp11::mp_size<repos::described_members<row::Data>>::value,
                          "a setting of the patch has no column of its name in the settings row");
            const auto& field = u.*M::pointer;
            if (field)
                out.push_back(repos::write_member<row::Tag, column>(
                    serde::convert<repos::member_type_at<row::Data, column>>(field->value(), row_text_of)));
        }
    });
}

// The writes of a patch; fails (writing nothing) on a bad channel list, an
// over-long value or memory that cannot work.
Result<std::vector<Write>> writes_of(const repos::DbClient& db, const FESettingsUpdate& u,
                                     const std::optional<std::string>& latest_consent_sha) {
    TRY(check_lengths(u));
    TRY(check_memory(u));
    std::vector<row::SetParam> set;
    add_column_writes(u, set);
    if (u.mod_sources) {
        const auto& sources = u.mod_sources->value();
        auto channels = platforms::write_channel_list(sources.channels);
        if (!channels.ok()) return std::move(channels).error();
        set.push_back(row::mod_platform_blacklist.set(platforms_row_text(sources.platform_blacklist)));
        set.push_back(row::mod_channels.set(std::move(channels).value()));
    }
    // The version accepted; the empty text when the start-up could not learn it.
    if (u.terms_and_privacy_accepted && u.terms_and_privacy_accepted->value())
        set.push_back(row::terms_and_privacy_accepted_checksum.set(latest_consent_sha.value_or(std::string())));
    std::vector<Write> out;
    if (!set.empty()) out.push_back(db.app_configuration().update(row::id.equals(0), std::move(set)));
    return out;
}

// The xms and xmx the patch would leave stored, checked as a pair: a patch
// that sets one of them is held to the stored other.
rt::Task<Result<void>> check_memory_pair(const repos::DbClient& db, const FESettingsUpdate& u) {
    std::int32_t xmx = u.xmx ? u.xmx->value() : 0, xms = u.xms ? u.xms->value() : 0;
    if (!u.xmx || !u.xms) {
        auto query = db.app_configuration().find_unique(row::id.equals(0));
        CO_TRY(auto found, co_await query.exec());
        if (!found) co_return Error::msg("Can't find this key");
        if (!u.xmx) xmx = found->xmx;
        if (!u.xms) xms = found->xms;
    }
    co_return domain::check_memory_order(xms, xmx, "the setting xms", "the setting xmx");
}

// The row's writes and the profile sync, on one transaction's client.
rt::Task<Result<void>> store(repos::DbClient tx, std::vector<Write> writes, std::shared_ptr<const JavaProfileSync> sync) {
    auto batch = tx._batch(std::move(writes));
    CO_TRY(auto rows, co_await std::move(batch));
    (void)rows;
    auto syncing = sync->sync(tx);
    CO_TRY_VOID(co_await std::move(syncing));
    co_return Result<void>{};
}

rt::Task<Result<void>> apply(AppHandle app, SettingsManager& manager, FESettingsUpdate u) {
    const auto& db = *app->db_client;
    CO_TRY(auto writes, writes_of(db, u, manager.latest_consent_sha()));
    std::optional<rt::AsyncMutex::Guard> memory;
    if (u.xmx || u.xms) {
        memory.emplace(co_await manager.memory_lock.lock());
        auto checking = check_memory_pair(db, u);
        CO_TRY_VOID(co_await std::move(checking));
    }
    if (writes.empty()) co_return Result<void>{};
    // Turning the management of the system profiles on syncs them in the same
    // transaction: a sync that fails leaves the setting as it was.
    std::shared_ptr<const JavaProfileSync> sync;
    if (u.auto_manage_java_system_profiles && u.auto_manage_java_system_profiles->value()) {
        sync = manager.java_profile_sync();
        if (!sync) co_return Error(NotAvailableError("the system Java profile sync"));
    }
    if (sync) {
        auto body = [writes = std::move(writes), sync = std::move(sync)](repos::DbClient tx) mutable {
            return store(std::move(tx), std::move(writes), std::move(sync));
        };
        auto storing = db._run_transaction(std::move(body));
        CO_TRY_VOID(co_await std::move(storing));
    } else {
        auto batch = db._batch(std::move(writes));
        CO_TRY(auto rows, co_await std::move(batch));
        (void)rows;
    }
    memory.reset();

    app->invalidate(keys::kGetSettings);
    if (u.show_app_close_warning)
        io::print_line(std::string("_SHOW_APP_CLOSE_WARNING_:") + (u.show_app_close_warning->value() ? "true" : "false"));
    co_return Result<void>{};
}

}  // namespace

Result<void> check_setting_length(std::string_view setting, std::string_view value, std::size_t limit) {
    if (value.size() <= limit) return {};
    return Error::msg("the setting " + std::string(setting) + " is longer than " + std::to_string(limit) + " bytes");
}

SettingsManager::SettingsManager(std::filesystem::path runtime_path, net::HttpClient api_client, std::string base_api,
                                 std::optional<std::string> latest_consent_sha)
    : runtime_path_(std::move(runtime_path)),
      api_client_(std::move(api_client)),
      base_api_(std::move(base_api)),
      latest_consent_sha_(std::move(latest_consent_sha)) {}

rt::Task<Result<row::Data>> get_settings(ManagerRef<SettingsManager> self) {
    auto query = self.app->db_client->app_configuration().find_unique(row::id.equals(0));
    CO_TRY(auto found, co_await query.exec());
    if (!found) co_return Error::msg("Can't find this key");
    co_return std::move(*found);
}

rt::Task<Result<FESettings>> read_settings(ManagerRef<SettingsManager> self) {
    auto reading = get_settings(std::move(self));
    CO_TRY(auto row, co_await std::move(reading));
    co_return settings_from_row(std::move(row));
}

rt::Task<Result<void>> set(ManagerRef<SettingsManager> self, row::SetParam value) {
    auto update = self.app->db_client->app_configuration().update(row::id.equals(0), {std::move(value)});
    CO_TRY(auto written, co_await update.exec());
    (void)written;
    co_return Result<void>{};
}

rt::Task<Result<void>> set_settings(ManagerRef<SettingsManager> self, FESettingsUpdate incoming_settings) {
    auto span = log::Span("tarnel_app::managers::settings", "set_settings",
                          {{"incoming_settings", serde::debug_string(incoming_settings)}}, log::Level::Info);
    auto applying = apply(self.app, self.manager, std::move(incoming_settings));
    co_return co_await log::in_span(std::move(span), std::move(applying));
}

void install_manager(const AppHandle& app, std::optional<std::string> latest_consent_sha) {
    app->install(std::make_shared<SettingsManager>(app->runtime_path, app->web_client(), app->vxl_base_api,
                                                   std::move(latest_consent_sha)));
}

}  // namespace tarnel::settings
