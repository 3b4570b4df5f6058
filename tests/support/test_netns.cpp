#include "tests/support/test_netns.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "tests/support/test_support.h"

namespace zvtest {

TestNetns::TestNetns() : m_name("zvtest" + std::to_string(getpid()))
{
    if (!haveProgram("ip"))
        return;
    // A namespace an earlier process of the same number left behind keeps its name: the next
    // free one is taken then.
    const std::string base = m_name;
    for (int attempt = 0; attempt < 4 && !m_ok; ++attempt) {
        m_name = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        std::string cmd = "ip netns add " + m_name + " >/dev/null 2>&1";
        m_ok = std::system(cmd.c_str()) == 0;
    }
}

TestNetns::~TestNetns()
{
    leave();
    if (m_ok) {
        std::string cmd = "ip netns del " + m_name + " >/dev/null 2>&1";
        (void)!std::system(cmd.c_str());
    }
}

bool TestNetns::enter()
{
    if (!m_ok || m_home >= 0)
        return false;
    m_home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    int fd = open(("/var/run/netns/" + m_name).c_str(), O_RDONLY | O_CLOEXEC);
    bool entered = m_home >= 0 && fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0)
        close(fd);
    if (!entered && m_home >= 0) {
        close(m_home);
        m_home = -1;
    }
    return entered;
}

bool TestNetns::leave()
{
    if (m_home < 0)
        return false;
    bool back = setns(m_home, CLONE_NEWNET) == 0;
    close(m_home);
    m_home = -1;
    return back;
}

bool TestNetns::ip(const std::string& arguments) const
{
    std::string cmd = "ip -n " + m_name + " " + arguments + " >/dev/null 2>&1";
    return m_ok && std::system(cmd.c_str()) == 0;
}

bool TestNetns::tc(const std::string& arguments) const
{
    std::string cmd = "tc -n " + m_name + " " + arguments + " >/dev/null 2>&1";
    return m_ok && std::system(cmd.c_str()) == 0;
}

bool TestNetns::nft(const std::string& script) const
{
    if (!m_ok)
        return false;
    std::string cmd = "ip netns exec " + m_name + " nft -f - >/dev/null 2>&1";
    FILE* pipe = popen(cmd.c_str(), "w");
    if (!pipe)
        return false;
    bool written = fwrite(script.data(), 1, script.size(), pipe) == script.size();
    return pclose(pipe) == 0 && written;
}

std::string TestNetns::nftOutput(const std::string& arguments) const
{
    if (!m_ok)
        return std::string();
    std::string cmd = "ip netns exec " + m_name + " nft " + arguments + " 2>/dev/null";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return std::string();
    std::string out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    return pclose(pipe) == 0 ? out : std::string();
}

} // namespace zvtest
