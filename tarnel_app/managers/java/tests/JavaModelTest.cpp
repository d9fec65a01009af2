/*
 * Checks the plain-value side of the Java model without a database: reading version texts,
 * converting enum names, turning a stored row into a component, and matching versions to system
 * profiles. Texts go through the `try_from` functions, which hand back a value or an error, and
 * the tests compare both the parsed parts and the exact error wording. Parsed versions then feed
 * the row conversion and the compatibility rules, so the number layout pinned in the first test is
 * what the later ones build on. Rows are filled in by hand as structs.
 */
#include "tarnel_app/domain/java/Java.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/managers/java/JavaTable.hpp"
#include "tarnel_app/managers/java/SystemJavaProfile.hpp"

namespace tarnel::domain::java {
namespace {

using tarnel::java::component_from_row;
using tarnel::java::java_from_row;
using tarnel::java::kAllSystemProfiles;
using tarnel::java::system_profile_from_component;
using tarnel::java::system_profile_try_from;
using P = tarnel::java::SystemJavaProfileName;

// One input text with the parts it must split into. An empty optional means the part is absent,
// which differs from a present but empty string.
struct VersionCase {
    const char* text;
    std::uint16_t major, minor;
    const char* patch;
    std::optional<std::string> update, pre, build;
    const char* stored;  // text form
};

TEST(JavaVersion, ParsesTheVersionTextsRuntimesReport) {
    // A leading `1.` marks the legacy numbering and is dropped: `1.8.0_312` gives major 8, minor
    // 0, and the number after the underscore becomes the patch, 312. Without that prefix the
    // underscore part stays separate, so `17.0.1_5` keeps patch 1 and update 5. Missing numbers
    // count as 0, text after a space is ignored, and a fourth number stays in the patch as `14.1`.
    // A lone `1` reads as 0.0.0.
    const VersionCase cases[] = {
        {"1.8.0_312", 8, 0, "312", {}, {}, {}, "8.0.312"},
        {"1.8.0", 8, 0, "0", {}, {}, {}, "8.0.0"},
        {"1.8.0_", 8, 0, "0", {}, {}, {}, "8.0.0"},
        {"1.8.0_312-b07", 8, 0, "312", {}, "b07", {}, "8.0.312-b07"},
        {"17.0.2+8", 17, 0, "2", {}, {}, "8", "17.0.2+8"},
        {"17.0.2+8 extra", 17, 0, "2", {}, {}, "8", "17.0.2+8"},
        {"17.0.2 LTS", 17, 0, "2", {}, {}, {}, "17.0.2"},
        {"21", 21, 0, "0", {}, {}, {}, "21.0.0"},
        {"17-ea", 17, 0, "0", {}, "ea", {}, "17.0.0-ea"},
        {"11.0.14.1", 11, 0, "14.1", {}, {}, {}, "11.0.14.1"},
        {"17.0.1_5", 17, 0, "1", "5", {}, {}, "17.0.1_5"},
        {"1", 0, 0, "0", {}, {}, {}, "0.0.0"},
        {"01", 0, 0, "0", {}, {}, {}, "0.0.0"},
        {"65535", 65535, 0, "0", {}, {}, {}, "65535.0.0"},
        {"17.0.15+6-Debian-1deb12u1", 17, 0, "15", {}, {}, "6-Debian-1deb12u1", "17.0.15+6-Debian-1deb12u1"},
    };
    for (const auto& c : cases) {
        auto v = JavaVersion::try_from(c.text);
        ASSERT_TRUE(v.ok()) << c.text << ": " << v.error().display();
        EXPECT_EQ(v->major, c.major) << c.text;
        EXPECT_EQ(v->minor, c.minor) << c.text;
        EXPECT_EQ(v->patch, c.patch) << c.text;
        EXPECT_EQ(v->update_number, c.update) << c.text;
        EXPECT_EQ(v->prerelease, c.pre) << c.text;
        EXPECT_EQ(v->build_metadata, c.build) << c.text;
        // The stored text is normalised, so `1.8.0_312` and `8.0.312` both end up as `8.0.312`.
        EXPECT_EQ(v->to_string(), c.stored) << c.text;
        // The stored text reads back to the same version (the legacy form aside).
        if (c.major != 0) { EXPECT_EQ(*JavaVersion::try_from(v->to_string()), *v) << c.text; }
    }
}

TEST(JavaVersion, RefusesTextsItCannotRead) {
    // Two kinds of refusal. A text that does not start with a number is quoted whole in the
    // message, leading space included. A text with the right start but a bad number gives the
    // number parser's own message: major and minor are 16 bits wide, so 65535 is accepted above
    // and 65536 is refused here.
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "Could not parse java version in string: abc"},
        {"", "Could not parse java version in string: "},
        {" 17", "Could not parse java version in string:  17"},
        {"1.8.1.2", "invalid digit found in string"},
        {"65536", "number too large to fit in target type"},
        {"17.70000", "number too large to fit in target type"},
    };
    for (const auto& [text, message] : cases) {
        auto v = JavaVersion::try_from(text);
        ASSERT_FALSE(v.ok()) << text;
        EXPECT_EQ(v.error().display(), message) << text;
    }
}

TEST(JavaVersion, DebugFormListsEveryPart) {
    // The legacy update number 312 shows up as the patch while `update_number` stays `None`, and
    // absent parts are still printed.
    EXPECT_EQ(JavaVersion::try_from("1.8.0_312-b07")->debug(),
              "JavaVersion { major: 8, minor: 0, patch: \"312\", update_number: None, prerelease: Some(\"b07\"), "
              "build_metadata: None }");
}

TEST(JavaEnums, TextConversions) {
    // Architectures and component types ignore letter case and architectures have several aliases,
    // whereas the system name must match exactly: `macos` is read and `MacOs` is refused.
    EXPECT_EQ(*arch_try_from("AMD64"), JavaArch::X86_64);
    EXPECT_EQ(*arch_try_from("x86_32"), JavaArch::X86_32);
    EXPECT_EQ(*arch_try_from("aarch32"), JavaArch::Arm32);
    EXPECT_EQ(*arch_try_from("AArch64"), JavaArch::Arm64);
    EXPECT_EQ(arch_try_from("Sparc").error().display(), "Unknown JavaArch: Sparc");
    EXPECT_EQ(*os_try_from("macos"), JavaOs::MacOs);
    EXPECT_EQ(os_try_from("MacOs").error().display(), "Unknown JavaOs: MacOs");
    EXPECT_EQ(*component_type_try_from("MANAGED"), JavaComponentType::Managed);
    EXPECT_EQ(component_type_try_from("system").error().display(), "Uh oh, this shouldn't happen");
    // What `to_str` writes goes into the database, so it has to read back to the same value.
    for (auto a : {JavaArch::X86_64, JavaArch::X86_32, JavaArch::Arm32, JavaArch::Arm64})
        EXPECT_EQ(*arch_try_from(to_str(a)), a);
    for (auto t : {JavaComponentType::Local, JavaComponentType::Managed, JavaComponentType::Custom})
        EXPECT_EQ(*component_type_try_from(to_str(t)), t);
    // Ties this test to a Linux host.
    EXPECT_EQ(*get_current_os(), JavaOs::Linux);
    EXPECT_TRUE(get_current_arch().ok());
}

TEST(JavaComponent, FromARowReadsItsTextsInOrder) {
    repos::db::java::Data row;
    row.id = "id";
    row.path = "/j/bin/java";
    row.major = 11;  // disagrees with fullVersion: not read
    row.full_version = "17.0.2";
    row.type = "Local";
    row.os = "linux";
    row.arch = "x64";
    row.vendor = "";
    row.is_valid = false;
    auto j = java_from_row(row);
    ASSERT_TRUE(j.ok()) << j.error().display();
    EXPECT_EQ(j->id, "id");
    EXPECT_FALSE(j->is_valid);
    EXPECT_EQ(j->component.version.major, 17);
    EXPECT_EQ(j->component.type, JavaComponentType::Local);
    EXPECT_EQ(j->component.debug(),
              "JavaComponent { path: \"/j/bin/java\", arch: X86_64, os: Linux, _type: Local, version: JavaVersion { "
              "major: 17, minor: 0, patch: \"2\", update_number: None, prerelease: None, build_metadata: None }, "
              "vendor: \"\" }");

    // The first text that does not convert decides the error: arch, type, fullVersion, os.
    auto broken = row;
    // Three columns are broken at once and then mended one by one, so each check uncovers the next
    // error in the order. `arch` is spoiled last, while `os` is still wrong, to show that it is
    // looked at first.
    broken.os = "MacOS";
    broken.full_version = "x";
    broken.type = "odd";
    EXPECT_EQ(component_from_row(broken).error().display(), "Uh oh, this shouldn't happen");
    broken.type = "custom";
    EXPECT_EQ(component_from_row(broken).error().display(), "Could not parse java version in string: x");
    broken.full_version = "8";
    EXPECT_EQ(component_from_row(broken).error().display(), "Unknown JavaOs: MacOS");
    broken.arch = "ppc";
    EXPECT_EQ(component_from_row(broken).error().display(), "Unknown JavaArch: ppc");
}

TEST(SystemJavaProfile, NamesAndComponents) {
    EXPECT_EQ(to_string(P::GammaSnapshot), "__vxl_system_java_profile__gamma_snapshot");
    for (auto p : kAllSystemProfiles) EXPECT_EQ(*system_profile_try_from(to_string(p)), p);
    EXPECT_EQ(*system_profile_try_from("__vxl_system_java_profile__gamma"), P::Gamma);
    // The full prefix and the exact lower-case name are both required, and the refused text is
    // repeated in the error.
    for (const char* bad : {"__vxl_system_java_profile__Gamma", "gamma", "__vxl_system_java_profile__", ""})
        EXPECT_EQ(system_profile_try_from(bad).error().display(), std::string("Invalid system java profile name: ") + bad);
    EXPECT_EQ(debug_name(P::MinecraftJavaExe), "MinecraftJavaExe");
    EXPECT_EQ(*system_profile_from_component("jre-legacy"), P::Legacy);
    EXPECT_EQ(*system_profile_from_component("java-runtime-gamma-snapshot"), P::GammaSnapshot);
    EXPECT_EQ(*system_profile_from_component("minecraft-java-exe"), P::MinecraftJavaExe);
    EXPECT_EQ(system_profile_from_component("java-runtime-zeta").error().display(),
              "Unknown MinecraftJavaProfile: java-runtime-zeta");
}

TEST(SystemJavaProfile, CompatibilityRules) {
    // `LegacyFixed1` takes Java 8 with a patch below 312: 311 passes, 312 and 392 do not. A patch
    // that does not read as a number of ordinary size, such as `14.1` or 99999999999, does not
    // rule the runtime out. The other profiles here go by major version, so `MinecraftJavaExe`
    // takes 14 and refuses 17.
    struct Case {
        P profile;
        const char* version;
        bool compatible;
    } cases[] = {
        {P::Legacy, "1.8.0_392", true},        {P::Legacy, "11.0.1", false},
        {P::LegacyFixed1, "1.8.0_311", true},  {P::LegacyFixed1, "1.8.0_312", false},
        {P::LegacyFixed1, "1.8.0_302", true},  {P::LegacyFixed1, "1.8.0", true},
        {P::LegacyFixed1, "1.8.0_392", false}, {P::LegacyFixed1, "11.0.1", false},
        {P::LegacyFixed1, "8.0.14.1", true},   {P::LegacyFixed1, "8.0.99999999999", true},
        {P::Alpha, "16.0.2", true},            {P::Beta, "17", true},
        {P::Gamma, "17.0.2", true},            {P::GammaSnapshot, "17.0.2", true},
        {P::Gamma, "21", false},               {P::Delta, "21.0.1", true},
        {P::Epsilon, "25", true},              {P::MinecraftJavaExe, "14.0.2", true},
        {P::MinecraftJavaExe, "17", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_java_version_compatible(c.profile, *JavaVersion::try_from(c.version)), c.compatible)
            << debug_name(c.profile) << " " << c.version;
    // Built by hand because parsing fills a missing patch with 0 and so does not yield an empty
    // one.
    JavaVersion empty_patch;
    empty_patch.major = 8;
    empty_patch.patch = "";
    EXPECT_TRUE(is_java_version_compatible(P::LegacyFixed1, empty_patch));
}

TEST(SystemJavaProfile, LookupTakesTheFirstMatchingRow) {
    // Two rows carry the same profile name, and the earlier one decides. A profile without a row
    // gives an empty result.
    std::vector<repos::db::java_profile::Data> rows(3);
    rows[0].name = "mine";
    rows[1].name = to_string(P::Beta);
    rows[1].java_id = "a";
    rows[2].name = to_string(P::Beta);
    rows[2].java_id = "b";
    EXPECT_EQ(find_system_profile(rows, P::Beta)->java_id, "a");
    EXPECT_FALSE(find_system_profile(rows, P::Gamma));
}

}  // namespace
}  // namespace tarnel::domain::java
