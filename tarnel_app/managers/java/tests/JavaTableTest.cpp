/*
 * Exercises the queries on the `Java` table against a real test database: upsert by path,
 * invalidation, deletion and ordered reads. The path is the key that ties a component to its row,
 * and an upsert keeps the row's id so that profiles pointing at it stay valid. Tests change
 * columns directly with SQL, run an upsert, and read the row back to see which columns it touched.
 */
#include "tarnel_app/managers/java/JavaTable.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/tests/support/JavaTestSupport.hpp"

namespace tarnel::java {
namespace {

namespace dj = domain::java;

// Architecture and system are fixed, so two components for one path differ just by the arguments.
// `version` has to parse, since the result is dereferenced unchecked.
dj::JavaComponent component(const std::string& path, const std::string& version, const std::string& vendor = "V",
                            JavaComponentType type = JavaComponentType::Local) {
    dj::JavaComponent c;
    c.path = path;
    c.arch = dj::JavaArch::X86_64;
    c.os = dj::JavaOs::Linux;
    c.type = type;
    c.version = *dj::JavaVersion::try_from(version);
    c.vendor = vendor;
    return c;
}

// Every test gets its own fixture object and with it its own database.
struct JavaTable : ::testing::Test {
    test::DbFixture f;
    Result<std::string> upsert(dj::JavaComponent c) { return f.await(upsert_java_component_to_db(f.db, std::move(c))); }
};

TEST_F(JavaTable, UpsertInsertsThenRevalidatesOrRewritesInPlace) {
    auto id = upsert(component("/j/bin/java", "1.8.0_312"));
    ASSERT_TRUE(id.ok()) << id.error().display();
    auto row = f.row("/j/bin/java");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->id, *id);
    EXPECT_EQ(row->full_version, "8.0.312");
    EXPECT_EQ(row->major, 8);
    EXPECT_EQ(row->type, "local");
    EXPECT_EQ(row->os, "linux");
    EXPECT_EQ(row->arch, "x64");
    EXPECT_TRUE(row->is_valid);

    // Equal component: only validity changes, even a disagreeing `major` stays.
    f.exec(("UPDATE Java SET isValid = 0, major = 99"));
    // `8.0.312` parses to the same version as the `1.8.0_312` stored first, so this counts as an
    // equal component. The odd `major` of 99 is a marker: a rewrite would have put 8 back.
    EXPECT_EQ(*upsert(component("/j/bin/java", "8.0.312")), *id);
    row = f.row("/j/bin/java");
    EXPECT_TRUE(row->is_valid);
    EXPECT_EQ(row->major, 99);

    // A new version or vendor rewrites the columns; id and type stay.
    f.exec(("UPDATE Java SET type = 'managed', isValid = 0"));
    // The component passed in says `Local`, yet the row remains `managed`: the type is set on
    // insert and not by later upserts.
    EXPECT_EQ(*upsert(component("/j/bin/java", "17.0.2", "W")), *id);
    row = f.row("/j/bin/java");
    EXPECT_EQ(row->full_version, "17.0.2");
    EXPECT_EQ(row->major, 17);
    EXPECT_EQ(row->vendor, "W");
    EXPECT_EQ(row->type, "managed");
    EXPECT_TRUE(row->is_valid);
}

TEST_F(JavaTable, UnreadableRowsAreHealedInPlace) {
    const char* broken[] = {"arch = 'ppc'", "os = 'MacOS'", "fullVersion = 'abc'"};
    for (const char* column : broken) {
        const std::string id = f.add_java("/k/bin/java", "11", "custom", "x64", false);
        // There is no WHERE clause, so this relies on the table holding one row; the delete at the
        // end of the loop keeps that true.
        f.exec((std::string("UPDATE Java SET ") + column));
        auto upserted = upsert(component("/k/bin/java", "17.0.1"));
        ASSERT_TRUE(upserted.ok()) << column << ": " << upserted.error().display();
        EXPECT_EQ(*upserted, id) << column;
        auto row = f.row("/k/bin/java");
        EXPECT_TRUE(java::component_from_row(*row).ok()) << column;
        EXPECT_TRUE(row->is_valid);
        EXPECT_EQ(row->type, "custom");
        ASSERT_TRUE(f.await(delete_java_by_path(f.db, "/k/bin/java")).ok());
    }
}

TEST_F(JavaTable, LookupInvalidationAndOrder) {
    EXPECT_FALSE(f.row("/unknown"));
    // Invalidating needs an existing row, and an unknown path is reported as an error instead of
    // being ignored.
    auto invalid = f.await(update_java_component_in_db_to_invalid(f.db, "/unknown"));
    EXPECT_FALSE(invalid.ok());
    // Two spellings of one file are two rows.
    ASSERT_TRUE(upsert(component("/a/../a/java", "17")).ok());
    ASSERT_TRUE(upsert(component("/a/java", "17")).ok());
    EXPECT_EQ(f.rows().size(), 2u);
    ASSERT_TRUE(f.await(update_java_component_in_db_to_invalid(f.db, "/a/java")).ok());
    EXPECT_FALSE(f.row("/a/java")->is_valid);
    EXPECT_TRUE(f.row("/a/../a/java")->is_valid);

    // Reads come back in insertion order whatever the (random) ids are.
    std::vector<std::string> inserted;
    // Twelve paths make sorting by text visible: `/z10/java` would come before `/z2/java`, unlike
    // insertion order.
    for (int i = 0; i < 12; ++i) inserted.push_back("/z" + std::to_string(i) + "/java");
    for (size_t i = 0; i < inserted.size(); ++i) f.add_java(inserted[i], "21", i % 2 ? "managed" : "local");
    std::vector<std::string> read;
    for (const auto& r : f.rows())
        if (r.path.starts_with("/z")) read.push_back(r.path);
    EXPECT_EQ(read, inserted);
    auto managed = f.await(read_javas(f.db, std::string("managed")));
    ASSERT_TRUE(managed.ok());
    for (const auto& r : *managed) EXPECT_EQ(r.type, "managed");
}

}  // namespace
}  // namespace tarnel::java
