// An ICE peer for tests: a libnice agent (RFC 5245 mode) with one stream on 127.0.0.1, run on
// its own GLib main-loop thread, optionally relaying through a TURN server.
#pragma once

#include "common/ip_address/ip_address.h"
#include "common/session_description/session_description.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _GMainContext;
struct _GMainLoop;
struct _NiceAgent;

namespace zvtest {

class NicePeer
{
public:
    // `components` 1 or 2.
    NicePeer(bool controlling, unsigned components);
    ~NicePeer();
    // Relays every component through the TURN server (before gather).
    void setRelay(unsigned short port, const std::string& user, const std::string& password);
    // Gathers and waits for the end of gathering; false on time-out.
    bool gather(unsigned ms = 5000);
    std::string ufrag() const { return m_ufrag; }
    std::string password() const { return m_password; }
    std::vector<IceCandidate> localCandidates(unsigned component);
    void setRemote(const std::string& ufrag, const std::string& password);
    void setRemoteCandidates(unsigned component, const std::vector<IceCandidate>& candidates);
    bool ready(unsigned component);
    // Waits until the component is ready.
    bool waitReady(unsigned component, unsigned ms);
    bool selectedPair(unsigned component, IceCandidate* local, IceCandidate* remote);
    bool send(unsigned component, const std::string& bytes);
    std::vector<std::string> received(unsigned component);
    // Stops answering: the stream goes.
    void goSilent();

private:
    static void onReceive(_NiceAgent*, unsigned stream, unsigned component, unsigned length,
                          char* bytes, void* self);
    static void onGatheringDone(_NiceAgent*, unsigned stream, void* self);

    _GMainContext* m_context = nullptr;
    _GMainLoop* m_loop = nullptr;
    _NiceAgent* m_agent = nullptr;
    unsigned m_stream = 0;
    unsigned m_components;
    std::thread m_thread;
    std::atomic<bool> m_gathered{false};
    std::mutex m_mutex;
    std::vector<std::string> m_received[3];
    std::string m_ufrag;
    std::string m_password;
};

} // namespace zvtest
