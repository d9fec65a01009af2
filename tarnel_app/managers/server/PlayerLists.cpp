/*
 * Reads and changes the four JSON player lists in a server's data directory: whitelist, operators,
 * banned players and banned addresses. An addition by player name first asks the Mojang API for
 * the UUID, then runs through edit_list, as removals and address bans do. edit_list rewrites the
 * file while holding the server and, after letting go, passes the matching console command to a
 * running server. Whole lists can also be fetched and replaced directly, and that path sends no
 * command.
 */
#include "tarnel_app/managers/server/PlayerLists.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <ctime>
#include <functional>

#include "tarnel_app/managers/app/CorvaneClient.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/server/Files.hpp"
#include "tarnel_app/managers/server/ServerRuntime.hpp"
#include "tarnel_app/managers/server/internal/ServerManager.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_core/text/ForeignText.hpp"
#include "tarnel_core/text/Url.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_repos/db/Server.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_rt_path/UiPath.hpp"

namespace tarnel::server {
namespace {

namespace fs = std::filesystem;
namespace db = repos::db;

// Left without a body on purpose: each entry type needs its own specialisation below before the
// list templates can work with it.
template <class Entry>
constexpr std::string_view list_file_name();
template <>
constexpr std::string_view list_file_name<WhitelistEntry>() { return "whitelist.json"; }
template <>
constexpr std::string_view list_file_name<OpsEntry>() { return "ops.json"; }
template <>
constexpr std::string_view list_file_name<BannedPlayerEntry>() { return "banned-players.json"; }
template <>
constexpr std::string_view list_file_name<BannedIpEntry>() { return "banned-ips.json"; }

// The two members of the profile reply that are used. The names must stay those of the JSON keys,
// because the reply is parsed straight into this struct.
struct MojangProfile {
    std::string id;
    std::string name;
};
BOOST_DESCRIBE_STRUCT(MojangProfile, (), (id, name))

constexpr std::string_view kDefaultReason = "Banned by operator";

fs::path list_path(const rt_path::ServerPath& folder, std::string_view file_name) {
    return folder.get_data_path() / std::string(file_name);
}

// A list as read from its file, with the UTF-8 byte-order mark an editor may
// have put in front of it, which a rewrite keeps.
template <class Entry>
struct ListFile {
    std::vector<Entry> entries;
    // Also false when the file does not exist, so a newly created list starts without the mark.
    bool byte_order_mark = false;
};

// Reads and parses on a blocking thread, keeping file access off the coroutine's own. A missing
// file is an empty list, which lets the first addition create it. A file that cannot be parsed is
// an error, so edit_list stops before writing and the user's broken but perhaps repairable file
// stays as it is.
template <class Entry>
rt::Task<Result<ListFile<Entry>>> read_list_at(fs::path path) {
    auto job = [path]() -> Result<ListFile<Entry>> {
        if (!exists_blocking(path)) return ListFile<Entry>{};
        const std::string name(list_file_name<Entry>());
        auto bytes = read_file_blocking(path);
        if (!bytes.ok()) return std::move(bytes).error();
        // The mark has to come off before parsing, as it is not part of the JSON text.
        auto marked = text::split_byte_order_mark(*bytes);
        if (!marked.ok()) return std::move(marked).error().context("Failed to parse " + name);
        auto entries = serde::from_str<std::vector<Entry>>(marked->body);
        if (!entries.ok()) return std::move(entries).error().context("Failed to parse " + name);
        return ListFile<Entry>{std::move(*entries), marked->byte_order_mark};
    };
    co_return co_await rt::spawn_blocking(std::move(job));
}

// Line breaks would end the console command early and start another; such a
// command is not sent at all (the file holds the change all the same).
bool one_line(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

// Reads, changes and writes one list under the server's files lock; `change`
// yields the console line to send afterwards, if any.
template <class Entry>
rt::Task<Result<void>> edit_list(ServerManagerRef self, ServerId id,
                                 std::function<std::optional<std::string>(std::vector<Entry>&)> change) {
    const AppHandle app = self.app;
    ServerManager& manager = self.manager;
    std::optional<std::string> line;
    {
        // The hold spans reading, changing and writing. Were it taken for the write alone, two
        // edits could both start from the same old list and the later one would drop the earlier
        // one's change.
        auto holding = hold_server(self, id, ServerWork::FileEdit);
        CO_TRY(const auto held, co_await std::move(holding));
        const fs::path path = list_path(held.folder, list_file_name<Entry>());
        CO_TRY(auto list, co_await read_list_at<Entry>(path));
        // Changes the entries in place. The list is written back even when nothing matched and no
        // command came out of it.
        line = change(list.entries);
        std::string text = serde::to_string_pretty(list.entries);
        // Put back before the size check, so the mark's three bytes count towards the limit.
        if (list.byte_order_mark) text.insert(0, text::kUtf8ByteOrderMark);
        CO_TRY_VOID(check_server_file_size(text, list_file_name<Entry>()));
        auto writing = rt_path::write_atomic(path, std::move(text));
        CO_TRY_VOID(co_await std::move(writing));
    }
    // The hold ended with the block above, so no other file work waits on the console. The command
    // comes after the write: if the write fails, the running server is not told of a change that
    // the file lacks.
    if (line && one_line(*line)) {
        auto sending = send_console_if_running(ServerManagerRef{manager, app}, id, std::move(*line));
        co_await std::move(sending);
    }
    co_return ok();
}

// The file identifies players by UUID but the console commands take a name, so the name has to be
// picked up before the entries are erased. All entries with the UUID go, while the first one
// supplies the name: with `deop` and an entry named Alex the line is `deop Alex`. Without a match
// there is no command. UUIDs are compared as text, so the caller must pass the spelling used in
// the file.
template <class Entry>
std::optional<std::string> remove_by_uuid(std::vector<Entry>& entries, const std::string& uuid, std::string_view command) {
    std::optional<std::string> line;
    for (const auto& e : entries)
        if (e.uuid == uuid) {
            line = std::string(command) + " " + e.name;
            break;
        }
    std::erase_if(entries, [&](const Entry& e) { return e.uuid == uuid; });
    return line;
}

}  // namespace

// Reads without holding the server, unlike the functions that write. A list whose file is not
// there yet comes back empty.
template <class Entry>
rt::Task<Result<std::vector<Entry>>> get_player_list(ServerManagerRef self, ServerId id) {
    auto finding = server_folder(self, id);
    CO_TRY(const auto folder, co_await std::move(finding));
    CO_TRY(auto list, co_await read_list_at<Entry>(list_path(folder, list_file_name<Entry>())));
    co_return std::move(list.entries);
}

// Replaces the list without reading the old one, so it also works when the present file cannot be
// parsed. The caller's entries are the complete new content: whatever they leave out is gone.
template <class Entry>
rt::Task<Result<void>> write_player_list(ServerManagerRef self, ServerId id, std::vector<Entry> entries) {
    auto holding = hold_server(self, id, ServerWork::FileEdit);
    CO_TRY(const auto held, co_await std::move(holding));
    fs::path path = list_path(held.folder, list_file_name<Entry>());
    std::string text = serde::to_string_pretty(entries);
    CO_TRY_VOID(check_server_file_size(text, list_file_name<Entry>()));
    auto writing = rt_path::write_atomic(std::move(path), std::move(text));
    co_return co_await std::move(writing);
}

// The template bodies are in this source file, so other sources can only link to the versions
// instantiated here. A new list type needs its two lines here as well as a list_file_name
// specialisation.
template rt::Task<Result<std::vector<WhitelistEntry>>> get_player_list<WhitelistEntry>(ServerManagerRef, ServerId);
template rt::Task<Result<std::vector<OpsEntry>>> get_player_list<OpsEntry>(ServerManagerRef, ServerId);
template rt::Task<Result<std::vector<BannedPlayerEntry>>> get_player_list<BannedPlayerEntry>(ServerManagerRef, ServerId);
template rt::Task<Result<std::vector<BannedIpEntry>>> get_player_list<BannedIpEntry>(ServerManagerRef, ServerId);
template rt::Task<Result<void>> write_player_list<WhitelistEntry>(ServerManagerRef, ServerId, std::vector<WhitelistEntry>);
template rt::Task<Result<void>> write_player_list<OpsEntry>(ServerManagerRef, ServerId, std::vector<OpsEntry>);
template rt::Task<Result<void>> write_player_list<BannedPlayerEntry>(ServerManagerRef, ServerId,
                                                                     std::vector<BannedPlayerEntry>);
template rt::Task<Result<void>> write_player_list<BannedIpEntry>(ServerManagerRef, ServerId, std::vector<BannedIpEntry>);

// Asks for the profile of a user name and answers with the UUID and name from the reply. Callers
// store that returned name, so the file and the console command carry the account's own spelling
// and not what was typed.
rt::Task<Result<std::pair<std::string, std::string>>> resolve_player_uuid(AppHandle app, std::string username) {
    // Trailing slashes are dropped from the configured base so that the join gives exactly one.
    // The user name is percent-encoded because it is free text: a `/` or `?` in it must stay part
    // of the last path segment.
    const std::string base = text::without_trailing_slashes(app->web_clients->config().services.mojang_api_base);
    auto request = net::HttpRequest::get(base + "/users/profiles/minecraft/" + text::percent_encode(username));
    // 64 shifted left by 10 is 65536 bytes, ample for a reply with two short members.
    request.max_body_size = std::size_t{64} << 10;
    auto sending = app->web_client().send(std::move(request));
    auto response = co_await std::move(sending);
    if (!response.ok()) co_return std::move(response).error().context("Failed to query Mojang API");
    if (!response->is_success()) co_return Error::msg("Player '" + username + "' not found");
    auto profile = serde::from_str<MojangProfile>(response->body);
    if (!profile.ok()) co_return std::move(profile).error().context("Failed to parse Mojang response");
    std::string uuid = profile->id;
    // Puts a bare 32-character id into the dashed 8-4-4-4-12 form:
    // `0123456789abcdef0123456789abcdef` becomes `01234567-89ab-cdef-0123-456789abcdef`. Requiring
    // ASCII keeps the cuts from landing inside a multi-byte character. An id of another shape, one
    // with dashes included, is passed on unchanged.
    if (uuid.size() == 32 && uuid.find('-') == std::string::npos &&
        std::all_of(uuid.begin(), uuid.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        uuid = uuid.substr(0, 8) + "-" + uuid.substr(8, 4) + "-" + uuid.substr(12, 4) + "-" + uuid.substr(16, 4) + "-" +
               uuid.substr(20);
    co_return std::pair<std::string, std::string>{std::move(uuid), std::move(profile->name)};
}

// Formats in UTC, which is what makes the fixed `+0000` true; local time would need its real
// offset there. 86399 seconds after the epoch gives `1970-01-01 23:59:59 +0000`.
std::string ban_timestamp(Clock::time_point at) {
    const std::time_t t = Clock::to_time_t(at);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[64];
    // strftime answers with the length without the terminating zero, which is exactly what the
    // string is built from.
    const auto n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return std::string(buf, n);
}

// The lookup runs before edit_list takes its hold, so a slow network reply does not block other
// work on the server's files, and a failed lookup leaves the file untouched.
rt::Task<Result<void>> add_to_whitelist(ServerManagerRef self, ServerId id, std::string username) {
    auto lookup = resolve_player_uuid(self.app, std::move(username));
    CO_TRY(auto player, co_await std::move(lookup));
    // Capturing by reference works because `player` lives in this coroutine's frame, which stays
    // alive until edit_list has finished and been awaited. The same holds for the other changes
    // below; a change that outlived the await would need copies.
    std::function<std::optional<std::string>(std::vector<WhitelistEntry>&)> change =
        [&](std::vector<WhitelistEntry>& list) -> std::optional<std::string> {
        list.push_back(WhitelistEntry{player.first, player.second});
        return "whitelist add " + player.second;
    };
    co_return co_await edit_list<WhitelistEntry>(self, id, std::move(change));
}

rt::Task<Result<void>> remove_from_whitelist(ServerManagerRef self, ServerId id, std::string uuid) {
    std::function<std::optional<std::string>(std::vector<WhitelistEntry>&)> change = [&](auto& list) {
        return remove_by_uuid(list, uuid, "whitelist remove");
    };
    co_return co_await edit_list<WhitelistEntry>(self, id, std::move(change));
}

// The level goes into the file alone, since the `op` command sent afterwards names just the
// player.
rt::Task<Result<void>> add_op(ServerManagerRef self, ServerId id, std::string username, std::int32_t level) {
    auto lookup = resolve_player_uuid(self.app, std::move(username));
    CO_TRY(auto player, co_await std::move(lookup));
    std::function<std::optional<std::string>(std::vector<OpsEntry>&)> change =
        [&](std::vector<OpsEntry>& list) -> std::optional<std::string> {
        list.push_back(OpsEntry{player.first, player.second, level, false});
        return "op " + player.second;
    };
    co_return co_await edit_list<OpsEntry>(self, id, std::move(change));
}

rt::Task<Result<void>> remove_op(ServerManagerRef self, ServerId id, std::string uuid) {
    std::function<std::optional<std::string>(std::vector<OpsEntry>&)> change = [&](auto& list) {
        return remove_by_uuid(list, uuid, "deop");
    };
    co_return co_await edit_list<OpsEntry>(self, id, std::move(change));
}

rt::Task<Result<void>> ban_player(ServerManagerRef self, ServerId id, std::string username,
                                  std::optional<std::string> reason) {
    // Checked before the lookup, so an overlong reason costs neither a request nor a change to the
    // file.
    if (reason) CO_TRY_VOID(rt_path::check_ui_text_bytes(*reason, "reason", kMaxServerTextBytes));
    auto lookup = resolve_player_uuid(self.app, std::move(username));
    CO_TRY(auto player, co_await std::move(lookup));
    // The default stands in only for an absent reason; one that is given but empty stays empty.
    const std::string why = reason ? *reason : std::string(kDefaultReason);
    BannedPlayerEntry entry{player.first, player.second, ban_timestamp(Clock::now()), "Vexlar", "forever", why};
    std::function<std::optional<std::string>(std::vector<BannedPlayerEntry>&)> change =
        [&](std::vector<BannedPlayerEntry>& list) -> std::optional<std::string> {
        list.push_back(entry);
        // The reason is free text and may hold line breaks. The file keeps them, but edit_list
        // then sends no command, because the rest of the reason would reach the console as a
        // command of its own.
        return "ban " + player.second + " " + why;
    };
    co_return co_await edit_list<BannedPlayerEntry>(self, id, std::move(change));
}

// The command is `pardon`, the counterpart of `ban`; the player's name for it comes from the
// stored entry, so no lookup is needed.
rt::Task<Result<void>> unban_player(ServerManagerRef self, ServerId id, std::string uuid) {
    std::function<std::optional<std::string>(std::vector<BannedPlayerEntry>&)> change = [&](auto& list) {
        return remove_by_uuid(list, uuid, "pardon");
    };
    co_return co_await edit_list<BannedPlayerEntry>(self, id, std::move(change));
}

namespace {

Result<void> check_ip(const std::string& ip) {
    // debug_string makes odd characters in the rejected text visible in the message.
    if (!is_ip_address(ip)) return Error::msg("Invalid IP address: " + serde::debug_string(ip));
    return ok();
}

}  // namespace

// Needs no lookup, as the address is itself the key of the entry. Both checks come before the
// hold, so bad input leaves the list alone.
rt::Task<Result<void>> ban_ip(ServerManagerRef self, ServerId id, std::string ip, std::optional<std::string> reason) {
    CO_TRY_VOID(check_ip(ip));
    if (reason) CO_TRY_VOID(rt_path::check_ui_text_bytes(*reason, "reason", kMaxServerTextBytes));
    const std::string why = reason ? *reason : std::string(kDefaultReason);
    BannedIpEntry entry{ip, ban_timestamp(Clock::now()), "Vexlar", "forever", why};
    std::function<std::optional<std::string>(std::vector<BannedIpEntry>&)> change =
        [&](std::vector<BannedIpEntry>& list) -> std::optional<std::string> {
        list.push_back(entry);
        return "ban-ip " + ip + " " + why;
    };
    co_return co_await edit_list<BannedIpEntry>(self, id, std::move(change));
}

rt::Task<Result<void>> unban_ip(ServerManagerRef self, ServerId id, std::string ip) {
    CO_TRY_VOID(check_ip(ip));
    std::function<std::optional<std::string>(std::vector<BannedIpEntry>&)> change =
        [&](std::vector<BannedIpEntry>& list) -> std::optional<std::string> {
        // Addresses are compared as text, so the spelling must be the stored one: `::1` does not
        // remove an entry written `0:0:0:0:0:0:0:1`.
        std::erase_if(list, [&](const BannedIpEntry& e) { return e.ip == ip; });
        // Sent whether or not an entry was erased, since the command needs only the address.
        // Removal by UUID differs, because there the name has to come from an entry.
        return "pardon-ip " + ip;
    };
    co_return co_await edit_list<BannedIpEntry>(self, id, std::move(change));
}

bool is_ip_address(const std::string& text) {
    // The longest written address is six full IPv6 groups with their colons and a dotted IPv4
    // part, 30 + 15 = 45 characters.
    if (text.empty() || text.size() > 45) return false;
    // Sixteen bytes hold the binary form of either family (4 for IPv4, 16 for IPv6). The bytes are
    // not used; only whether the text parses matters.
    unsigned char buf[16];
    return ::inet_pton(AF_INET, text.c_str(), buf) == 1 || ::inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

}  // namespace tarnel::server
