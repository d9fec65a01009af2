/*
 * Decides whether a stored value can be read as its column means, what stands in for one that
 * cannot, and what the table descriptions look like once derived. The first call of `all_tables`
 * builds the schema and runs `finish` on each table; `table` then searches that same list.
 * `finish` has to run before `damage` and `read_default` are used, because it settles the read
 * caps and marks the essential fields both depend on. The list is constant afterwards, so
 * references into it stay valid while the program runs.
 */
#include "tarnel_repos/engine/Schema.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/FolderName.hpp"

namespace tarnel::repos {
namespace {

// Folds just A to Z, byte by byte, so the result does not depend on the locale: "Stable" matches
// "stable", while bytes outside ASCII must be identical.
bool same_word(std::string_view a, std::string_view b, bool any_case) {
    if (a.size() != b.size()) return false;
    if (!any_case) return a == b;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string kind_of(const ValueRef& v) {
    switch (v.kind) {
        case ValueRef::Kind::Null: return "NULL";
        case ValueRef::Kind::Integer: return "an integer";
        case ValueRef::Kind::Real: return "a real number";
        case ValueRef::Kind::Text: return "a text";
        case ValueRef::Kind::Blob: break;
    }
    return "bytes";
}

std::string wrong_type(const ValueRef& v, const char* expected) {
    return kind_of(v) + " where " + expected + " belongs";
}

}  // namespace

// `ByType` shares the 64 KiB of `Short`. A byte column therefore gets its 16 MiB only after
// `finish` has replaced `ByType` with `Document`.
std::size_t cap_bytes(ReadCap cap) {
    switch (cap) {
        case ReadCap::Long: return std::size_t{1} << 20;
        case ReadCap::Document: return std::size_t{16} << 20;
        case ReadCap::ByType:
        case ReadCap::Short: break;
    }
    return std::size_t{64} << 10;
}

// The checks run from cheap to costly: NULL, storage type, size, then the content of the text.
// `*time` is written only for a time that decodes; on NULL or damage it keeps what the caller put
// there.
std::optional<std::string> FieldDesc::damage(const ValueRef& v, DateTime* time) const {
    if (v.is_null()) {
        if (optional) return std::nullopt;
        return "NULL in a required column";
    }
    switch (type) {
        case ScalarType::Int:
            if (v.kind != ValueRef::Kind::Integer) return wrong_type(v, "an integer");
            // 2147483647 passes in a narrow field and 2147483648 is damaged; a `wide` field takes
            // both.
            if (!wide && (v.integer < std::numeric_limits<std::int32_t>::min() ||
                          v.integer > std::numeric_limits<std::int32_t>::max()))
                return "an integer past 32 bits";
            return std::nullopt;
        case ScalarType::Boolean:
            // Any integer counts as a boolean here, so a stored 2 is not damaged.
            if (v.kind != ValueRef::Kind::Integer) return wrong_type(v, "a boolean");
            return std::nullopt;
        case ScalarType::DateTime:
            // The size is checked before decoding, so an overlong text is never parsed as a time.
            if (v.kind == ValueRef::Kind::Text && v.bytes.size() > cap_bytes(ReadCap::Short))
                return "a text of " + std::to_string(v.bytes.size()) + " bytes where a time belongs";
            if (auto t = ValueCodec<DateTime>::decode(v); !t.ok()) {
                if (v.kind == ValueRef::Kind::Text) return std::string("a text that is not a time");
                if (v.kind == ValueRef::Kind::Blob) return wrong_type(v, "a time");
                return std::string("a time the clock cannot hold");
            } else if (time) {
                *time = *t;
            }
            return std::nullopt;
        case ScalarType::Bytes:
            if (v.kind != ValueRef::Kind::Blob && v.kind != ValueRef::Kind::Text) return wrong_type(v, "bytes");
            break;
        case ScalarType::String:
            if (v.kind != ValueRef::Kind::Text) return wrong_type(v, "a text");
            break;
    }
    // Only text and bytes get this far. A value of exactly the cap passes: 65536 bytes are fine
    // for `Short`, 65537 are not.
    const std::size_t limit = cap_bytes(cap);
    if (v.bytes.size() > limit)
        return std::to_string(v.bytes.size()) + " bytes, past the read cap of " + std::to_string(limit);
    if (type != ScalarType::String) return std::nullopt;
    // A folder name is bytes, as the file system keeps it, judged as the type that joins it.
    if (!folder_in.empty()) {
        // Returns before the UTF-8 check, since a folder name may hold other bytes.
        if (auto problem = rt_path::folder_name_problem(v.bytes)) return "no folder name: " + std::string(*problem);
        return std::nullopt;
    }
    if (!text::valid_utf8(v.bytes)) return std::string("a text that is not UTF-8");
    if (one_name)
        if (auto problem = rt_path::folder_name_problem(v.bytes)) return "no file name: " + std::string(*problem);
    if (words.empty()) return std::nullopt;
    for (const auto& w : words)
        if (same_word(v.bytes, w, any_case)) return std::nullopt;
    std::string listed;
    for (const auto& w : words) listed += (listed.empty() ? "" : ", ") + w;
    return "not one of its words (" + listed + ")";
}

std::optional<Value> FieldDesc::read_default() const {
    if (def == DefaultKind::Literal) return literal;
    if (optional) return Value{};
    if (essential) return std::nullopt;
    if (!words.empty()) return Value(words.front());
    if (computed) return computed();
    if (def == DefaultKind::Now || def == DefaultKind::UpdatedAt)
        return Value(to_millis(std::chrono::system_clock::now()));
    switch (type) {
        case ScalarType::String: return Value(std::string());
        case ScalarType::Bytes: return Value(Bytes());
        case ScalarType::Int:
        case ScalarType::Boolean:
        case ScalarType::DateTime: break;
    }
    return Value(std::int64_t{0});
}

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

// Only ever sets `essential`, so a mark made by the schema stays. The derived lists are cleared
// first, so a second run does not double them.
void TableDesc::finish() {
    const auto listed = [](const std::vector<std::string>& names, const std::string& n) {
        return std::find(names.begin(), names.end(), n) != names.end();
    };
    for (auto& f : fields) {
        if (f.def == DefaultKind::Uuid || f.def == DefaultKind::Autoincrement) f.essential = true;
        for (const auto& key : unique)
            if (listed(key.fields, f.name)) f.essential = true;
        // A required foreign key held by this table, such as `groupId` of Instance. A back
        // relation is left out because its local fields are the key the other table refers to.
        for (const auto& r : relations)
            if (r.kind == RelationKind::ToOne && !r.optional && !r.back && listed(r.local, f.name)) f.essential = true;
    }
    for (auto& f : fields)
        if (f.cap == ReadCap::ByType) f.cap = f.type == ScalarType::Bytes ? ReadCap::Document : ReadCap::Short;
    scalars_.clear();
    select_.clear();
    // The names and the select list grow in the same loop, so column i of a SELECT over the list
    // carries name i.
    for (const auto& f : fields) {
        scalars_.push_back(f.name);
        if (!select_.empty()) select_ += ", ";
        select_ += quote_ident(f.name);
    }
    names_ = std::make_shared<const std::vector<std::string>>(scalars_);
    // Sorts views, not the names themselves, because `scalars_` must stay in schema order. Sorting
    // brings equal names together, which is what `adjacent_find` needs.
    std::vector<std::string_view> sorted(scalars_.begin(), scalars_.end());
    std::sort(sorted.begin(), sorted.end());
    unique_names_ = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

// A quote inside the name is doubled, as SQL wants: a"b becomes "a""b".
std::string quote_ident(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::vector<TableDesc> build_schema();  // SchemaTables.cpp

// Initialised once, on the first call, even when several threads make it together.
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
    // The length is passed along because a `string_view` need not end in a NUL.
    std::fprintf(stderr, "unknown table in the data model: %.*s\n", static_cast<int>(name.size()), name.data());
    std::abort();
}

}  // namespace tarnel::repos
