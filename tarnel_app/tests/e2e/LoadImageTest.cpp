// GET /loadImage through the real binary.

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_core/text/Url.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::testing {
namespace {

namespace fs = std::filesystem;

// 25 × 1024 × 1024 bytes. The refusal text expected for huge.png spells the same number out, so
// the two have to change together.
constexpr std::uintmax_t kLimit = 26214400;
// The explicit length 16 keeps the NUL bytes: 8 signature bytes, 4 length bytes and the 4 letters
// of IHDR. Built from the bare literal, the string would end at the first NUL, after 8 bytes.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// The stream is a temporary, so it is flushed and closed before the function returns. write_sized
// relies on that when it resizes the file right afterwards.
void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A sparse file that starts with `head` and is `size` bytes long.
void write_sized(const fs::path& p, const std::string& head, std::uintmax_t size) {
    write(p, head);
    // Growing the file fills it with zeros after `head`. A `size` below the length of `head` would
    // cut the head off instead.
    fs::resize_file(p, size);
}

std::string query_escape(const std::string& s) { return text::percent_encode(s, "/"); }

// One service, one product server and one folder serve both tests of the suite. File names must
// therefore not clash between the tests: create_symlink and mkfifo fail on a name that already
// exists.
class LoadImage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        // Comes before the service, whose command line needs this server's address.
        product_ = new testkit::FakeHttpServer();
        svc_ = new ServiceProcess(dir_->path() / "runtime", {.args = {"--runtime_path", (dir_->path() / "runtime").string(),
                                                                      "--base_api", product_->base_url()}});
    }
    static void TearDownTestSuite() {
        // Reverse order of creation: the service object goes before the server it was pointed at
        // and the folder it runs in.
        delete svc_;
        delete product_;
        delete dir_;
    }
    static HttpResult load(const fs::path& p) { return svc_->request("GET", "/loadImage?path=" + query_escape(p.string())); }
    // The outermost cause of a 500 answer.
    static std::string failure(const HttpResult& r) {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
        // function returns a string.
        EXPECT_EQ(r.status, 500u) << r.body.substr(0, 200);
        EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
        // Parsing without exceptions turns a body that is not JSON into a discarded value. The
        // marker text returned for it equals none of the expected messages, so the comparison
        // fails and shows the body.
        auto fe = nlohmann::json::parse(r.body, nullptr, false);
        if (fe.is_discarded() || !fe.contains("cause")) return "<not an FeError: " + r.body.substr(0, 200) + ">";
        return fe["cause"].back()["display"];
    }
    static fs::path at(const std::string& name) { return dir_->path() / name; }

    static TempDir* dir_;
    static testkit::FakeHttpServer* product_;
    static ServiceProcess* svc_;
};
TempDir* LoadImage::dir_ = nullptr;
testkit::FakeHttpServer* LoadImage::product_ = nullptr;
ServiceProcess* LoadImage::svc_ = nullptr;

TEST_F(LoadImage, ServesImagesUnchanged) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"icon.png", kPng + "rest of the picture"},
        {"photo.jpg", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10)},
        {"anim.gif", "GIF89a\x01\0\x01\0"},
        {"pic.webp", std::string("RIFF\x24\0\0\0WEBPVP8 ", 16)},
        {"old.bmp", std::string("BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18)},
        {"fav.ico", std::string("\0\0\1\0\1\0\x10\x10", 8)},
        {"with space.png", kPng},
    };
    for (const auto& c : cases) {
        write(at(c.name), c.bytes);
        auto r = load(at(c.name));
        EXPECT_EQ(r.status, 200u) << c.name;
        // The type is the same for all formats: the answer does not name the image kind it
        // recognised.
        EXPECT_EQ(r.header("content-type"), "application/octet-stream") << c.name;
        EXPECT_EQ(r.body, c.bytes) << c.name;
    }
    // "+" reads as a space; the token may travel in the same query string.
    auto plus = svc_->request("GET", "/loadImage?path=" + query_escape(at("with").string()) + "+space.png&_token=" + svc_->token(),
                              {}, {}, false);
    // The final `false` of the request leaves out the token the helper otherwise sends, as the 401
    // check at the end of the next test shows. A 200 here means `_token` in the query was enough,
    // and the body shows that "with+space.png" found "with space.png".
    EXPECT_EQ(plus.status, 200u);
    EXPECT_EQ(plus.body, kPng);
    // A link to an image gives the target's bytes.
    fs::create_symlink(at("icon.png"), at("link.png"));
    EXPECT_EQ(load(at("link.png")).body, kPng + "rest of the picture");
    // Exactly at the limit is served whole.
    write_sized(at("limit.png"), kPng, kLimit);
    // The limit is inclusive: 26214400 bytes pass here, and 26214401 bytes are refused in the next
    // test.
    auto big = load(at("limit.png"));
    EXPECT_EQ(big.status, 200u);
    EXPECT_EQ(big.body.size(), kLimit);
}

TEST_F(LoadImage, RefusesEverythingElse) {
    write(at("notes.txt"), "just text, not a picture");
    write(at("empty.png"), "");
    // Text under an image's name: the contents decide, not the extension.
    write(at("fake.png"), "<svg xmlns='http://www.w3.org/2000/svg'/>");
    // The head is the PNG start that is accepted elsewhere, so the size alone explains the
    // refusal.
    write_sized(at("huge.png"), kPng, kLimit + 1);
    fs::create_directory(at("folder"));
    fs::create_symlink(at("missing.png"), at("dangling.png"));
    // Opening a FIFO for reading blocks until a writer appears, and none ever does here. The file
    // type has to be checked without such an open, or the request would hang.
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);

    const std::string not_image = "File is not a recognised image format";
    struct Case {
        fs::path path;
        std::string display;
    } cases[] = {
        {at("notes.txt"), not_image},
        {at("empty.png"), not_image},
        {at("fake.png"), not_image},
        {at("huge.png"), "Image too large (>26214400 bytes)"},
        {at("folder"), "Path is not a regular file"},
        {at("pipe"), "Path is not a regular file"},
        {at("dangling.png"), "No such file or directory (os error 2)"},
        {at("nothing-here.png"), "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(load(c.path)), c.display) << c.path;

    // A NUL would end the path early: "ok.png%00.jpg" must not serve ok.png, nor "/etc%00/passwd" open /etc.
    write(at("ok.png"), kPng);
    // The byte FF occurs in no valid UTF-8 text, so that path cannot be decoded to a string. Two
    // `path` values are refused as well, instead of one of them being picked.
    const std::string bad_queries[] = {
        "/loadImage",
        "/loadImage?other=1",
        "/loadImage?path=a.png&path=b.png",
        "/loadImage?path=" + query_escape(at("ok.png").string()) + "%00.jpg",
        "/loadImage?path=/etc%00/passwd",
        "/loadImage?path=" + query_escape(at("ok").string()) + "%FF.png",
        // A path is meant whole: nothing is resolved against the service's working folder.
        "/loadImage?path=",
        "/loadImage?path=ok.png",
        "/loadImage?path=..%2Fok.png",
    };
    for (const auto& query : bad_queries) {
        // Sent with the token, so a 400 comes from reading the query and not from the token check.
        auto r = svc_->request("GET", query);
        EXPECT_EQ(r.status, 400u) << query;
        EXPECT_TRUE(r.body.starts_with("Failed to deserialize query string: ")) << r.body;
        EXPECT_NE(r.body.find("`path`"), std::string::npos) << r.body;
    }
    // Without the token the route is never reached.
    EXPECT_EQ(svc_->request("GET", "/loadImage?path=" + query_escape(at("notes.txt").string()), {}, {}, false).status, 401u);
}

}  // namespace
}  // namespace tarnel::testing
