// The HTTP response cache table through its module: lookup by exact URL and the
// replacing store (delete, then create, in one batch).
#include "tarnel_repos/db/HttpCache.hpp"

#include <gtest/gtest.h>

#include "TestDb.hpp"

namespace tarnel::repos::test {
namespace {

namespace hc = db::http_cache;

// Copies the characters into the blob type of the data column, without a terminating null, so a
// body compares equal to what was stored byte for byte.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

class HttpCacheTable : public ::testing::Test {
protected:
    // Each test gets its own fixture object, so it starts on a new directory and its own client;
    // rows of one test are not seen by another.
    void SetUp() override { s_ = start(sync_, dir_.path()); }

    // The store of the response cache: the URL's row replaced in one batch.
    Result<std::tuple<std::int64_t, hc::Data>> store(const std::string& url, std::int32_t status, std::string_view body,
                                                     std::optional<DateTime> expires,
                                                     std::optional<std::string> last_modified,
                                                     std::optional<std::string> etag) {
        // The delete comes first because a create for a URL that already has a row fails on the
        // key. For a URL not stored yet the delete matches no row, which is no error, so the same
        // batch serves both the first store and a replacement.
        auto table = s_.client.http_cache();
        return sync_.await(s_.client._batch(
            table.delete_many({hc::url.equals(url)}),
            table.create(url, status, bytes(body),
                         {hc::expires_at.set(expires), hc::last_modified.set(std::move(last_modified)),
                          hc::etag.set(std::move(etag))})));
    }
    // An error and a miss both come back as an empty optional, but the error is also recorded as a
    // test failure. ASSERT_TRUE is not possible here because the function returns a value.
    std::optional<hc::Data> lookup(const std::string& url) {
        auto row = sync_(s_.client.http_cache().find_first({hc::url.equals(url)}));
        EXPECT_TRUE(row.ok()) << row.error().display();
        return row.ok() ? *row : std::nullopt;
    }

    // Members are destroyed in reverse order: the client first, then the Sync that drives it, and
    // the directory with the database file last. Keep this order when adding members.
    TempDir dir_;
    Sync sync_;
    Started s_;
};

TEST_F(HttpCacheTable, LookupMatchesTheExactUrlOnly) {
    const DateTime at = from_millis(1900000000000);
    ASSERT_TRUE(store("https://api.example/v1/a?x=1", 200, "body", at, "Tue, 01 Jan 2030 00:00:00 GMT", "\"e1\"").ok());

    auto row = lookup("https://api.example/v1/a?x=1");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status_code, 200);
    EXPECT_EQ(row->data, bytes("body"));
    EXPECT_EQ(row->expires_at, at);
    EXPECT_EQ(row->last_modified, "Tue, 01 Jan 2030 00:00:00 GMT");
    EXPECT_EQ(row->etag, "\"e1\"");
    // Each of these differs from the stored URL in one respect: query value, letter case, a
    // trailing space, the scheme. A lookup that folded case or trimmed would find a row here.
    for (const char* other : {"https://api.example/v1/a?x=2", "https://api.example/v1/A?x=1",
                              "https://api.example/v1/a?x=1 ", "http://api.example/v1/a?x=1"})
        EXPECT_FALSE(lookup(other)) << other;
}

TEST_F(HttpCacheTable, StoreReplacesTheRowOfItsUrl) {
    const std::string url = "https://api.example/v1/b";
    // The first store fills every optional column and the second passes none, so a column kept
    // from the old row would show in the checks below.
    ASSERT_TRUE(store(url, 200, "first", from_millis(1900000000000), "lm", "\"e1\"").ok());
    ASSERT_TRUE(store(url, 203, "second", std::nullopt, std::nullopt, std::nullopt).ok());

    EXPECT_EQ(query_int(dir_.db(), "SELECT COUNT(*) FROM HTTPCache"), 1);
    auto row = lookup(url);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status_code, 203);
    EXPECT_EQ(row->data, bytes("second"));
    // No expiry is null, not the insert time; a missing etag clears the old one.
    EXPECT_FALSE(row->expires_at);
    EXPECT_FALSE(row->last_modified);
    EXPECT_FALSE(row->etag);
}

TEST_F(HttpCacheTable, CreateWithoutExpiryTakesTheInsertTime) {
    // Two seconds of slack on both sides keep the test from depending on how finely the insert
    // time is stored.
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(2);
    auto created = sync_(s_.client.http_cache().create("https://api.example/c", 200, bytes("x")));
    ASSERT_TRUE(created.ok()) << created.error().display();
    ASSERT_TRUE(created->expires_at);
    EXPECT_GE(*created->expires_at, before);
    EXPECT_LE(*created->expires_at, std::chrono::system_clock::now() + std::chrono::seconds(2));

    // A second create of the same URL fails on the key and changes nothing.
    auto again = sync_(s_.client.http_cache().create("https://api.example/c", 201, bytes("y")));
    ASSERT_FALSE(again.ok());
    EXPECT_TRUE(again.error().find<QueryError>()->is_unique_violation());
    // The body is still that of the first create, so the refused one neither replaced the row nor
    // removed it.
    EXPECT_EQ(lookup("https://api.example/c")->data, bytes("x"));
}

TEST_F(HttpCacheTable, RowWithoutRequiredColumnFailsNamingIt) {
    EXPECT_EQ(hc::Types::scalar_selections(),
              (std::vector<std::string>{"url", "status_code", "data", "expiresAt", "lastModified", "etag"}));
    // A record with two of the six columns; names and values run in parallel. The status code is
    // required and absent, so decoding must return an error that names the column instead of a row
    // with a made-up value.
    Record partial;
    partial.names = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"url", "data"});
    partial.values = {Value(std::string("u")), Value(bytes("d"))};
    auto decoded = hc::Tag::decode(partial);
    ASSERT_FALSE(decoded.ok());
    EXPECT_NE(decoded.error().display().find("status_code"), std::string::npos) << decoded.error().display();
}

}  // namespace
}  // namespace tarnel::repos::test
