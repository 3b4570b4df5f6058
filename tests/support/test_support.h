// Helpers shared by the tests: free loopback ports, temporary folders, peer processes
// started by a test and stopped when it ends, and the source tree's location.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zvtest {

// The project's source folder (ZV_SOURCE_DIR as set by ctest, else the current folder).
std::string sourceDir();

// A TCP port on 127.0.0.1 that was free when asked.
unsigned short freeTcpPort();
// An even UDP port P on 127.0.0.1 that was free when asked, with P + 1 free too: RTP peers
// (ffmpeg, GStreamer) bind their RTCP port beside the one they are given.
unsigned short freeUdpPort();

// True when some socket of this machine is bound to UDP `port` (IPv4), read from the kernel's
// table: unlike a probe bind, asking never takes the port from the program about to bind it.
bool udpPortBound(unsigned short port);

// The bytes waiting in the receive queue of the IPv4 socket bound to UDP `port` (from the
// kernel's table), or -1 when no socket is bound to it.
long udpReceiveQueue(unsigned short port);

class ChildProcess;

// Blocks until some socket is bound to UDP `port` (udpPortBound); false when `peer`, the program
// expected to bind it, ends first or the time-out passes. A peer that loads plug-ins takes
// seconds to start on a loaded machine: the default deadline is generous.
bool waitUdpBound(unsigned short port, ChildProcess& peer,
                  std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Blocks until the program bound to UDP `port` has read every datagram queued for it (datagrams
// on loopback are queued when sendto returns); false when the port is unbound or the time-out
// passes.
bool waitUdpDrained(unsigned short port,
                    std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Blocks until something accepts TCP connections on 127.0.0.1:port; false after the time-out.
bool waitForTcpPort(unsigned short port, std::chrono::milliseconds timeout);

// True when the named program is on PATH.
bool haveProgram(const std::string& name);

// The standard output of a shell command ("" when it cannot run).
std::string commandOutput(const std::string& command);

// A fresh folder under /tmp, removed with its contents when the object goes.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    void write(const std::string& name, const std::string& content) const;

private:
    std::string m_path;
};

// A peer program started by a test; stopped (SIGTERM, then SIGKILL) when the object goes.
// Its standard output and error go to a log file in the temporary folder it is given.
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (looked up on PATH) with the given arguments; false when it cannot start.
    // When stdinText is given it is written to the program's standard input, which then stays open.
    bool start(const std::vector<std::string>& argv, const std::string& logPath,
               const std::string& stdinText = std::string());
    bool running();
    // Writes more text to the program's standard input.
    bool writeInput(const std::string& text);
    void stop();
    // Waits until the program ends by itself: its exit code, 128 + the signal that ended it, or
    // -1 when it still runs after the time-out (it is left running).
    int waitExit(std::chrono::milliseconds timeout);
    std::string log() const;
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    std::string m_logPath;
};

// Starts a message bus daemon: dbus-daemon with the options and --print-address, its output in
// logPath. Returns once it has printed its address, which it does after it listens: the
// socket file shows a moment earlier, when a connection is still refused. False when it did
// not start, or did not print within the time-out.
bool startMessageBus(ChildProcess* bus, const std::vector<std::string>& options,
                     const std::string& logPath,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Runs body in a forked child (which ends with _exit(0) if body returns) and waits for it;
// returns the child's wait status, or -1 when it could not be started. For tests of code that
// ends the process (crash handlers, assertions).
int runInChild(const std::function<void()>& body);

// Runs one test of this program (a DISABLED_ one, named by its gtest filter) in a new process
// started from the program's file, with the extra NAME=value settings in its environment, and
// waits for it; returns the wait status, or -1 when it could not be started. Unlike a forked
// child the new process holds no lock another thread of this one had at the fork: for tests that
// need threads running before the code under test ends the process.
int runTestInNewProcess(const std::string& filter, const std::vector<std::string>& environment);

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);

} // namespace zvtest
