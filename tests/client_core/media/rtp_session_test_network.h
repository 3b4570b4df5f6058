// The network namespace, the media side started inside it and two-sided sessions, for the RTP
// session's tests over sockets.
#pragma once

#include "client_core/media/client_core_media.h"
#include "client_core/media/client_core_media_rtp_session.h"
#include "client_core/media/client_core_media_status_reports.h"
#include "client_core/media/media_factory.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/network_interface/network_interface.h"
#include "common/network_socket/network_socket.h"
#include "common/zv_environment/zv_environment.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_random/zv_random.h"
#include "common/zv_ssl/ssl.h"
#include "media/media_framework/media_framework.h"
#include "tests/client_core/media/rtp_session_test_streams.h"
#include "tests/support/test_netns.h"

#include <openssl/crypto.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace rtptest {

inline const char* const kFirstAddress = "10.94.0.1";
inline const char* const kSecondAddress = "10.94.1.1";

struct Locked
{
    Locked() { zv_mutex_lock(mediaMutex, __FILE__, __LINE__); }
    ~Locked() { zv_mutex_unlock(mediaMutex, __FILE__, __LINE__); }
};

inline bool waitFor(const std::function<bool()>& condition)
{
    // Met as soon as the condition holds; generous for two loaded cores under the thread
    // checker, where a decoder's first frame took longer than 20 s.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        {
            Locked hold;
            if (condition())
                return true;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

inline InterfaceStatus interfaceOf(const char* address)
{
    InterfaceStatus status{};
    strcpy(status.name, "d0");
    ipAddressFromString(&status.address, address, strlen(address));
    status.wired = true;
    return status;
}

inline IpAddress addressOf(const char* text)
{
    IpAddress address;
    ipAddressFromString(&address, text, strlen(text));
    return address;
}

// One namespace with a dummy interface for the whole program; the media side starts inside.
inline zvtest::TestNetns* network()
{
    static zvtest::TestNetns* netns = nullptr;
    static bool tried = false, ready = false;
    if (tried)
        return ready ? netns : nullptr;
    tried = true;
    // No clean-up at exit: a finished receive thread may still be in OpenSSL's thread-stop
    // handler then (the threads are not joined).
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    netns = new zvtest::TestNetns;
    if (!netns->ok() || !netns->ip("link set lo up") ||
        !netns->ip("link add d0 type veth peer name d1") ||
        !netns->ip(std::string("addr add ") + kFirstAddress + "/24 dev d0") ||
        !netns->ip(std::string("addr add ") + kSecondAddress + "/24 dev d0") ||
        !netns->ip("link set d0 up") || !netns->ip("link set d1 up") || !netns->enter())
        return nullptr;
    ready = true;
    zv_environment_initialise_multithreading(nullptr);
    ZvRandom::initialise();
    Ssl::initialise(false, nullptr, false);
    MemoryAllocator* allocator = MemoryAllocatorProviderBasic::Create(16);
    NetworkSocket::initialise(allocator, nullptr);
    mf_force_num_threads = 1;
    InterfaceStatus first = interfaceOf(kFirstAddress);
    init(&first, 1, 0, allocator, nullptr, false);
    // Every session and its threads are gone before the process ends.
    atexit([] { waitFor([] { return RtpSession::liveSessions() == 0; }); });
    return netns;
}

struct Owner : RtpSessionOwner
{
    void candidateGatheringComplete(RtpSessionInterface*) override
    {
        checkLocked();
        ++m_gathered;
    }
    void iceComplete(RtpSessionInterface*) override
    {
        checkLocked();
        ++m_complete;
    }
    // ICE events (time-outs included) come with mediaMutex held.
    void checkLocked()
    {
        if (zv_mutex_trylock(mediaMutex, __FILE__, __LINE__)) {
            ++m_unlocked;
            zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
        }
    }
    unsigned m_unlocked = 0;
    void lipSyncData(RtpSessionInterface*, MEDIA_TYPE, const unsigned char*, unsigned long) override
    {
    }
    unsigned m_gathered = 0;
    unsigned m_complete = 0;
};

// The session's offer (its first media section), owned by the caller.
inline MediaDescription* firstOffer(RtpSession* session)
{
    Locked hold;
    SessionDescription* description = SessionDescription::allocate();
    session->generateCapabilities(description, true);
    MediaDescription* media = description->getFirstMediaDescription()->clone(false);
    SessionDescription::free(description);
    return media;
}

// mediaMutex held: an ICE session with RTCP multiplexed, reporting to `owner`.
inline RtpSession* createIceSession(Owner* owner, bool controlling, unsigned videoTxBandwidth,
                                    unsigned videoRxBandwidth = 0)
{
    RtpSessionParameters parameters{};
    parameters.m_iceEnabled = true;
    parameters.m_iceControlling = controlling;
    parameters.m_multiplexRtcp = true;
    parameters.m_videoTransmitBandwidth = videoTxBandwidth;
    parameters.m_videoReceiveBandwidth = videoRxBandwidth;
    parameters.m_owner = owner;
    return RtpSession::create(&parameters);
}

// mediaMutex held: two sessions agree from their own offers, the answerer taking the active
// (connecting) side; false when a session refuses a description.
inline bool negotiate(RtpSession* offerer, MediaDescription* offer, RtpSession* answerer,
                      MediaDescription* answer)
{
    answer->setup = MediaDescription::SETUP_ACTIVE;
    offer->setup = MediaDescription::SETUP_PASSIVE;
    answerer->resetMediaDescriptionConsumption(false);
    if (!answerer->setLocalMediaDescription(answer))
        return false;
    offerer->resetMediaDescriptionConsumption(true);
    if (!offerer->setRemoteMediaDescription(answer))
        return false;
    answerer->resetMediaDescriptionConsumption(true);
    return answerer->setRemoteMediaDescription(offer);
}

// A session with one receive and one transmit video stream.
struct Side
{
    Side(bool controlling, bool multiplex, bool ice = true)
    {
        RtpSessionParameters parameters{};
        parameters.m_iceEnabled = ice;
        parameters.m_iceControlling = controlling;
        parameters.m_multiplexRtcp = multiplex;
        parameters.m_owner = &m_owner;
        Locked hold;
        m_session = RtpSession::create(&parameters);
        if (m_session) {
            m_rx.reset(new TestRx(m_session, MEDIA_TYPE_VIDEO, 0));
            m_rx->receiveMedia();
            m_tx.reset(new TestTx(m_session, MEDIA_TYPE_VIDEO));
        }
    }
    ~Side() { destroy(); }
    void destroy()
    {
        Locked hold;
        m_rx.reset();
        m_tx.reset();
        if (m_session)
            m_session->destroy();
        m_session = nullptr;
    }
    // The session's offer (a single video section), owned by the caller.
    MediaDescription* offer() { return firstOffer(m_session); }
    Owner m_owner;
    RtpSession* m_session = nullptr;
    std::unique_ptr<TestRx> m_rx;
    std::unique_ptr<TestTx> m_tx;
};

inline std::vector<unsigned char> rtpPacket()
{
    return {0x80, 96, 0, 1, 0, 0, 0, 9, 0xAA, 0xBB, 0xCC, 0xDD, 1, 2, 3, 4};
}

} // namespace rtptest
