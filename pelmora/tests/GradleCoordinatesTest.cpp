/*
 * Checks library coordinates of the form package:name:version[:classifier][@extension], from text
 * to parsed fields and on to file name, path, URL and computed name. Tables feed
 * GradleSpecifier::from_str and compare the fields and derived strings, or the error it returns.
 * The last tests cover version ordering, which is looser than parsing: a version can be accepted
 * in a coordinate and still fail once it is compared.
 */
#include "pelmora/GradleCoordinates.hpp"

#include <gtest/gtest.h>

#include "pelmora/Error.hpp"

namespace pelmora {
namespace {

// One row of expectations: text goes in, the middle fields are the parsed parts, and the last four
// are the results of to_string, filename, path and get_computed_name.
struct ParseCase {
    std::string text;
    std::string package, name, version, extension;
    std::optional<std::string> classifier;
    std::string display, filename, path, computed;
};

// Dots become folders in the package part of the path alone, so org.ow2.asm:asm:9.7 gives
// org/ow2/asm/asm/9.7/asm-9.7.jar. An extension of jar is the default and is left out when written
// back. A second @ and what follows it are dropped, extra colons in the classifier turn into
// hyphens (natives:x becomes natives-x), and a trailing colon still counts as a classifier, giving
// b-c-.jar.
TEST(GradleCoordinatesTest, ParsesAndWritesBack) {
    const ParseCase cases[] = {
        {"a:b:c", "a", "b", "c", "jar", std::nullopt, "a:b:c", "b-c.jar", "a/b/c/b-c.jar", "a:b:"},
        {"a:b:c@zip", "a", "b", "c", "zip", std::nullopt, "a:b:c@zip", "b-c.zip", "a/b/c/b-c.zip", "a:b:"},
        {"a:b:c@jar", "a", "b", "c", "jar", std::nullopt, "a:b:c", "b-c.jar", "a/b/c/b-c.jar", "a:b:"},
        {"a:b:c@x@y", "a", "b", "c", "x", std::nullopt, "a:b:c@x", "b-c.x", "a/b/c/b-c.x", "a:b:"},
        {"::", "", "", "", "jar", std::nullopt, "::", "-.jar", "///-.jar", "::"},
        {"a:b:c:", "a", "b", "c", "jar", "", "a:b:c:", "b-c-.jar", "a/b/c/b-c-.jar", "a:b:"},
        {"a:b:c:natives:x", "a", "b", "c", "jar", "natives-x", "a:b:c:natives-x", "b-c-natives-x.jar",
         "a/b/c/b-c-natives-x.jar", "a:b:natives-x"},
        {"org.ow2.asm:asm:9.7", "org.ow2.asm", "asm", "9.7", "jar", std::nullopt, "org.ow2.asm:asm:9.7", "asm-9.7.jar",
         "org/ow2/asm/asm/9.7/asm-9.7.jar", "org.ow2.asm:asm:"},
        {"org.lwjgl:lwjgl:3.3.3:natives-macos-arm64@jar", "org.lwjgl", "lwjgl", "3.3.3", "jar", "natives-macos-arm64",
         "org.lwjgl:lwjgl:3.3.3:natives-macos-arm64", "lwjgl-3.3.3-natives-macos-arm64.jar",
         "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-macos-arm64.jar", "org.lwjgl:lwjgl:natives-macos-arm64"},
        {"org.example:mappings:${vexlar.gameVersion}", "org.example", "mappings", "${vexlar.gameVersion}", "jar",
         std::nullopt, "org.example:mappings:${vexlar.gameVersion}", "mappings-${vexlar.gameVersion}.jar",
         "org/example/mappings/${vexlar.gameVersion}/mappings-${vexlar.gameVersion}.jar", "org.example:mappings:"},
    };
    for (const auto& c : cases) {
        // Names the failing row, since the comparisons below do not print the input text.
        SCOPED_TRACE(c.text);
        auto g = GradleSpecifier::from_str(c.text);
        ASSERT_TRUE(g.ok()) << g.error().display();
        EXPECT_EQ(g->package, c.package);
        EXPECT_EQ(g->name, c.name);
        EXPECT_EQ(g->version, c.version);
        EXPECT_EQ(g->extension, c.extension);
        EXPECT_EQ(g->classifier, c.classifier);
        EXPECT_EQ(g->to_string(), c.display);
        EXPECT_EQ(g->filename(), c.filename);
        EXPECT_EQ(g->path(), c.path);
        EXPECT_EQ(g->get_computed_name(), c.computed);
        // The written form may differ from the input, as with a:b:c@x@y becoming a:b:c@x, but it
        // must parse to an equal value.
        auto again = GradleSpecifier::from_str(g->to_string());
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(*again, *g);
    }
}

// The rows also fix the order of the checks: a@ lacks a name and a version, yet the extension is
// what gets reported, and a alone reports the name before the version.
TEST(GradleCoordinatesTest, RejectsWithMessages) {
    const std::pair<std::string, std::string> cases[] = {
        {"a:b:c@", "Empty file extension for library a:b:c@"},
        {"a@", "Empty file extension for library a@"},
        {"a:b", "Unable to find version for library a:b"},
        {"a", "Unable to find name for library a"},
        {"", "Unable to find name for library "},
    };
    for (const auto& [text, message] : cases) {
        auto g = GradleSpecifier::from_str(text);
        ASSERT_FALSE(g.ok()) << text;
        ASSERT_NE(g.error().find<Error>(), nullptr);
        EXPECT_EQ(g.error().find<Error>()->kind(), ErrorKind::ParseError);
        EXPECT_EQ(g.error().display(), message);
    }
}

// The refusal covers package, name, version, classifier and extension alike, because each ends up
// in a file path and a URL. A ? or # would start a query or fragment in the URL, and a..b would
// turn into an empty folder name once its dots become slashes.
TEST(GradleCoordinatesTest, RefusesSegmentsThatLeaveTheLibrariesFolder) {
    for (std::string text : {"a:b:../../../etc", "a:b:c:x/y", "..:b:c", "a:b\\c:1", "a:b:1@../x", "a:b:1?x=1",
                             "a:b:1#frag", "a..b:c:1", "/abs:b:1"}) {
        auto g = GradleSpecifier::from_str(text);
        ASSERT_FALSE(g.ok()) << text;
        EXPECT_EQ(g.error().find<Error>()->kind(), ErrorKind::ParseError);
        // The message has to quote the whole coordinate, not just the segment that was refused.
        EXPECT_NE(g.error().display().find(text), std::string::npos);
    }
}

TEST(GradleCoordinatesTest, IntoPathJoinsComponents) {
    auto g = GradleSpecifier::from_str("org.ow2.asm:asm:9.7:sources@zip").value();
    EXPECT_EQ(g.into_path(), std::filesystem::path("org") / "ow2" / "asm" / "asm" / "9.7" / "asm-9.7-sources.zip");
    auto root = std::filesystem::path("/rt/libraries");
    // The component-wise path and the slash-separated string must name the same file under a root.
    EXPECT_EQ((root / g.into_path()).lexically_normal(), root / g.path());
}

TEST(GradleCoordinatesTest, IntoUrlResolvesAgainstBase) {
    auto g = GradleSpecifier::from_str("a.b:c:1").value();
    const std::pair<std::string, std::string> cases[] = {
        {"https://h.example/maven/", "https://h.example/maven/a/b/c/1/c-1.jar"},
        {"https://h.example/maven", "https://h.example/a/b/c/1/c-1.jar"},
        {"https://h.example", "https://h.example/a/b/c/1/c-1.jar"},
    };
    for (const auto& [base, url] : cases) {
        auto r = g.into_url(base);
        ASSERT_TRUE(r.ok()) << r.error().display();
        EXPECT_EQ(*r, url);
    }
    EXPECT_FALSE(g.into_url("not a url").ok());
    // A placeholder and a space are valid in a coordinate; they are percent-encoded when the URL
    // is built, while the dollar sign stays as it is.
    auto placeholder = GradleSpecifier::from_str("x:y:${vexlar.gameVersion} 1").value();
    EXPECT_EQ(placeholder.into_url("https://h/m/").value(),
              "https://h/m/x/y/$%7Bvexlar.gameVersion%7D%201/y-$%7Bvexlar.gameVersion%7D%201.jar");
}

// The name is package, name and classifier, so a:b:1.0 and a:b:2.0@zip share one, while natives
// gets its own. The second colon stays even without a classifier.
TEST(GradleCoordinatesTest, ComputedNamesIgnoreVersionAndExtension) {
    auto name = [](std::string_view t) { return GradleSpecifier::from_str(t).value().get_computed_name(); };
    EXPECT_EQ(name("a:b:1.0"), name("a:b:2.0@zip"));
    EXPECT_NE(name("a:b:1.0"), name("a:b:1.0:natives"));
    EXPECT_EQ(name("org.lwjgl:lwjgl:3.3.3"), "org.lwjgl:lwjgl:");
}

TEST(GradleCoordinatesTest, LenientVersionOrder) {
    using O = std::strong_ordering;
    // The expected order is that of a relative to b.
    struct Case {
        std::string a, b;
        O order;
    };
    // Missing numbers count as zero, so 2.0 equals 2.0.0. The first part that is not a plain
    // number starts the pre-release, which is why 1.2beta equals 1.0.0-2beta. Numeric pre-release
    // parts compare as numbers, putting alpha.10 after alpha.9. Build text takes part in the order
    // as well: 1.0.0 sorts before 1.0.0+a, though a second plus discards it.
    const Case cases[] = {
        {"3.3.1", "3.3.3", O::less},
        {"2.0", "2.0.0", O::equal},
        {"2.0.0-beta9", "2.0.0", O::less},
        {"1.0.0-alpha.10", "1.0.0-alpha.9", O::greater},
        {"1.0.0-alpha", "1.0.0-alpha.1", O::less},
        {"1.2.3.4", "1.2.3", O::greater},
        {"1.0.0.Final", "1.0.0-beta", O::greater},
        {"1.0.0-RELEASE", "1.0.0", O::greater},
        {"v1.2.3", "1.2.3", O::equal},
        {" 1.2.3\t", "1.2.3", O::equal},
        {"1.2beta", "1.0.0-2beta", O::equal},
        {"1.0.beta", "1.0.0-beta", O::equal},
        {"1.0.0-beta..01", "1.0.0-beta.1", O::equal},
        {"1.0.0+b+x", "1.0.0", O::equal},
        {"1.0.0+01", "1.0.0+1", O::greater},
        {"1.0.0+1", "1.0.0+a", O::less},
        {"1.0.0", "1.0.0+a", O::less},
        {"1.0.0-1", "1.0.0-a", O::less},
        {"10.0", "9.99", O::greater},
        {"1.12.2-14.23.5.2860", "1.12.2-14.23.5.2859", O::greater},
    };
    // Only the versions are compared; the differing names and extensions have no influence.
    auto x = GradleSpecifier::from_str("g:a:3.3.1").value();
    auto y = GradleSpecifier::from_str("g:other:3.3.3@zip").value();
    EXPECT_TRUE(x.compare_versions(y).value() == O::less);
    for (const auto& c : cases) {
        auto r = compare_lenient_versions(c.a, c.b);
        ASSERT_TRUE(r.has_value()) << c.a << " vs " << c.b;
        EXPECT_TRUE(*r == c.order) << c.a << " vs " << c.b;
    }
}

// Each text is accepted inside a coordinate, so the failure appears at comparison time. The long
// run of digits does not fit in 64 bits and is refused rather than wrapped.
TEST(GradleCoordinatesTest, UnreadableVersionsFail) {
    auto good = GradleSpecifier::from_str("g:a:1.0").value();
    for (std::string v : {"1.8.0_45", "1beta", "", "v", "1.", "1.0-", "1.0+", "1.0.0-final+x", "x1", "1.0 2",
                          "99999999999999999999999"}) {
        auto bad = GradleSpecifier::from_str("g:a:" + v).value();
        // Both directions are tried, so an unreadable version fails as the left operand and as the
        // right one.
        for (auto r : {bad.compare_versions(good), good.compare_versions(bad)}) {
            ASSERT_FALSE(r.ok()) << v;
            EXPECT_EQ(r.error().display(), "Unable to parse version");
        }
    }
}

}  // namespace
}  // namespace pelmora
