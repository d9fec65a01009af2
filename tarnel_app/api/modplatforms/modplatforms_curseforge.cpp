/*
 * Maps CurseForge records between the platform client's types and the wire types, field by field.
 * The to_fe overloads lead outwards and build larger records from smaller ones: a mod converts its
 * categories, assets and files, and a file its modules. The to_platform overloads lead back and
 * turn search and file-list arguments into the client's parameters. Class ids use one shared table
 * in both directions, while several enumerations rely on a fixed offset of one between wire
 * position and platform code. Records are mostly taken by value so that their strings and lists
 * can be moved out.
 */
#include "tarnel_app/api/modplatforms/modplatforms_curseforge.hpp"

#include <array>
#include <utility>

namespace tarnel::api::modplatforms {
namespace {

namespace cf = platforms::curseforge;

// The named classes, in the order of CFFEClassIdKind.
constexpr std::array<std::pair<CFFEClassIdKind, cf::ClassId::Known>, 9> kNamedClasses = {{
    {CFFEClassIdKind::Mods, cf::ClassId::Mods},
    {CFFEClassIdKind::ResourcePacks, cf::ClassId::ResourcePacks},
    {CFFEClassIdKind::Modpacks, cf::ClassId::Modpacks},
    {CFFEClassIdKind::Customizations, cf::ClassId::Customizations},
    {CFFEClassIdKind::BukkitPlugins, cf::ClassId::BukkitPlugins},
    {CFFEClassIdKind::Worlds, cf::ClassId::Worlds},
    {CFFEClassIdKind::Addons, cf::ClassId::Addons},
    {CFFEClassIdKind::Shaders, cf::ClassId::Shaders},
    {CFFEClassIdKind::Datapacks, cf::ClassId::Datapacks},
}};

// The kind is a template argument because serde::kind needs it at compile time; to_fe_class
// therefore has to pick the instantiation through a switch.
template <CFFEClassIdKind K>
CFFEClassId named_class() {
    return CFFEClassId{serde::kind<K>};
}

// A category's class as a unified type; customizations and addons are unknown here.
std::optional<FEUnifiedSearchType> category_class(std::optional<cf::ClassId> class_id) {
    // A category without a class stays without one. That is different from Unknown, which means a
    // class was given but has no unified type.
    if (!class_id) return std::nullopt;
    switch (class_id->number()) {
        case cf::ClassId::Mods: return FEUnifiedSearchType::Mod;
        case cf::ClassId::Modpacks: return FEUnifiedSearchType::Modpack;
        case cf::ClassId::ResourcePacks: return FEUnifiedSearchType::ResourcePack;
        case cf::ClassId::Shaders: return FEUnifiedSearchType::Shader;
        case cf::ClassId::Worlds: return FEUnifiedSearchType::World;
        case cf::ClassId::BukkitPlugins: return FEUnifiedSearchType::Plugin;
        case cf::ClassId::Datapacks: return FEUnifiedSearchType::Datapack;
        default: return FEUnifiedSearchType::Unknown;
    }
}

// Goes by the number, so a code the client has no name for still lands in the default branch and
// becomes Unknown. The number itself is dropped there, and to_platform cannot bring it back.
CFFEModLoaderType to_fe_loader(cf::ModLoaderType loader) {
    switch (loader.number()) {
        case cf::ModLoaderType::Forge: return CFFEModLoaderType::Forge;
        case cf::ModLoaderType::Cauldron: return CFFEModLoaderType::Cauldron;
        case cf::ModLoaderType::LiteLoader: return CFFEModLoaderType::Liteloader;
        case cf::ModLoaderType::Fabric: return CFFEModLoaderType::Fabric;
        case cf::ModLoaderType::Quilt: return CFFEModLoaderType::Quilt;
        case cf::ModLoaderType::NeoForge: return CFFEModLoaderType::Neoforge;
        default: return CFFEModLoaderType::Unknown;
    }
}

// The wire enumerations list the platform's codes from 1 in order.
template <class Wire, class Platform>
Wire by_code(Platform value) {
    // Platform code 1 becomes wire position 0, and code 4 becomes position 3. Nothing is checked,
    // so the value must be at least 1 and the wire enumeration must keep the platform's order
    // without gaps; an enumerator inserted in the middle would shift all that follow it.
    return static_cast<Wire>(static_cast<int>(value) - 1);
}

// The braces fill CFFECategory by position, so this order must match the order of its fields. Of
// the values here only the class changes its meaning, through category_class.
CFFECategory to_fe_category(cf::Category c) {
    return {c.id,
            std::move(c.name),
            std::move(c.slug),
            std::move(c.url),
            std::move(c.icon_url),
            std::move(c.date_modified),
            c.is_class,
            category_class(c.class_id),
            c.parent_category_id,
            c.display_index};
}

CFFEModAsset to_fe_asset(cf::ModAsset a) {
    return {a.id, a.mod_id, std::move(a.title), std::move(a.description), std::move(a.thumbnail_url), std::move(a.url)};
}

}  // namespace

// Searches the table for the class number and returns the named kind, or the Other kind with the
// number when no row matches. No class is lost: an unlisted number, say 99999, goes out as Other
// holding 99999, and to_platform turns that back into the same number.
CFFEClassId to_fe_class(cf::ClassId class_id) {
    for (const auto& [kind, known] : kNamedClasses) {
        if (class_id.number() != known) continue;
        // The kind from the table is a runtime value while named_class wants a constant, hence one
        // case for each. A kind added to the table also needs a case here; without one the loop
        // would run on and the class would go out as Other.
        switch (kind) {
            case CFFEClassIdKind::Mods: return named_class<CFFEClassIdKind::Mods>();
            case CFFEClassIdKind::ResourcePacks: return named_class<CFFEClassIdKind::ResourcePacks>();
            case CFFEClassIdKind::Modpacks: return named_class<CFFEClassIdKind::Modpacks>();
            case CFFEClassIdKind::Customizations: return named_class<CFFEClassIdKind::Customizations>();
            case CFFEClassIdKind::BukkitPlugins: return named_class<CFFEClassIdKind::BukkitPlugins>();
            case CFFEClassIdKind::Worlds: return named_class<CFFEClassIdKind::Worlds>();
            case CFFEClassIdKind::Addons: return named_class<CFFEClassIdKind::Addons>();
            case CFFEClassIdKind::Shaders: return named_class<CFFEClassIdKind::Shaders>();
            case CFFEClassIdKind::Datapacks: return named_class<CFFEClassIdKind::Datapacks>();
            case CFFEClassIdKind::Other: break;
        }
    }
    return CFFEClassId{serde::kind<CFFEClassIdKind::Other>, class_id.number()};
}

// The reverse of to_fe_class, using the same table, so both directions agree as long as each kind
// and each class appear in it once.
cf::ClassId to_platform(const CFFEClassId& class_id) {
    // Other is tried first because it alone carries a number and has no row in the table.
    if (const auto* number = class_id.get_if<CFFEClassIdKind::Other>()) return cf::ClassId::from_number(*number);
    for (const auto& [kind, known] : kNamedClasses)
        if (class_id.kind() == kind) return known;
    // Reached only for a kind that is neither Other nor in the table. The table covers the nine
    // named kinds, so this matters when a kind is added without a row.
    return cf::ClassId::Mods;
}

cf::ModLoaderType to_platform(CFFEModLoaderType loader) {
    switch (loader) {
        case CFFEModLoaderType::Forge: return cf::ModLoaderType::Forge;
        case CFFEModLoaderType::Neoforge: return cf::ModLoaderType::NeoForge;
        case CFFEModLoaderType::Cauldron: return cf::ModLoaderType::Cauldron;
        case CFFEModLoaderType::Liteloader: return cf::ModLoaderType::LiteLoader;
        case CFFEModLoaderType::Fabric: return cf::ModLoaderType::Fabric;
        case CFFEModLoaderType::Quilt: return cf::ModLoaderType::Quilt;
        case CFFEModLoaderType::Unknown: break;
    }
    // Unknown has no platform counterpart and is sent as number 0. A loader that to_fe_loader
    // could not name thus comes back as 0, not as its former code.
    return cf::ModLoaderType::from_number(0);
}

// The fingerprint leaves as decimal text, as the fingerprint of the whole file does below.
CFFEFileModule to_fe(cf::FileModule module) { return {std::move(module.name), std::to_string(module.fingerprint)}; }

// Copies plain values and moves strings and lists out of the record it was given. The enumerations
// pass through by_code, so their platform codes must start at 1.
CFFEFile to_fe(cf::File f) {
    CFFEFile out;
    out.id = f.id;
    out.game_id = f.game_id;
    out.mod_id = f.mod_id;
    out.is_available = f.is_available;
    out.display_name = std::move(f.display_name);
    out.file_name = std::move(f.file_name);
    out.release_type = by_code<CFFEFileReleaseType>(f.release_type);
    out.file_status = by_code<CFFEFileStatus>(f.file_status);
    // Sha1 is the only algorithm tested for; any other value is reported as Md5.
    for (auto& h : f.hashes)
        out.hashes.push_back({std::move(h.value), h.algo == cf::HashAlgo::Sha1 ? CFFEHashAlgo::Sha1 : CFFEHashAlgo::Md5});
    // The file date is a point in time and has to be formatted, whereas the early-access end date
    // further down is moved over without formatting.
    out.file_date = serde::format_time(f.file_date);
    out.file_length = f.file_length;
    out.download_count = f.download_count;
    out.download_url = std::move(f.download_url);
    out.game_versions = std::move(f.game_versions);
    for (auto& v : f.sortable_game_versions)
        out.sortable_game_versions.push_back({std::move(v.game_version_name), std::move(v.game_version_padded),
                                              std::move(v.game_version), std::move(v.game_version_release_date),
                                              v.game_version_type_id});
    for (const auto& d : f.dependencies)
        out.dependencies.push_back({d.mod_id, by_code<CFFEFileRelationType>(d.relation_type)});
    out.expose_as_alternative = f.expose_as_alternative;
    out.parent_project_file_id = f.parent_project_file_id;
    out.alternate_file_id = f.alternate_file_id;
    out.is_server_pack = f.is_server_pack;
    out.server_pack_file_id = f.server_pack_file_id;
    out.is_early_access_content = f.is_early_access_content;
    out.early_access_end_date = std::move(f.early_access_end_date);
    out.file_fingerprint = std::to_string(f.file_fingerprint);
    // Keeps a missing module list apart from an empty one: the list is created before the loop, so
    // a present list with no entries still goes out as an empty list.
    if (f.modules) {
        out.modules.emplace();
        for (auto& m : *f.modules) out.modules->push_back(to_fe(std::move(m)));
    }
    return out;
}

// Assembles the mod from the helpers above. An absent class, logo or index loader stays absent,
// and lists keep the platform's order.
CFFEMod to_fe(cf::Mod m) {
    CFFEMod out;
    out.id = m.id;
    out.game_id = m.game_id;
    out.name = std::move(m.name);
    out.slug = std::move(m.slug);
    out.links = {std::move(m.links.website_url), std::move(m.links.wiki_url), std::move(m.links.issues_url),
                 std::move(m.links.source_url)};
    out.summary = std::move(m.summary);
    out.status = by_code<CFFEModStatus>(m.status);
    out.download_count = m.download_count;
    out.is_featured = m.is_featured;
    out.primary_category_id = m.primary_category_id;
    for (auto& c : m.categories) out.categories.push_back(to_fe_category(std::move(c)));
    if (m.class_id) out.class_id = to_fe_class(*m.class_id);
    for (auto& a : m.authors) out.authors.push_back({a.id, std::move(a.name), std::move(a.url), std::move(a.avatar_url)});
    if (m.logo) out.logo = to_fe_asset(std::move(*m.logo));
    for (auto& s : m.screenshots) out.screenshots.push_back(to_fe_asset(std::move(s)));
    out.main_file_id = m.main_file_id;
    for (auto& f : m.latest_files) out.latest_files.push_back(to_fe(std::move(f)));
    // The loader has three outcomes: absent when the index names none, Unknown when its code is
    // not recognised, and otherwise the named loader. Calling to_fe_loader only on a present value
    // keeps the first two apart.
    for (auto& i : m.latest_files_indexes) {
        std::optional<CFFEModLoaderType> loader;
        if (i.mod_loader) loader = to_fe_loader(*i.mod_loader);
        out.latest_files_indexes.push_back({std::move(i.game_version), i.file_id, std::move(i.filename),
                                            by_code<CFFEFileReleaseType>(i.release_type), i.game_version_type_id,
                                            loader});
    }
    out.date_created = std::move(m.date_created);
    out.date_modified = std::move(m.date_modified);
    out.date_released = std::move(m.date_released);
    out.allow_mod_distribution = m.allow_mod_distribution;
    out.game_popularity_rank = m.game_popularity_rank;
    out.is_available = m.is_available;
    out.thumbs_up_count = m.thumbs_up_count;
    return out;
}

// Responses may lack paging, and then the result is empty too, not a page of zeros.
std::optional<CFFEPagination> to_fe(const std::optional<cf::Pagination>& p) {
    if (!p) return std::nullopt;
    return CFFEPagination{p->index, p->page_size, p->result_count, p->total_count};
}

// Builds the client's search parameters from the wire ones. `q` refers into the by-value argument,
// so moving from it leaves the caller's own object alone. Filters left out stay out, so no default
// is chosen here.
cf::ModSearchParameters to_platform(CFFEModSearchParameters params) {
    auto& q = params.query;
    cf::ModSearchParameters out;
    out.query.game_id = q.game_id;
    out.query.search_filter = std::move(q.search_filter);
    out.query.game_version = std::move(q.game_version);
    out.query.category_ids = std::move(q.category_ids);
    if (q.sort_order)
        out.query.sort_order = *q.sort_order == CFFEModSearchSortOrder::Ascending ? cf::ModSearchSortOrder::Ascending
                                                                                  : cf::ModSearchSortOrder::Descending;
    // Undoes the offset of by_code: wire position 0 becomes platform code 1, and position 5
    // becomes 6. The two enumerations must therefore keep the same order.
    if (q.sort_field) out.query.sort_field = static_cast<cf::ModSearchSortField>(static_cast<int>(*q.sort_field) + 1);
    if (q.class_id) out.query.class_id = to_platform(*q.class_id);
    // The list is created even when the caller sent an empty one, so "no loaders given" and "an
    // empty list given" stay distinct. An Unknown entry is kept and sent as number 0.
    if (q.mod_loader_types) {
        out.query.mod_loader_types.emplace();
        for (auto loader : *q.mod_loader_types) out.query.mod_loader_types->push_back(to_platform(loader));
    }
    out.query.game_version_type_id = q.game_version_type_id;
    out.query.author_id = q.author_id;
    out.query.slug = std::move(q.slug);
    out.query.index = q.index;
    out.query.page_size = q.page_size;
    return out;
}

// Same treatment as in the search, but with a single optional loader in place of a list.
cf::ModFilesParametersQuery to_platform(CFFEModFilesParametersQuery query) {
    cf::ModFilesParametersQuery out;
    out.game_version = std::move(query.game_version);
    if (query.mod_loader_type) out.mod_loader_type = to_platform(*query.mod_loader_type);
    out.game_version_type_id = query.game_version_type_id;
    out.index = query.index;
    out.page_size = query.page_size;
    return out;
}

}  // namespace tarnel::api::modplatforms
