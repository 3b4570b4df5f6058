#include "tests/support/dns_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zvtest {

bool DnsTestServer::start(const std::vector<std::string>& options, const std::string& hosts)
{
    if (!haveProgram("dnsmasq"))
        return false;
    m_dir.write("hosts", hosts);
    for (int attempt = 0; attempt < 5; attempt++) {
        m_port = freeUdpPort();
        std::vector<std::string> argv = {"dnsmasq",
                                         "--keep-in-foreground",
                                         "--conf-file=/dev/null",
                                         "--pid-file=",
                                         "--user=root",
                                         "--no-resolv",
                                         "--no-hosts",
                                         "--no-negcache",
                                         "--bind-interfaces",
                                         "--listen-address=127.0.0.1",
                                         "--port=" + std::to_string(m_port),
                                         "--local=/zvtest/",
                                         "--addn-hosts=" + m_dir.file("hosts"),
                                         "--log-queries",
                                         "--log-facility=-"};
        argv.insert(argv.end(), options.begin(), options.end());
        if (!m_process.start(argv, m_dir.file("dnsmasq.log")))
            return false;
        // dnsmasq listens on TCP and UDP together; TCP tells when it is up.
        if (waitForTcpPort(m_port, std::chrono::seconds(5)))
            return true;
        m_process.stop();
    }
    return false;
}

std::string DnsTestServer::servers() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

SilentDnsServer::SilentDnsServer()
{
    m_fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        m_port = ntohs(addr.sin_port);
}

SilentDnsServer::~SilentDnsServer()
{
    if (m_fd >= 0)
        close(m_fd);
}

std::string SilentDnsServer::servers() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

} // namespace zvtest
