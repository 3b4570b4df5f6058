#include "tools/media_peer/media_peer_command.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>

namespace MediaPeer {

namespace {

bool readPort(const char* text, uint16_t* out)
{
    char* end = nullptr;
    unsigned long value = strtoul(text, &end, 10);
    if (end == text || *end != 0 || value > 65535 || text[0] == '-')
        return false;
    *out = uint16_t(value);
    return true;
}

template <typename T, size_t N>
bool readChoice(const char* text, const char* const (&names)[N], T* out)
{
    for (size_t i = 0; i < N; ++i)
        if (strcmp(text, names[i]) == 0) {
            *out = T(i);
            return true;
        }
    return false;
}

const size_t MAX_LINE = 4096;

std::mutex outputMutex;

void printLine(const std::string& line)
{
    std::lock_guard<std::mutex> lock(outputMutex);
    fputs(line.c_str(), stdout);
    if (line.empty() || line.back() != '\n')
        fputc('\n', stdout);
    fflush(stdout);
}

} // namespace

bool parseCommandLine(int argc, const char* const* argv, Options* options, std::string* error)
{
    static const char* const MODES[] = {"reflect", "sink", "source"};
    static const char* const KEYINGS[] = {"dtls", "sdes", "none"};
    static const char* const SETUPS[] = {"-", "active", "passive", "actpass", "holdconn"};
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        bool takesValue = true;
        if (name == "--controlling") {
            o.controlling = true;
            takesValue = false;
        } else if (name == "--no-rtcp-mux") {
            o.rtcpMux = false;
            takesValue = false;
        } else if (name == "--relay-only") {
            o.relayOnly = true;
            takesValue = false;
        } else if (value == nullptr) {
            *error = name + " needs a value";
            return false;
        } else if (name == "--mode") {
            ok = readChoice(value, MODES, &o.mode);
        } else if (name == "--keying") {
            ok = readChoice(value, KEYINGS, &o.keying);
        } else if (name == "--setup") {
            ok = readChoice(value, SETUPS, &o.setup) && o.setup != SETUP_NONE;
        } else if (name == "--address") {
            o.localAddress = value;
        } else if (name == "--profiles") {
            o.srtpProfiles = value;
        } else if (name == "--sdes-tag") {
            char* end = nullptr;
            unsigned long tag = strtoul(value, &end, 10);
            ok = *end == 0 && tag >= 1 && tag <= 999999999 && value[0] != '-';
            o.sdesTag = unsigned(tag);
        } else if (name == "--turn") {
            const char* colon = strrchr(value, ':');
            ok = colon != nullptr && colon != value && readPort(colon + 1, &o.turnPort) &&
                 o.turnPort != 0;
            if (ok)
                o.turnAddress.assign(value, size_t(colon - value));
        } else if (name == "--turn-user") {
            o.turnUser = value;
        } else if (name == "--turn-password") {
            o.turnPassword = value;
        } else if (name == "--sink-address") {
            o.sinkAddress = value;
        } else if (name == "--sink-port") {
            ok = readPort(value, &o.sinkRtpPort);
        } else if (name == "--sink-rtcp-port") {
            ok = readPort(value, &o.sinkRtcpPort);
        } else if (name == "--source-port") {
            ok = readPort(value, &o.sourcePort);
        } else {
            *error = "unknown option " + name;
            return false;
        }
        if (!ok) {
            *error = "bad value for " + name + ": " + value;
            return false;
        }
        if (takesValue)
            ++i;
    }
    if (o.relayOnly && o.turnAddress.empty()) {
        *error = "--relay-only needs --turn";
        return false;
    }
    if (o.mode == MODE_SINK && o.sinkRtpPort == 0) {
        *error = "sink mode needs --sink-port";
        return false;
    }
    *options = o;
    return true;
}

std::string formatCounters(const Counters& c)
{
    char line[300];
    snprintf(line, sizeof line, COUNTERS_FORMAT, (unsigned long long)c.rtpReceived,
             (unsigned long long)c.rtcpReceived, (unsigned long long)c.unprotectFailures,
             (unsigned long long)c.reflected, (unsigned long long)c.sunk,
             (unsigned long long)c.sourced, (unsigned long long)c.sent,
             (unsigned long long)c.otherReceived);
    return line;
}

std::string firstMediaLine(double ms)
{
    if (ms < 0)
        return "first-media-ms none";
    char line[64];
    snprintf(line, sizeof line, "first-media-ms %.1f", ms);
    return line;
}

int commandMain(int argc, const char* const* argv)
{
    Options options;
    std::string error;
    if (!parseCommandLine(argc, argv, &options, &error)) {
        fprintf(stderr, "zv-media-peer: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<Peer> peer = Peer::create(options, &error);
    if (!peer) {
        fprintf(stderr, "zv-media-peer: %s\n", error.c_str());
        return 1;
    }
    if (options.mode == MODE_SOURCE)
        printLine("source-port " + std::to_string(peer->sourcePort()));
    printLine(formatRecord(peer->localRecord()));

    std::atomic<bool> quit{false};
    std::thread watcher;
    Record remote;
    bool remoteGiven = false;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.size() > MAX_LINE) {
            printLine("error line too long");
            remote = Record();
            continue;
        }
        if (!remoteGiven) {
            LINE_RESULT result = parseRecordLine(line.data(), line.size(), &remote, &error);
            if (result == LINE_RESULT_INVALID) {
                printLine("error " + error);
                remote = Record();
            } else if (result == LINE_RESULT_END) {
                if (!peer->setRemote(remote, &error) && peer->state() == STATE_WAITING_REMOTE) {
                    printLine("error " + error);
                    remote = Record();
                    continue;
                }
                remoteGiven = true;
                watcher = std::thread([&] {
                    while (!quit.load() && !peer->waitConnected(100)) {
                        STATE state = peer->state();
                        if (state >= STATE_FAILED_ICE)
                            break;
                    }
                    if (quit.load())
                        return;
                    printLine(std::string("state ") + stateName(peer->state()));
                    if (peer->state() == STATE_CONNECTED && !peer->selectedPair().empty())
                        printLine("pair " + peer->selectedPair());
                });
            }
            continue;
        }
        if (line == "counters")
            printLine(formatCounters(peer->counters()));
        else if (line == "first-media")
            printLine(firstMediaLine(peer->firstMediaMs()));
        else if (line == "state")
            printLine(std::string("state ") + stateName(peer->state()));
        else if (line == "quit")
            break;
        else if (!line.empty())
            printLine("error unknown command");
    }
    quit = true;
    if (watcher.joinable())
        watcher.join();
    peer->stop();
    return 0;
}

} // namespace MediaPeer
