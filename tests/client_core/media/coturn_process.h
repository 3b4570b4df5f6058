// A coturn TURN server on one address and a free port, for the media side's tests (user
// "zvuser", password "zv-secret" unless given, realm "zv.test"); stopped when the object goes.
#pragma once

#include "tests/support/test_support.h"

#include <chrono>
#include <string>
#include <vector>

namespace zvtest {

class Coturn
{
public:
    // False when turnserver is not installed or does not start.
    bool start(const std::string& address, const std::string& user = "zvuser",
               const std::string& password = "zv-secret")
    {
        if (!zvtest::haveProgram("turnserver"))
            return false;
        m_port = zvtest::freeTcpPort();
        std::vector<std::string> argv = {"turnserver",
                                         "-n",
                                         "--listening-ip=" + address,
                                         "--listening-port=" + std::to_string(m_port),
                                         "--relay-ip=" + address,
                                         "--no-tls",
                                         "--no-dtls",
                                         "--no-cli",
                                         "--allow-loopback-peers",
                                         "--realm=zv.test",
                                         "--user=" + user + ":" + password,
                                         "--lt-cred-mech",
                                         "--pidfile=" + m_dir.file("turnserver.pid"),
                                         "--userdb=" + m_dir.file("turndb"),
                                         "--log-file=stdout",
                                         "--simple-log"};
        return m_process.start(argv, m_dir.file("turnserver.log"));
    }
    // Its TCP listener answers (only for a server on 127.0.0.1, where the wait connects).
    bool waitReady() { return zvtest::waitForTcpPort(m_port, std::chrono::milliseconds(5000)); }
    unsigned short m_port = 0;

private:
    zvtest::TempDir m_dir;
    zvtest::ChildProcess m_process;
};

} // namespace zvtest
