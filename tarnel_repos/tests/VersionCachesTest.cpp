// The four version metadata cache tables: documents stored by key, replaced by
// later fetches, read back however old.
#include <gtest/gtest.h>

#include <thread>

#include "TestDb.hpp"
#include "tarnel_repos/db/Tables.hpp"

namespace tarnel::repos::test {
namespace {

namespace vi = db::version_info_cache;
namespace pv = db::partial_version_info_cache;
namespace lw = db::lwjgl_meta_cache;
namespace am = db::assets_meta_cache;

// One table: its actions, key and payload fields, and the payload member of its record.
template <class M>
struct Cache;
template <>
struct Cache<vi::Tag> {
    static constexpr const char* model = "VersionInfoCache";
    static vi::Actions actions(const DbClient& c) { return c.version_info_cache(); }
    static constexpr auto& id = vi::id;
    static constexpr auto& payload = vi::version_info;
    static constexpr auto member = &vi::Data::version_info;
};
template <>
struct Cache<pv::Tag> {
    static constexpr const char* model = "PartialVersionInfoCache";
    static pv::Actions actions(const DbClient& c) { return c.partial_version_info_cache(); }
    static constexpr auto& id = pv::id;
    static constexpr auto& payload = pv::partial_version_info;
    static constexpr auto member = &pv::Data::partial_version_info;
};
template <>
struct Cache<lw::Tag> {
    static constexpr const char* model = "LwjglMetaCache";
    static lw::Actions actions(const DbClient& c) { return c.lwjgl_meta_cache(); }
    static constexpr auto& id = lw::id;
    static constexpr auto& payload = lw::lwjgl;
    static constexpr auto member = &lw::Data::lwjgl;
};
template <>
struct Cache<am::Tag> {
    static constexpr const char* model = "AssetsMetaCache";
    static am::Actions actions(const DbClient& c) { return c.assets_meta_cache(); }
    static constexpr auto& id = am::id;
    static constexpr auto& payload = am::assets_index;
    static constexpr auto member = &am::Data::assets_index;
};

template <class M>
class VersionCaches : public ::testing::Test {
protected:
    void SetUp() override { s_ = start(sync_, dir_.path()); }
    using C = Cache<M>;
    static typename M::Data row(const std::string& key, const Bytes& body) {
        typename M::Data r;
        r.id = key;
        r.*C::member = body;
        return r;
    }
    // The upsert every fetcher runs after a successful fetch.
    auto store(const std::string& key, const Bytes& body) { return sync_(C::actions(s_.client).upsert(row(key, body))); }
    TempDir dir_;
    Sync sync_;
    Started s_;
};

using VersionCacheTables = ::testing::Types<vi::Tag, pv::Tag, lw::Tag, am::Tag>;
TYPED_TEST_SUITE(VersionCaches, VersionCacheTables);

TYPED_TEST(VersionCaches, UpsertCreatesThenReplacesThePayload) {
    using C = typename TestFixture::C;
    auto actions = C::actions(this->s_.client);
    EXPECT_FALSE(*this->sync_(actions.find_unique(C::id.equals("1.20.1"))));  // never stored: none

    const auto before = std::chrono::system_clock::now() - std::chrono::milliseconds(1);
    const Bytes first = bytes_of("{\"id\":\"1.20.1\"}");
    auto created = this->store("1.20.1", first);
    ASSERT_TRUE(created.ok()) << created.error().display();
    EXPECT_EQ(created->id, "1.20.1");
    EXPECT_EQ((*created).*C::member, first);
    EXPECT_GE(created->last_updated_at, before);
    EXPECT_LE(created->last_updated_at, std::chrono::system_clock::now());

    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const Bytes second = {0, 0xff, '{', '}', 0x80};  // stored as received, not re-encoded
    auto replaced = this->store("1.20.1", second);
    ASSERT_TRUE(replaced.ok()) << replaced.error().display();
    EXPECT_EQ(replaced->id, "1.20.1");
    EXPECT_EQ((*replaced).*C::member, second);
    EXPECT_GT(replaced->last_updated_at, created->last_updated_at);
    EXPECT_EQ(*this->sync_(actions.count({})), 1);

    auto found = this->sync_(actions.find_unique(C::id.equals("1.20.1")));
    ASSERT_TRUE(found.ok() && *found);
    EXPECT_EQ((**found).*C::member, second);
    EXPECT_EQ((*found)->last_updated_at, replaced->last_updated_at);
}

TYPED_TEST(VersionCaches, RowsNeverGoStale) {
    using C = typename TestFixture::C;
    ASSERT_TRUE(this->store("old", bytes_of("doc")).ok());
    exec_sql(this->dir_.db(), std::string("UPDATE ") + C::model + " SET lastUpdatedAt = '2001-01-01 00:00:00'");
    auto found = this->sync_(C::actions(this->s_.client).find_unique(C::id.equals("old")));
    ASSERT_TRUE(found.ok() && *found) << (found.ok() ? "" : found.error().display());
    EXPECT_EQ(to_millis((*found)->last_updated_at), 978307200000);
    EXPECT_EQ((**found).*C::member, bytes_of("doc"));
}

TYPED_TEST(VersionCaches, CreateLeavesTheTimeToTheEngineAndKeysAreUnique) {
    using C = typename TestFixture::C;
    auto actions = C::actions(this->s_.client);
    auto created = this->sync_(actions.create(TestFixture::row("k", bytes_of("a"))));
    ASSERT_TRUE(created.ok());
    EXPECT_GT(to_millis(created->last_updated_at), 0);
    auto again = this->sync_(actions.create(TestFixture::row("k", bytes_of("b"))));
    ASSERT_FALSE(again.ok());
    EXPECT_TRUE(again.error().template find<QueryError>()->is_unique_violation());
    EXPECT_EQ(*this->sync_(actions.count({C::payload.equals(bytes_of("a"))})), 1);
}

TEST(VersionCacheKeys, LoadersSharingAVersionKeepSeparateRows) {
    TempDir dir;
    Sync sync;
    auto s = start(sync, dir.path());
    auto partial = s.client.partial_version_info_cache();
    for (const char* loader : {"forge", "neoforge"}) {
        const std::string key = std::string(loader) + "-47.1.0";
        ASSERT_TRUE(sync(partial.upsert({.id = key, .partial_version_info = bytes_of(loader)})).ok());
    }
    auto rows = sync(partial.find_many({pv::id.ends_with("-47.1.0")}).order_by(pv::id.order(SortOrder::Asc)));
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].id, "forge-47.1.0");
    EXPECT_EQ((*rows)[0].partial_version_info, bytes_of("forge"));
    EXPECT_EQ((*rows)[1].id, "neoforge-47.1.0");
    EXPECT_EQ(pv::Types::scalar_selections(),
              (std::vector<std::string>{"id", "lastUpdatedAt", "partialVersionInfo"}));
    EXPECT_EQ(am::Types::scalar_selections(), (std::vector<std::string>{"id", "lastUpdatedAt", "assetsIndex"}));
}

}  // namespace
}  // namespace tarnel::repos::test
