#include "tests/support/turn_server.h"

namespace zvtest {

bool TurnServer::start(const std::string& address)
{
    if (!haveProgram("turnserver"))
        return false;
    m_port = freeTcpPort();
    std::vector<std::string> argv = {
        "turnserver", "-n", "--listening-ip=" + address,
        "--listening-port=" + std::to_string(m_port), "--relay-ip=" + address,
        "--no-tls", "--no-dtls", "--no-cli", "--allow-loopback-peers",
        "--realm=" + m_realm, "--user=" + m_user + ":" + m_password, "--lt-cred-mech",
        "--pidfile=" + m_dir.file("turnserver.pid"), "--userdb=" + m_dir.file("turndb"),
        "--log-file=stdout", "--simple-log"};
    if (!m_process.start(argv, m_dir.file("turnserver.log")))
        return false;
    return waitForTcpPort(m_port, std::chrono::milliseconds(5000));
}

} // namespace zvtest
