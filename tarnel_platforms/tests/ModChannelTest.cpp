/*
 * Checks the text, list and number forms of mod channels and their update flags. Reading a list
 * fills in the channels it lacks, while writing validates the list and refuses duplicates. The two
 * directions therefore differ: a text with a repeated channel can be read, but the resulting list
 * cannot be written.
 */
#include "tarnel_platforms/lib/ModChannel.hpp"

#include <gtest/gtest.h>

namespace tarnel::platforms {
namespace {

using Entries = std::vector<ModChannelWithUsage>;

std::string error_of(const Result<Entries>& r) { return r.ok() ? std::string("<ok>") : r.error().display(); }

TEST(ModChannelTest, PairTexts) {
    EXPECT_EQ(*ModChannelWithUsage::from_str("stable:true"), (ModChannelWithUsage{ModChannel::Stable, true}));
    EXPECT_EQ(*ModChannelWithUsage::from_str("alpha:false"), (ModChannelWithUsage{ModChannel::Alpha, false}));
    // Matching is exact, with no trimming and no change of case. The text is split at the first
    // colon, so "stable:true:x" leaves "true:x" as the flag, which is neither `true` nor `false`.
    const struct {
        std::string text, error;
    } cases[] = {
        {"Stable:true", "unexpected ModChannel 'Stable'"},
        {"stable:TRUE", "provided string was not `true` or `false`"},
        {"stable", "ModChannelWithUsage string 'stable' was not in the form 'channel:updates'"},
        {":true", "unexpected ModChannel ''"},
        {"stable:true:x", "provided string was not `true` or `false`"},
        {" beta:true", "unexpected ModChannel ' beta'"},
    };
    for (const auto& c : cases) {
        auto r = ModChannelWithUsage::from_str(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().display(), c.error) << c.text;
    }
    EXPECT_EQ((ModChannelWithUsage{ModChannel::Beta, false}).to_string(), "beta:false");
}

TEST(ModChannelTest, ReadingListsCompletesThem) {
    // Given entries keep their order and repeats stay. Channels not mentioned are appended with
    // updates off, in the order stable, beta, alpha: "alpha:true" becomes alpha, stable, beta. An
    // empty text or a trailing comma yields an empty entry, which fails and does not count as "no
    // channels".
    const struct {
        std::string text;
        Entries entries;
        std::string error;
    } cases[] = {
        {"alpha:true", {{ModChannel::Alpha, true}, {ModChannel::Stable, false}, {ModChannel::Beta, false}}, ""},
        {"stable:true,stable:false",
         {{ModChannel::Stable, true}, {ModChannel::Stable, false}, {ModChannel::Beta, false}, {ModChannel::Alpha, false}},
         ""},
        {std::string(kDefaultModChannels),
         {{ModChannel::Stable, true}, {ModChannel::Beta, true}, {ModChannel::Alpha, true}},
         ""},
        {"stable:true, beta:true", {}, "unexpected ModChannel ' beta'"},
        {"", {}, "ModChannelWithUsage string '' was not in the form 'channel:updates'"},
        {"stable:true,", {}, "ModChannelWithUsage string '' was not in the form 'channel:updates'"},
    };
    for (const auto& c : cases) {
        auto r = read_channel_list(c.text);
        // An empty error text marks a row that must read.
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().display();
            EXPECT_EQ(*r, c.entries) << c.text;
        } else {
            EXPECT_EQ(error_of(r), c.error) << c.text;
        }
    }
}

TEST(ModChannelTest, ValidatingAndWritingLists) {
    EXPECT_EQ(*write_channel_list({{ModChannel::Stable, true}, {ModChannel::Beta, true}, {ModChannel::Alpha, true}}),
              kDefaultModChannels);
    // The order of the entries is written as given and is not sorted.
    EXPECT_EQ(*write_channel_list({{ModChannel::Alpha, true}, {ModChannel::Stable, false}, {ModChannel::Beta, true}}),
              "alpha:true,stable:false,beta:true");
    // Beta and alpha are missing here as well, yet the error is about the repeat, so duplicates
    // are reported ahead of missing channels.
    auto twice = write_channel_list({{ModChannel::Stable, true}, {ModChannel::Stable, false}});
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().display(),
              "channel list [ModChannelWithUsage { channel: Stable, allow_updates: true }, ModChannelWithUsage { channel: "
              "Stable, allow_updates: false }] contains the same channel multiple times");
    // With nothing to repeat, an empty list fails for its missing channels.
    auto empty = ModChannelWithUsage::validate_list({});
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().display(), "channel list [] is missing channels");
}

TEST(ModChannelTest, StoredNumbers) {
    // Both the number and the text of each channel must lead back to the same channel.
    for (ModChannel c : {ModChannel::Alpha, ModChannel::Beta, ModChannel::Stable}) {
        EXPECT_EQ(*mod_channel_from_number(to_number(c)), c);
        EXPECT_EQ(*mod_channel_from_str(to_string(c)), c);
    }
    // Fixed as a literal because the round trip above would still pass if the numbers were
    // swapped, which would change the meaning of stored ones.
    EXPECT_EQ(to_number(ModChannel::Stable), 2);
    EXPECT_EQ(mod_channel_from_number(3).error().display(), "invalid mod channel id 3");
    EXPECT_EQ(mod_channel_from_number(-1).error().display(), "invalid mod channel id -1");
}

}  // namespace
}  // namespace tarnel::platforms
