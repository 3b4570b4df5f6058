// Time to a finished DTLS-SRTP handshake on loopback UDP: two of our negotiators, against an
// `openssl s_client` / `openssl s_server` pair (SRTP_AES128_CM_SHA1_80 on both). The
// command-line pair pays for starting s_client each time; the time to start and end an
// `openssl version` process is measured beside it so that share can be taken out.
#include "common/zv_environment/zv_environment.h"
#include "common/zv_ssl/dtls_srtp.h"
#include "common/zv_ssl/ssl.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Datagram = std::vector<unsigned char>;

class Endpoint : public Ssl::DtlsSrtpEventHandler
{
public:
    Endpoint()
        : m_negotiator(
              Ssl::createDtlsSrtp(this, Ssl::DtlsSrtpInterface::FINGERPRINT_HASH_SHA256, nullptr))
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    ~Endpoint() override
    {
        delete m_negotiator;
        close(m_fd);
    }
    unsigned short port() const
    {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        return ntohs(addr.sin_port);
    }
    void connectTo(unsigned short port)
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    void packetReadyToSend() override
    {
        unsigned char buffer[2048];
        int n;
        while ((n = m_negotiator->readPacket(buffer, sizeof buffer)) > 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_outbox.emplace_back(buffer, buffer + n);
        }
    }
    void dtlsComplete() override { m_complete = true; }

    // Sends what is waiting, then feeds whatever arrived within `ms`.
    void step(int ms)
    {
        std::deque<Datagram> out;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            out.swap(m_outbox);
        }
        for (const Datagram& d : out)
            send(m_fd, d.data(), d.size(), 0);
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, ms) == 1) {
            unsigned char buffer[4096];
            ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            if (n > 0)
                m_negotiator->packetReceived(buffer, (unsigned long)n);
        }
    }
    Ssl::DtlsSrtpInterface* operator->() { return m_negotiator; }
    bool complete() const { return m_complete; }

private:
    Ssl::DtlsSrtpInterface* m_negotiator;
    int m_fd;
    std::mutex m_mutex;
    std::deque<Datagram> m_outbox;
    std::atomic<bool> m_complete{false};
};

void BM_OurDtlsSrtpHandshake(benchmark::State& state)
{
    static const bool ready = [] {
        zv_environment_initialise_multithreading(nullptr);
        zv_environment_initialise_mutex_debug(true);
        Ssl::initialise(false, nullptr, false);
        return true;
    }();
    (void)ready;
    for (auto _ : state) {
        Endpoint client;
        Endpoint server;
        client.connectTo(server.port());
        server.connectTo(client.port());
        server->accept();
        client->connect();
        while (!client.complete() || !server.complete()) {
            client.step(0);
            server.step(0);
            client.step(1);
        }
        client.step(0); // the server's last flight
        Ssl::DtlsSrtpInterface::KeyBlock local, remote;
        benchmark::DoNotOptimize(client->getSrtpKeys(&local, &remote));
    }
}
BENCHMARK(BM_OurDtlsSrtpHandshake)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Runs a shell command and waits for it.
int run(const std::string& command)
{
    return std::system(command.c_str());
}

// A child process whose standard output is read through a pipe; its standard input stays open
// so it does not end on its own.
struct Child
{
    pid_t pid = -1;
    int out = -1;
    int in = -1;
    std::string seen;

    explicit Child(const std::vector<std::string>& argv)
    {
        int outPipe[2];
        int inPipe[2];
        if (pipe(outPipe) != 0 || pipe(inPipe) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(outPipe[1], 1);
            dup2(outPipe[1], 2);
            dup2(inPipe[0], 0);
            close(outPipe[0]);
            close(inPipe[1]);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(outPipe[1]);
        close(inPipe[0]);
        out = outPipe[0];
        in = inPipe[1];
    }
    ~Child()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(out);
        close(in);
    }
    // Reads output until the text shows; false after the time-out or at end of output.
    bool waitFor(const std::string& text, int timeoutMs)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (seen.find(text) == std::string::npos) {
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now())
                               .count());
            pollfd p{out, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) != 1)
                return false;
            char buffer[4096];
            ssize_t n = read(out, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            seen.append(buffer, size_t(n));
        }
        return true;
    }
};

struct Credentials
{
    std::string dir;
    Credentials()
    {
        char pattern[] = "/tmp/zvbench.XXXXXX";
        dir = mkdtemp(pattern);
        run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + dir +
            "/k.pem -out " + dir + "/c.pem -days 2 -subj /CN=bench >/dev/null 2>&1");
    }
    ~Credentials() { run("rm -rf " + dir); }
};

unsigned short freeUdpPort()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// Per iteration a fresh s_server is started and ready (not timed); the time runs from starting
// s_client until it reports the finished handshake.
void BM_OpensslCliDtlsSrtpHandshake(benchmark::State& state)
{
    Credentials credentials;
    for (auto _ : state) {
        std::string port = std::to_string(freeUdpPort());
        Child server({"openssl", "s_server", "-dtls", "-accept", port, "-cert",
                      credentials.dir + "/c.pem", "-key", credentials.dir + "/k.pem", "-use_srtp",
                      "SRTP_AES128_CM_SHA1_80", "-naccept", "1"});
        if (!server.waitFor("ACCEPT", 5000)) {
            state.SkipWithError("s_server did not start");
            break;
        }
        auto start = std::chrono::steady_clock::now();
        Child client({"openssl", "s_client", "-dtls", "-connect", "127.0.0.1:" + port, "-use_srtp",
                      "SRTP_AES128_CM_SHA1_80"});
        bool done = client.waitFor("SSL handshake has read", 5000);
        auto elapsed = std::chrono::steady_clock::now() - start;
        if (!done) {
            state.SkipWithError("s_client did not finish its handshake");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
}
BENCHMARK(BM_OpensslCliDtlsSrtpHandshake)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(1.0);

void BM_OpensslProcessStart(benchmark::State& state)
{
    for (auto _ : state)
        run("openssl version >/dev/null 2>&1");
}
BENCHMARK(BM_OpensslProcessStart)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
