// Every cache table through its one template, on a real database file: a record
// written, read back by its key, replaced, kept by an upsert without changes,
// deleted; its related row required; and each column damaged in the file read
// through the one judgement. The records, keys and columns come from the
// tables' own descriptions, so a column added to a cache table is covered here.
#include "tarnel_repos/engine/CacheTable.hpp"

#include <gtest/gtest.h>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <algorithm>
#include <set>

#include "TestDb.hpp"
#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/CacheTableImpl.hpp"

namespace tarnel::repos::test {
namespace {

namespace db = repos::db;

// The tables the template serves, parents before the tables that hang off them.
using CacheTags = ::testing::Types<
    db::version_info_cache::Tag, db::partial_version_info_cache::Tag, db::lwjgl_meta_cache::Tag,
    db::assets_meta_cache::Tag, db::curse_forge_mod_cache::Tag, db::modrinth_mod_cache::Tag,
    db::curse_forge_mod_image_cache::Tag, db::modrinth_mod_image_cache::Tag, db::local_mod_image_cache::Tag,
    db::curse_forge_modpack_cache::Tag, db::modrinth_modpack_cache::Tag, db::curse_forge_modpack_image_cache::Tag,
    db::modrinth_modpack_image_cache::Tag>;
// Tables named like caches that keep writes of their own (a generated id, a
// status code column): listed so that a new cache table is not forgotten here.
const std::set<std::string> kOtherCaches = {"HTTPCache", "ModFileCache", "ServerModFileCache"};

template <class... T>
std::vector<std::string_view> models(::testing::Types<T...>) {
    return {T::model...};
}

bool is_key_or_link(const TableDesc& t, const std::string& column) {
    for (const auto& u : t.unique)
        if (std::find(u.fields.begin(), u.fields.end(), column) != u.fields.end()) return true;
    for (const auto& r : t.relations)
        if (r.kind == RelationKind::ToOne && !r.back &&
            std::find(r.local.begin(), r.local.end(), column) != r.local.end())
            return true;
    return false;
}

// The value of `f` in version `n` of a sample row; keys and links take version 1
// in every table, so a child's link names its parent's sample. Texts carry
// quotes: a value spliced into the SQL would break it.
Value sample(const TableDesc& t, const FieldDesc& f, int n) {
    if (is_key_or_link(t, f.name)) n = 1;
    const std::string text = f.name + "'\"; -" + std::to_string(n);
    switch (f.type) {
        case ScalarType::String: return f.words.empty() ? Value(text) : Value(f.words[n % f.words.size()]);
        case ScalarType::Bytes: return Bytes(text.begin(), text.end());
        case ScalarType::Int: return std::int64_t{n};
        case ScalarType::Boolean: return std::int64_t{n % 2};
        case ScalarType::DateTime: return std::int64_t{1700000000000 + n * 1000};
    }
    return {};
}

// A stored value of the wrong kind for the column.
std::string damaged_literal(const FieldDesc& f) {
    switch (f.type) {
        case ScalarType::String: return "x'ff00'";
        case ScalarType::Bytes: return "5";
        case ScalarType::Int:
        case ScalarType::Boolean:
        case ScalarType::DateTime: break;
    }
    return "'damaged'";
}

template <class T>
typename T::Data record_of(const std::vector<Value>& values) {
    using D = typename T::Data;
    D d;
    std::size_t i = 0;
    boost::mp11::mp_for_each<boost::describe::describe_members<D, boost::describe::mod_public>>([&](auto m) {
        using V = std::remove_cvref_t<decltype(std::declval<D&>().*m.pointer)>;
        auto v = ValueCodec<V>::decode(values[i++]);
        EXPECT_TRUE(v.ok()) << m.name;
        if (v.ok()) d.*m.pointer = std::move(v).value();
    });
    return d;
}

template <class T>
typename T::Data sample_record(int n) {
    std::vector<Value> values;
    for (const auto& column : member_columns<typename T::Data>())
        values.push_back(sample(T::desc(), *T::desc().field(column), n));
    return record_of<T>(values);
}

class CacheTablesBase : public ::testing::Test {
protected:
    void SetUp() override {
        s_ = start(sync_, dir_.path());
        started_ = to_millis(std::chrono::system_clock::now());
    }

    // Creates the rows the table's links name (their samples), parents first.
    void create_parents(const TableDesc& t) {
        for (const auto& r : t.relations) {
            if (r.kind != RelationKind::ToOne || r.back) continue;
            if (r.target == "ModMetadata") {
                const auto id = std::get<std::string>(sample(t, *t.field(r.local.front()), 1));
                ASSERT_TRUE(sync_(s_.client.mod_metadata().create(id, 1, {1}, {2}, "fabric")).ok());
                continue;
            }
            bool found = false;
            create_listed(r.target, found, CacheTags{});
            ASSERT_TRUE(found) << t.name << " links " << r.target << ", which this test does not know";
        }
    }

    template <class... T>
    void create_listed(const std::string& model, bool& found, ::testing::Types<T...>) {
        (create_if<T>(model, found), ...);
    }
    template <class T>
    void create_if(const std::string& model, bool& found) {
        if (found || T::model != model) return;
        found = true;
        create_parents(T::desc());
        auto made = sync_(CacheActions<T>(s_.client).create(sample_record<T>(1)));
        ASSERT_TRUE(made.ok()) << model << ": " << made.error().display();
    }

    // `row` reads as the sample values `expected` of `t`; a column stamped on
    // every write holds a time of this test instead.
    template <class T>
    void expect_row(const typename T::Data& row, const std::vector<Value>& expected, const std::string& step) {
        const auto& columns = member_columns<typename T::Data>();
        const auto got = cache_table::member_values(row);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const FieldDesc& f = *T::desc().field(columns[i]);
            if (f.def == DefaultKind::UpdatedAt) {
                ASSERT_TRUE(std::holds_alternative<std::int64_t>(got[i])) << step << " " << columns[i];
                EXPECT_GE(std::get<std::int64_t>(got[i]), started_) << step << " " << columns[i];
            } else {
                EXPECT_EQ(got[i], expected[i]) << step << " " << T::model << "." << columns[i];
            }
        }
    }

    template <class T>
    std::vector<Value> sample_values(int n) {
        return cache_table::member_values(sample_record<T>(n));
    }

    TempDir dir_;
    Sync sync_;
    Started s_;
    std::int64_t started_ = 0;
};

template <class T>
class CacheTables : public CacheTablesBase {};
TYPED_TEST_SUITE(CacheTables, CacheTags);

TYPED_TEST(CacheTables, WriteReadReplaceKeepDelete) {
    using T = TypeParam;
    const TableDesc& t = T::desc();
    CacheActions<T> actions(this->s_.client);
    const auto first = sample_record<T>(1);
    const auto key = CacheActions<T>::key_of(first);

    // A linked row missing: the write fails as not found and writes nothing.
    const bool linked = std::any_of(t.relations.begin(), t.relations.end(),
                                    [](const auto& r) { return r.kind == RelationKind::ToOne && !r.back; });
    if (linked) {
        auto orphan = this->sync_(actions.create(first));
        ASSERT_FALSE(orphan.ok());
        ASSERT_TRUE(orphan.error().template find<QueryError>());
        EXPECT_TRUE(orphan.error().template find<QueryError>()->is_not_found()) << orphan.error().display();
        EXPECT_EQ(*this->sync_(actions.count({})), 0);
        this->create_parents(t);
    }

    auto created = this->sync_(actions.create(first));
    ASSERT_TRUE(created.ok()) << created.error().display();
    this->template expect_row<T>(*created, this->template sample_values<T>(1), "created");
    auto found = this->sync_(actions.find_unique(key));
    ASSERT_TRUE(found.ok() && *found);
    this->template expect_row<T>(**found, this->template sample_values<T>(1), "read back");
    auto twice = this->sync_(actions.create(first));
    ASSERT_FALSE(twice.ok());
    EXPECT_TRUE(twice.error().template find<QueryError>()->is_unique_violation()) << twice.error().display();

    // The upsert of a record replaces every column but the key's.
    auto replaced = this->sync_(actions.upsert(sample_record<T>(2)));
    ASSERT_TRUE(replaced.ok()) << replaced.error().display();
    this->template expect_row<T>(*replaced, this->template sample_values<T>(2), "replaced");
    EXPECT_EQ(*this->sync_(actions.count({})), 1);
    // With its own update (none here) it leaves the existing row as it was.
    auto kept = this->sync_(actions.upsert(sample_record<T>(3), {}));
    ASSERT_TRUE(kept.ok()) << kept.error().display();
    this->template expect_row<T>(*kept, this->template sample_values<T>(2), "kept");

    auto deleted = this->sync_(actions.delete_(key));
    ASSERT_TRUE(deleted.ok()) << deleted.error().display();
    this->template expect_row<T>(*deleted, this->template sample_values<T>(2), "deleted");
    EXPECT_FALSE(*this->sync_(actions.find_unique(key)));
    EXPECT_EQ(*this->sync_(actions.count({})), 0);
}

TYPED_TEST(CacheTables, EachDamagedColumnReadsAsTheJudgementSays) {
    using T = TypeParam;
    const TableDesc& t = T::desc();
    CacheActions<T> actions(this->s_.client);
    this->create_parents(t);
    const auto& columns = member_columns<typename T::Data>();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const FieldDesc& f = *t.field(columns[i]);
        SCOPED_TRACE(t.name + "." + f.name);
        exec_sql(this->dir_.db(), "DELETE FROM " + quote_ident(t.name));
        ASSERT_TRUE(this->sync_(actions.create(sample_record<T>(2))).ok());
        exec_sql(this->dir_.db(), "UPDATE " + quote_ident(t.name) + " SET " + quote_ident(f.name) + " = " +
                                      damaged_literal(f));
        auto rows = this->sync_(actions.find_many({}));
        ASSERT_TRUE(rows.ok()) << rows.error().display();
        const auto substitute = f.read_default();
        if (!substitute) {
            EXPECT_TRUE(rows->empty()) << "a row without its essential value is left out";
            continue;
        }
        ASSERT_EQ(rows->size(), 1u);
        auto expected = this->template sample_values<T>(2);
        if (f.def == DefaultKind::Now || f.def == DefaultKind::UpdatedAt) {
            const auto got = cache_table::member_values((*rows)[0]);
            ASSERT_TRUE(std::holds_alternative<std::int64_t>(got[i]));
            EXPECT_GE(std::get<std::int64_t>(got[i]), this->started_);
            expected[i] = got[i];
        } else {
            expected[i] = *substitute;
        }
        this->template expect_row<T>((*rows)[0], expected, "damaged");
    }
}

TEST(CacheTableList, EveryCacheTableOfTheSchemaIsListed) {
    const auto listed = models(CacheTags{});
    for (const auto& t : all_tables()) {
        if (!t.name.ends_with("Cache") || kOtherCaches.count(t.name)) continue;
        EXPECT_NE(std::find(listed.begin(), listed.end(), t.name), listed.end()) << t.name;
    }
}

}  // namespace
}  // namespace tarnel::repos::test
