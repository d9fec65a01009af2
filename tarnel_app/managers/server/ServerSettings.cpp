/*
 * Reads and changes a server's server.properties and icon, keeping the files in step with the
 * server's database row. Both writers follow the same path: refuse bad input first, take a hold on
 * the server, change the file under a Rollback, update the row, then settle the Rollback with the
 * combined result. The hold lasts until the settling is over, and the cached server queries are
 * invalidated only after a success. The two parsers, for base64 and for property integers, touch
 * no shared state and report bad input through their return value.
 */
#include "tarnel_app/managers/server/ServerSettings.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "tarnel_app/domain/Rollback.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/server/Creation.hpp"
#include "tarnel_app/managers/server/Files.hpp"
#include "tarnel_app/managers/server/IconDownload.hpp"
#include "tarnel_app/managers/server/PropertyCopies.hpp"
#include "tarnel_app/managers/server/ServerKeys.hpp"
#include "tarnel_app/managers/server/internal/ServerManager.hpp"
#include "tarnel_repos/db/Server.hpp"
#include "tarnel_rt_path/UiPath.hpp"

namespace tarnel::server {
namespace {

namespace fs = std::filesystem;
namespace db = repos::db;


// Gives the 6-bit value of a symbol, or -1 for a character outside the alphabet. '=' is also -1
// here, so decode_base64 has to deal with padding before it calls this.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The text of a new server.properties holding only `properties`.
std::string new_properties_text(const PropertyMap& properties) {
    std::string text = "#Minecraft server properties\n";
    for (const auto& [key, value] : properties) text += escape_property_key(key) + "=" + escape_property_value(value) + "\n";
    return text;
}

}  // namespace

std::optional<std::int32_t> property_int(std::string_view value) {
    std::string_view digits = value;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // A lone sign or an empty value ends here, as does a blank anywhere in the text.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::int64_t v = 0;
    for (char c : digits) {
        v = v * 10 + (c - '0');
        // Checked after each digit, so v never grows far enough to overflow 64 bits however long
        // the text is. The limit is 2^31 rather than INT32_MAX so that "-2147483648" gets through;
        // "2147483648" passes here too and is refused by the range check below.
        if (v > std::int64_t{1} << 31) return std::nullopt;
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

Result<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return Error::msg("Invalid input length");
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding counts only in the last two places of the last group. An '=' anywhere else
            // falls through and is refused, and so is a symbol after padding, as in "TQ=A".
            if (c == '=' && last && k >= 2) {
                ++pad;
                v[k] = 0;
                continue;
            }
            if (pad > 0) return Error::msg("Invalid padding");
            v[k] = base64_value(c);
            if (v[k] < 0) return Error::msg("Invalid symbol " + std::to_string(static_cast<unsigned char>(c)) + ", offset " + std::to_string(i + k) + ".");
        }
        // Four 6-bit values make 24 bits, the first symbol highest: "TWFu" gives 19, 22, 5, 46,
        // which is 0x4D616E, the bytes of "Man".
        const std::uint32_t bits = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        // With padding, the last real symbol carries bits that belong to no output byte, and they
        // must be zero so that one byte string has one encoding. "TQ==" gives 0x4D0000 and decodes
        // to "M"; "TR==" gives 0x4D1000 and is refused at offset 1.
        if ((pad == 2 && (bits & 0xFFFF)) || (pad == 1 && (bits & 0xFF)))
            return Error::msg("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[i + 3 - pad])) +
                              ", offset " + std::to_string(i + 3 - pad) + ".");
        out += static_cast<char>(bits >> 16);
        if (pad < 2) out += static_cast<char>((bits >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(bits & 0xFF);
    }
    return out;
}

// Takes no hold on the server, unlike the writers, so an edit may make the answer outdated as soon
// as it is returned.
rt::Task<Result<PropertyMap>> get_server_properties(ServerManagerRef self, ServerId id) {
    const AppHandle app = self.app;
    auto query = app->db_client->server().find_unique(db::server::id.equals(id.value));
    CO_TRY(auto row, co_await query.exec());
    if (!row) co_return Error::msg("Server not found");
    auto finding = server_folder(self, id);
    CO_TRY(const auto folder, co_await std::move(finding));
    fs::path path = folder.get_data_path() / "server.properties";
    auto reading = read_properties(std::move(path));
    co_return co_await std::move(reading);
}

rt::Task<Result<void>> update_server_properties(ServerManagerRef self, ServerId id, PropertyMap properties) {
    const AppHandle app = self.app;
    auto query = app->db_client->server().find_unique(db::server::id.equals(id.value));
    CO_TRY(auto row, co_await query.exec());
    if (!row) co_return Error::msg("Server not found");
    // The whole map is checked before the hold is taken, so one bad entry refuses the edit with no
    // property written.
    for (const auto& [key, value] : properties) {
        CO_TRY_VOID(check_property(key, value));
        CO_TRY_VOID(rt_path::check_ui_text_bytes(key, "key", kMaxServerTextBytes));
        CO_TRY_VOID(rt_path::check_ui_text_bytes(value, key, kMaxServerTextBytes));
    }
    if (auto it = properties.find("server-port"); it != properties.end())
        if (auto port = property_int(it->second)) CO_TRY_VOID(check_port(*port));

    // May be empty when no given property has a copy in the row; the row update is then skipped.
    std::vector<db::server::SetParam> columns = property_columns(property_values(properties));

    {
        auto holding = hold_server(self, id, ServerWork::FileEdit);
        CO_TRY(const auto held, co_await std::move(holding));
        const fs::path path = held.folder.get_data_path() / "server.properties";
        // The file and the row's copy of its values, or neither (domain/Rollback.hpp);
        // after a crash the row copies the file at load (PropertyCopies.hpp).
        domain::Rollback rollback(app->runtime_path, "editing server.properties of server " + std::to_string(id.value));
        // The job borrows rollback and properties by reference, which holds only because this
        // coroutine awaits it while both are alive. The previous file must be kept before the
        // edit, or there would be nothing to put back.
        auto edit_job = [&rollback, path, &properties]() -> Result<void> {
            TRY(domain::keep_previous(rollback, path));
            TRY(edit_properties_blocking(path, properties, new_properties_text(properties)));
            return rollback.steps_done_blocking();
        };
        auto edited = co_await rt::spawn_blocking(std::move(edit_job));
        if (edited.ok() && !columns.empty()) {
            auto update = app->db_client->server().update(db::server::id.equals(id.value), std::move(columns));
            auto updated = co_await update.exec();
            // A failed row update becomes the result of the whole edit, so that settle sees a
            // failure although the file was written.
            if (!updated.ok()) edited = std::move(updated).error();
        }
        auto settling = rollback.settle(std::move(edited));
        CO_TRY_VOID(co_await std::move(settling));
    }
    app->invalidate(keys::kGetAllServers);
    app->invalidate(keys::kGetServerDetails);
    co_return ok();
}

rt::Task<Result<void>> set_server_icon(ServerManagerRef self, ServerId id, std::string base64_data) {
    const AppHandle app = self.app;
    auto decoded = decode_base64(base64_data);
    if (!decoded.ok()) co_return std::move(decoded).error().context("Invalid base64 image data");
    std::string data = std::move(decoded).value();
    // The limit applies to the decoded bytes, not to the longer base64 text.
    if (data.size() > kMaxIconBytes) {
        char size[32];
        std::snprintf(size, sizeof size, "%.1f", static_cast<double>(data.size()) / 1048576.0);
        co_return Error::msg("Icon is too large (" + std::string(size) + " MB, max 8 MB)");
    }
    if (!is_png(data)) co_return Error::msg("Icon must be a valid PNG image");
    {
        auto holding = hold_server(self, id, ServerWork::FileEdit);
        CO_TRY(const auto held, co_await std::move(holding));
        // Read under the hold, so that the revision counted up below is not based on a row from
        // before another icon change.
        auto query = app->db_client->server().find_unique(db::server::id.equals(id.value));
        CO_TRY(auto row, co_await query.exec());
        if (!row) co_return Error::msg("Server not found in database");
        // A row without a revision starts at 1; a row at 4 moves to 5.
        const std::int32_t revision = row->icon_revision ? *row->icon_revision + 1 : 1;
        // The icon and its revision, or neither (domain/Rollback.hpp). A crash
        // before the change has settled puts the old icon back: a revision
        // counted up without a new icon only has the same icon fetched again.
        domain::Rollback rollback(app->runtime_path, "setting the icon of server " + std::to_string(id.value));
        auto writing = domain::replace_file(rollback, held.folder.to_path() / "icon.png", std::move(data));
        auto written = co_await std::move(writing);
        // Only a file failure gets this context; a database failure further down keeps its own
        // message.
        if (!written.ok()) written = std::move(written).error().context("Failed to write server icon");
        if (written.ok()) {
            auto update = app->db_client->server().update(db::server::id.equals(id.value), {db::server::icon_revision.set(revision)});
            auto updated = co_await update.exec();
            if (!updated.ok()) written = std::move(updated).error();
        }
        auto settling = rollback.settle(std::move(written));
        CO_TRY_VOID(co_await std::move(settling));
    }
    app->invalidate(keys::kGetAllServers);
    app->invalidate(keys::kGetServerDetails);
    co_return ok();
}

}  // namespace tarnel::server
