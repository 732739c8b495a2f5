// SHA-256 against the published test vectors, whole and fed in pieces of every size.
#include <gtest/gtest.h>

#include <string>

#include "study/sha256.h"

TEST(Sha256, PublishedVectors) {
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "mnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sha256Hex(c.input), c.digest) << c.input.size() << " bytes";
        // The same in pieces: the buffer's edges are where a block goes wrong.
        for (std::size_t piece : {1u, 3u, 63u, 64u, 65u}) {
            CSha256 sha;
            for (std::size_t at = 0; at < c.input.size(); at += piece) {
                sha.Add(std::string_view(c.input).substr(at, piece));
            }
            EXPECT_EQ(sha.FinishHex(), c.digest) << c.input.size() << " bytes by " << piece;
        }
    }
}
