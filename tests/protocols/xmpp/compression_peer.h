// The scripted XMPP peer of the tests (tools/xmpp_compression_peer.py) on a free loopback port,
// for the account user@localhost with password "pw"; it goes with the object.
#pragma once

#include "tests/support/system_python.h"
#include "tests/support/test_support.h"

#include <chrono>
#include <string>
#include <unistd.h>

namespace xmpptest {

class CompressionPeer
{
public:
    // False with the reason in error() ("python3 not installed" when it cannot run here).
    bool start()
    {
        const std::string python = zvtest::python();
        if (!zvtest::haveProgram(python)) {
            m_error = "python3 not installed";
            return false;
        }
        m_port = zvtest::freeTcpPort();
        if (!m_process.start({python, zvtest::sourceDir() + "/tools/xmpp_compression_peer.py",
                              std::to_string(m_port), "user", "pw"},
                             m_dir.file("peer.log")) ||
            !zvtest::waitForTcpPort(m_port, std::chrono::milliseconds(10000))) {
            m_error = "the peer does not listen: " + log();
            return false;
        }
        return true;
    }
    unsigned short port() const { return m_port; }
    std::string log() const { return m_process.log(); }
    const std::string& error() const { return m_error; }

private:
    zvtest::TempDir m_dir;
    zvtest::ChildProcess m_process;
    unsigned short m_port = 0;
    std::string m_error;
};

} // namespace xmpptest
