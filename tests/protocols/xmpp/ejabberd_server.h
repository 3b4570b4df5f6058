// An ejabberd server for the XMPP tests, a second real server beside prosody: loopback only, on
// a free port, STARTTLS required with a certificate for "localhost" from a test CA that the
// object makes with openssl (caFile() for the client's trust store), zlib stream compression,
// personal eventing (mod_pubsub with its PEP plugin and mod_caps), the roster and ping, no
// traffic shaping. Accounts are registered with `ejabberdctl register` (password "pw").
//
// The server runs from the packaged scripts as the package's own user, with everything in a
// temporary folder of its own (configuration, certificates, database, logs, Erlang cookie) and
// an Erlang distribution port of its own instead of the port mapper, so it neither meets nor
// disturbs the system's own ejabberd service. It runs in the foreground as a child of the
// test; kill() (and the destructor) ends it by its process id. stopByCommand() ends it with
// `ejabberdctl stop`, which first ends every client's stream with "system-shutdown"; restart()
// brings it back afterwards on the same port with the same accounts.
//
// Needs root (to run the server as the package's user); error() says "ejabberd not installed"
// or "ejabberd needs root" when it cannot run here.
#pragma once

#include "test_certificates.h"
#include "tests/support/test_support.h"

#include <chrono>
#include <csignal>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace xmpptest {

class EjabberdServer
{
public:
    static const char* domain() { return "localhost"; }

    ~EjabberdServer() { kill(); }

    struct Options
    {
        // Off for clients compared on the bare stanza path (a benchmark): plaintext sign-in
        // allowed, no compression offered.
        bool startTlsRequired = true;
        bool zlib = true;
    };

    // Writes the configuration and certificates, starts the server and registers each account;
    // false (with the reason in error()) when something is missing or it does not come up.
    bool start(const std::vector<std::string>& accounts) { return start(accounts, Options()); }
    bool start(const std::vector<std::string>& accounts, const Options& options)
    {
        m_options = options;
        if (!zvtest::haveProgram("ejabberdctl") || !zvtest::haveProgram("setpriv")) {
            m_error = "ejabberd not installed";
            return false;
        }
        const struct passwd* user = getpwnam("ejabberd");
        if (!user) {
            m_error = "ejabberd not installed";
            return false;
        }
        if (geteuid() != 0) {
            m_error = "ejabberd needs root";
            return false;
        }
        m_port = zvtest::freeTcpPort();
        const std::string d = m_dir.path();
        mkdir((d + "/spool").c_str(), 0700);
        mkdir((d + "/logs").c_str(), 0700);
        if (!makeCertificates()) {
            m_error = "cannot make the test certificates";
            return false;
        }
        m_dir.write("ejabberd.yml", configuration());
        // The node name and the distribution port keep the instance apart from any other.
        // Schedulers that spin while idle lose their time slices to a loaded machine's other
        // work and make start-up five times slower there, so they sleep at once instead.
        m_dir.write("ejabberdctl.cfg",
                    "ERLANG_NODE=zvtest" + std::to_string(getpid()) + "x" + std::to_string(m_port) +
                        "@localhost\nERL_DIST_PORT=" + std::to_string(zvtest::freeTcpPort()) +
                        "\nERL_OPTIONS=\"-env ERL_CRASH_DUMP_BYTES 0"
                        " +sbwt none +sbwtdcpu none +sbwtdio none\"\n");
        m_dir.write("inetrc", "{lookup, [file, native]}.\n");
        // The server and its control commands run as the package's user, which owns the folder.
        const std::string owner = "chown -R ejabberd:" + std::to_string(user->pw_gid) + " " + d;
        if (system(owner.c_str()) != 0) {
            m_error = "cannot hand the folder to the ejabberd user";
            return false;
        }
        if (!run())
            return false;
        // Registrations run side by side: each control command starts an Erlang node. A
        // loaded machine can answer a control command before the server is ready for it, so
        // the script runs again (an account already there counts as registered).
        std::string script;
        for (const std::string& account : accounts) {
            const std::string out = d + "/register-" + account + ".log";
            script += "(" + control("register " + account + " " + domain() + " pw") + " > " + out +
                      " 2>&1 || grep -qi 'already registered' " + out + ") &\n" +
                      "pids=\"$pids $!\"\n";
        }
        script += "for p in $pids; do wait $p || exit 1; done\n";
        m_dir.write("register.sh", script);
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (system(("sh " + m_dir.file("register.sh")).c_str()) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
        m_error = "cannot register the accounts: " + log();
        for (const std::string& account : accounts)
            m_error += "\n" + account + ": " +
                       zvtest::readFile(m_dir.file("register-" + account + ".log"));
        return false;
    }

    // `ejabberdctl stop`, left running: the server ends its clients' streams and goes down
    // while the test watches its clients.
    bool stopByCommand()
    {
        m_stopping = true;
        std::vector<std::string> argv = controlArguments();
        argv.push_back("stop");
        return m_stopper.start(argv, m_dir.file("stop.out"));
    }

    // Starts the server again after stopByCommand (same port, accounts and data).
    bool restart()
    {
        if (!m_stopping)
            return true;
        for (int i = 0; i < 400 && (m_process.running() || m_stopper.running()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        m_stopping = false;
        if (m_process.running())
            return false;
        m_process.stop(); // closes what is left of the old process
        m_stopper.stop();
        return run();
    }

    // Ends the server at once by its process id (its process group: the Erlang machine too).
    void kill()
    {
        for (zvtest::ChildProcess* process : {&m_stopper, &m_process}) {
            if (process->pid() > 0)
                ::kill(-process->pid(), SIGKILL);
            process->stop();
        }
    }

    unsigned short port() const { return m_port; }
    std::string caFile() const { return m_dir.file("ca.crt"); }
    const std::string& error() const { return m_error; }
    std::string log() const
    {
        return m_process.log() + zvtest::readFile(m_dir.file("logs/ejabberd.log"));
    }

private:
    // The packaged control script as the package's user, on this instance's folders.
    std::vector<std::string> controlArguments() const
    {
        const std::string d = m_dir.path();
        return {"setpriv",     "--reuid",       "ejabberd", "--regid",
                "ejabberd",    "--init-groups", "env",      "HOME=" + d,
                "ejabberdctl", "--config-dir",  d,          "--spool",
                d + "/spool",  "--logs",        d + "/logs"};
    }
    std::string control(const std::string& command) const
    {
        std::string line;
        for (const std::string& argument : controlArguments())
            line += argument + " ";
        return line + command;
    }

    bool run()
    {
        const std::string d = m_dir.path();
        std::vector<std::string> argv = controlArguments();
        argv.push_back("foreground");
        if (!m_process.start(argv, d + "/ejabberd.out")) {
            m_error = "ejabberd does not start";
            return false;
        }
        if (!zvtest::waitForTcpPort(m_port, std::chrono::milliseconds(60000))) {
            m_error = "ejabberd does not listen: " + log();
            return false;
        }
        return true;
    }

    std::string configuration() const
    {
        const std::string d = m_dir.path();
        return "hosts: [localhost]\n"
               "loglevel: info\n"
               "certfiles: [\"" +
               d +
               "/server.pem\"]\n"
               "listen:\n"
               "  -\n"
               "    port: " +
               std::to_string(m_port) +
               "\n"
               "    ip: \"127.0.0.1\"\n"
               "    module: ejabberd_c2s\n"
               "    starttls_required: " +
               (m_options.startTlsRequired ? "true" : "false") +
               "\n"
               "    zlib: " +
               (m_options.zlib ? "true" : "false") +
               "\n"
               "    shaper: none\n"
               "    max_stanza_size: 1048576\n"
               "auth_method: internal\n"
               "acl:\n"
               "  local:\n"
               "    user_regexp: \"\"\n"
               "access_rules:\n"
               "  c2s:\n"
               "    allow: all\n"
               "  local:\n"
               "    allow: local\n"
               "  pubsub_createnode:\n"
               "    allow: local\n"
               "shaper_rules:\n"
               "  c2s_shaper: none\n"
               "modules:\n"
               "  mod_caps: {}\n"
               "  mod_disco: {}\n"
               "  mod_ping: {}\n"
               "  mod_roster: {}\n"
               "  mod_pubsub:\n"
               "    access_createnode: pubsub_createnode\n"
               "    plugins: [\"flat\", \"pep\"]\n";
    }

    // The test certificates; the server reads certificate and key from one file.
    bool makeCertificates()
    {
        const std::string d = m_dir.path();
        return makeLocalhostCertificates(m_dir) &&
               system(("cat " + d + "/server.crt " + d + "/server.key > " + d +
                       "/server.pem && chmod 0600 " + d + "/server.pem")
                          .c_str()) == 0;
    }

    zvtest::TempDir m_dir;
    zvtest::ChildProcess m_process;
    zvtest::ChildProcess m_stopper;
    bool m_stopping = false;
    unsigned short m_port = 0;
    std::string m_error;
    Options m_options;
};

} // namespace xmpptest
