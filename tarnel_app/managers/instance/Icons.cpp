/*
 * Reads icons from local files, from downloads and from instance folders, and keeps at most one
 * staged in the manager's `loaded_icon`. The staging functions store an icon only after its read
 * or download has succeeded, so a failure leaves the earlier one in place. For an instance's own
 * icon, the path is worked out under the registry's read lock and the file is read after the lock
 * is released.
 */
#include "tarnel_app/managers/instance/InstanceOperations.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/internal/InstanceManager.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_rt_path/FolderName.hpp"
#include "tarnel_rt_path/ImageFile.hpp"
#include "tarnel_rt_path/RegularFile.hpp"

namespace tarnel::instance {
namespace {

// Both callers share the size limit but differ on links: `load_icon` follows a link at the end of
// the path, `instance_icon` refuses it.
Result<std::vector<std::uint8_t>> read_icon_file(const std::filesystem::path& path, rt_path::FinalLink links) {
    auto bytes = TRY(rt_path::read_regular_file(path, kMaxIconFileBytes, links));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// "png" of "Logo.png"; none for ".png", "README", "photo." and "..".
std::optional<std::string> extension_of(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "..") return std::nullopt;
    // The last dot counts, so "a.tar.gz" gives "gz".
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
    return name.substr(dot + 1);
}

std::string lossy(const std::filesystem::path& p) {
    std::string out;
    for (unsigned char c : p.string()) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// A header value: visible characters, blanks, tabs and bytes from 128 on.
bool is_header_value(std::string_view v) {
    // The bytes must be unsigned here: as negative `char` values, those from 128 on would count as
    // below 32 and be refused.
    for (unsigned char c : v)
        if ((c < 32 && c != '\t') || c == 127) return false;
    return true;
}

}  // namespace

// The backslash is refused on every platform, also where it is an ordinary character in file
// names. Installed content checks its file names with this too.
bool is_plain_file_name(std::string_view name) {
    return !rt_path::folder_name_problem(name) && name.find('\\') == std::string_view::npos;
}

// Keeps only the extension: "Logo.png" becomes "icon.png" and "README" becomes "icon".
std::string loaded_icon_name(const std::filesystem::path& path) {
    auto ext = extension_of(path);
    return ext ? "icon." + *ext : "icon";
}

rt::Task<Result<StagedIcon>> load_icon(InstanceManagerRef self, std::filesystem::path path) {
    // The job gets its own copy of the path, which is needed again below for the message and the
    // name.
    auto reading = [path] { return read_icon_file(path, rt_path::FinalLink::Follow); };
    auto bytes = co_await rt::spawn_blocking(std::move(reading));
    if (!bytes.ok()) co_return std::move(bytes).error().context("Reading file `" + lossy(path) + "`");
    co_return StagedIcon{loaded_icon_name(path), std::move(bytes).value()};
}

// The extension is taken from the text after the last slash: a URL ending in "/logo.webp" gives
// "icon.webp", and one ending in "/logo" keeps "png".
rt::Task<Result<StagedIcon>> download_icon(InstanceManagerRef self, std::string url) {
    std::string ext = "png";
    if (auto slash = url.rfind('/'); slash != std::string::npos) {
        const std::string last = url.substr(slash + 1);
        if (auto dot = last.rfind('.'); dot != std::string::npos) ext = last.substr(dot + 1);
    }
    std::string file_name = "icon." + ext;
    // The extension came straight from the URL, so the finished name is checked. A bad one is
    // replaced and does not fail the download.
    if (!is_plain_file_name(file_name)) file_name = "icon.png";
    auto request = net::HttpRequest::get(url);
    request.max_body_size = kMaxIconBytes;
    CO_TRY(auto response, co_await self.app->web_client().send(std::move(request)));
    // An error page is not an image.
    if (!response.is_success())
        co_return Error::msg("icon download answered with status " + std::to_string(response.status) + ": " + url);
    co_return StagedIcon{std::move(file_name), std::vector<std::uint8_t>(response.body.begin(), response.body.end())};
}

// Replaces whatever was staged; an empty optional clears it.
rt::Task<void> set_loaded_icon(InstanceManagerRef self, std::optional<StagedIcon> icon) {
    auto staged = co_await self->loaded_icon.lock();
    *staged = std::move(icon);
}

rt::Task<Result<std::string>> stage_image_file(InstanceManagerRef self, std::filesystem::path path) {
    auto reading = rt_path::load_image_file(path);
    auto bytes = co_await std::move(reading);
    if (!bytes.ok()) co_return std::move(bytes).error().context("Reading file `" + path.string() + "`");
    // The bytes are copied, because the originals are moved out to the caller at the end.
    StagedIcon icon{loaded_icon_name(path), std::vector<std::uint8_t>(bytes->begin(), bytes->end())};
    co_await set_loaded_icon(self, std::optional<StagedIcon>(std::move(icon)));
    co_return std::move(bytes).value();
}

rt::Task<Result<void>> stage_icon_url(InstanceManagerRef self, std::string url) {
    auto downloading = download_icon(self, std::move(url));
    CO_TRY(auto icon, co_await std::move(downloading));
    co_await set_loaded_icon(self, std::optional<StagedIcon>(std::move(icon)));
    co_return ok();
}

// An unknown id is an error, while an instance with an invalid configuration or no icon gives an
// empty result.
rt::Task<Result<std::optional<StagedIcon>>> instance_icon(InstanceManagerRef self, InstanceId id) {
    std::filesystem::path path;
    std::string icon;
    {
        auto registry = co_await self->instances.read();
        auto it = registry->find(id);
        if (it == registry->end()) co_return InvalidInstanceIdError(id);
        const auto* data = it->second.data();
        if (!data || !data->config.icon) co_return std::optional<StagedIcon>{};
        icon = *data->config.icon;
        // The name is about to be joined to the folder, and one like "../x" would lead out of it.
        if (!is_plain_file_name(icon)) co_return Error::msg("refusing icon name outside the instance folder: " + icon);
        path = instance_folder(self, it->second) / icon;
    }
    // A link in place of the icon could point outside the folder even though its name is plain, so
    // it is not followed.
    auto reading = [path] { return read_icon_file(path, rt_path::FinalLink::Refuse); };
    CO_TRY(auto bytes, co_await rt::spawn_blocking(std::move(reading)));
    co_return std::optional<StagedIcon>(StagedIcon{icon, std::move(bytes)});
}

// Adds the checks needed to send the icon as a response: the content must be a known image format,
// whatever its extension says, and the name must fit in a header. Having no icon is passed on as
// empty, not as an error.
rt::Task<Result<std::optional<StagedIcon>>> instance_icon_image(InstanceManagerRef self, InstanceId id) {
    auto reading = instance_icon(std::move(self), id);
    CO_TRY(auto icon, co_await std::move(reading));
    if (!icon) co_return icon;
    const auto& [name, bytes] = *icon;
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!rt_path::image_format(head)) co_return Error::msg("File is not a recognised image format");
    if (!is_header_value(name)) co_return Error::msg("failed to parse header value");
    co_return icon;
}

}  // namespace tarnel::instance
