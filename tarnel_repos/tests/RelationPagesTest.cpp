// Relation loads read in place: each parent's page of a to-many relation
// (cursor, skip, take, a damaged row counted in it and left out), each
// parent's rows of a relation without a page in the order SQLite's ORDER BY
// gives, parents past one statement's list of keys, and a to-one record
// shared by many parents.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestDb.hpp"
#include "tarnel_repos/db/Tables.hpp"

namespace tarnel::repos::test {
namespace {

namespace in = db::instance;
namespace ig = db::instance_group;
namespace mf = db::mod_file_cache;

class RelationPages : public ::testing::Test {
protected:
    void SetUp() override { s_ = start(sync_, dir_.path()); }

    // `instances` instances in group 1, each with files a.jar ... of `files`.
    void fill(int instances, const std::string& files) {
        std::string sql = "INSERT INTO InstanceGroup (id, name, groupIndex) VALUES (1, 'g', 0);"
                          "INSERT INTO ModMetadata (id, murmur2, sha512, sha1, modloaders) VALUES "
                          "('m', 1, x'01', x'02', 'fabric');";
        for (int i = 1; i <= instances; ++i) {
            const std::string n = std::to_string(i);
            sql += "INSERT INTO Instance (id, name, shortpath, \"index\", groupId) VALUES (" + n + ", 'i" + n + "', 'i" +
                   n + "', " + n + ", 1);";
            for (char f : files)
                sql += "INSERT INTO ModFileCache (id, instanceId, filename, filesize, enabled, metadataId) VALUES ('" +
                       n + f + "', " + n + ", '" + f + ".jar', 1, 1, 'm');";
        }
        exec_sql(dir_.db(), sql);
    }
    // Each instance's file names, in the order read.
    static std::vector<std::string> files(const in::Data& d) {
        std::vector<std::string> out;
        if (d.mods)
            for (const auto& m : *d.mods) out.push_back(m.filename);
        return out;
    }

    TempDir dir_;
    Sync sync_;
    Started s_;
};

TEST_F(RelationPages, EachParentGetsItsOwnPage) {
    fill(2, "abcd");
    // Instance 1's "b" is damaged beyond its defaults (its required foreign key).
    exec_sql(dir_.db(), "UPDATE ModFileCache SET metadataId = x'01' WHERE id = '1b'");
    struct Case {
        const char* name;
        std::function<void(ManyFetch<in::Tag, mf::Tag>&)> page;
        std::vector<std::string> first, second;
    };
    const std::vector<Case> cases = {
        {"all", [](auto&) {}, {"a.jar", "c.jar", "d.jar"}, {"a.jar", "b.jar", "c.jar", "d.jar"}},
        {"take 2: the damaged row counts", [](auto& f) { f.take(2); }, {"a.jar"}, {"a.jar", "b.jar"}},
        {"skip 1, take 2", [](auto& f) { f.skip(1).take(2); }, {"c.jar"}, {"b.jar", "c.jar"}},
        {"skip past the end", [](auto& f) { f.skip(9); }, {}, {}},
        {"take 0", [](auto& f) { f.take(0); }, {}, {}},
        {"negative skip: none skipped", [](auto& f) { f.skip(-1).take(1); }, {"a.jar"}, {"a.jar"}},
        {"cursor of one parent's row", [](auto& f) { f.cursor(mf::id.equals("2c")); }, {}, {"c.jar", "d.jar"}},
        {"cursor, then skip and take", [](auto& f) { f.cursor(mf::id.equals("1a")).skip(1).take(2); }, {"c.jar"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mods = in::mods.fetch();
        mods.order_by(mf::filename.order(SortOrder::Asc));
        c.page(mods);
        auto rows = sync_(s_.client.instance().find_many({}).order_by(in::id.order(SortOrder::Asc)).with(mods));
        ASSERT_TRUE(rows.ok()) << rows.error().display();
        ASSERT_EQ(rows->size(), 2u);
        EXPECT_EQ(files((*rows)[0]), c.first);
        EXPECT_EQ(files((*rows)[1]), c.second);
    }
}

// A relation without a page is read in any order, and each parent's rows are
// put in the relation's order afterwards: the order SQLite's ORDER BY gives,
// for every kind of stored value (NULL, a real and a text in an integer
// column, texts past ASCII, upper and lower case), ascending and descending,
// with the primary key last; for rows read with their own relations too.
TEST_F(RelationPages, RowsWithoutAPageInTheOrderOfSql) {
    exec_sql(dir_.db(),
             "INSERT INTO InstanceGroup (id, name, groupIndex) VALUES (1, 'g', 0), (2, 'h', 1);"
             "INSERT INTO ModMetadata (id, murmur2, sha512, sha1, modloaders) VALUES ('m', 1, x'01', x'02', 'fabric');"
             "INSERT INTO Instance (id, name, shortpath, \"index\", groupId, libraryPosition) VALUES "
             "(1, 'a', 'a', 5, 1, NULL), (2, 'b', 'b', 4, 2, 3), (3, 'c', 'c', 3, 1, 2), (4, 'd', 'd', 2, 2, NULL),"
             "(5, 'e', 'e', 1, 1, -1), (6, 'f', 'f', 0, 1, 2);"
             "INSERT INTO ModFileCache (id, instanceId, filename, filesize, enabled, metadataId) VALUES "
             "('1b', 1, 'a.jar', 5, 0, 'm'), ('1B', 1, 'b.jar', 5.5, 1, 'm'), ('1\xc3\xa9', 1, 'c.jar', 'x', 1, 'm'),"
             "('1a2', 1, 'd.jar', -3, 0, 'm'), ('1z', 1, 'e.jar', 5, 1, 'm'), ('110', 1, 'f.jar', 7, 0, 'm'),"
             "('2q', 2, 'z.jar', 1, 1, 'm'), ('2p', 2, 'y.jar', 1, 0, 'm'), ('2r', 2, 'x.jar', 0.5, 1, 'm'),"
             "('5a', 5, 'b.jar', 2, 1, 'm'), ('5b', 5, 'a.jar', 1, 1, 'm');");
    // The ids of each parent's rows as SQL orders them.
    auto by_sql = [&](const std::string& sql, const std::vector<std::int64_t>& parents, const std::string& order) {
        std::vector<std::vector<std::string>> out;
        for (const auto p : parents) {
            std::vector<std::string> ids;
            for (const auto& row : query_sql(dir_.db(), sql + std::to_string(p) + " ORDER BY " + order))
                ids.push_back(std::holds_alternative<std::string>(row[0]) ? std::get<std::string>(row[0])
                                                                          : std::to_string(std::get<std::int64_t>(row[0])));
            out.push_back(std::move(ids));
        }
        return out;
    };
    struct Case {
        const char* name;
        std::vector<OrderByParam<mf::Tag>> mods;
        std::vector<OrderByParam<in::Tag>> instances;
        const char* sql;  // the ORDER BY of the rows ordered
    };
    const std::vector<Case> cases = {
        {"the primary key alone", {}, {}, "id"},
        {"a text, descending", {mf::filename.order(SortOrder::Desc)}, {}, "filename DESC, id"},
        {"numbers and a text in an integer column", {mf::filesize.order(SortOrder::Asc)}, {}, "filesize, id"},
        {"descending, then ascending", {mf::enabled.order(SortOrder::Desc), mf::filesize.order(SortOrder::Asc)}, {},
         "enabled DESC, filesize, id"},
        {"NULL first", {}, {in::library_position.order(SortOrder::Asc)}, "libraryPosition, id"},
        {"NULL last", {}, {in::library_position.order(SortOrder::Desc)}, "libraryPosition DESC, id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mods = in::mods.fetch();
        for (const auto& o : c.mods) mods.order_by(o);
        auto instances = ig::instances.fetch().with(mods);
        for (const auto& o : c.instances) instances.order_by(o);
        auto groups = sync_(s_.client.instance_group().find_many({}).order_by(ig::id.order(SortOrder::Asc)).with(instances));
        ASSERT_TRUE(groups.ok()) << groups.error().display();
        ASSERT_EQ(groups->size(), 2u);
        if (!c.instances.empty()) {
            std::vector<std::vector<std::string>> got;
            for (const auto& g : *groups) {
                got.emplace_back();
                for (const auto& i : *g.instances) got.back().push_back(std::to_string(i.id));
            }
            EXPECT_EQ(got, by_sql("SELECT id FROM Instance WHERE groupId = ", {1, 2}, c.sql));
            continue;
        }
        std::vector<std::vector<std::string>> got;
        std::vector<std::int64_t> parents;
        for (const auto& g : *groups)
            for (const auto& i : *g.instances) {
                parents.push_back(i.id);
                got.emplace_back();
                for (const auto& m : *i.mods) got.back().push_back(m.id);
            }
        EXPECT_EQ(got, by_sql("SELECT id FROM ModFileCache WHERE instanceId = ", parents, c.sql));
    }
}

// More parents than one statement lists keys for; every file names the one
// metadata row, which each file gets a copy of.
TEST_F(RelationPages, ParentsPastOneStatementAndSharedRecords) {
    constexpr int kInstances = 1203;
    fill(kInstances, "ab");
    auto groups = sync_(s_.client.instance_group().find_many({}).with(
        ig::instances.fetch().order_by(in::id.order(SortOrder::Asc)).with(in::mods.fetch().with(mf::metadata.fetch()))));
    ASSERT_TRUE(groups.ok()) << groups.error().display();
    ASSERT_EQ(groups->size(), 1u);
    const auto& instances = *groups->front().instances;
    ASSERT_EQ(instances.size(), static_cast<size_t>(kInstances));
    for (int i = 0; i < kInstances; ++i) {
        SCOPED_TRACE(i);
        const auto& inst = instances[static_cast<size_t>(i)];
        ASSERT_EQ(inst.id, i + 1);
        ASSERT_EQ(files(inst), (std::vector<std::string>{"a.jar", "b.jar"}));
        for (const auto& m : *inst.mods) {
            ASSERT_EQ(m.instance_id, inst.id);
            ASSERT_TRUE(m.metadata && m.metadata->has_value());
            ASSERT_EQ((**m.metadata).id, "m");
        }
    }
}

}  // namespace
}  // namespace tarnel::repos::test
