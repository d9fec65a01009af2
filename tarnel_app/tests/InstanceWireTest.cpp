// The instance records that the wire writes as the managers hold them: a log
// search's matches and a listed file's CurseForge facts, at the bounds of their
// numbers.
#include "tarnel_app/api/instance/content_types.hpp"
#include "tarnel_app/api/instance/instance.hpp"

#include <gtest/gtest.h>

#include "tarnel_core/serde/Serde.hpp"

namespace tarnel::api::instance {
namespace {

TEST(InstanceWire, ManagerRecordsWriteTheUisNumbers) {
    const struct {
        std::string text, expected;
    } cases[] = {
        {serde::to_string(FESearchResult{0, 0, 0}), R"({"entry_index":0,"pos":0,"len":0})"},
        {serde::to_string(FESearchResult{4294967295u, 7, 12}), R"({"entry_index":4294967295,"pos":7,"len":12})"},
        {serde::to_string(CurseForgeModMetadata{3000000000u, 4294967295u, "n", "v", "s", "sum", "a", true}),
         R"({"project_id":3000000000,"file_id":4294967295,"name":"n","version":"v","urlslug":"s","summary":"sum",)"
         R"("authors":"a","has_image":true})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

}  // namespace
}  // namespace tarnel::api::instance
