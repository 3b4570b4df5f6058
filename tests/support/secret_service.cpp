#include "tests/support/secret_service.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zvtest {

namespace {

// Single quotes for the shell; the tests' texts hold no quote of their own.
std::string secretShellQuoted(const std::string& text)
{
    return "'" + text + "'";
}

bool secretWaitUntil(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

SecretServiceBus::~SecretServiceBus()
{
    m_provider.stop();
    m_bus.stop();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

bool SecretServiceBus::start(bool withProvider)
{
    if (!haveProgram("dbus-daemon") ||
        (withProvider && (!haveProgram("gnome-keyring-daemon") || !haveProgram("secret-tool")))) {
        m_why = "needs dbus-daemon, gnome-keyring-daemon and secret-tool";
        return false;
    }
    const std::string socket = m_dir.file("bus");
    m_address = "unix:path=" + socket;
    m_dir.write("bus.conf",
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>" +
                    m_address +
                    "</listen><auth>EXTERNAL</auth>"
                    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    if (!startMessageBus(&m_bus,
                         {"--config-file=" + m_dir.file("bus.conf"), "--nofork", "--nopidfile"},
                         m_dir.file("bus.log"))) {
        m_why = "dbus-daemon did not start: " + m_bus.log();
        return false;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    if (!withProvider)
        return true;

    // The keyring lives in a home of its own, unlocked with a password given on its input.
    const std::string home = m_dir.file("home");
    const std::string runtime = m_dir.file("run");
    mkdir(home.c_str(), 0700);
    mkdir(runtime.c_str(), 0700);
    const std::string command = "printf unlock | exec env HOME=" + secretShellQuoted(home) +
                                " XDG_DATA_HOME=" + secretShellQuoted(home + "/data") +
                                " XDG_RUNTIME_DIR=" + secretShellQuoted(runtime) +
                                " DBUS_SESSION_BUS_ADDRESS=" + secretShellQuoted(m_address) +
                                " gnome-keyring-daemon --unlock --components=secrets --foreground";
    if (!m_provider.start({"sh", "-c", command}, m_dir.file("keyring.log"))) {
        m_why = "gnome-keyring-daemon did not start";
        return false;
    }
    const bool owned = secretWaitUntil([&] {
        int status = 0;
        const std::string answer =
            run("dbus-send --bus=" + secretShellQuoted(m_address) +
                    " --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus"
                    " org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets",
                &status);
        return answer.find("boolean true") != std::string::npos;
    });
    if (!owned) {
        m_why = "the keyring did not come up: " + m_provider.log();
        return false;
    }
    return true;
}

bool SecretServiceBus::lookup(const std::string& service, const std::string& account,
                              std::string* secret)
{
    int status = 0;
    *secret = run("env DBUS_SESSION_BUS_ADDRESS=" + secretShellQuoted(m_address) +
                      " secret-tool lookup service " + secretShellQuoted(service) + " account " +
                      secretShellQuoted(account),
                  &status);
    return status == 0;
}

bool SecretServiceBus::store(const std::string& service, const std::string& account,
                             const std::string& secret)
{
    int status = 0;
    run("printf %s " + secretShellQuoted(secret) + " | env DBUS_SESSION_BUS_ADDRESS=" +
            secretShellQuoted(m_address) + " secret-tool store --label=test service " +
            secretShellQuoted(service) + " account " + secretShellQuoted(account),
        &status);
    return status == 0;
}

std::string SecretServiceBus::run(const std::string& command, int* status)
{
    std::string output;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) {
        *status = -1;
        return output;
    }
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    const int result = pclose(pipe);
    *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

} // namespace zvtest
