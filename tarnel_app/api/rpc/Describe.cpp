/*
 * Holds the parts of type description that need no template, so they are compiled once. The
 * templates pass in function pointers and field tables; named types are entered in the registry by
 * identity and referred to from then on.
 */
#include "tarnel_app/api/rpc/Describe.hpp"

namespace tarnel::rpc {

std::uint64_t type_identity(std::string_view signature) {
    std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
    for (unsigned char c : signature) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

namespace detail {

std::string site_text(const std::source_location& where) {
    // Relative to the source tree, however the compiler was handed the header.
    std::string_view file = where.file_name();
    while (file.starts_with("../") || file.starts_with("./")) file.remove_prefix(file.find('/') + 1);
    // For example "../../tarnel_app/a.hpp" at 33, column 1 becomes "tarnel_app/a.hpp:33:1".
    return std::string(file) + ":" + std::to_string(where.line()) + ":" + std::to_string(where.column());
}

TypeDesc named(TypeRegistry& types, std::uint64_t id, std::string name, std::string (*site)(),
               std::vector<std::string> (*comments)(), serde::FnRef<void(TypeRegistry&, NamedType&)> fill) {
    // The id is reserved before fill runs, so a type that contains itself finds its entry taken
    // and gets a reference instead of recursing forever.
    if (types.reserve(id)) {
        NamedType t;
        t.name = name;
        t.site = site();
        t.comments = comments();
        fill(types, t);
        types.complete(id, std::move(t));
    }
    return TypeDesc::reference(std::move(name), id);
}

std::vector<FieldDesc> record_fields(TypeRegistry& types, const serde::StructInfo& info, const DescribeFn* members,
                                     bool (*marked_optional)(std::string_view)) {
    std::vector<FieldDesc> out;
    for (std::size_t i = 0; i < info.fields.size(); ++i) {
        const serde::FieldInfo& f = info.fields[i];
        // A skipped field still uses up its index, which keeps members[i] paired with fields[i].
        if (f.opt.skip) continue;
        // Left out when empty is optional too: the description says what is written.
        const bool optional = f.opt.use_default || f.opt.skip_if_none || marked_optional(f.wire);
        out.push_back(FieldDesc{f.wire, members[i](types), optional, false});
    }
    return out;
}

const char* representation_name(serde::Tagging t) {
    switch (t) {
        case serde::Tagging::External: return "external";
        case serde::Tagging::Adjacent: return "adjacent";
        case serde::Tagging::Internal: return "internal";
        case serde::Tagging::Untagged: return "untagged";
    }
    return "external";
}

}  // namespace detail
}  // namespace tarnel::rpc
