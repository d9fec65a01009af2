/*
 * Translates settings values to the texts of the settings row and back. Each enum has one table of
 * value and text pairs, searched by text_of when writing and by by_text when reading, so the two
 * directions cannot drift apart. settings_from_row ties the readers together and treats bad text
 * in three ways: the release channel, sort key, group key and launcher action fail the whole
 * conversion, a bad resolution becomes none, and a bad channel or platform list is logged and
 * replaced by its default.
 */
#include "tarnel_app/managers/settings/RowText.hpp"

#include <array>
#include <charconv>

#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Convert.hpp"
#include "tarnel_core/text/Capped.hpp"

namespace tarnel::settings {
namespace {

constexpr std::string_view kRowLog = "tarnel_app::managers::settings";

// Bytes outside A to Z pass through unchanged; "Stable" and "LAST_PLAYED" come out as their table
// entries.
std::string ascii_lower(std::string_view text) {
    // The texts compared with are ASCII, and no other character lowercases into ASCII letters they hold.
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The variant whose row text is `text`, by `texts` in declaration order.
template <class E, std::size_t N>
std::optional<E> by_text(std::string_view text, const std::array<std::pair<E, std::string_view>, N>& texts) {
    // The match is exact, case included; a caller that wants to accept other cases lowers the text
    // first.
    for (const auto& [value, t] : texts)
        if (t == text) return value;
    return std::nullopt;
}

// These texts are stored, so changing one makes existing rows unreadable. The count must equal the
// entries: a larger one would add a pair with an empty text, which an empty column would then
// match.
constexpr std::array<std::pair<FEReleaseChannel, std::string_view>, 3> kReleaseChannels{
    {{FEReleaseChannel::Stable, "stable"}, {FEReleaseChannel::Alpha, "alpha"}, {FEReleaseChannel::Beta, "beta"}}};
constexpr std::array<std::pair<InstancesSortBy, std::string_view>, 6> kSortKeys{{
    {InstancesSortBy::Name, "name"},
    {InstancesSortBy::LastPlayed, "last_played"},
    {InstancesSortBy::LastUpdated, "last_updated"},
    {InstancesSortBy::Created, "created"},
    {InstancesSortBy::GameVersion, "game_version"},
    {InstancesSortBy::MostPlayed, "most_played"},
}};
constexpr std::array<std::pair<InstancesGroupBy, std::string_view>, 3> kGroupKeys{{
    {InstancesGroupBy::Modloader, "modloader"},
    {InstancesGroupBy::GameVersion, "game_version"},
    {InstancesGroupBy::Modplatform, "modplatform"},
}};
constexpr std::array<std::pair<FELauncherActionOnGameLaunch, std::string_view>, 5> kLauncherActions{{
    {FELauncherActionOnGameLaunch::QuitApp, "quitApp"},
    {FELauncherActionOnGameLaunch::CloseWindow, "closeWindow"},
    {FELauncherActionOnGameLaunch::MinimizeWindow, "minimizeWindow"},
    {FELauncherActionOnGameLaunch::HideWindow, "hideWindow"},
    {FELauncherActionOnGameLaunch::None, "none"},
}};
constexpr std::array<std::pair<ModPlatform, std::string_view>, 2> kPlatforms{
    {{ModPlatform::Curseforge, "curseforge"}, {ModPlatform::Modrinth, "modrinth"}}};

template <class E, std::size_t N>
std::string_view text_of(E value, const std::array<std::pair<E, std::string_view>, N>& texts) {
    for (const auto& [v, t] : texts)
        if (v == value) return t;
    // An enumerator missing from its table ends here as an empty text, which by_text cannot turn
    // back into a value, so a new enumerator needs an entry.
    return {};
}

// An unsigned 16-bit decimal: an optional leading plus, then digits only.
std::optional<std::uint16_t> read_u16(std::string_view text) {
    // from_chars takes no leading plus, so it is removed here, and one at most: "+80" gives 80,
    // while "+" and "++80" give nothing.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint16_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // 65535 is the largest value that passes; 65536 sets an out-of-range error and gives nothing.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// The non-empty pieces of `text` between commas.
std::vector<std::string_view> comma_pieces(std::string_view text) {
    // The pieces are views into the argument, so its text must outlive them.
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto comma = text.find(',');
        // Without a further comma, the npos length takes the whole rest. "curseforge,,modrinth,"
        // gives curseforge, skips the empty piece, gives modrinth, and ends because nothing
        // follows the last comma.
        auto piece = text.substr(0, comma);
        if (!piece.empty()) out.push_back(piece);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

}  // namespace

std::string_view row_text(FEReleaseChannel v) { return text_of(v, kReleaseChannels); }
std::string_view row_text(InstancesSortBy v) { return text_of(v, kSortKeys); }
std::string_view row_text(InstancesGroupBy v) { return text_of(v, kGroupKeys); }
std::string_view row_text(FELauncherActionOnGameLaunch v) { return text_of(v, kLauncherActions); }
std::string_view row_text(ModPlatform v) { return text_of(v, kPlatforms); }

std::string row_text(const GameResolution& v) {
    const bool standard = v.kind() == GameResolutionKind::Standard;
    // Every kind but Standard is read as Custom here, so a third kind would need its own branch.
    const auto& size = standard ? v.get<GameResolutionKind::Standard>() : v.get<GameResolutionKind::Custom>();
    return std::string(standard ? "standard:" : "custom:") + std::to_string(size.width) + "x" +
           std::to_string(size.height);
}

std::string platforms_row_text(const std::vector<ModPlatform>& platforms) {
    std::string out;
    for (auto p : platforms) {
        // No platforms give an empty text, which comma_pieces splits into nothing, so an empty
        // list reads back as empty.
        if (!out.empty()) out += ',';
        out += row_text(p);
    }
    return out;
}

Result<ModPlatform> mod_platform_from_str(std::string_view text) {
    if (auto p = by_text(text, kPlatforms)) return *p;
    return Error::msg("unexpected ModPlatform '" + std::string(text) + "'");
}

std::optional<GameResolution> game_resolution_from_row(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto type = text.substr(0, colon);
    auto size = text.substr(colon + 1);
    // Anything after a second colon is dropped here, and after a second x below.
    // "custom:1920x1080x60:a" is cut to "1920x1080x60", split into "1920" and "1080x60", and ends
    // as 1920 by 1080.
    size = size.substr(0, size.find(':'));
    const auto x = size.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    auto height_text = size.substr(x + 1);
    height_text = height_text.substr(0, height_text.find('x'));
    const auto width = read_u16(size.substr(0, x));
    const auto height = read_u16(height_text);
    if (!width || !height) return std::nullopt;
    const domain::Resolution dims{*width, *height};
    if (type == "standard") return GameResolution{serde::kind<GameResolutionKind::Standard>, dims};
    if (type == "custom") return GameResolution{serde::kind<GameResolutionKind::Custom>, dims};
    return std::nullopt;
}

Result<FESettings> settings_from_row(repos::db::app_configuration::Data row) {
    // The row's texts as the settings' values; every other member is its namesake column.
    const auto word = [](auto texts, std::string_view text, const char* error) -> Result<decltype(texts[0].first)> {
        if (auto v = by_text(text, texts)) return *v;
        return Error::msg(error);
    };
    // mod_sources has no column of its own: its members come from the same row, through the two
    // renames that follow it.
    return serde::try_convert<FESettings>(
        std::move(row), serde::rename<"vxl_account_id", "vxl_account_uuid">, serde::rename<"mod_sources", "">,
        serde::rename<"channels", "mod_channels">, serde::rename<"platform_blacklist", "mod_platform_blacklist">,
        [&](serde::Into<FEReleaseChannel>, const std::string& t) {
            return word(kReleaseChannels, ascii_lower(t), "Invalid release channel");
        },
        [&](serde::Into<InstancesSortBy>, const std::string& t) {
            return word(kSortKeys, ascii_lower(t), "Invalid sort by");
        },
        [&](serde::Into<InstancesGroupBy>, const std::string& t) {
            return word(kGroupKeys, ascii_lower(t), "Invalid group by");
        },
        [&](serde::Into<FELauncherActionOnGameLaunch>, const std::string& t) {
            // Compared without lowering, because these texts contain capitals: "quitApp" lowered
            // to "quitapp" would match nothing.
            return word(kLauncherActions, t, "Invalid action on game launch");
        },
        [](serde::Into<std::optional<GameResolution>>, const std::optional<std::string>& t) {
            return t ? game_resolution_from_row(*t) : std::nullopt;
        },
        // A damaged list reads as the default one (the repair at start-up
        // knows no list's form), so no reader of the settings fails on it.
        [](serde::Into<std::vector<ModChannelWithUsage>>, const std::string& t) {
            auto list = platforms::read_channel_list(t);
            if (list.ok()) return std::move(list).value();
            TLOG_WARN(kRowLog, "The setting modChannels ({}) reads as its default: {}", text::capped(t),
                      list.error().display());
            // The built-in default has to parse, as its value is taken without a test.
            return platforms::read_channel_list(platforms::kDefaultModChannels).value();
        },
        [](serde::Into<std::vector<ModPlatform>>, const std::string& t) {
            std::vector<ModPlatform> out;
            for (auto piece : comma_pieces(t)) {
                auto platform = mod_platform_from_str(piece);
                if (!platform.ok()) {
                    TLOG_WARN(kRowLog, "The setting modPlatformBlacklist ({}) reads as its default: {}",
                              text::capped(t), platform.error().display());
                    // One unknown piece discards the pieces already read as well: "curseforge,foo"
                    // gives an empty list, not one with Curseforge alone.
                    return std::vector<ModPlatform>{};
                }
                out.push_back(*platform);
            }
            return out;
        });
}

}  // namespace tarnel::settings
