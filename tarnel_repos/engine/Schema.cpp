#include "tarnel_repos/engine/Schema.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tarnel::repos {

const FieldDesc* TableDesc::field(std::string_view n) const {
    for (const auto& f : fields)
        if (f.name == n) return &f;
    return nullptr;
}

const RelationDesc* TableDesc::relation(std::string_view n) const {
    for (const auto& r : relations)
        if (r.name == n) return &r;
    return nullptr;
}

void TableDesc::finish() {
    const auto listed = [](const std::vector<std::string>& names, const std::string& n) {
        return std::find(names.begin(), names.end(), n) != names.end();
    };
    for (auto& f : fields) {
        if (f.def == DefaultKind::Uuid || f.def == DefaultKind::Autoincrement) f.essential = true;
        for (const auto& key : unique)
            if (listed(key.fields, f.name)) f.essential = true;
        for (const auto& r : relations)
            if (r.kind == RelationKind::ToOne && !r.optional && !r.back && listed(r.local, f.name)) f.essential = true;
    }
    scalars_.clear();
    select_.clear();
    for (const auto& f : fields) {
        scalars_.push_back(f.name);
        if (!select_.empty()) select_ += ", ";
        select_ += quote_ident(f.name);
    }
    names_ = std::make_shared<const std::vector<std::string>>(scalars_);
    std::vector<std::string_view> sorted(scalars_.begin(), scalars_.end());
    std::sort(sorted.begin(), sorted.end());
    unique_names_ = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

std::string quote_ident(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::vector<TableDesc> build_schema();  // SchemaTables.cpp

const std::vector<TableDesc>& all_tables() {
    static const std::vector<TableDesc> tables = [] {
        auto t = build_schema();
        for (auto& d : t) d.finish();
        return t;
    }();
    return tables;
}

const TableDesc& table(std::string_view name) {
    for (const auto& t : all_tables())
        if (t.name == name) return t;
    std::fprintf(stderr, "unknown table in the data model: %.*s\n", static_cast<int>(name.size()), name.data());
    std::abort();
}

}  // namespace tarnel::repos
