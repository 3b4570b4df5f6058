// The chunk BIO pair keeps datagram boundaries in both directions.
#include "common/zv_ssl/chunk_bio.h"
#include "tests/common/zv_environment/runtime_fixture.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>

#include <string>

namespace {

struct Pair
{
    BIO* network = nullptr;
    BIO* ssl = nullptr;
    Pair()
    {
        zvtest::environmentAllocator();
        EXPECT_TRUE(Ssl::createChunkBioPair(&network, &ssl));
    }
    ~Pair()
    {
        BIO_free(network);
        BIO_free(ssl);
    }
};

std::string readOnce(BIO* b, int size)
{
    std::string buffer(size_t(size), '\0');
    int n = BIO_read(b, buffer.data(), size);
    return n > 0 ? buffer.substr(0, size_t(n)) : std::string();
}

TEST(ChunkBio, EachWriteIsReadAloneAndInOrder)
{
    Pair p;
    EXPECT_EQ(Ssl::kChunkBioType, BIO_method_type(p.network));
    ASSERT_EQ(5, BIO_write(p.network, "first", 5));
    ASSERT_EQ(6, BIO_write(p.network, "second", 6));
    ASSERT_EQ(5, BIO_puts(p.network, "third"));
    // Nothing crosses to the writer's own end.
    EXPECT_EQ("", readOnce(p.network, 64));
    EXPECT_EQ("first", readOnce(p.ssl, 64));
    // A smaller buffer takes the chunk in parts; the next chunk never joins it.
    EXPECT_EQ("sec", readOnce(p.ssl, 3));
    EXPECT_EQ("ond", readOnce(p.ssl, 64));
    EXPECT_EQ("third", readOnce(p.ssl, 64));
    char c;
    EXPECT_EQ(0, BIO_read(p.ssl, &c, 1));
    EXPECT_TRUE(BIO_should_retry(p.ssl)) << "an empty queue asks to be tried again";

    ASSERT_EQ(4, BIO_write(p.ssl, "back", 4));
    EXPECT_EQ("back", readOnce(p.network, 64));
}

TEST(ChunkBio, ControlRequests)
{
    Pair p;
    BIO_write(p.network, "a", 1);
    BIO_write(p.network, "b", 1);
    // A flush pushes nothing and must not drop datagrams that wait to be read.
    EXPECT_EQ(1, BIO_flush(p.ssl));
    EXPECT_EQ("a", readOnce(p.ssl, 8));
    EXPECT_EQ(1, BIO_reset(p.ssl));
    EXPECT_EQ("", readOnce(p.ssl, 8));
    EXPECT_EQ(1, BIO_ctrl(p.ssl, BIO_CTRL_DGRAM_SET_NEXT_TIMEOUT, 0, nullptr));
    EXPECT_EQ(548, BIO_ctrl(p.ssl, BIO_CTRL_DGRAM_GET_FALLBACK_MTU, 0, nullptr));
    EXPECT_EQ(0, BIO_ctrl(p.ssl, BIO_CTRL_PENDING, 0, nullptr));
}

TEST(ChunkBio, WritesAfterThePeerIsGoneFail)
{
    zvtest::environmentAllocator();
    BIO* network = nullptr;
    BIO* ssl = nullptr;
    ASSERT_TRUE(Ssl::createChunkBioPair(&network, &ssl));
    BIO_write(network, "queued", 6);
    BIO_free(ssl); // frees its queued chunk
    EXPECT_EQ(-1, BIO_write(network, "lost", 4));
    BIO_free(network);
}

} // namespace
