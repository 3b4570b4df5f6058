// test-labels: network
// Remembered secrets against a real Secret Service provider (gnome-keyring) on a private session
// bus, checked from outside with its command-line client; and the answers without a bus.
#include "platform/secret_store/zv_secret_store.h"
#include "tests/support/secret_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Runs first: without a session bus every call answers "no service" and nothing is kept; a
// later bus is then still found. (A bus without a provider answers the same; the sign-in
// window's tests show it, in a process of their own.)
TEST(ZvSecretStoreNoService, WithoutABusEveryCallAnswersNoService)
{
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::string secret = "left over";
    EXPECT_EQ(ZV_SECRET_STORE_STATUS_NO_SERVICE,
              zv_secret_store_lookup("orvik", "user@localhost", &secret));
    EXPECT_EQ("", secret);
    EXPECT_EQ(ZV_SECRET_STORE_STATUS_NO_SERVICE,
              zv_secret_store_store("orvik", "user@localhost", "pw", 2, "label"));
    EXPECT_EQ(ZV_SECRET_STORE_STATUS_NO_SERVICE, zv_secret_store_clear("orvik", "user@localhost"));
}

class ZvSecretStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_bus.start(true))
            GTEST_SKIP() << m_bus.why();
    }
    zvtest::SecretServiceBus m_bus;
};

TEST_F(ZvSecretStore, StoreReplacesLookupReadsAndClearForgets)
{
    const std::string first = "p\xC3\xA4ssw\xC3\xB6rd \xE2\x9C\x93";
    std::string secret;
    EXPECT_EQ(ZV_SECRET_STORE_STATUS_NOT_FOUND,
              zv_secret_store_lookup("orvik", "user@localhost", &secret));

    // A new item, then the same attributes again: replaced, never doubled.
    EXPECT_EQ(ZV_SECRET_STORE_STATUS_NOT_FOUND,
              zv_secret_store_store("orvik", "user@localhost", first.data(), first.size(),
                                    "orvik (user@localhost)"));
    EXPECT_EQ(ZV_SECRET_STORE_STATUS_FOUND,
              zv_secret_store_lookup("orvik", "user@localhost", &secret));
    EXPECT_EQ(first, secret);
    std::string seen;
    ASSERT_TRUE(m_bus.lookup("orvik", "user@localhost", &seen));
    EXPECT_EQ(first, seen);

    EXPECT_EQ(ZV_SECRET_STORE_STATUS_FOUND,
              zv_secret_store_store("orvik", "user@localhost", "second", 6, "orvik"));
    EXPECT_EQ(ZV_SECRET_STORE_STATUS_FOUND,
              zv_secret_store_lookup("orvik", "user@localhost", &secret));
    EXPECT_EQ("second", secret);

    // The attributes are matched whole: another account, another service, a prefix.
    const char* const others[][2] = {
        {"orvik", "other@localhost"}, {"orvik2", "user@localhost"}, {"orvik", "user@local"}};
    for (const auto& other : others) {
        secret = "x";
        EXPECT_EQ(ZV_SECRET_STORE_STATUS_NOT_FOUND,
                  zv_secret_store_lookup(other[0], other[1], &secret))
            << other[0] << " " << other[1];
        EXPECT_EQ("", secret);
    }

    EXPECT_EQ(ZV_SECRET_STORE_STATUS_FOUND, zv_secret_store_clear("orvik", "user@localhost"));
    EXPECT_EQ(ZV_SECRET_STORE_STATUS_NOT_FOUND, zv_secret_store_clear("orvik", "user@localhost"));
    EXPECT_EQ(ZV_SECRET_STORE_STATUS_NOT_FOUND,
              zv_secret_store_lookup("orvik", "user@localhost", &secret));
    EXPECT_FALSE(m_bus.lookup("orvik", "user@localhost", &seen)) << seen;

    // An item made by the command-line client, with its own schema name, is found by its
    // attributes.
    ASSERT_TRUE(m_bus.store("orvik", "typed@localhost", "from outside"));
    EXPECT_EQ(ZV_SECRET_STORE_STATUS_FOUND,
              zv_secret_store_lookup("orvik", "typed@localhost", &secret));
    EXPECT_EQ("from outside", secret);
    EXPECT_EQ(ZV_SECRET_STORE_STATUS_FOUND, zv_secret_store_clear("orvik", "typed@localhost"));
}

} // namespace
