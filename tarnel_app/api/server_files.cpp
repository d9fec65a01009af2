/*
 * Registers the remote procedures for a server's properties, player lists, bans and content, and
 * sends each call to one shared ServerFilesSeam object. A call runs from the registered lambda
 * through server_files() to an operation, and its task is handed back to the router. Operations
 * without a value pass through done(), which turns success into a unit answer. The object in use
 * refuses every operation with an error naming the feature. For IP bans the address is checked
 * first, so a malformed one is reported as such before the seam is called.
 */
#include "tarnel_app/api/server_files.hpp"

#include <arpa/inet.h>

#include "tarnel_app/managers/app/AppInner.hpp"

namespace tarnel::api::server {
namespace {

using Unit = serde::Unit;

// The argument becomes the subject of the sentence, so it has to read as one: "Server reinstall"
// gives "Server reinstall is not available".
Error unavailable(std::string_view operation) { return Error::msg(std::string(operation) + " is not available"); }

// Until the server-file operations are connected, each of them refuses.
class UnavailableServerFiles final : public ServerFilesSeam {
public:
    // Each override is a coroutine even though it has nothing to wait for, so callers await it
    // like a working one. The parameters are unnamed because none is read, and the error converts
    // into a failed Result.
    rt::Task<Result<FEServerId>> create_server_from_modpack(AppHandle, CreateServerFromModpack,
                                                            FEServerGroupId) override {
        co_return unavailable("Server creation from a modpack");
    }
    rt::Task<Result<FETaskId>> reinstall_server_from_modpack(AppHandle, FEServerId) override {
        co_return unavailable("Server reinstall");
    }
    rt::Task<Result<void>> set_server_icon(AppHandle, SetServerIcon) override { co_return unavailable("Server icon upload"); }
    rt::Task<Result<PropertiesMap>> get_server_properties(AppHandle, FEServerId) override {
        co_return unavailable("server.properties reading");
    }
    rt::Task<Result<void>> update_server_properties(AppHandle, UpdateServerProperties) override {
        co_return unavailable("server.properties editing");
    }
    // Reading, adding and removing share one wording per list, so a client can't tell from the
    // text which of the three was refused.
    rt::Task<Result<std::vector<WhitelistEntry>>> get_whitelist(AppHandle, FEServerId) override {
        co_return unavailable("The whitelist");
    }
    rt::Task<Result<void>> add_to_whitelist(AppHandle, AddPlayerRequest) override { co_return unavailable("The whitelist"); }
    rt::Task<Result<void>> remove_from_whitelist(AppHandle, RemovePlayerRequest) override {
        co_return unavailable("The whitelist");
    }
    rt::Task<Result<std::vector<OpsEntry>>> get_ops(AppHandle, FEServerId) override {
        co_return unavailable("The operator list");
    }
    rt::Task<Result<void>> add_op(AppHandle, AddOpRequest) override { co_return unavailable("The operator list"); }
    rt::Task<Result<void>> remove_op(AppHandle, RemovePlayerRequest) override { co_return unavailable("The operator list"); }
    rt::Task<Result<std::vector<BannedPlayerEntry>>> get_banned_players(AppHandle, FEServerId) override {
        co_return unavailable("The player ban list");
    }
    rt::Task<Result<void>> ban_player(AppHandle, BanPlayerRequest) override { co_return unavailable("The player ban list"); }
    rt::Task<Result<void>> unban_player(AppHandle, RemovePlayerRequest) override {
        co_return unavailable("The player ban list");
    }
    rt::Task<Result<std::vector<BannedIpEntry>>> get_banned_ips(AppHandle, FEServerId) override {
        co_return unavailable("The IP ban list");
    }
    rt::Task<Result<void>> ban_ip(AppHandle, BanIpRequest) override { co_return unavailable("The IP ban list"); }
    rt::Task<Result<void>> unban_ip(AppHandle, UnbanIpRequest) override { co_return unavailable("The IP ban list"); }
    rt::Task<Result<std::vector<ServerAddon>>> get_server_addons(AppHandle, FEServerId) override {
        co_return unavailable("Server content");
    }
    rt::Task<Result<void>> enable_server_addon(AppHandle, EnableServerAddonRequest) override {
        co_return unavailable("Server content");
    }
    rt::Task<Result<void>> delete_server_addon(AppHandle, DeleteServerAddonRequest) override {
        co_return unavailable("Server content");
    }
    // The refusal comes in place of a task id, so no task is left for the client to follow.
    rt::Task<Result<FETaskId>> install_server_mod(AppHandle, InstallServerMod) override {
        co_return unavailable("Server mod installation");
    }
    rt::Task<Result<FETaskId>> install_latest_server_mod(AppHandle, InstallLatestServerMod) override {
        co_return unavailable("Server mod installation");
    }
};

// The address goes into a console command: anything but an address is refused before.
Result<void> check_ip(const std::string& ip) {
    // The message quotes the refused text through debug_string, which shows where it begins and
    // ends.
    if (!is_ip_address(ip)) return Error::msg("Invalid IP address: " + serde::debug_string(ip));
    return {};
}

}  // namespace

// Takes the task by value, so the coroutine owns it for as long as it waits.
rt::Task<Result<serde::Unit>> done(rt::Task<Result<void>> operation) {
    // A failed operation leaves here with its own error; only success goes on to the unit value.
    CO_TRY_VOID(co_await std::move(operation));
    co_return serde::Unit{};
}

ServerFilesSeam& server_files() {
    // Built on the first call and kept until the program ends, so the reference stays valid for
    // tasks that are still running. C++ makes this initialization thread-safe, and the object has
    // no fields that calls could contend for. The lambdas below ask for it on each call and hold
    // no copy, which makes this the one place that decides which implementation they use.
    static UnavailableServerFiles files;
    return files;
}

bool is_ip_address(const std::string& text) {
    // The longest IPv6 text has 45 characters: six groups of four digits, six colons and a dotted
    // IPv4 address of 15, so 24 + 6 + 15. Longer input is turned away before it is parsed.
    if (text.empty() || text.size() > 45) return false;
    // Sixteen bytes hold an IPv6 address; an IPv4 address fills four of them. The parsed bytes are
    // dropped, as only the return value matters.
    unsigned char buf[16];
    return ::inet_pton(AF_INET, text.c_str(), buf) == 1 || ::inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

void mount_files(rpc::RouterBuilder& r) {
    // Reads are registered as queries and changes as mutations. A query returns the seam's task
    // directly, so the value type of the operation is also the type of the answer.
    r.query("getServerProperties",
            [](AppHandle app, FEServerId id) { return server_files().get_server_properties(std::move(app), id); });
    // The pattern for changes that yield no value: the arguments are moved into the operation and
    // done() supplies the answer.
    r.mutation("updateServerProperties", [](AppHandle app, UpdateServerProperties args) {
        return done(server_files().update_server_properties(std::move(app), std::move(args)));
    });
    r.query("getWhitelist", [](AppHandle app, FEServerId id) { return server_files().get_whitelist(std::move(app), id); });
    r.mutation("addToWhitelist", [](AppHandle app, AddPlayerRequest args) {
        return done(server_files().add_to_whitelist(std::move(app), std::move(args)));
    });
    r.mutation("removeFromWhitelist", [](AppHandle app, RemovePlayerRequest args) {
        return done(server_files().remove_from_whitelist(std::move(app), std::move(args)));
    });
    r.query("getOps", [](AppHandle app, FEServerId id) { return server_files().get_ops(std::move(app), id); });
    r.mutation("addOp", [](AppHandle app, AddOpRequest args) {
        return done(server_files().add_op(std::move(app), std::move(args)));
    });
    r.mutation("removeOp", [](AppHandle app, RemovePlayerRequest args) {
        return done(server_files().remove_op(std::move(app), std::move(args)));
    });
    r.query("getBannedPlayers",
            [](AppHandle app, FEServerId id) { return server_files().get_banned_players(std::move(app), id); });
    r.mutation("banPlayer", [](AppHandle app, BanPlayerRequest args) {
        return done(server_files().ban_player(std::move(app), std::move(args)));
    });
    r.mutation("unbanPlayer", [](AppHandle app, RemovePlayerRequest args) {
        return done(server_files().unban_player(std::move(app), std::move(args)));
    });
    r.query("getBannedIps", [](AppHandle app, FEServerId id) { return server_files().get_banned_ips(std::move(app), id); });
    // A coroutine, unlike its neighbours, because it can end early with an error of its own before
    // there is an operation to return.
    r.mutation("banIp", [](AppHandle app, BanIpRequest args) -> rt::Task<Result<Unit>> {
        if (auto checked = check_ip(args.ip); !checked.ok()) co_return std::move(checked).error();
        // args is moved from here, so the check above has to read args.ip first.
        auto banning = server_files().ban_ip(std::move(app), std::move(args));
        co_return co_await done(std::move(banning));
    });
    // Lifting a ban passes the same check as setting one; a malformed address never reaches
    // unban_ip.
    r.mutation("unbanIp", [](AppHandle app, UnbanIpRequest args) -> rt::Task<Result<Unit>> {
        if (auto checked = check_ip(args.ip); !checked.ok()) co_return std::move(checked).error();
        auto unbanning = server_files().unban_ip(std::move(app), std::move(args));
        co_return co_await done(std::move(unbanning));
    });
    r.query("getServerAddons",
            [](AppHandle app, FEServerId id) { return server_files().get_server_addons(std::move(app), id); });
    r.mutation("enableServerAddon", [](AppHandle app, EnableServerAddonRequest args) {
        return done(server_files().enable_server_addon(std::move(app), std::move(args)));
    });
    r.mutation("deleteServerAddon", [](AppHandle app, DeleteServerAddonRequest args) {
        return done(server_files().delete_server_addon(std::move(app), std::move(args)));
    });
    // Both install procedures go without done(), since they have a value to return: the id of the
    // task.
    r.mutation("installServerMod", [](AppHandle app, InstallServerMod args) {
        return server_files().install_server_mod(std::move(app), std::move(args));
    });
    r.mutation("installLatestServerMod", [](AppHandle app, InstallLatestServerMod args) {
        return server_files().install_latest_server_mod(std::move(app), std::move(args));
    });
}

}  // namespace tarnel::api::server
