#include "tarnel_app/managers/minecraft/Fetchers.hpp"

#include <functional>

#include "MetaFixture.hpp"
#include "tarnel_app/managers/minecraft/VersionCache.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::minecraft::test {
namespace {

// One cached document kind: where the fake serves it, where it is cached, and
// how the fetch is called (the result reduced to the document's id).
struct KindCase {
    std::string name;
    std::string path;  // under the base address
    CacheTable table;
    std::string row_id;
    std::string body;
    std::string final_prefix;  // of the error when nothing answers; "{url}" stands for the address
    std::function<rt::Task<Result<std::string>>(const MetaSource&)> fetch;
};

template <class F>
auto id_of(F f) {
    return [f](const MetaSource& src) -> rt::Task<Result<std::string>> {
        auto r = co_await f(src);
        if (!r.ok()) co_return std::move(r).error();
        co_return r->id;
    };
}

std::vector<KindCase> kinds() {
    std::vector<KindCase> out;
    out.push_back({"minecraft", "minecraft/v2/versions/1.20.1.json", CacheTable::VersionInfo, "1.20.1",
                   MetaFixture::version_doc("1.20.1"), "Failed to fetch minecraft version from `{url}`: ",
                   id_of([](const MetaSource& src) { return minecraft::get_version(src, "1.20.1"); })});
    struct Loader {
        const char* name;
        decltype(&forge::get_version) fn;
        bool url_in_final;
    };
    for (Loader l : {Loader{"forge", &forge::get_version, true}, Loader{"neoforge", &neoforge::get_version, false},
                     Loader{"fabric", &fabric::get_version, true}, Loader{"quilt", &quilt::get_version, false}}) {
        const std::string name = l.name;
        out.push_back({name, name + "/v2/versions/7.1.json", CacheTable::PartialVersionInfo, name + "-7.1",
                       MetaFixture::loader_doc(name + "-7.1"),
                       l.url_in_final ? "Failed to fetch " + name + " version from `{url}`: "
                                      : "Failed to fetch " + name + " version: ",
                       id_of([fn = l.fn](const MetaSource& src) { return fn(src, "7.1"); })});
    }
    out.push_back({"lwjgl", "minecraft/v2/libraries/org.lwjgl3/3.3.1.json", CacheTable::LwjglMeta, "org.lwjgl3-3.3.1",
                   MetaFixture::lwjgl_doc("3.3.1"), "Failed to fetch lwjgl from `3.3.1`: ",
                   id_of([](const MetaSource& src) -> rt::Task<Result<pelmora::LibraryGroup>> {
                       auto v = pelmora::read_version_info(MetaFixture::version_doc("1.20.1")).value();
                       co_return co_await minecraft::get_lwjgl_meta(src, v);
                   })});
    return out;
}

class FetchersTest : public MetaFixture {
protected:
    Result<std::string> fetch(const KindCase& k) { return run(k.fetch(src())); }
    // As fetch, returning once the fetch has also written its row: a caller
    // gets the answer as soon as it arrives, while the row is written behind it.
    Result<std::string> fetch_settled(const KindCase& k) {
        auto got = fetch(k);
        EXPECT_TRUE(testkit::eventually([&] { return state_.running() == 0; }));
        return got;
    }
    std::optional<std::string> row(const KindCase& k) { return run(cache_find(*db_, k.table, k.row_id)).value(); }
    // Stores `body`, a copy that reads, as the fetchers do.
    Result<void> store_row(CacheTable table, const std::string& id, const std::string& body) {
        auto read = ReadBody::read(table, body);
        if (!read.ok()) return std::move(read).error();
        return run(cache_upsert(*db_, table, id, std::move(read).value()));
    }
    // Writes a row whatever its bytes, as damage does (the tables' writer
    // stores only a copy that reads).
    void damage_row(CacheTable table, const std::string& id, const std::string& bytes) {
        const auto [name, column] =
            table == CacheTable::VersionInfo          ? std::pair("VersionInfoCache", "versionInfo")
            : table == CacheTable::PartialVersionInfo ? std::pair("PartialVersionInfoCache", "partialVersionInfo")
            : table == CacheTable::LwjglMeta          ? std::pair("LwjglMetaCache", "lwjgl")
                                                      : std::pair("AssetsMetaCache", "assetsIndex");
        const std::string sql = std::string("INSERT OR REPLACE INTO \"") + name + "\" (\"id\", \"" + column +
                                "\") VALUES (?, ?)";
        auto written = run(db_->_raw_execute(sql, {id, repos::Bytes(bytes.begin(), bytes.end())}));
        ASSERT_TRUE(written.ok()) << written.error().display();
    }
    // From here on every write to a cache table leaves a row in `writes`.
    void count_index_writes() {
        ASSERT_TRUE(run(db_->_raw_execute("CREATE TABLE writes (n INTEGER)")).ok());
        for (const char* table : {"AssetsMetaCache", "VersionInfoCache", "PartialVersionInfoCache", "LwjglMetaCache"}) {
            for (const char* event : {"INSERT", "UPDATE"}) {
                const std::string sql = std::string("CREATE TRIGGER ") + table + "_" + event + " AFTER " + event +
                                        " ON " + table + " BEGIN INSERT INTO writes VALUES (1); END";
                ASSERT_TRUE(run(db_->_raw_execute(sql)).ok()) << sql;
            }
        }
    }
    // The writes since the last call.
    std::int64_t index_writes() { return run(db_->_raw_execute("DELETE FROM writes")).value(); }
    std::string final_prefix(const KindCase& k) {
        std::string p = k.final_prefix;
        if (auto at = p.find("{url}"); at != std::string::npos) p.replace(at, 5, base_ + k.path);
        return p;
    }
};

TEST_F(FetchersTest, NetworkFirstStoresTheBodyAsReceived) {
    for (const auto& k : kinds()) {
        SCOPED_TRACE(k.name);
        const std::string body = k.body + "\n  ";  // the raw bytes, not a re-serialisation
        server_.route("GET", "/meta/" + k.path, testkit::FakeResponse::json(body));
        auto r = fetch_settled(k);
        ASSERT_TRUE(r.ok()) << r.error().display();
        EXPECT_EQ(row(k), body);
        // A later answer replaces the row.
        server_.route("GET", "/meta/" + k.path, testkit::FakeResponse::json(k.body));
        ASSERT_TRUE(fetch_settled(k).ok());
        EXPECT_EQ(row(k), k.body);
        EXPECT_EQ(server_.requests_to("/meta/" + k.path).size(), 2u);  // the network is asked every time
    }
}

// Every fetch asks the service; the row is written only when the answer
// differs from what it holds.
TEST_F(FetchersTest, ACachedRowIsRewrittenOnlyWhenTheAnswerChanged) {
    ASSERT_NO_FATAL_FAILURE(count_index_writes());
    for (const auto& k : kinds()) {
        SCOPED_TRACE(k.name);
        const std::string changed = k.body + "\n";
        struct Step {
            const std::string* body;
            std::int64_t writes;
        } steps[] = {{&k.body, 1}, {&k.body, 0}, {&changed, 1}, {&changed, 0}};
        for (const auto& step : steps) {
            server_.route("GET", "/meta/" + k.path, testkit::FakeResponse::json(*step.body));
            ASSERT_TRUE(fetch_settled(k).ok());
            EXPECT_EQ(index_writes(), step.writes);
            EXPECT_EQ(row(k), *step.body);
        }
        EXPECT_EQ(server_.requests_to("/meta/" + k.path).size(), std::size(steps));
    }
}

TEST_F(FetchersTest, CachedRowAnswersWhenTheServiceFails) {
    for (const auto& k : kinds()) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(store_row(k.table, k.row_id, k.body).ok());
        // A 404 is a failed network step: the stored copy still answers.
        auto on_404 = fetch(k);
        ASSERT_TRUE(on_404.ok()) << on_404.error().display();
        // An unparsable answer too, and the row keeps its good bytes.
        server_.route("GET", "/meta/" + k.path, testkit::FakeResponse::json("{not json"));
        ASSERT_TRUE(fetch(k).ok());
        EXPECT_EQ(row(k), k.body);
    }
    server_.refuse_connections();
    for (const auto& k : kinds()) EXPECT_TRUE(fetch(k).ok()) << k.name;
}

// A slow service keeps a caller with a stored copy waiting only briefly; the
// late answer is still stored, and a second caller meanwhile joins the fetch.
TEST_F(FetchersTest, AStoredCopyAnswersWhileTheServiceIsSlow) {
    using namespace std::chrono_literals;
    const auto all = kinds();
    for (const auto& k : all) {
        ASSERT_TRUE(store_row(k.table, k.row_id, k.body).ok());
        server_.route("GET", "/meta/" + k.path, testkit::FakeResponse::json(k.body + "\n")).delay(3000ms);
    }
    for (const auto& k : all) {
        SCOPED_TRACE(k.name);
        const auto start = std::chrono::steady_clock::now();
        auto r = fetch(k);
        ASSERT_TRUE(r.ok()) << r.error().display();
        EXPECT_TRUE(fetch(k).ok());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
        EXPECT_EQ(row(k), k.body);
    }
    for (const auto& k : all) {
        SCOPED_TRACE(k.name);
        EXPECT_TRUE(testkit::eventually([&] { return row(k) == k.body + "\n"; }, 20s, 50ms));
        EXPECT_EQ(server_.requests_to("/meta/" + k.path).size(), 1u);
    }

    // The asset index too, known to this process or only stored.
    const std::string body = R"({"objects": {"a": {"hash": "0a1b", "size": 1}}})";
    const std::string later = R"({"objects": {"b": {"hash": "2c3d", "size": 2}}})";
    server_.route("GET", "/assets/5.json", testkit::FakeResponse::json(body));
    pelmora::AssetIndex known{"5", "aa", 1, 2, server_.url("/assets/5.json")};
    ASSERT_TRUE(run(assets::get_meta_with_bytes(src(), known)).ok());
    ASSERT_TRUE(store_row(CacheTable::AssetsMeta, "6", body).ok());
    pelmora::AssetIndex stored{"6", "aa", 1, 2, server_.url("/assets/6.json")};
    for (const char* path : {"/assets/5.json", "/assets/6.json"})
        server_.route("GET", path, testkit::FakeResponse::json(later)).delay(3000ms);
    for (const auto* index : {&known, &stored}) {
        SCOPED_TRACE(index->id);
        const auto start = std::chrono::steady_clock::now();
        auto r = run(assets::fetch_meta(src(), *index));
        ASSERT_TRUE(r.ok()) << r.error().display();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
        EXPECT_EQ(*r->meta.raw, body);
        EXPECT_EQ(r->meta.index->objects.count("a"), 1u);
        EXPECT_FALSE(r->storing.has_value());
    }
    for (const auto* index : {&known, &stored})
        EXPECT_TRUE(testkit::eventually(
            [&] { return run(cache_find(*db_, CacheTable::AssetsMeta, index->id)).value() == later; }, 20s, 50ms))
            << index->id;
}

TEST_F(FetchersTest, NoRowReportsTheNetworkError) {
    server_.refuse_connections();
    for (const auto& k : kinds()) {
        SCOPED_TRACE(k.name);
        auto r = fetch(k);
        ASSERT_FALSE(r.ok());
        const std::string text = r.error().display();
        EXPECT_TRUE(text.starts_with(final_prefix(k))) << text;
        EXPECT_NE(text.find("error sending request"), std::string::npos) << text;
        EXPECT_NE(r.error().find<net::HttpError>(), nullptr);
    }
    server_.accept_connections();
    const auto all = kinds();
    const auto& k = all.front();
    auto r = fetch(k);  // 404, nothing cached
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), final_prefix(k) + "Failed to fetch minecraft version from `" + base_ + k.path +
                                       "`: 404 Not Found");
}

TEST_F(FetchersTest, UnreadableRowIsKeptAndTheFetchFails) {
    server_.refuse_connections();
    for (const auto& k : kinds()) {
        SCOPED_TRACE(k.name);
        ASSERT_NO_FATAL_FAILURE(damage_row(k.table, k.row_id, "{\"truncated\": "));
        auto r = fetch(k);
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error().display().starts_with(final_prefix(k))) << r.error().display();
        EXPECT_EQ(row(k), "{\"truncated\": ");
    }
}

// An answer that does not read as its document (a captive portal's page) is
// never stored: without a copy the fetch fails, and a stored copy stays and
// answers.
TEST_F(FetchersTest, AnAnswerThatDoesNotReadIsNeverStored) {
    auto all = kinds();
    const std::string index_url = server_.url("/meta/assets/5.json");
    all.push_back({"asset index", "assets/5.json", CacheTable::AssetsMeta, "5",
                   R"({"objects": {"a": {"hash": "0a1b", "size": 1}}})", "",
                   [index_url](const MetaSource& src) -> rt::Task<Result<std::string>> {
                       pelmora::AssetIndex index{"5", "aa", 1, 2, index_url};
                       auto r = co_await assets::get_meta_with_bytes(src, index);
                       if (!r.ok()) co_return std::move(r).error();
                       co_return std::string("5");
                   }});
    testkit::FakeResponse page;
    page.body = "<html><body>Please accept the terms of the hotel network</body></html>";
    page.headers = {{"Content-Type", "text/html"}, {"Last-Modified", "Wed, 30 Dec 2099 08:00:00 GMT"}};
    for (const auto& k : all) {
        server_.route("GET", "/meta/" + k.path, page);
        for (const bool stored : {false, true}) {
            SCOPED_TRACE(k.name + (stored ? ", a copy stored" : ""));
            if (stored) ASSERT_TRUE(store_row(k.table, k.row_id, k.body).ok());
            auto r = fetch_settled(k);
            EXPECT_EQ(r.ok(), stored) << (r.ok() ? *r : r.error().display());
            EXPECT_EQ(row(k), stored ? std::optional(k.body) : std::nullopt);
        }
        // Nor is it ever a copy the tables can be given.
        EXPECT_FALSE(ReadBody::read(k.table, page.body).ok());
        EXPECT_EQ(row(k), k.body);
    }
}

TEST_F(FetchersTest, KeysThatWouldChangeThePathAreRefused) {
    for (std::string key : {"../../admin", "a/b", "..", "x\\y", ""}) {
        auto r = run(minecraft::get_version(src(), key));
        ASSERT_FALSE(r.ok()) << key;
        EXPECT_NE(r.error().display().find("Refusing"), std::string::npos);
    }
    EXPECT_EQ(server_.request_count(), 0u);
    // Query and fragment characters are encoded into the path segment.
    server_.route_prefix("GET", "/meta/fabric/", testkit::FakeResponse::json("{}", 404));
    (void)run(fabric::get_version(src(), "1?x=1#f"));
    ASSERT_EQ(server_.request_count(), 1u);
    EXPECT_EQ(server_.requests().front().target, "/meta/fabric/v2/versions/1%3Fx=1%23f.json");
}

TEST_F(FetchersTest, LwjglSelection) {
    struct Case {
        Json requires_;
        std::string error;
        std::string path;
    };
    const Case cases[] = {
        {Json(), "Version info requires not provided.", ""},
        {Json::array(), "Version info requires has no elements.", ""},
        {Json::array({{{"uid", "org.lwjgl3"}}}), "Can't find lwjgl version.", ""},
        {Json::array({{{"uid", "org.lwjgl3"}, {"equals", "3.3.3"}}, {{"uid", "x"}, {"equals", "9"}}}), "",
         "/meta/minecraft/v2/libraries/org.lwjgl3/3.3.3.json"},
        {Json::array({{{"uid", "org.lwjgl3"}, {"suggests", "3.3.3"}}}), "", "/meta/minecraft/v2/libraries/org.lwjgl3/3.3.3.json"},
    };
    server_.route("GET", "/meta/minecraft/v2/libraries/org.lwjgl3/3.3.3.json",
                  testkit::FakeResponse::json(lwjgl_doc("3.3.3")));
    for (const auto& c : cases) {
        Json extra = Json::object();
        extra["requires"] = c.requires_;
        auto doc = Json::parse(version_doc("1.20.1", extra));
        if (c.requires_.is_null()) doc.erase("requires");
        auto v = pelmora::read_version_info(doc.dump()).value();
        server_.clear_requests();
        auto r = run(minecraft::get_lwjgl_meta(src(), v));
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << r.error().display();
            EXPECT_EQ(server_.requests().at(0).path, c.path);
            EXPECT_TRUE(run(cache_find(*db_, CacheTable::LwjglMeta, "org.lwjgl3-3.3.3")).value().has_value());
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().display(), c.error);
            EXPECT_EQ(server_.request_count(), 0u);
        }
    }
}

TEST_F(FetchersTest, AssetIndexErrorsAreTheNetworkErrorItself) {
    pelmora::AssetIndex index{"5", "aa", 1, 2, server_.url("/assets/5.json")};
    auto r = run(assets::get_meta_with_bytes(src(), index));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "Failed to fetch asset index from `" + index.url + "`: 404 Not Found");

    const std::string body = R"({"objects": {"a": {"hash": "0a1b", "size": 1}}})";
    server_.route("GET", "/assets/5.json", testkit::FakeResponse::json(body));
    auto ok = run(assets::get_meta_with_bytes(src(), index));
    ASSERT_TRUE(ok.ok()) << ok.error().display();
    EXPECT_EQ(*ok->raw, body);
    EXPECT_EQ(run(cache_find(*db_, CacheTable::AssetsMeta, "5")).value(), body);

    server_.refuse_connections();
    auto cached = run(assets::get_meta_with_bytes(src(), index));
    ASSERT_TRUE(cached.ok());
    EXPECT_EQ(cached->index->objects.at("a").hash, "0a1b");

    ASSERT_NO_FATAL_FAILURE(damage_row(CacheTable::AssetsMeta, "5", "garbage"));
    auto broken = run(assets::get_meta_with_bytes(src(), index));
    ASSERT_FALSE(broken.ok());
    EXPECT_NE(broken.error().find<net::HttpError>(), nullptr);
    EXPECT_TRUE(broken.error().display().starts_with("error sending request")) << broken.error().display();
}

TEST_F(FetchersTest, AnAssetIndexIsWrittenOnlyWhenItChanged) {
    ASSERT_NO_FATAL_FAILURE(count_index_writes());

    const std::string body = R"({"objects": {"a": {"hash": "0a1b", "size": 1}}})";
    const std::string other = R"({"objects": {"b": {"hash": "2c3d", "size": 2}}})";
    struct Case {
        const char* name;
        std::optional<std::string> stored;  // the row before the fetch
        std::int64_t writes;
    } cases[] = {
        {"nothing stored", std::nullopt, 1},
        {"the same document stored", body, 0},
        {"another document stored", other, 1},
        {"an unreadable row", "garbage", 1},
    };
    server_.route("GET", "/assets/5.json", testkit::FakeResponse::json(body));
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "5-" + std::to_string(++row);  // a row of its own
        if (c.stored) { ASSERT_NO_FATAL_FAILURE(damage_row(CacheTable::AssetsMeta, id, *c.stored)); }
        index_writes();
        server_.clear_requests();
        pelmora::AssetIndex index{id, "aa", 1, 2, server_.url("/assets/5.json")};
        auto r = run(assets::get_meta_with_bytes(src(), index));
        ASSERT_TRUE(r.ok()) << r.error().display();
        EXPECT_EQ(server_.request_count(), 1u);  // the service is asked every time
        EXPECT_EQ(*r->raw, body);
        EXPECT_EQ(r->index->objects.at("a").hash, "0a1b");
        EXPECT_EQ(index_writes(), c.writes);
        EXPECT_EQ(run(cache_find(*db_, CacheTable::AssetsMeta, id)).value(), body);
    }
}

TEST_F(FetchersTest, RepeatedIndexFetchesWriteOnlyChangesAndHandBackTheWrite) {
    ASSERT_NO_FATAL_FAILURE(count_index_writes());

    const std::string first = R"({"objects": {"a": {"hash": "0a1b", "size": 1}}})";
    const std::string second = R"({"objects": {"b": {"hash": "2c3d", "size": 2}}})";
    pelmora::AssetIndex index{"5", "aa", 1, 2, server_.url("/assets/5.json")};
    // One process answered in turn: what it writes, whether the write is handed
    // back to the caller, and the object the document handed out names (an
    // unchanged answer reuses the document parsed before).
    struct Step {
        const char* name;
        const std::string& served;
        bool handed_back;
        std::int64_t writes;
        const char* object;
    } steps[] = {
        {"first answer", first, true, 1, "a"},
        {"the same again", first, false, 0, "a"},
        {"a new document", second, true, 1, "b"},
        {"the new one again", second, false, 0, "b"},
        {"back to the first", first, true, 1, "a"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        server_.route("GET", "/assets/5.json", testkit::FakeResponse::json(step.served));
        auto fetched = run(assets::fetch_meta(src(), index));
        ASSERT_TRUE(fetched.ok()) << fetched.error().display();
        EXPECT_EQ(*fetched->meta.raw, step.served);
        ASSERT_EQ(fetched->meta.index->objects.size(), 1u);
        EXPECT_EQ(fetched->meta.index->objects.begin()->first, step.object);
        EXPECT_EQ(fetched->storing.has_value(), step.handed_back);
        if (fetched->storing) run(fetched->storing->join());
        EXPECT_EQ(index_writes(), step.writes);
        EXPECT_EQ(run(cache_find(*db_, CacheTable::AssetsMeta, "5")).value(), step.served);
    }
}

TEST_F(FetchersTest, AnIndexThatCannotBeStoredIsStillAnswered) {
    ASSERT_TRUE(run(db_->_raw_execute("DROP TABLE AssetsMetaCache")).ok());
    const std::string body = R"({"objects": {"a": {"hash": "0a1b", "size": 1}}})";
    server_.route("GET", "/assets/5.json", testkit::FakeResponse::json(body));
    pelmora::AssetIndex index{"5", "aa", 1, 2, server_.url("/assets/5.json")};
    for (int round = 0; round < 2; ++round) {  // a failed write leaves the row unknown: it is tried again
        SCOPED_TRACE(round);
        auto r = run(assets::get_meta_with_bytes(src(), index));
        ASSERT_TRUE(r.ok()) << r.error().display();
        EXPECT_EQ(*r->raw, body);
        EXPECT_EQ(r->index->objects.at("a").hash, "0a1b");
        auto again = run(assets::fetch_meta(src(), index));
        ASSERT_TRUE(again.ok());
        ASSERT_TRUE(again->storing.has_value());
        run(again->storing->join());
    }
}

// A service that left a fetch unanswered is silent for a while: a caller with
// a stored copy of any document of it then waits for nothing, and the fetch
// goes on in the background; a document it gives ends the silence.
TEST_F(FetchersTest, WhileTheServiceIsSilentAStoredCopyAnswersAtOnce) {
    using namespace std::chrono_literals;
    // The fetches left hanging are ended by a stop before the test's runtime goes.
    rt::RunningJobs jobs;
    FetchState patient(FetchHosts::Timing{.patience = 4s});
    patient.hosts->track_with(jobs);
    const MetaSource source{*db_, http_, base_, patient};
    const auto all = kinds();
    for (const auto& k : all) {
        ASSERT_TRUE(store_row(k.table, k.row_id, k.body).ok());
        server_.route("GET", "/meta/" + k.path, testkit::FakeResponse{.fault = testkit::FakeFault::Hang});
    }
    auto timed = [&](const KindCase& k) {
        const auto start = std::chrono::steady_clock::now();
        auto r = run(k.fetch(source));
        EXPECT_TRUE(r.ok()) << k.name << ": " << r.error().display();
        return std::chrono::steady_clock::now() - start;
    };
    // The first caller waits the patience out; then every document answers at once.
    EXPECT_GE(timed(all.front()), 3s);
    EXPECT_TRUE(patient.hosts->silent(base_));
    for (const auto& k : all) EXPECT_LT(timed(k), 2s) << k.name;
    // Each fetch runs on in the background, one per document.
    for (const auto& k : all) {
        const std::string path = "/meta/" + k.path;
        EXPECT_TRUE(testkit::eventually([&] { return !server_.requests_to(path).empty(); }, 5s, 10ms)) << k.name;
        EXPECT_EQ(server_.requests_to(path).size(), 1u) << k.name;
    }

    // The silence is the host's: a stored asset index of another host is still waited for.
    testkit::FakeHttpServer other("127.0.0.2");
    other.route("GET", "/5.json", testkit::FakeResponse{.fault = testkit::FakeFault::Hang});
    ASSERT_TRUE(store_row(CacheTable::AssetsMeta, "5", R"({"objects": {}})").ok());
    const auto index_start = std::chrono::steady_clock::now();
    ASSERT_TRUE(run(assets::fetch_meta(source, pelmora::AssetIndex{"5", "aa", 1, 2, other.url("/5.json")})).ok());
    EXPECT_GE(std::chrono::steady_clock::now() - index_start, 3s);
    EXPECT_TRUE(patient.hosts->silent(other.url("/5.json")));

    // A document the service gives ends the silence: a caller with a copy waits again.
    server_.route("GET", "/meta/minecraft/v2/versions/1.20.2.json", testkit::FakeResponse::json(version_doc("1.20.2")));
    ASSERT_TRUE(run(minecraft::get_version(source, "1.20.2")).ok());
    EXPECT_FALSE(patient.hosts->silent(base_));
    ASSERT_TRUE(store_row(CacheTable::VersionInfo, "1.20.3", version_doc("1.20.3")).ok());
    server_.route("GET", "/meta/minecraft/v2/versions/1.20.3.json",
                  testkit::FakeResponse{.fault = testkit::FakeFault::Hang});
    const auto again = std::chrono::steady_clock::now();
    ASSERT_TRUE(run(minecraft::get_version(source, "1.20.3")).ok());
    EXPECT_GE(std::chrono::steady_clock::now() - again, 3s);
    jobs.stop();
    EXPECT_TRUE(run(jobs.wait_ended(5s)));
}

// Each fetch is a job of the service's register while it runs: the stop ends
// a fetch that waits on a stalled service, and its caller gets an error.
TEST_F(FetchersTest, TheServicesStopEndsItsFetches) {
    using namespace std::chrono_literals;
    rt::RunningJobs jobs;
    state_.hosts->track_with(jobs);
    const auto all = kinds();
    const auto& k = all.front();
    server_.route("GET", "/meta/" + k.path, testkit::FakeResponse{.fault = testkit::FakeFault::Hang});
    const MetaSource source = src();
    auto stopping = [&]() -> rt::Task<Result<std::string>> {
        rt::JoinHandle<Result<std::string>> fetching(k.fetch(source), "fetch");
        while (jobs.running().empty()) co_await rt::sleep(10ms);
        EXPECT_EQ(jobs.running(), std::vector<std::string>{"a version-metadata fetch of " + base_ + k.path});
        jobs.stop();
        co_return co_await fetching.join();
    };
    const auto start = std::chrono::steady_clock::now();
    auto stopped = run(stopping());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    ASSERT_FALSE(stopped.ok());
    EXPECT_TRUE(run(jobs.wait_ended(5s)));
    EXPECT_EQ(jobs.running(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tarnel::minecraft::test
