/*
 * Pins the JSON that passes between the managed Java setup and the UI, in both directions.
 * Progress steps are converted to their wire form and compared as exact text. Setup arguments are
 * parsed from text, checked field by field and written out again, so the accepted names and the
 * field order are fixed together.
 */
#include "tarnel_app/managers/java/ManagedJava.hpp"

#include <gtest/gtest.h>

#include "tarnel_core/serde/Serde.hpp"

namespace tarnel::java {
namespace {

namespace dj = domain::java;

// Each step as the UI reads it; counts past the exact range of a JSON number
// stay exact as text.
TEST(ManagedJavaForms, SetupProgressOfEachStep) {
    // A step without numbers is a bare string, and one with numbers is an object holding a pair of
    // strings. 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, and the
    // other count is the largest 64-bit value.
    struct Case {
        const char* name;
        Step step;
        const char* wire;
    } cases[] = {
        {"idle", Step::Idle, R"("idle")"},
        {"downloading", Step::downloading(10, 20), R"({"downloading":["10","20"]})"},
        {"downloading, total unknown", Step::downloading(7, 0), R"({"downloading":["7","0"]})"},
        {"extracting", Step::extracting(3, 7), R"({"extracting":["3","7"]})"},
        {"past 2^53", Step::downloading(9007199254740993ull, 18446744073709551615ull),
         R"({"downloading":["9007199254740993","18446744073709551615"]})"},
        {"done", Step::Done, R"("done")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(serde::to_string(ManagedJavaSetupProgress::from(c.step)), c.wire) << c.name;
}

// The systems, architectures and vendors a setup names, read as the UI writes them.
TEST(ManagedJavaForms, SetupArgumentsReadTheUiNames) {
    struct Case {
        const char* wire;
        dj::JavaOs os;
        dj::JavaArch arch;
    } cases[] = {
        {R"({"os":"windows","arch":"x64","vendor":"azul","id":"a"})", dj::JavaOs::Windows, dj::JavaArch::X86_64},
        {R"({"os":"linux","arch":"x86","vendor":"azul","id":"a"})", dj::JavaOs::Linux, dj::JavaArch::X86_32},
        {R"({"os":"macOs","arch":"arm32","vendor":"azul","id":"a"})", dj::JavaOs::MacOs, dj::JavaArch::Arm32},
        {R"({"os":"linux","arch":"arm64","vendor":"azul","id":"a"})", dj::JavaOs::Linux, dj::JavaArch::Arm64},
    };
    for (const auto& c : cases) {
        auto setup = serde::from_str<ManagedJavaSetup>(c.wire);
        ASSERT_TRUE(setup.ok()) << c.wire << ": " << setup.error().display();
        EXPECT_EQ(setup->os, c.os) << c.wire;
        EXPECT_EQ(setup->arch, c.arch) << c.wire;
        // Writing must give back the same text, which also fixes the field order as os, arch,
        // vendor, id.
        EXPECT_EQ(serde::to_string(*setup), c.wire);
    }
    // The UI names are matched exactly and are stricter than the database texts: `macos` with a
    // small o, and the alias `x86_64`, are refused here.
    for (const char* refused : {R"({"os":"macos","arch":"x64","vendor":"azul","id":"a"})",
                                R"({"os":"linux","arch":"x86_64","vendor":"azul","id":"a"})",
                                R"({"os":"linux","arch":"x64","vendor":"zulu","id":"a"})"})
        EXPECT_FALSE(serde::from_str<ManagedJavaSetup>(refused).ok()) << refused;
}

}  // namespace
}  // namespace tarnel::java
