// A DNS server for tests: dnsmasq on a free loopback port, answering only from the records a test
// gives it and naming every other name under "zvtest." as missing; and a silent one that takes
// queries and never answers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace zvtest {

class DnsTestServer
{
public:
    // `options` are dnsmasq record options such as "--srv-host=...", "--txt-record=...";
    // `hosts` is a hosts file ("127.0.0.2 a.zvtest" lines) giving the A and AAAA records.
    // False when dnsmasq is missing or does not come up.
    bool start(const std::vector<std::string>& options, const std::string& hosts);
    // "127.0.0.1:port", the form the resolvers take.
    std::string servers() const;
    std::string log() const { return m_process.log(); }

private:
    TempDir m_dir;
    ChildProcess m_process;
    unsigned short m_port = 0;
};

class SilentDnsServer
{
public:
    SilentDnsServer();
    ~SilentDnsServer();
    SilentDnsServer(const SilentDnsServer&) = delete;
    SilentDnsServer& operator=(const SilentDnsServer&) = delete;
    std::string servers() const;

private:
    int m_fd = -1;
    unsigned short m_port = 0;
};

} // namespace zvtest
