/*
 * Runs extract_natives on real zip archives under root_ and checks which files and which marker
 * land in the version's folder under natives. SetUp writes the archives, version() and lwjgl()
 * parse the JSON that points to them, and extract() runs the task with macOS rules whatever the
 * host is. The marker links one run to the next: a run whose marker fits the architecture and the
 * files in the folder skips its work. Many tests therefore extract more than once into one folder
 * and change files or the marker in between.
 */
#include "tarnel_app/managers/minecraft/Natives.hpp"

#include <fstream>
#include <iterator>

#include "LogCapture.hpp"
#include "MetaFixture.hpp"
#include "tarnel_compression/ZipWriter.hpp"
#include "tarnel_app/tests/support/Files.hpp"
#include "testkit/RecordDamage.hpp"

namespace tarnel::minecraft::test {
namespace {

namespace fs = std::filesystem;
using testing::put_file;
using testing::slurp_file;
using domain::java::JavaArch;

// The ASSERT macros return from this helper alone; the caller goes on to its next line with the
// failure recorded.
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    fs::create_directories(path.parent_path());
    auto zip = compression::ZipWriter::create(path);
    ASSERT_TRUE(zip.ok()) << zip.error().display();
    for (const auto& [name, data] : entries) ASSERT_TRUE(zip->add_bytes(name, data).ok());
    ASSERT_TRUE(zip->finish().ok());
}

// The path is relative to root_/libraries and has to equal the one SetUpFiles writes to. Each path
// gets the same sha1 and size whatever its archive holds, and the extraction is expected to
// succeed all the same.
Json classifier(const std::string& path) {
    return {{"path", path}, {"sha1", "00"}, {"size", 1}, {"url", "https://libraries.example/" + path}};
}

// Natives of every shape: per architecture, with `${arch}`, missing download,
// other systems only, excluded by rules, empty rule list.
Json natives_libraries() {
    // Only platform and wide yield files on macOS with X86_64. The library missing asks for
    // natives-osx but offers natives-linux, windows has no macOS member, excluded is allowed by
    // its first rule and then disallowed for osx, and norules has a rule list that allows nothing.
    return Json::array({
        {{"name", "org.example:platform:1.0"},
         {"natives",
          {{"osx", "natives-osx"}, {"osx-arm64", "natives-osx-arm64"}, {"linux", "natives-linux"},
           {"linux-arm64", "natives-linux-arm64"}}},
         {"downloads",
          {{"classifiers",
            {{"natives-osx", classifier("org/example/platform/1.0/platform-1.0-natives-osx.jar")},
             {"natives-osx-arm64", classifier("org/example/platform/1.0/platform-1.0-natives-osx-arm64.jar")},
             {"natives-linux", classifier("org/example/platform/1.0/platform-1.0-natives-linux.jar")},
             {"natives-linux-arm64", classifier("org/example/platform/1.0/platform-1.0-natives-linux-arm64.jar")}}}}}},
        {{"name", "org.example:wide:2.0"},
         {"natives", {{"osx", "natives-${arch}"}, {"osx-arm64", "natives-${arch}"}}},
         {"downloads", {{"classifiers", {{"natives-64", classifier("org/example/wide/2.0/wide-2.0-natives-64.jar")}}}}}},
        {{"name", "org.example:missing:1.0"},
         {"natives", {{"osx", "natives-osx"}}},
         {"downloads", {{"classifiers", {{"natives-linux", classifier("org/example/missing/natives-linux.jar")}}}}}},
        {{"name", "org.example:windows:1.0"},
         {"natives", {{"windows", "natives-windows"}}},
         {"downloads", {{"classifiers", {{"natives-windows", classifier("org/example/windows.jar")}}}}}},
        {{"name", "org.example:excluded:1.0"},
         {"rules", Json::array({{{"action", "allow"}}, {{"action", "disallow"}, {"os", {{"name", "osx"}}}}})},
         {"natives", {{"osx", "natives-osx"}}},
         {"downloads", {{"classifiers", {{"natives-osx", classifier("org/example/excluded.jar")}}}}}},
        {{"name", "org.example:norules:1.0"},
         {"rules", Json::array()},
         {"natives", {{"osx", "natives-osx"}}},
         {"downloads", {{"classifiers", {{"natives-osx", classifier("org/example/norules.jar")}}}}}},
    });
}

class NativesTest : public MetaFixture {
protected:
    void SetUp() override {
        MetaFixture::SetUp();
        SetUpFiles();
    }
    // The two macOS archives of platform hold different text under one name, so the content of
    // libplatform.dylib tells which was unpacked. excluded.jar and norules.jar are written too, so
    // that their files stay away because of the rules and not for want of an archive.
    void SetUpFiles() {
        const fs::path libs = root_ / "libraries";
        write_zip(libs / "org/example/platform/1.0/platform-1.0-natives-osx.jar",
                  {{"libplatform.dylib", "x86"}, {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}});
        write_zip(libs / "org/example/platform/1.0/platform-1.0-natives-osx-arm64.jar",
                  {{"libplatform.dylib", "arm"}, {"arm-only.txt", "arm"}});
        write_zip(libs / "org/example/platform/1.0/platform-1.0-natives-linux.jar", {{"libplatform.so", "linux x86"}});
        write_zip(libs / "org/example/platform/1.0/platform-1.0-natives-linux-arm64.jar",
                  {{"libplatform.so", "linux arm"}});
        write_zip(libs / "org/example/wide/2.0/wide-2.0-natives-64.jar", {{"libwide.dylib", "wide"}});
        write_zip(libs / "org/example/excluded.jar", {{"excluded.dylib", "no"}});
        write_zip(libs / "org/example/norules.jar", {{"norules.dylib", "no"}});
        write_zip(libs / "org/lwjgl/lwjgl-natives-macos.jar", {{"liblwjgl.dylib", "lwjgl"}});
    }

    // The id also names the folder under natives, so a test can try an id such as ../escape
    // through here.
    pelmora::VersionInfo version(std::string id = "1.20.1", Json libraries = natives_libraries()) {
        return pelmora::read_version_info(version_doc(id, {{"libraries", libraries}})).value();
    }
    // Both macOS members name one classifier, so a single archive serves X86_64 and Arm64.
    pelmora::LibraryGroup lwjgl() {
        Json libs = Json::array({{{"name", "org.lwjgl:lwjgl:3.3.1"},
                                  {"natives", {{"osx", "natives-macos"}, {"osx-arm64", "natives-macos"}}},
                                  {"downloads", {{"classifiers", {{"natives-macos", classifier("org/lwjgl/lwjgl-natives-macos.jar")}}}}}}});
        return pelmora::read_library_group(lwjgl_doc("3.3.1", libs)).value();
    }
    Result<void> extract(const pelmora::VersionInfo& v, JavaArch arch) {
        const pelmora::LibraryGroup group = lwjgl();
        RuleContext rules{os_member_for(platform::OsFamily::MacOs, arch), "13.4.1"};
        // group and rules are locals; run() blocks until the task has ended, so they outlive its
        // use of them.
        return run(extract_natives(root_, v, group, arch, rules));
    }
    fs::path natives(const std::string& id = "1.20.1") { return root_ / "natives" / id; }
};

TEST_F(NativesTest, ExtractsPerArchitectureAndMarksIt) {
    auto v = version();
    ASSERT_TRUE(extract(v, JavaArch::X86_64).ok());
    EXPECT_EQ(slurp_file(natives() / "libplatform.dylib"), "x86");
    EXPECT_EQ(slurp_file(natives() / "libwide.dylib"), "wide");   // "${arch}" became "64"
    EXPECT_EQ(slurp_file(natives() / "liblwjgl.dylib"), "lwjgl");  // the LWJGL group too
    EXPECT_TRUE(fs::exists(natives() / "META-INF/MANIFEST.MF"));  // nothing is excluded
    EXPECT_FALSE(fs::exists(natives() / "excluded.dylib"));
    EXPECT_FALSE(fs::exists(natives() / "norules.dylib"));  // an empty rule list drops the library
    EXPECT_FALSE(fs::exists(natives() / "arm-only.txt"));
    // The architecture, each file with its size, the end.
    EXPECT_EQ(slurp_file(natives() / kNativesMarker),
              "X86_64\n22 META-INF/MANIFEST.MF\n5 liblwjgl.dylib\n3 libplatform.dylib\n4 libwide.dylib\n.\n");

    // Same architecture, every file there: the marker skips the work.
    put_file(natives() / "libwide.dylib", "WIDE");
    // WIDE has the 4 bytes the marker gives for libwide.dylib. Sizes are compared and contents are
    // not, so the run is skipped and the capitals stay.
    ASSERT_TRUE(extract(v, JavaArch::X86_64).ok());
    EXPECT_EQ(slurp_file(natives() / "libwide.dylib"), "WIDE");
    // A file gone, or cut short (as a crash before its data reached the disk
    // leaves it): extracted again.
    for (const char* damage : {"gone", "cut short"}) {
        SCOPED_TRACE(damage);
        if (std::string_view(damage) == "gone") fs::remove(natives() / "libwide.dylib");
        else put_file(natives() / "libwide.dylib", "");
        ASSERT_TRUE(extract(v, JavaArch::X86_64).ok());
        EXPECT_EQ(slurp_file(natives() / "libwide.dylib"), "wide");
    }

    // Another architecture: extracted again over the same folder.
    ASSERT_TRUE(extract(v, JavaArch::Arm64).ok());
    EXPECT_EQ(slurp_file(natives() / "libplatform.dylib"), "arm");
    EXPECT_TRUE(fs::exists(natives() / "arm-only.txt"));
    EXPECT_TRUE(fs::exists(natives() / "libwide.dylib"));
    // META-INF/MANIFEST.MF is in the X86_64 archive alone, yet the Arm64 marker lists it: what the
    // former run left stays in the folder and is recorded too.
    EXPECT_TRUE(slurp_file(natives() / kNativesMarker).starts_with("Arm64\n22 META-INF/MANIFEST.MF\n3 arm-only.txt\n"));
}

// The marker through each damage of the one list: no damage skips the
// extraction (a link is not followed, a pipe not waited on), and the marker
// is written anew, whole, except over a directory, which stays.
TEST_F(NativesTest, EachDamageOfTheMarkerExtractsAgain) {
    auto v = version();
    ASSERT_TRUE(extract(v, JavaArch::X86_64).ok());
    const fs::path marker = natives() / kNativesMarker;
    const std::string written = slurp_file(marker);
    const testkit::RecordSample sample{written, "64", 64 << 10};
    for (testkit::Damage damage : testkit::kDamages) {
        SCOPED_TRACE(testkit::name(damage));
        testkit::put_damaged(marker, damage, sample);
        // Its return after the run shows that the archives were unpacked again and not just the
        // marker rewritten.
        fs::remove(natives() / "libwide.dylib");
        EXPECT_EQ(extract(v, JavaArch::X86_64).ok(), true);
        EXPECT_TRUE(fs::exists(natives() / "libwide.dylib"));
        // The marker cannot be written here, yet the extraction still has to report success.
        if (damage == testkit::Damage::Directory) {
            EXPECT_TRUE(fs::is_directory(marker));
            continue;
        }
        // symlink_status looks at the entry itself, so a link left in place would fail here even
        // if it led to a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(marker)));
        EXPECT_EQ(slurp_file(marker), written);
    }
}

// Without a rule context: the members of the system the service runs on, Linux.
TEST_F(NativesTest, OnThisSystemTheLinuxNatives) {
    const auto v = version();
    const auto group = lwjgl();
    ASSERT_TRUE(run(extract_natives(root_, v, group, JavaArch::X86_64)).ok());
    EXPECT_EQ(slurp_file(natives() / "libplatform.so"), "linux x86");
    EXPECT_FALSE(fs::exists(natives() / "libplatform.dylib"));
    EXPECT_FALSE(fs::exists(natives() / "liblwjgl.dylib"));  // the LWJGL group names macOS natives only
    ASSERT_TRUE(run(extract_natives(root_, v, group, JavaArch::Arm64)).ok());
    // "linux x86" and "linux arm" are both 9 bytes long, so the size could not tell them apart;
    // the architecture in the marker's first line makes this run extract again.
    EXPECT_EQ(slurp_file(natives() / "libplatform.so"), "linux arm");
    EXPECT_EQ(slurp_file(natives() / kNativesMarker), "Arm64\n9 libplatform.so\n.\n");
}

TEST_F(NativesTest, LogsItsStepsAndMissingClassifiers) {
    // Has to exist before the first extraction, as it installs the logger that text() reads back.
    minecraft_test::LogCapture log;
    auto v = version();
    ASSERT_TRUE(extract(v, JavaArch::X86_64).ok());
    // The first run left a whole marker, so this one logs the skip that is looked for last.
    ASSERT_TRUE(extract(v, JavaArch::X86_64).ok());
    const std::string text = log.text();
    EXPECT_NE(text.find("Start natives extraction for id 1.20.1"), std::string::npos);
    EXPECT_NE(text.find("Extracting natives from " +
                        (root_ / "libraries/org/example/platform/1.0/platform-1.0-natives-osx.jar").string()),
              std::string::npos);
    EXPECT_NE(text.find("Library `org.example:missing:1.0` declares a native for this OS but has no matching "
                        "download classifier `natives-osx`; skipping native extraction"),
              std::string::npos);
    EXPECT_EQ(text.find("org.example:windows"), std::string::npos);  // natives for other systems: silent
    EXPECT_NE(text.find("Natives for 1.20.1 (X86_64) already extracted; skipping"), std::string::npos);
}

// Only a whole marker of this architecture whose files are all there skips
// the extraction (the marker of an earlier form, the architecture alone, too).
TEST_F(NativesTest, MarkerMustMatchExactly) {
    auto v = version();
    ASSERT_TRUE(extract(v, JavaArch::X86_64).ok());
    const std::string written = slurp_file(natives() / kNativesMarker);
    // Changes the first match only, and from has to occur in written, since std::string::replace
    // throws for a position of npos. Only the end line has a dot before its newline, so replacing
    // ".\n" can put a further file line in front of the end.
    const auto replaced = [&](std::string_view from, std::string_view to) {
        std::string text = written;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const struct {
        const char* name;
        std::string marker;
        bool extracts;
    } cases[] = {
        {"as written", written, false},
        {"without its end", written.substr(0, written.size() - 2), true},
        {"more after its end", written + "x\n", true},
        {"the architecture alone", "X86_64", true},
        {"another architecture", replaced("X86_64", "Arm64"), true},
        {"another size", replaced("4 libwide", "5 libwide"), true},
        {"a size that is no number", replaced("4 libwide", "four libwide"), true},
        {"a file outside the folder", replaced(".\n", "1 ../elsewhere\n.\n"), true},
        {"a file missing", replaced(".\n", "1 missing.dylib\n.\n"), true},
        {"empty", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are set anew in each round, so no case depends on what the one before it
        // left.
        put_file(natives() / "libplatform.dylib", "X86");  // the same size: only an extraction undoes it
        put_file(natives() / kNativesMarker, c.marker);
        ASSERT_TRUE(extract(v, JavaArch::X86_64).ok());
        EXPECT_EQ(slurp_file(natives() / "libplatform.dylib"), c.extracts ? "x86" : "X86");
        EXPECT_EQ(slurp_file(natives() / kNativesMarker), c.extracts ? written : c.marker);
    }
}

TEST_F(NativesTest, BrokenArchiveFailsWithThreeLevelsAndKeepsNoMarker) {
    // The stream is a temporary and closes at the end of this statement, so the bytes are in the
    // file before extract() opens it. platform comes before wide in the list and is already
    // unpacked when wide fails.
    std::ofstream(root_ / "libraries/org/example/wide/2.0/wide-2.0-natives-64.jar", std::ios::binary) << "not a zip";
    auto r = extract(version(), JavaArch::X86_64);
    ASSERT_FALSE(r.ok());
    const auto levels = r.error().levels();
    // Guards the indexing below. The levels run from the outside in: the library, then the
    // archive, then the cause, whose text is left open.
    ASSERT_GE(levels.size(), 3u);
    EXPECT_EQ(levels[0]->value->display(), "Failed to extract native `natives-64` for library `org.example:wide:2.0`");
    EXPECT_EQ(levels[1]->value->display(),
              "Failed to decompress natives from `" +
                  (root_ / "libraries/org/example/wide/2.0/wide-2.0-natives-64.jar").string() + "` to `" +
                  natives().string() + "`");
    EXPECT_TRUE(fs::exists(natives() / "libplatform.dylib"));  // earlier libraries stay
    // With no marker the next run cannot skip, so a half-filled folder is not taken for a finished
    // one.
    EXPECT_FALSE(fs::exists(natives() / kNativesMarker));
}

TEST_F(NativesTest, RefusesNamesThatLeaveTheirFolders) {
    // The id is joined to root_/natives: ../escape would lead to root_/escape, and /abs would
    // replace the whole path, as operator/ of std::filesystem does with an absolute right side.
    EXPECT_FALSE(extract(version("../escape"), JavaArch::X86_64).ok());
    EXPECT_FALSE(extract(version("/abs"), JavaArch::X86_64).ok());
    EXPECT_FALSE(fs::exists(root_ / "escape"));

    // The version id is an ordinary one here, so the refusal has to come from the classifier's
    // path, which climbs out of libraries. The message is checked below so that a failure for
    // another reason does not pass for it.
    Json libs = Json::array({{{"name", "org.example:evil:1.0"},
                              {"natives", {{"osx", "natives-osx"}}},
                              {"downloads", {{"classifiers", {{"natives-osx", classifier("../../evil.jar")}}}}}}});
    write_zip(root_ / "evil.jar", {{"evil.dylib", "evil"}});
    auto r = extract(version("1.20.1", libs), JavaArch::X86_64);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().display().find("Refusing native archive path"), std::string::npos);
    EXPECT_FALSE(fs::exists(natives() / "evil.dylib"));
}

}  // namespace
}  // namespace tarnel::minecraft::test
