#include "common/zv_ntp/zv_md5.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

std::string toHex(const unsigned char* digest)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < ZV_MD5_DIGEST_LENGTH; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

// Digest of data fed in pieces of the given size (0: one update).
std::string md5Hex(const std::string& data, size_t pieceSize)
{
    zv_md5_context_t ctx;
    zv_MD5_Init(&ctx);
    if (pieceSize == 0) {
        zv_MD5_Update(&ctx, data.data(), data.size());
    } else {
        for (size_t at = 0; at < data.size(); at += pieceSize) {
            zv_MD5_Update(&ctx, data.data() + at, std::min(pieceSize, data.size() - at));
        }
    }
    unsigned char digest[ZV_MD5_DIGEST_LENGTH];
    zv_MD5_Final(digest, &ctx);
    return toHex(digest);
}

TEST(Md5, Rfc1321TestSuiteInAnySplit)
{
    // RFC 1321 appendix A.5.
    const std::vector<std::pair<std::string, std::string>> suite = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {std::string(80, '0').replace(0, 80,
                                      "12345678901234567890123456789012345678901234567890"
                                      "123456789012345678901234567890"),
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, expected] : suite) {
        SCOPED_TRACE(input);
        for (size_t pieceSize : {0, 1, 3, 63, 64, 65}) {
            EXPECT_EQ(md5Hex(input, pieceSize), expected);
        }
    }
}

TEST(Md5, FinalClearsContext)
{
    zv_md5_context_t ctx;
    zv_MD5_Init(&ctx);
    zv_MD5_Update(&ctx, "abc", 3);
    unsigned char digest[ZV_MD5_DIGEST_LENGTH];
    zv_MD5_Final(digest, &ctx);
    const std::vector<unsigned char> zero(sizeof ctx, 0);
    EXPECT_EQ(memcmp(&ctx, zero.data(), sizeof ctx), 0);
}

TEST(Md5, MatchesOpensslOnRandomData)
{
    if (!zvtest::haveProgram("openssl")) {
        GTEST_SKIP() << "openssl not installed";
    }
    zvtest::TempDir dir;
    std::mt19937 random(20261213);
    // Lengths around the padding edges (55/56 bytes left in a block) and multi-block inputs.
    for (size_t length : {1, 55, 56, 57, 63, 64, 65, 119, 120, 1000, 65536 + 7, 1 << 20}) {
        SCOPED_TRACE(length);
        std::string data(length, '\0');
        for (char& c : data) {
            c = static_cast<char>(random());
        }
        const std::string path = dir.file("data.bin");
        dir.write("data.bin", data);
        FILE* pipe = popen(("openssl dgst -md5 -r " + path).c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[128] = {};
        ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
        pclose(pipe);
        const std::string expected(line, 32);
        EXPECT_EQ(md5Hex(data, 0), expected);
        EXPECT_EQ(md5Hex(data, 1 + random() % 200), expected);
    }
}

} // namespace
