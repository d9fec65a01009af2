/*
 * Translates both ways between the unified search types and the CurseForge and Modrinth models,
 * without sending a request itself. Search arguments go out through to_curseforge_search and
 * to_modrinth_search, which lean on the loader and project type mappings; projects, search hits
 * and categories come back through the to_unified overloads. Several steps use an enumerator as a
 * table index or cast it to another enum by number, so the declaration order of those enums is
 * part of the logic. The serde adapters at the end read and write the two types whose JSON form
 * needs code of its own.
 */
#include "tarnel_app/managers/modplatforms/Unified.hpp"

#include <array>

#include "tarnel_app/managers/app/CorvaneClient.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_core/serde/Serde.hpp"

namespace tarnel::modplatforms {

std::optional<platforms::curseforge::ModLoaderType> curseforge_loader(FEUnifiedModLoaderType loader) {
    using platforms::curseforge::ModLoaderType;
    switch (loader) {
        case FEUnifiedModLoaderType::Forge: return ModLoaderType::Forge;
        case FEUnifiedModLoaderType::Cauldron: return ModLoaderType::Cauldron;
        case FEUnifiedModLoaderType::Liteloader: return ModLoaderType::LiteLoader;
        case FEUnifiedModLoaderType::Fabric: return ModLoaderType::Fabric;
        case FEUnifiedModLoaderType::Quilt: return ModLoaderType::Quilt;
        case FEUnifiedModLoaderType::Neoforge: return ModLoaderType::NeoForge;
        // The other 17 named loaders and Unknown have no CurseForge number, and
        // to_curseforge_search skips them. Because of this default, a loader added to the enum
        // lands here without a compiler warning.
        default: return std::nullopt;
    }
}

namespace {

namespace cf = platforms::curseforge;
namespace mr = platforms::modrinth;

// Written to server_pack_file_id of Modrinth modpack rows, where a CurseForge row carries a file
// id as text.
constexpr std::string_view kServerPackMarker = "mrpack-server";

cf::ClassId curseforge_class(FEUnifiedSearchType type) {
    switch (type) {
        case FEUnifiedSearchType::Mod: return cf::ClassId::Mods;
        case FEUnifiedSearchType::Modpack: return cf::ClassId::Modpacks;
        case FEUnifiedSearchType::ResourcePack: return cf::ClassId::ResourcePacks;
        case FEUnifiedSearchType::Shader: return cf::ClassId::Shaders;
        case FEUnifiedSearchType::World: return cf::ClassId::Worlds;
        case FEUnifiedSearchType::Plugin: return cf::ClassId::BukkitPlugins;
        case FEUnifiedSearchType::Datapack: return cf::ClassId::Datapacks;
        case FEUnifiedSearchType::Unknown: break;
    }
    // Reached for Unknown. The caller still sets a class id, made from 0, so an unknown type does
    // not turn the class filter off.
    return cf::ClassId::from_number(0);
}

std::string_view modrinth_project_type_text(FEUnifiedSearchType type) {
    // One text per FEUnifiedSearchType in declaration order, since the enum value is the index:
    // ResourcePack is 2 and gives "resourcepack". The wire texts differ, as their camel case gives
    // "resourcePack". A new enumerator needs its entry at the same position, or the lookup picks a
    // wrong text or runs past the end.
    static constexpr std::array<std::string_view, 8> kTexts = {"mod",   "modpack", "resourcepack", "shader",
                                                               "world", "plugin",  "datapack",     "unknown"};
    return kTexts[static_cast<std::size_t>(type)];
}

std::optional<std::string> server_pack_marker(mr::ProjectType type, mr::ProjectSupportRange server_side) {
    // Every support range except Unsupported earns the marker, so a modpack that merely can run on
    // a server has it too.
    if (type != mr::ProjectType::Modpack || server_side == mr::ProjectSupportRange::Unsupported) return std::nullopt;
    return std::string(kServerPackMarker);
}

std::string modrinth_page(std::string_view site, mr::ProjectType type, std::string_view slug) {
    // Nothing is put between site and type, so `site` must already end in "/". The slug is
    // appended as it stands.
    return std::string(site) + std::string(mr::to_string(type)) + "/" + std::string(slug);
}

// Takes the names by value so that each text can be moved into its category id; the order is kept.
std::vector<FEUnifiedCategoryId> modrinth_categories(std::vector<std::string> names) {
    std::vector<FEUnifiedCategoryId> out;
    out.reserve(names.size());
    for (auto& n : names) out.emplace_back(serde::kind<FEUnifiedCategoryIdKind::Modrinth>, std::move(n));
    return out;
}

}  // namespace

std::vector<FEUnifiedSearchType> all_search_types() {
    std::vector<FEUnifiedSearchType> out;
    // Counts from 0 up to and including Unknown, 8 values in all. This holds only while Unknown is
    // the last enumerator and none has an explicit number.
    for (int i = 0; i <= static_cast<int>(FEUnifiedSearchType::Unknown); ++i)
        out.push_back(static_cast<FEUnifiedSearchType>(i));
    return out;
}

FEUnifiedModLoaders all_mod_loaders() {
    FEUnifiedModLoaders out;
    // Same scheme as all_search_types: 0 to 23, so the list ends with Unknown and must keep it as
    // the last enumerator.
    for (int i = 0; i <= static_cast<int>(FEUnifiedModLoaderType::Unknown); ++i)
        out.loaders.push_back(static_cast<FEUnifiedModLoaderType>(i));
    return out;
}

FEUnifiedSearchType search_type_of(std::optional<cf::ClassId> class_id) {
    if (!class_id) return FEUnifiedSearchType::Unknown;
    // Switches on the raw class number, which may be one that has no named constant; such a class
    // falls to the default and reads as Unknown.
    switch (class_id->number()) {
        case cf::ClassId::Mods: return FEUnifiedSearchType::Mod;
        case cf::ClassId::Modpacks: return FEUnifiedSearchType::Modpack;
        // Three CurseForge classes share one unified type, so the mapping does not reverse: a
        // project of class Addons becomes ResourcePack, and searching for ResourcePack asks for
        // class ResourcePacks only.
        case cf::ClassId::ResourcePacks:
        case cf::ClassId::Customizations:
        case cf::ClassId::Addons: return FEUnifiedSearchType::ResourcePack;
        case cf::ClassId::Shaders: return FEUnifiedSearchType::Shader;
        case cf::ClassId::Worlds: return FEUnifiedSearchType::World;
        case cf::ClassId::BukkitPlugins: return FEUnifiedSearchType::Plugin;
        case cf::ClassId::Datapacks: return FEUnifiedSearchType::Datapack;
        default: return FEUnifiedSearchType::Unknown;
    }
}

// World is never a result here, as the Modrinth project types listed have no counterpart for it.
FEUnifiedSearchType search_type_of(mr::ProjectType type) {
    switch (type) {
        case mr::ProjectType::Mod: return FEUnifiedSearchType::Mod;
        case mr::ProjectType::Shader: return FEUnifiedSearchType::Shader;
        case mr::ProjectType::Modpack: return FEUnifiedSearchType::Modpack;
        case mr::ProjectType::ResourcePack: return FEUnifiedSearchType::ResourcePack;
        case mr::ProjectType::Plugin: return FEUnifiedSearchType::Plugin;
        case mr::ProjectType::DataPack: return FEUnifiedSearchType::Datapack;
        case mr::ProjectType::Unknown: break;
    }
    return FEUnifiedSearchType::Unknown;
}

Result<mr::LoaderType> to_modrinth_loader(FEUnifiedModLoaderType loader) {
    if (loader == FEUnifiedModLoaderType::Cauldron) return Error::msg("Modrinth does not support the `Cauldron` loader");
    if (loader == FEUnifiedModLoaderType::Unknown) return Error::msg("Can't use unknown modloader type");
    const serde::EnumInfo& info = serde::detail::enum_info<FEUnifiedModLoaderType>();
    // The loader's wire text doubles as the Modrinth name. The enum value indexes the text table:
    // Neoforge is 1 and gives "neoforge". Changing how the enum is written in JSON would therefore
    // also change what is sent to Modrinth.
    return mr::LoaderType::from_text(info.wire[static_cast<std::size_t>(loader)]);
}

// Starts from the default sort and then adds each filter that is present. `environment` is not
// used here, so it has no effect on CurseForge results.
cf::ModSearchParameters to_curseforge_search(const FEUnifiedSearchParameters& p) {
    cf::ModSearchParameters out;
    auto& q = out.query;
    q.game_id = cf::kMinecraftGameId;
    q.search_filter = p.search_query;
    // The query holds a single game version, so only the first one counts: ["1.20.1", "1.19.2"]
    // searches for 1.20.1. An empty list leaves the filter unset.
    if (p.game_versions && !p.game_versions->empty()) q.game_version = p.game_versions->front();
    if (p.categories) {
        // The list is created even if nothing ends up in it. Modrinth category names are skipped:
        // [6, "magic"] gives [6].
        q.category_ids.emplace();
        for (const auto& c : *p.categories)
            if (const auto* id = c.get_if<FEUnifiedCategoryIdKind::Curseforge>()) q.category_ids->push_back(*id);
    }
    // The default order, most downloaded first. It also stays in force when the platform filters
    // given are those of Modrinth.
    q.sort_field = cf::ModSearchSortField::TotalDownloads;
    q.sort_order = cf::ModSearchSortOrder::Descending;
    if (p.platform_filters) {
        if (const auto* f = p.platform_filters->get_if<FEPlatformFiltersKind::Curseforge>()) {
            // CurseForge filters replace the default order as a whole. Filters with only a sort
            // field therefore send no sort order, and empty filters send neither.
            q.sort_field.reset();
            q.sort_order.reset();
            if (f->sort_field) {
                // Indexed by FECurseforgeSearchSortField, so the entries must follow its
                // declaration order: TotalDownloads is 2 and picks the third entry.
                static constexpr std::array<cf::ModSearchSortField, 8> kFields = {
                    cf::ModSearchSortField::Featured,     cf::ModSearchSortField::Popularity,
                    cf::ModSearchSortField::TotalDownloads, cf::ModSearchSortField::LastUpdated,
                    cf::ModSearchSortField::Name,         cf::ModSearchSortField::Author,
                    cf::ModSearchSortField::Category,     cf::ModSearchSortField::GameVersion};
                q.sort_field = kFields[static_cast<std::size_t>(*f->sort_field)];
            }
            if (f->sort_order)
                q.sort_order = *f->sort_order == FEUnifiedModSearchSortOrder::Ascending ? cf::ModSearchSortOrder::Ascending
                                                                                        : cf::ModSearchSortOrder::Descending;
        }
    }
    if (p.project_type) q.class_id = curseforge_class(*p.project_type);
    if (p.modloaders) {
        // Loaders without a CurseForge number are dropped: [Fabric, Paper] gives only Fabric, and
        // [Paper] alone gives a list that is present but empty.
        q.mod_loader_types.emplace();
        for (auto loader : *p.modloaders)
            if (auto number = curseforge_loader(loader)) q.mod_loader_types->push_back(*number);
    }
    // Both paging numbers are unsigned in the unified form and signed 32-bit in the CurseForge
    // query, hence the casts.
    if (p.index) q.index = static_cast<std::int32_t>(*p.index);
    if (p.page_size) q.page_size = static_cast<std::int32_t>(*p.page_size);
    return out;
}

// Builds the facets as groups: every group must match, and within a group one entry is enough.
// Categories [magic, technology] with versions [1.20.1, 1.19.2] give three groups: magic,
// technology, and one holding both versions.
mr::ProjectSearchParameters to_modrinth_search(const FEUnifiedSearchParameters& p) {
    mr::ProjectSearchParameters out;
    out.query = p.search_query;
    mr::SearchFacetAnd facets;
    // Remembers whether a group was added, so that a search without such filters leaves `facets`
    // unset instead of sending an empty list.
    bool any_group = false;
    if (p.categories) {
        for (const auto& c : *p.categories) {
            if (const auto* name = c.get_if<FEUnifiedCategoryIdKind::Modrinth>()) {
                // A group of its own for each category, which makes all of them required. Putting
                // them into one group would turn the filter into "one of these". CurseForge
                // category numbers are skipped.
                facets.push_back({{mr::SearchFacetKind::Category, *name}});
                any_group = true;
            }
        }
    }
    if (p.game_versions) {
        // All versions share one group, so a project that supports one of them matches.
        mr::SearchFacetOr versions;
        for (const auto& v : *p.game_versions) versions.push_back({mr::SearchFacetKind::Version, v});
        facets.push_back(std::move(versions));
        any_group = true;
    }
    if (p.modloaders) {
        mr::SearchFacetOr loaders;
        // Modrinth lists loaders among a project's categories, hence the Category kind. A loader
        // that to_modrinth_loader rejects (Cauldron, Unknown) is left out without failing the
        // search.
        for (auto loader : *p.modloaders)
            if (auto tag = to_modrinth_loader(loader); tag.ok())
                loaders.push_back({mr::SearchFacetKind::Category, tag->to_string()});
        facets.push_back(std::move(loaders));
        any_group = true;
    }
    if (p.project_type) {
        facets.push_back({{mr::SearchFacetKind::ProjectType, std::string(modrinth_project_type_text(*p.project_type))}});
        any_group = true;
    }
    if (any_group) out.facets = std::move(facets);
    // The default order, by downloads, which also holds when the platform filters given are those
    // of CurseForge.
    out.index = mr::SearchIndex::Downloads;
    if (p.platform_filters) {
        if (const auto* f = p.platform_filters->get_if<FEPlatformFiltersKind::Modrinth>()) {
            // Given Modrinth filters, the default no longer applies: without a sort index none is
            // sent.
            out.index.reset();
            // Converted by number, so FEModrinthSearchIndex and the platform's SearchIndex must
            // keep the same order. Reordering either one would silently change the sort.
            if (f->sort_index) out.index = static_cast<mr::SearchIndex>(static_cast<int>(*f->sort_index));
        }
    }
    // Passed on without multiplying by the page size, so `index` counts results, not pages: the
    // third page of 20 starts at index 40.
    out.offset = p.index;
    out.limit = p.page_size;
    // Compares with "unsupported" instead of asking for "required", so projects that support the
    // side optionally are found too. The inner quotes belong to the filter expression.
    if (p.environment)
        out.filters = *p.environment == FEUnifiedEnvironment::Server ? R"(server_side != "unsupported")"
                                                                     : R"(client_side != "unsupported")";
    return out;
}

std::string utc_date_text(std::chrono::system_clock::time_point t) {
    // From "2021-06-09T18:49:42.964051Z", the "Z" is cut off, the "T" becomes a space and " UTC"
    // is appended. The cut removes the last character unchecked, so it relies on format_time
    // ending in "Z".
    std::string text = serde::format_time(t);  // "...T...Z"
    text.pop_back();
    if (auto at = text.find('T'); at != std::string::npos) text[at] = ' ';
    return text + " UTC";
}

std::string modrinth_site(const AppInner& app) { return app.web_clients->config().services.modrinth_site; }

// Takes the project by value and moves its texts out. The dates are passed on as CurseForge wrote
// them, while Modrinth dates go through utc_date_text.
FEUnifiedSearchResult to_unified(cf::Mod m) {
    FEUnifiedSearchResult out;
    out.title = std::move(m.name);
    out.slug = std::move(m.slug);
    out.description = std::move(m.summary);
    if (m.logo) {
        out.image_url = std::move(m.logo->thumbnail_url);
        out.high_res_image_url = std::move(m.logo->url);
    }
    out.downloads_count = m.download_count;
    out.id = std::to_string(m.id);
    out.release_date = std::move(m.date_created);
    out.last_updated = std::move(m.date_modified);
    out.platform = FEUnifiedPlatform::Curseforge;
    out.type = search_type_of(m.class_id);
    for (auto& a : m.authors) out.authors.push_back({std::move(a.name), std::move(a.avatar_url)});
    out.website_url = std::move(m.links.website_url);
    for (const auto& c : m.categories) out.categories.emplace_back(serde::kind<FEUnifiedCategoryIdKind::Curseforge>, c.id);
    for (auto& s : m.screenshots) out.screenshot_urls.push_back(std::move(s.url));
    // Always present for a CurseForge row, even if no file is listed.
    out.versions.emplace();
    for (const auto& index : m.latest_files_indexes) {
        // Drops a game version only if it equals the one just added. Indexes for 1.20.1, 1.20.1,
        // 1.19.2, 1.20.1 give 1.20.1, 1.19.2, 1.20.1, while all four file ids are kept.
        if (out.minecraft_versions.empty() || out.minecraft_versions.back() != index.game_version)
            out.minecraft_versions.push_back(index.game_version);
        out.versions->push_back(std::to_string(index.file_id));
    }
    out.main_file_id = std::to_string(m.main_file_id);
    for (const auto& f : m.latest_files) {
        // Takes the first file that names a server pack and is not one itself. A file that does
        // not say whether it is a server pack counts as not being one.
        if (f.server_pack_file_id && !f.is_server_pack.value_or(false)) {
            out.server_pack_file_id = std::to_string(*f.server_pack_file_id);
            break;
        }
    }
    return out;
}

// Leaves `authors` empty, as nothing is taken from the project for it; the row made from a search
// hit does carry an author.
FEUnifiedSearchResult to_unified(mr::Project p, std::string_view site) {
    FEUnifiedSearchResult out;
    out.title = std::move(p.title);
    out.description = std::move(p.description);
    // Copied here because the next line moves the same text away; Modrinth has one icon for both
    // sizes.
    out.image_url = p.icon_url;
    out.high_res_image_url = std::move(p.icon_url);
    out.downloads_count = p.downloads;
    out.id = std::move(p.id);
    out.release_date = utc_date_text(p.published);
    out.last_updated = utc_date_text(p.updated);
    out.platform = FEUnifiedPlatform::Modrinth;
    out.type = search_type_of(p.project_type);
    // Must come before the slug is moved into the row, or the link would end after the project
    // type.
    out.website_url = modrinth_page(site, p.project_type, p.slug);
    out.slug = std::move(p.slug);
    out.categories = modrinth_categories(std::move(p.categories));
    for (auto& g : p.gallery) out.screenshot_urls.push_back(std::move(g.url));
    out.minecraft_versions = std::move(p.game_versions);
    // The first listed version serves as the main file. It is read before the list is moved; a
    // project without versions gets no main file.
    if (!p.versions.empty()) out.main_file_id = p.versions.front();
    out.versions = std::move(p.versions);
    out.server_pack_file_id = server_pack_marker(p.project_type, p.server_side);
    return out;
}

// A hit carries less than a full project: one author without an avatar, and no list of version
// ids, so `versions` of the row stays unset.
FEUnifiedSearchResult to_unified(mr::ProjectSearchResult h, std::string_view site) {
    FEUnifiedSearchResult out;
    out.title = std::move(h.title);
    out.description = std::move(h.description);
    out.image_url = h.icon_url;
    out.high_res_image_url = std::move(h.icon_url);
    out.downloads_count = h.downloads;
    out.id = std::move(h.project_id);
    out.release_date = utc_date_text(h.date_created);
    out.last_updated = utc_date_text(h.date_modified);
    out.platform = FEUnifiedPlatform::Modrinth;
    out.type = search_type_of(h.project_type);
    out.authors.push_back({std::move(h.author), std::nullopt});
    // Needs the slug, so it runs before the slug is moved out.
    out.website_url = modrinth_page(site, h.project_type, h.slug);
    out.slug = std::move(h.slug);
    if (h.categories) out.categories = modrinth_categories(std::move(*h.categories));
    if (h.gallery) out.screenshot_urls = std::move(*h.gallery);
    // In a search hit `versions` holds Minecraft versions, unlike in a project, where it holds the
    // ids of the project's own versions.
    out.minecraft_versions = std::move(h.versions);
    out.main_file_id = std::move(h.latest_version);
    out.server_pack_file_id = server_pack_marker(h.project_type, h.server_side);
    return out;
}

FEUnifiedCategory to_unified(cf::Category c) {
    FEUnifiedCategory out;
    out.platform = FEUnifiedPlatform::Curseforge;
    out.id = FEUnifiedCategoryId{serde::kind<FEUnifiedCategoryIdKind::Curseforge>, c.id};
    out.name = std::move(c.name);
    // CurseForge gives the address of an icon, whereas Modrinth gives the icon itself; the kind
    // tells the reader which one it has.
    if (c.icon_url) out.icon = FEUnifiedCategoryIcon{serde::kind<FEUnifiedCategoryIconKind::Url>, std::move(*c.icon_url)};
    out.project_type = search_type_of(c.class_id);
    if (c.parent_category_id) out.parent_id = std::to_string(*c.parent_category_id);
    return out;
}

FEUnifiedCategory to_unified(mr::Category c) {
    FEUnifiedCategory out;
    out.platform = FEUnifiedPlatform::Modrinth;
    // Modrinth categories have no number, so the name is the id as well. It is copied here because
    // the next line moves it.
    out.id = FEUnifiedCategoryId{serde::kind<FEUnifiedCategoryIdKind::Modrinth>, c.name};
    out.name = std::move(c.name);
    // The model reads a missing icon as the empty text.
    if (!c.icon.empty())
        out.icon = FEUnifiedCategoryIcon{serde::kind<FEUnifiedCategoryIconKind::Embedded>, std::move(c.icon)};
    out.project_type = search_type_of(c.project_type);
    return out;
}

}  // namespace tarnel::modplatforms

namespace tarnel::serde {

using modplatforms::FEUnifiedModLoaderType;
using modplatforms::FEUnifiedSearchResultWithDescription;

namespace {

// The failure for JSON that is neither a text nor the object form of a named loader.
constexpr const char* kLoaderMismatch =
    "data did not match any variant of untagged enum __FEUnifiedModLoaderTypeDeUntagged";

// One of the 23 named loaders, by its text.
std::optional<FEUnifiedModLoaderType> named_loader(std::string_view text) {
    const EnumInfo& info = detail::enum_info<FEUnifiedModLoaderType>();
    // Stops one short of the end to leave out Unknown, the last entry: with 24 texts, i runs from
    // 0 to 22. Writing i + 1 < size also keeps an empty table from wrapping around, as size - 1
    // would.
    for (std::size_t i = 0; i + 1 < info.wire.size(); ++i)
        if (info.wire[i] == text) return static_cast<FEUnifiedModLoaderType>(info.values[i]);
    return std::nullopt;
}

}  // namespace

// Reads the whole value first, since its JSON type decides how it is understood.
bool Adapter<FEUnifiedModLoaderType>::decode(Decoder& d, FEUnifiedModLoaderType& out) {
    Json value;
    if (!d.read_json(value)) return false;
    if (value.is_string()) {
        // A text that matches no loader is not an error. The match is exact, so "fabric" gives
        // Fabric, while "Fabric" gives Unknown.
        out = named_loader(value.get_ref<const std::string&>()).value_or(FEUnifiedModLoaderType::Unknown);
        return true;
    }
    // The unit-variant object form: {"fabric": null}.
    if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
        // Stricter than the text form: an object with an unrecognised key, {"unknown": null}
        // included, falls through to the failure below.
        if (auto loader = named_loader(value.begin().key())) {
            out = *loader;
            return true;
        }
    }
    return d.fail(kLoaderMismatch);
}

// The text an Unknown was read from is not kept, so a loader name this enum lacks does not survive
// reading and writing.
void Adapter<FEUnifiedModLoaderType>::encode(Encoder& e, const FEUnifiedModLoaderType& v) {
    encode_enum(e, detail::enum_info<FEUnifiedModLoaderType>(), static_cast<std::int64_t>(v));
}

void Adapter<FEUnifiedModLoaderType>::debug(std::string& out, const FEUnifiedModLoaderType& v) {
    debug_enum(out, detail::enum_info<FEUnifiedModLoaderType>(), static_cast<std::int64_t>(v));
}

bool Adapter<FEUnifiedSearchResultWithDescription>::decode(Decoder& d, FEUnifiedSearchResultWithDescription& out) {
    // Input from outside is refused; only a decoder set to read back forms that were written gets
    // further.
    if (!d.reads_written_forms()) return d.fail("FEUnifiedSearchResultWithDescription is written only");
    Json value;
    if (!d.read_json(value)) return false;
    // The order of the tests matters: the key is looked up only in an object, and its type is
    // checked only if it exists.
    if (!value.is_object() || !value.contains("fullDescriptionBody") || !value["fullDescriptionBody"].is_string())
        return d.fail("FEUnifiedSearchResultWithDescription without a text `fullDescriptionBody`");
    out.full_description_body = value["fullDescriptionBody"].get<std::string>();
    // Removed so that what is left is exactly the row, which is then read by its own codec.
    value.erase("fullDescriptionBody");
    auto row = from_written_json<modplatforms::FEUnifiedSearchResult>(value);
    // The body has already been stored in `out` by now, so after a failure `out` may be partly
    // filled.
    if (!row.ok()) return d.fail(row.error().display());
    out.result = std::move(row).value();
    return true;
}

void Adapter<FEUnifiedSearchResultWithDescription>::encode(Encoder& e, const FEUnifiedSearchResultWithDescription& v) {
    // The row goes through a JSON value first, so that its keys can be written beside the body
    // instead of inside a nested object. Fields added to the row later appear here without a
    // change.
    const Json row = to_json(v.result);
    e.begin_object();
    e.key("fullDescriptionBody");
    e.write_string(v.full_description_body);
    for (const auto& [key, value] : row.items()) {
        e.key(key);
        e.write_json(value);
    }
    e.end_object();
}

// Shows the two fields as the struct declares them, row first, unlike the flat JSON form that
// starts with the body.
void Adapter<FEUnifiedSearchResultWithDescription>::debug(std::string& out, const FEUnifiedSearchResultWithDescription& v) {
    out += "FEUnifiedSearchResultWithDescription { result: ";
    serde::debug(out, v.result);
    out += ", full_description_body: ";
    serde::debug(out, v.full_description_body);
    out += " }";
}

}  // namespace tarnel::serde
