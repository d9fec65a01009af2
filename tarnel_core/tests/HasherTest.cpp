/*
 * Checks each listed algorithm against known digests, through the incremental Hasher and the
 * one-shot digest_of. One Hasher serves a whole case, so state left over from an earlier round
 * would show up as a wrong digest in the next.
 */
#include "tarnel_core/digest/Hasher.hpp"

#include <gtest/gtest.h>

#include "tarnel_core/text/Hex.hpp"

namespace tarnel::digest {
namespace {

TEST(Hasher, KnownDigestsAndStartingOver) {
    struct Case {
        Algorithm algorithm;
        std::string_view name;
        std::string_view abc;  // digest of "abc"
    } cases[] = {
        {Algorithm::Sha1, "sha1", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {Algorithm::Sha256, "sha256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {Algorithm::Sha512, "sha512",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
         "454d4423643ce80e2a9ac94fa54ca49f"},
        {Algorithm::Md5, "md5", "900150983cd24fb0d6963f7d28e17f72"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_string(c.algorithm), c.name);
        Hasher h(c.algorithm);
        // "abc" arrives in two pieces, once as text and once as bytes; the split must not affect
        // the digest.
        h.update("a");
        h.update(std::as_bytes(std::span(std::string_view("bc"))));
        EXPECT_EQ(h.finish_hex(), c.abc) << c.name;
        h.update("abc");  // finishing started over
        EXPECT_EQ(h.finish_hex(), c.abc) << c.name;
        // If reset kept these bytes, the digest would be that of "junkabc".
        h.update("junk");
        h.reset();
        h.update("abc");
        EXPECT_EQ(h.finish_hex(), c.abc) << c.name;
        EXPECT_EQ(text::hex_encode(digest_of(c.algorithm, "abc")), c.abc) << c.name;
    }
    // Finishing without any update is allowed and gives the digest of empty input.
    EXPECT_EQ(Hasher(Algorithm::Md5).finish_hex(), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
}  // namespace tarnel::digest
