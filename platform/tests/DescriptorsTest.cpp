/*
 * Checks that reserving descriptors enlarges the kernel's table for this process, leaves the open
 * descriptors as they were and never shrinks the table.
 */
#include "platform/Descriptors.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/tests/FdListing.hpp"

namespace tarnel::platform {
namespace {

// Slots of this process's table of descriptors.
long table_size() {
    // FDSize counts allocated slots, not open descriptors. The blanks after the label are skipped
    // by stol.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("FDSize:", 0) == 0) return std::stol(line.substr(7));
    return -1;
}

TEST(Descriptors, AReservedTableHoldsTheCountAndNoDescriptorStays) {
    ASSERT_TRUE(raise_open_file_limit().ok());
    const long before = table_size();
    ASSERT_GT(before, 0);
    // Past the present size, so the table has to grow: from 256 slots, say, to 1024.
    const long wanted = 4 * before;
    if (open_file_limit() < static_cast<std::uint64_t>(wanted)) GTEST_SKIP() << "the limit of open files is too low";
    const auto open_before = test::fds_of(::getpid());

    reserve_descriptor_table(static_cast<int>(wanted));

    EXPECT_GE(table_size(), wanted);
    EXPECT_EQ(test::fds_of(::getpid()), open_before);
    reserve_descriptor_table(static_cast<int>(before));  // a smaller one changes nothing
    EXPECT_GE(table_size(), wanted);
}

}  // namespace
}  // namespace tarnel::platform
