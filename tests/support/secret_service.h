// A private session bus for the tests of remembered passwords, with or without a Secret Service
// provider on it (gnome-keyring with an unlocked keyring in a temporary home). The bus is
// configured by the test alone: no service is started on demand, so a bus without the provider
// stays without one. While it runs, DBUS_SESSION_BUS_ADDRESS of the test process points at it.
//
// How to use: SecretServiceBus bus; if (!bus.start(true)) GTEST_SKIP() << bus.why();
// then bus.lookup("orvik", "user@localhost") reads what the provider holds, as a user's
// command-line client would. Everything stops when the object goes.
#pragma once

#include "tests/support/test_support.h"

#include <string>

namespace zvtest {

class SecretServiceBus
{
public:
    SecretServiceBus() = default;
    ~SecretServiceBus();
    SecretServiceBus(const SecretServiceBus&) = delete;
    SecretServiceBus& operator=(const SecretServiceBus&) = delete;

    bool start(bool withProvider);
    const std::string& why() const { return m_why; }
    const std::string& address() const { return m_address; }

    // With the provider: the secret of the item with these attributes through secret-tool;
    // false when there is none.
    bool lookup(const std::string& service, const std::string& account, std::string* secret);
    // Stores an item as secret-tool does (no schema name of ours).
    bool store(const std::string& service, const std::string& account, const std::string& secret);

private:
    std::string run(const std::string& command, int* status);

    TempDir m_dir;
    ChildProcess m_bus;
    ChildProcess m_provider;
    std::string m_address;
    std::string m_why;
};

} // namespace zvtest
