// The RTP session's sockets: one UDP pair per local interface, the receive thread (a run loop of
// the session's own, receiving in batches), the send paths, the remote addresses and the
// teardown that waits for the session's threads and the ICE agent.
//
// Sockets are only ever released on the receive thread: a datagram being handled there holds
// mediaMutex, so a release from a thread holding mediaMutex could wait on it for ever.
#include "client_core/media/client_core_media_rtp_session.h"

#include "client_core/media/client_core_media_ice.h"
#include "client_core/media/client_core_network_interfaces.h"
#include "common/network_socket/network_socket.h"
#include "common/run_loop/apple_run_loop.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_thread.h"
#include "media/media_framework/media_framework.h"

namespace ClientCore {
namespace Media {

namespace {

enum { BIND_TRIES = 16, MEDIA_SOCKET_BUFFER = 32000 };

// Stops and frees a receive loop from a thread of its own (a loop cannot wait for itself).
void reapLoop(void* loop)
{
    auto* runLoop = static_cast<AppleRunLoop*>(loop);
    runLoop->stop();
    delete runLoop;
    --RtpSession::liveSessionCount();
}

} // namespace

void RtpSession::startNetwork()
{
    m_receiveLoop = new AppleRunLoop;
    m_receiveLoop->start();
    m_pairCount = 0;
    updateInterfaces();
    InterfaceEntry* current = getClientCoreNetworkInterfaces()->currentEntry();
    if (current)
        setLocalAddress(&current->m_status.address);
    m_receiveThreadRunning = true;
}

bool RtpSession::makePair(const InterfaceStatus* interface, SocketPair* pair)
{
    const IpAddress* address = &interface->address;
    const unsigned scopeId = interface->scopeId;
    for (unsigned attempt = 0; attempt < BIND_TRIES; ++attempt) {
        NetworkSocketUdp* first = NetworkSocket::createUdp(0, address, scopeId);
        if (first == nullptr)
            continue;
        unsigned short firstPort = first->getPortNumber();
        if (firstPort == 0) {
            first->destroy();
            continue;
        }
        zv_printf("First Socket bound to %I %u\n", address, firstPort);
        NetworkSocketUdp* media = first;
        NetworkSocketUdp* control = nullptr;
        unsigned short mediaPort = firstPort;
        unsigned short controlPort = firstPort;
        if (!m_parameters.m_multiplexRtcp) {
            unsigned short partner = (firstPort & 1) ? firstPort - 1 : firstPort + 1;
            NetworkSocketUdp* second =
                partner ? NetworkSocket::createUdp(partner, address, scopeId) : nullptr;
            if (second == nullptr || second->getPortNumber() == 0) {
                if (second)
                    second->destroy();
                first->destroy();
                continue;
            }
            zv_printf("Second Socket bound to %I %u\n", address, partner);
            if (firstPort & 1) {
                media = second;
                control = first;
                mediaPort = partner;
                controlPort = firstPort;
            } else {
                control = second;
                controlPort = partner;
            }
        }
        media->setReceiveBufferSize(MEDIA_SOCKET_BUFFER);
        media->setTransmitBufferSize(MEDIA_SOCKET_BUFFER);
        pair->m_address = *address;
        pair->m_mediaPort = mediaPort;
        pair->m_controlPort = controlPort;
        pair->m_media = media;
        pair->m_control = control;
        if (m_receiveLoop) {
            media->setAppleSocketCallback(socketCallBack, this, m_receiveLoop);
            if (control)
                control->setAppleSocketCallback(socketCallBack, this, m_receiveLoop);
        }
        return true;
    }
    return false;
}

void RtpSession::releasePairSockets(SocketPair* pair)
{
    NetworkSocketUdp* sockets[2] = {pair->m_media, pair->m_control};
    pair->m_media = pair->m_control = nullptr;
    for (NetworkSocketUdp* socket : sockets) {
        if (socket == nullptr)
            continue;
        if (m_receiveLoop)
            m_receiveLoop->performFunction(releaseSocketOnLoop, socket);
        else
            socket->destroy();
    }
}

void RtpSession::releaseSocketOnLoop(void* socket)
{
    static_cast<NetworkSocketUdp*>(socket)->destroy();
}

void RtpSession::updateInterfaces()
{
    if (m_destroying)
        return;
    const std::vector<InterfaceEntry*>& entries = getClientCoreNetworkInterfaces()->entries();
    for (unsigned i = 0; i < m_pairCount;) {
        bool present = false;
        for (InterfaceEntry* entry : entries)
            present = present || ipAddressesEqual(&entry->m_status.address, &m_pairs[i].m_address);
        if (present) {
            ++i;
            continue;
        }
        std::lock_guard<std::mutex> hold(socketMutex());
        if (m_selected == &m_pairs[i])
            m_selected = nullptr;
        releasePairSockets(&m_pairs[i]);
        unsigned last = m_pairCount - 1;
        if (i != last) {
            m_pairs[i] = m_pairs[last];
            if (m_selected == &m_pairs[last])
                m_selected = &m_pairs[i];
        }
        --m_pairCount;
    }
    for (InterfaceEntry* entry : entries) {
        bool have = false;
        for (unsigned i = 0; i < m_pairCount; ++i)
            have = have || ipAddressesEqual(&entry->m_status.address, &m_pairs[i].m_address);
        if (have || m_pairCount == MAX_SOCKET_PAIRS)
            continue;
        SocketPair pair;
        if (makePair(&entry->m_status, &pair)) {
            std::lock_guard<std::mutex> hold(socketMutex());
            m_pairs[m_pairCount++] = pair;
        }
    }
}

void RtpSession::interfacesChanged()
{
    updateInterfaces();
    if (m_mediaComponent)
        m_mediaComponent->interfacesChanged();
    if (m_controlComponent)
        m_controlComponent->interfacesChanged();
}

bool RtpSession::getLocalAddress(IpAddress* address, unsigned short* rtpPort,
                                 unsigned short* rtcpPort)
{
    std::lock_guard<std::mutex> hold(socketMutex());
    if (m_selected == nullptr)
        return false;
    if (address)
        *address = m_selected->m_address;
    if (rtpPort)
        *rtpPort = m_selected->m_mediaPort;
    if (rtcpPort)
        *rtcpPort = m_selected->m_controlPort;
    return true;
}

void RtpSession::setLocalAddress(const IpAddress* address)
{
    std::lock_guard<std::mutex> hold(socketMutex());
    m_selected = nullptr;
    for (unsigned i = 0; i < m_pairCount; ++i)
        if (address && ipAddressesEqual(address, &m_pairs[i].m_address))
            m_selected = &m_pairs[i];
}

void RtpSession::setRemoteAddress(const IpAddress* address, unsigned short rtpPort,
                                  unsigned short rtcpPort)
{
    if (address == nullptr)
        return;
    std::lock_guard<std::mutex> hold(socketMutex());
    m_remoteMedia = *address;
    m_remoteMediaPort = rtpPort;
    m_remoteControl = *address;
    m_remoteControlPort = rtcpPort;
}

unsigned RtpSession::sendOnSocket(NetworkSocketUdp* socket, const unsigned char* data,
                                  unsigned long length, const IpAddress* address,
                                  unsigned short port)
{
    if (socket == nullptr || length > 0xFFFF)
        return SEND_FAILED;
    int sent = socket->sendTo(data, unsigned(length), address, port, 0);
    return sent == int(length) ? unsigned(length) : SEND_FAILED;
}

unsigned RtpSession::sendMediaDataLocked(const unsigned char* data, unsigned long length)
{
    if (m_selected == nullptr || !ipAddressIsValid(&m_remoteMedia))
        return 0;
    m_mediaBytesSent += length;
    return sendOnSocket(m_selected->m_media, data, length, &m_remoteMedia, m_remoteMediaPort);
}

unsigned RtpSession::sendMediaData(const unsigned char* data, unsigned long length)
{
    std::lock_guard<std::mutex> hold(socketMutex());
    return sendMediaDataLocked(data, length);
}

unsigned RtpSession::sendControlData(const unsigned char* data, unsigned long length)
{
    if (m_parameters.m_multiplexRtcp)
        return sendMediaData(data, length);
    std::lock_guard<std::mutex> hold(socketMutex());
    if (m_selected == nullptr || !ipAddressIsValid(&m_remoteControl))
        return SEND_FAILED;
    return sendOnSocket(m_selected->m_control, data, length, &m_remoteControl, m_remoteControlPort);
}

unsigned RtpSession::sendIceData(const unsigned char* data, unsigned long length,
                                 NetworkSocketUdp* socket, const IpAddress* address,
                                 unsigned short port)
{
    std::lock_guard<std::mutex> hold(socketMutex());
    return sendOnSocket(socket, data, length, address, port);
}

void RtpSession::socketCallBack(NetworkSocketUdp* socket, const IpAddress* from,
                                unsigned short fromPort, const unsigned char* data, unsigned length,
                                void* self)
{
    // An empty datagram carries nothing; it does not end the receive thread.
    if (length == 0)
        return;
    auto* session = static_cast<RtpSession*>(self);
    zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
    const SocketPair* pair = nullptr;
    for (unsigned i = 0; i < session->m_pairCount && !pair; ++i)
        if (session->m_pairs[i].m_media == socket || session->m_pairs[i].m_control == socket)
            pair = &session->m_pairs[i];
    uint64_t object = 0;
    const unsigned char* packet = data;
    int packetLength = int(length);
    if (pair && !session->m_destroying) {
        IpAddress local = pair->m_address;
        if (socket == pair->m_control)
            session->handleControlPacket(data, int(length), &local, pair->m_controlPort, from,
                                         fromPort);
        else
            object = session->handleMediaPacket(&packet, &packetLength, &local, pair->m_mediaPort,
                                                from, fromPort);
        if (object != 0 && packetLength > 0 && session->m_setupClock) {
            setupClockReport(session->m_setupClock.get());
            session->m_setupClock.reset();
        }
    }
    zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
    if (object != 0 && packetLength > 0)
        mf_data(getLocalHandle(), object, packet, unsigned(packetLength), true);
}

// Teardown.

void RtpSession::destroy()
{
    rtpSessionDestroyed(this);
    m_destroying = true;
    m_owner = nullptr;
    if (m_agent && m_agentInUse)
        m_agent->disconnect();
    else
        shutdownAllSockets();
    destroyIfFinished();
}

void RtpSession::iceDisconnected(Ice::DISCONNECT_REASON)
{
    m_agentInUse = false;
    if (m_destroying)
        shutdownAllSockets();
    destroyIfFinished();
}

void RtpSession::shutdownAllSockets()
{
    {
        std::lock_guard<std::mutex> hold(socketMutex());
        m_selected = nullptr;
        for (unsigned i = 0; i < m_pairCount; ++i)
            releasePairSockets(&m_pairs[i]);
        m_pairCount = 0;
    }
    if (m_receiveLoop && m_receiveThreadRunning && !m_receiveEndQueued) {
        m_receiveEndQueued = true;
        m_receiveLoop->performFunction(shutdownOnLoop, this);
    }
}

// The receive thread's end: its sockets are gone (released by the functions queued before).
void RtpSession::shutdownOnLoop(void* self)
{
    auto* session = static_cast<RtpSession*>(self);
    zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
    session->m_receiveThreadRunning = false;
    session->destroyIfFinished();
    zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
}

void RtpSession::destroyIfFinished()
{
    if (!m_destroying || m_receiveThreadRunning || m_bandwidthThreadRunning || m_agentInUse)
        return;
    AppleRunLoop* loop = m_receiveLoop;
    delete this; // the count of live sessions waits for the loop's end
    if (loop && !zv_thread_start(reapLoop, loop))
        --RtpSession::liveSessionCount(); // left running rather than waited for here
}

void RtpSession::writeDebug(TextWriter* writer)
{
    {
        std::lock_guard<std::mutex> hold(socketMutex());
        if (ipAddressIsValid(&m_remoteMedia))
            writer->printf("Remote media: %I:%u; ", &m_remoteMedia, unsigned(m_remoteMediaPort));
        else
            writer->printf("No remote media address; ");
        if (ipAddressIsValid(&m_remoteControl))
            writer->printf("Remote control: %I:%u\n", &m_remoteControl,
                           unsigned(m_remoteControlPort));
        else
            writer->printf("No remote control address\n");
    }
    writer->printf("Interfaces:\n");
    for (unsigned i = 0; i < m_pairCount; ++i)
        writer->printf("  %I media %u control %u\n", &m_pairs[i].m_address,
                       unsigned(m_pairs[i].m_mediaPort), unsigned(m_pairs[i].m_controlPort));
    if (m_agent)
        m_agent->writeDebug(writer);
}

} // namespace Media
} // namespace ClientCore
