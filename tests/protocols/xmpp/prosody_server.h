// A prosody server for the XMPP tests: loopback only, on a free port, with personal eventing
// and a publish-subscribe component, plain sign-in without TLS, and accounts registered up
// front. Everything lives in a temporary folder that goes with the object.
#pragma once

#include "tests/support/test_support.h"

#include <chrono>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace xmpptest {

class ProsodyServer
{
public:
    static const char* domain() { return "localhost"; }
    static const char* pubsubComponent() { return "pubsub.localhost"; }

    // Writes the configuration, registers each account (password "pw") and starts the server;
    // false (with the reason in error()) when something is missing or it does not come up.
    bool start(const std::vector<std::string>& accounts)
    {
        if (!zvtest::haveProgram("prosody") || !zvtest::haveProgram("prosodyctl")) {
            m_error = "prosody not installed";
            return false;
        }
        m_port = zvtest::freeTcpPort();
        const std::string dir = m_dir.path();
        mkdir((dir + "/data").c_str(), 0777);
        mkdir((dir + "/certs").c_str(), 0777);
        // Prosody may drop to its own user: the folders must stay writable for it.
        chmod(dir.c_str(), 0777);
        chmod((dir + "/data").c_str(), 0777);
        m_dir.write("prosody.cfg.lua", configuration(dir, m_port));
        for (const std::string& account : accounts) {
            const std::string command = "prosodyctl --config " + m_dir.file("prosody.cfg.lua") +
                                        " register " + account + " " + domain() +
                                        " pw >/dev/null 2>&1";
            if (system(command.c_str()) != 0) {
                m_error = "cannot register " + account;
                return false;
            }
        }
        if (!m_process.start({"prosody", "--config", m_dir.file("prosody.cfg.lua"), "-F"},
                             m_dir.file("prosody.out"))) {
            m_error = "prosody does not start";
            return false;
        }
        if (!zvtest::waitForTcpPort(m_port, std::chrono::milliseconds(10000))) {
            m_error = "prosody does not listen: " + log();
            return false;
        }
        return true;
    }

    unsigned short port() const { return m_port; }
    const std::string& error() const { return m_error; }
    std::string log() const { return zvtest::readFile(m_dir.file("prosody.log")); }
    // True once the server's log holds text (within five seconds).
    bool waitForLog(const std::string& text) const
    {
        for (int i = 0; i < 100; ++i) {
            if (log().find(text) != std::string::npos)
                return true;
            usleep(50000);
        }
        return false;
    }

    static std::string configuration(const std::string& dir, unsigned short port)
    {
        const std::string p = std::to_string(port);
        return "run_as_root = true\n"
               "pidfile = \"" +
               dir +
               "/prosody.pid\"\n"
               "data_path = \"" +
               dir +
               "/data\"\n"
               "certificates = \"" +
               dir +
               "/certs\"\n"
               "interfaces = { \"127.0.0.1\" }\n"
               "c2s_ports = { " +
               p +
               " }\n"
               "c2s_direct_tls_ports = { }\n"
               "legacy_ssl_ports = { }\n"
               "s2s_ports = { }\n"
               "component_ports = { }\n"
               "http_ports = { }\n"
               "https_ports = { }\n"
               "modules_enabled = { \"roster\", \"saslauth\", \"disco\", \"pep\", \"ping\" }\n"
               "modules_disabled = { \"s2s\", \"tls\", \"offline\", \"http\", \"admin_shell\" }\n"
               "authentication = \"internal_plain\"\n"
               "allow_unencrypted_plain_auth = true\n"
               "c2s_require_encryption = false\n"
               "log = { debug = \"" +
               dir +
               "/prosody.log\" }\n"
               "VirtualHost \"localhost\"\n"
               "Component \"pubsub.localhost\" \"pubsub\"\n";
    }

private:
    zvtest::TempDir m_dir;
    zvtest::ChildProcess m_process;
    unsigned short m_port = 0;
    std::string m_error;
};

} // namespace xmpptest
