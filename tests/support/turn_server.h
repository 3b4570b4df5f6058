// A coturn TURN server (UDP and TCP, no TLS) started by a test on one address and a free port,
// with one long-term user; stopped when the object goes.
#pragma once

#include "tests/support/test_support.h"

#include <string>

namespace zvtest {

class TurnServer
{
public:
    // False when turnserver is missing or does not come up.
    bool start(const std::string& address = "127.0.0.1");
    std::string log() const { return m_process.log(); }

    unsigned short m_port = 0;
    const std::string m_user = "zvuser";
    const std::string m_password = "zv-secret";
    const std::string m_realm = "zv.test";

private:
    TempDir m_dir;
    ChildProcess m_process;
};

} // namespace zvtest
