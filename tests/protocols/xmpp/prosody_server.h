// A prosody server for the XMPP tests: loopback only, on a free port, with personal eventing
// and a publish-subscribe component, plain sign-in without TLS, and accounts registered up
// front. Everything lives in a temporary folder that goes with the object.
// Before start(), addComponent() declares external components (XEP-0114) on a second free port
// and addModule() adds a server module of the test's own (Lua source) to the virtual host.
//
// With Options::tls the server offers STARTTLS with a certificate for "localhost" issued by a
// test CA that the object makes with openssl (caFile() for the client's trust store), and
// serves two more hosts: "other.zvtest" (shows the "localhost" certificate: a wrong name) and
// "plain.zvtest" (no STARTTLS at all). Accounts are registered on every host.
#pragma once

#include "test_certificates.h"
#include "tests/support/test_support.h"

#include <chrono>
#include <csignal>
#include <cstdio>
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
    static const char* wrongNameDomain() { return "other.zvtest"; }
    static const char* plainDomain() { return "plain.zvtest"; }

    struct Options
    {
        bool tls = false;
        // A second address (beside 127.0.0.1) the clients' port listens on: the address of this
        // network namespace that clients of other namespaces reach.
        std::string extraAddress;
    };

    // Writes the configuration, registers each account (password "pw") and starts the server;
    // false (with the reason in error()) when something is missing or it does not come up.
    bool start(const std::vector<std::string>& accounts) { return start(accounts, Options()); }
    bool start(const std::vector<std::string>& accounts, const Options& options)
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
        if (!m_components.empty())
            m_componentPort = zvtest::freeTcpPort();
        if (!m_modules.empty()) {
            mkdir((dir + "/plugins").c_str(), 0777);
            for (const auto& module : m_modules)
                m_dir.write("plugins/mod_" + module.first + ".lua", module.second);
        }
        m_tls = options.tls;
        m_extraAddress = options.extraAddress;
        std::vector<std::string> hosts = {domain()};
        if (m_tls) {
            if (!makeCertificates()) {
                m_error = "cannot make the test certificates";
                return false;
            }
            hosts.push_back(wrongNameDomain());
            hosts.push_back(plainDomain());
        }
        m_dir.write("prosody.cfg.lua",
                    configuration(dir, m_port, extraGlobals(dir), extraModules()) + extraHosts());
        for (const std::string& host : hosts) {
            for (const std::string& account : accounts) {
                const std::string command = "prosodyctl --config " + m_dir.file("prosody.cfg.lua") +
                                            " register " + account + " " + host +
                                            " pw >/dev/null 2>&1";
                if (system(command.c_str()) != 0) {
                    m_error = "cannot register " + account + "@" + host;
                    return false;
                }
            }
        }
        return launch();
    }

    // Starts the server again, after kill() or while it runs, on the same ports with the same
    // configuration and stored data (accounts, passwords, nodes): clients reconnect to it as to
    // the same server. False (with the reason in error()) when it does not come up.
    bool restart()
    {
        kill();
        return launch();
    }

    // Sets an account's password in the stored data, as an administrator does with prosodyctl;
    // works while the server is stopped or running (a running server reads it at the next
    // sign-in).
    bool setPassword(const std::string& account, const std::string& password)
    {
        const std::string command = "prosodyctl --config " + m_dir.file("prosody.cfg.lua") +
                                    " passwd " + account + "@" + domain() + " >/dev/null 2>&1";
        FILE* pipe = popen(command.c_str(), "w");
        if (!pipe)
            return false;
        // Asked twice: the new password and its confirmation.
        fprintf(pipe, "%s\n%s\n", password.c_str(), password.c_str());
        return pclose(pipe) == 0;
    }

    // An external component with its handshake secret.
    void addComponent(const std::string& jid, const std::string& secret)
    {
        m_components.emplace_back(jid, secret);
    }
    // A module loaded on the virtual host, from its Lua source; options are extra lines of
    // the virtual host's section.
    void addModule(const std::string& name, const std::string& source,
                   const std::string& options = std::string())
    {
        m_modules.emplace_back(name, source);
        m_moduleOptions += options;
    }

    // Ends the server at once (the connections drop): a server told to stop would end its
    // clients' streams with "system-shutdown" first.
    void kill()
    {
        if (m_process.pid() > 0)
            ::kill(-m_process.pid(), SIGKILL);
        m_process.stop();
    }

    // A hung server: stopped, it neither reads nor answers while its connections stay open;
    // resume() lets it go on where it stood.
    void pause()
    {
        if (m_process.pid() > 0)
            ::kill(-m_process.pid(), SIGSTOP);
    }
    void resume()
    {
        if (m_process.pid() > 0)
            ::kill(-m_process.pid(), SIGCONT);
    }

    unsigned short port() const { return m_port; }
    unsigned short componentPort() const { return m_componentPort; }
    std::string caFile() const { return m_dir.file("ca.crt"); }
    // With Options::tls: the certificate the server shows for "localhost" (PEM).
    std::string certificateFile() const { return m_dir.file("server.crt"); }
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

    static std::string configuration(const std::string& dir, unsigned short port,
                                     const std::string& extraGlobals = std::string(),
                                     const std::string& extraModules = std::string())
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
               "modules_enabled = { \"roster\", \"saslauth\", \"disco\", \"pep\", \"ping\"" +
               extraModules +
               " }\n"
               "modules_disabled = { \"s2s\", \"tls\", \"offline\", \"http\", \"admin_shell\" }\n"
               "authentication = \"internal_plain\"\n"
               "allow_unencrypted_plain_auth = true\n"
               "c2s_require_encryption = false\n"
               "log = { debug = \"" +
               dir + "/prosody.log\" }\n" + extraGlobals +
               "VirtualHost \"localhost\"\n"
               "Component \"pubsub.localhost\" \"pubsub\"\n";
    }

private:
    // Global settings: they must come before the first host section.
    std::string extraGlobals(const std::string& dir) const
    {
        std::string out;
        if (m_tls)
            out += "modules_disabled = { \"s2s\", \"offline\", \"http\", \"admin_shell\" }\n";
        if (!m_extraAddress.empty())
            out += "c2s_interfaces = { \"127.0.0.1\", \"" + m_extraAddress + "\" }\n";
        if (!m_modules.empty()) {
            out += "plugin_paths = { \"" + dir + "/plugins\" }\n";
        }
        if (!m_components.empty()) {
            // The components administer the publish-subscribe service, whose nodes appear on
            // first publication.
            std::string admins;
            for (const auto& component : m_components)
                admins += (admins.empty() ? "\"" : ", \"") + component.first + "\"";
            out += "component_ports = { " + std::to_string(m_componentPort) +
                   " }\ncomponent_interfaces = { \"127.0.0.1\" }\nadmins = { " + admins +
                   " }\nautocreate_on_publish = true\n";
        }
        return out;
    }
    std::string extraModules() const
    {
        std::string out = m_tls ? ", \"tls\"" : "";
        for (const auto& module : m_modules)
            out += ", \"" + module.first + "\"";
        return out;
    }
    std::string extraHosts() const
    {
        std::string out;
        if (!m_moduleOptions.empty())
            out += "VirtualHost \"localhost\"\n" + m_moduleOptions;
        for (const auto& component : m_components)
            out += "Component \"" + component.first + "\"\n    component_secret = \"" +
                   component.second + "\"\n";
        if (m_tls)
            out += std::string("VirtualHost \"") + wrongNameDomain() +
                   "\"\n    ssl = { certificate = \"" + m_dir.path() + "/server.crt\", key = \"" +
                   m_dir.path() + "/server.key\" }\nVirtualHost \"" + plainDomain() +
                   "\"\n    modules_disabled = { \"s2s\", \"offline\", \"http\", "
                   "\"admin_shell\", \"tls\" }\n";
        return out;
    }

    // The test certificates, placed where prosody finds a host's certificate by the names it
    // carries.
    bool makeCertificates()
    {
        const std::string d = m_dir.path();
        if (!makeLocalhostCertificates(m_dir))
            return false;
        const std::string commands[] = {
            "cp " + d + "/server.crt " + d + "/certs/localhost.crt",
            "cp " + d + "/server.key " + d + "/certs/localhost.key",
            "chmod 0644 " + d + "/certs/* " + d + "/server.key " + d + "/server.crt",
        };
        for (const std::string& command : commands)
            if (system(command.c_str()) != 0)
                return false;
        return true;
    }

    // Runs prosody on the written configuration and waits until it listens (it listens within a
    // second on an idle machine; a loaded two-core machine took more than ten).
    bool launch()
    {
        if (!m_process.start({"prosody", "--config", m_dir.file("prosody.cfg.lua"), "-F"},
                             m_dir.file("prosody.out"))) {
            m_error = "prosody does not start";
            return false;
        }
        if (!zvtest::waitForTcpPort(m_port, std::chrono::milliseconds(60000))) {
            m_error = "prosody does not listen: " + log();
            return false;
        }
        if (m_componentPort != 0 &&
            !zvtest::waitForTcpPort(m_componentPort, std::chrono::milliseconds(60000))) {
            m_error = "prosody does not listen for components: " + log();
            return false;
        }
        return true;
    }

    std::vector<std::pair<std::string, std::string>> m_components;
    std::vector<std::pair<std::string, std::string>> m_modules;
    std::string m_moduleOptions;
    unsigned short m_componentPort = 0;
    bool m_tls = false;
    std::string m_extraAddress;
    zvtest::TempDir m_dir;
    zvtest::ChildProcess m_process;
    unsigned short m_port = 0;
    std::string m_error;
};

} // namespace xmpptest
