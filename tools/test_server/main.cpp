// zv-test-server: starts the test conferencing server for manual use and keeps it running
// until interrupted. Accounts (password "pw") are named on the command line; "user" and
// "other" when none are. The first account finds a demo contact, meetroom and conference; every
// account is a member of the meetroom, whose own conference (on each member's conference list,
// as every meetroom's) answers the meeting link "orvik://join?url=demo"; the
// mix halls answer media session offers with a leg that sends the media back. The accounts can
// call each other: the management server rings an account added to a call and answers the
// calls' media session offers with legs that relay between the participants. A participant
// whose client's session ends, or whose media leg fails and stays silent for 30 s, leaves its call.
// The directory finds each account by part of its name or address.
// --certificate=FILE: the server offers STARTTLS with a certificate of a test CA and writes that
// certificate (PEM) to FILE, for a client's store of accepted certificates.
// --ring-seconds=N: how long a call rings an account before it counts as not answered (30).
// --address=A: clients also connect, and the calls' media legs listen, at A (an address of this
// host other than loopback, for clients in other network namespaces).
// --media-loss=N: the calls' relay drops N percent of each leg's RTP (a lossy network).
// Standard input takes commands, a line each, for scripts that drive the server:
// "time-out-ringing" ends every ringing invitation as its ring time would; the server prints
// "Ringing timed out: N" with how many it ended.
#include "tests/support/test_support.h"
#include "tools/test_server/call_routing.h"
#include "tools/test_server/demo_service.h"
#include "tools/test_server/test_conferencing_server.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopRequested = 0;
// Written by the signal handler, whichever thread it runs on: the command loop waits on its
// read end, so a stop that comes just before the loop starts waiting still ends the wait.
int stopPipe[2] = {-1, -1};

void onSignal(int)
{
    stopRequested = 1;
    const int saved = errno;
    if (stopPipe[1] >= 0 && write(stopPipe[1], "s", 1) < 0) {
        // Full: a byte is already waiting to wake the loop.
    }
    errno = saved;
}

// Copies the certificate to where the caller asked, readable by its owner only (as the client
// keeps its accepted certificates).
bool writeCertificate(const std::string& from, const char* to)
{
    const std::string text = zvtest::readFile(from);
    const int fd = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (text.empty() || fd < 0) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    return close(fd) == 0 && ok;
}

void runCommand(const std::string& line, ZvTestServer::CallRouting& calls,
                ZvTestServer::TestConferencingServer& server)
{
    if (line == "restart-xmpp") {
        // The XMPP service goes down and comes back, its sessions lost; the calls' media and
        // the management state stay.
        if (server.restartProsody())
            std::printf("XMPP restarted\n");
        else
            std::printf("XMPP restart failed: %s\n", server.error().c_str());
        std::fflush(stdout);
    } else if (line == "time-out-ringing") {
        calls.timeOutRinging([](size_t ended) {
            std::printf("Ringing timed out: %zu\n", ended);
            std::fflush(stdout);
        });
    } else {
        std::fprintf(stderr, "Unknown command: %s\n", line.c_str());
    }
}

// Runs the commands of standard input until the server is asked to stop; once the input ends
// (or there is none) the server just runs.
void serveCommands(ZvTestServer::CallRouting& calls, ZvTestServer::TestConferencingServer& server)
{
    std::string pending;
    bool inputOpen = true;
    while (!stopRequested) {
        pollfd waits[2] = {{stopPipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(waits, inputOpen ? 2 : 1, -1) <= 0 || waits[1].revents == 0)
            continue; // a signal or the stop pipe: look at the stop flag again
        char buffer[256];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof(buffer));
        if (got <= 0) {
            inputOpen = got < 0 && errno == EINTR;
            continue;
        }
        pending.append(buffer, size_t(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            runCommand(pending.substr(0, end), calls, server);
            pending.erase(0, end + 1);
        }
        if (pending.size() > 4096)
            pending.clear(); // no command is that long
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> accounts;
    const char* certificate = nullptr;
    unsigned ringSeconds = 30;
    std::string address = "127.0.0.1";
    unsigned mediaLoss = 0;
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "--certificate=", 14) == 0 && argv[i][14] != '\0') {
            certificate = argv[i] + 14;
        } else if (strncmp(argv[i], "--ring-seconds=", 15) == 0 && atoi(argv[i] + 15) > 0) {
            ringSeconds = unsigned(atoi(argv[i] + 15));
        } else if (strncmp(argv[i], "--address=", 10) == 0 && argv[i][10] != '\0') {
            address = argv[i] + 10;
        } else if (strncmp(argv[i], "--media-loss=", 13) == 0 && atoi(argv[i] + 13) >= 0 &&
                   atoi(argv[i] + 13) <= 100) {
            mediaLoss = unsigned(atoi(argv[i] + 13));
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr,
                         "Usage: %s [--certificate=FILE] [--ring-seconds=N] [--address=A] "
                         "[--media-loss=PERCENT] [account...]\n",
                         argv[0]);
            return 2;
        } else {
            accounts.push_back(argv[i]);
        }
    }
    if (accounts.empty())
        accounts = {"user", "other"};

    // Stopping during the start-up still ends prosody with the server.
    if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("pipe2");
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    ZvTestServer::DemoServiceOptions options;
    options.accounts = accounts;
    options.ringSeconds = ringSeconds;
    options.address = address;
    options.mediaLossPercent = mediaLoss;
    options.tls = certificate != nullptr;
    ZvTestServer::DemoService service(options);
    ZvTestServer::TestConferencingServer& server = service.server();
    std::string error;
    if (!service.start(&error)) {
        std::fprintf(stderr, "The test conferencing server did not start: %s\n", error.c_str());
        return 1;
    }
    if (certificate && !writeCertificate(server.prosody().certificateFile(), certificate)) {
        std::fprintf(stderr, "Cannot write the server's certificate to %s\n", certificate);
        return 1;
    }
    if (!error.empty())
        std::fprintf(stderr, "No demo data: %s\n", error.c_str());
    std::printf("Test conferencing server on %s:%u (domain %s)\n", address.c_str(), server.port(),
                ZvTestServer::TestConferencingServer::domain());
    std::printf("Management server mgmt.localhost; mix halls mix1.localhost, mix2.localhost\n");
    for (const std::string& account : accounts)
        std::printf("Account %s@%s, password pw\n", account.c_str(),
                    ZvTestServer::TestConferencingServer::domain());
    std::printf("Stop with Ctrl-C.\n");
    std::fflush(stdout);
    serveCommands(service.calls(), server);
    return 0;
}
