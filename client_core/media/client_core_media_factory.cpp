#include "client_core/media/client_core_media_factory.h"

#include "client_core/media/client_core_media.h"
#include "client_core/media/client_core_media_audio.h"
#include "client_core/media/client_core_media_commands.h"
#include "client_core/media/client_core_media_rtp_session.h"
#include "client_core/media/client_core_media_safe_pointers.h"
#include "client_core/media/client_core_media_whiteboard.h"
#include "client_core/media/client_core_network_interfaces.h"
#include "client_core/media/media_stand_in.h"
#include "common/session_description/session_description.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_mutex.h"
#include "media/media_framework/kinds/mf_whiteboard_client.h"
#include "media/media_framework/media_framework.h"

#include <cstring>
#include <vector>

namespace ClientCore {
namespace Media {

namespace {

// A handle getter's result: a null object gives the lock back at once.
template <typename Object> Object* heldOrReleased(Object* object)
{
    if (object == nullptr)
        zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
    return object;
}

class MediaLock
{
public:
    MediaLock() { zv_mutex_lock(mediaMutex, __FILE__, __LINE__); }
    ~MediaLock() { zv_mutex_unlock(mediaMutex, __FILE__, __LINE__); }
};

RtpSession* rtp(RtpSessionInterface* session)
{
    return static_cast<RtpSession*>(session);
}

AudioSession* audioSession(AudioSessionInterface* session)
{
    return static_cast<AudioSession*>(session);
}

VideoSession* videoSession(VideoSessionInterface* session)
{
    return static_cast<VideoSession*>(session);
}

// Offers each RTP media description to the sessions in order until one takes it; at the end
// every session hears that the description is over (the null call).
class DescriptionVisitor : public MediaDescriptionVisitor
{
public:
    DescriptionVisitor(bool remote, RtpSessionInterface** sessions, unsigned count,
                       BfcpInterface* bfcp)
        : m_remote(remote), m_bfcp(bfcp)
    {
        for (unsigned i = 0; i < count; ++i)
            if (sessions[i]) {
                m_sessions.push_back(rtp(sessions[i]));
                rtp(sessions[i])->resetMediaDescriptionConsumption(remote);
            }
    }
    ~DescriptionVisitor() override
    {
        for (RtpSession* session : m_sessions) {
            if (m_remote)
                session->setRemoteMediaDescription(nullptr);
            else
                session->setLocalMediaDescription(nullptr);
        }
    }
    void visit(const MediaDescription* description) override
    {
        // BFCP descriptions would go to the BFCP object, which this client does not make.
        if (description->protocol != MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP)
            return;
        for (RtpSession* session : m_sessions) {
            bool taken = m_remote ? session->setRemoteMediaDescription(description)
                                  : session->setLocalMediaDescription(description);
            if (taken)
                return;
        }
    }

private:
    bool m_remote;
    BfcpInterface* m_bfcp;
    std::vector<RtpSession*> m_sessions;
};

} // namespace

// AudioSession / VideoSession.

void AudioSession::handleStatus(uint64_t object, const ObjectState* state)
{
    if (m_rx && object == m_rx->m_decoder)
        m_rx->handleStatus(object, state);
    else if (m_tx && m_tx->ownsObject(object))
        m_tx->handleStatus(object, state);
}

VideoSession::~VideoSession()
{
    if (m_whiteboardClient)
        destroyMfObject(getLocalHandle(), m_whiteboardClient);
    if (m_whiteboardModelId)
        mf_whiteboard_model_unregister(m_whiteboardModelId);
}

// The factory.

void DefaultMediaFactory::getMediaOptions(MediaOptions* options, RtpSessionInterface** sessions,
                                          unsigned count)
{
    MediaFactoryInterface::getMediaOptions(options, sessions, count);
}

void DefaultMediaFactory::configureTurnServer(
    const ZvManagementClientMessages::TurnServerResponse* configuration)
{
    {
        MediaLock hold;
        storeTurnConfiguration(configuration);
        configureAllChoosers();
    }
    getClientCoreNetworkInterfaces()->queueDeferredStep();
}

void DefaultMediaFactory::deconfigureTurnServer()
{
    MediaLock hold;
    storeTurnConfiguration(nullptr);
}

RtpSessionInterface*
DefaultMediaFactory::createRtpSession(const RtpSessionCreateParameters* parameters,
                                      RtpSessionOwner* owner, void*)
{
    RtpSessionParameters p;
    memset(&p, 0, sizeof p);
    p.m_iceEnabled = parameters->m_iceEnabled;
    p.m_iceControlling = true;
    p.m_lyncCompatibility = parameters->m_lyncCompatibility;
    p.m_bandwidthEstimation = true;
    p.m_videoReceiveBandwidth = parameters->m_videoReceiveBandwidth;
    p.m_videoTransmitBandwidth = parameters->m_videoTransmitBandwidth;
    p.m_reducedSizeRtcp = parameters->m_reducedSizeRtcp;
    p.m_fastRtcp = parameters->m_fastRtcp;
    p.m_multiplexRtcp = parameters->m_multiplexRtcp;
    p.m_owner = owner;
    MediaLock hold;
    RtpSession* session = RtpSession::create(&p);
    return session;
}

void DefaultMediaFactory::deleteRtpSession(RtpSessionInterface* session)
{
    MediaLock hold;
    rtp(session)->destroy();
}

void DefaultMediaFactory::configureRtpSession(RtpSessionInterface* session, unsigned txBandwidth)
{
    MediaLock hold;
    rtp(session)->setTxBandwidth(MEDIA_TYPE_VIDEO, txBandwidth);
}

void DefaultMediaFactory::reinitialiseRtpSession(RtpSessionInterface* session)
{
    MediaLock hold;
    rtp(session)->reinitialise();
}

AudioSessionInterface*
DefaultMediaFactory::createAudioSession(const AudioSessionCreateParameters* parameters,
                                        AudioEventHandler* handler, void*)
{
    MediaLock hold;
    AudioSession* session = new AudioSession();
    session->m_handle = safePointerAllocate(audioSafePointers, session);
    session->m_rtpSession = rtp(parameters->m_rtpSession);
    session->m_handler = handler;
    session->m_rx = new RxAudio(session, session->m_rtpSession, "", unsigned(-1));
    session->m_rx->registerObjects();
    session->m_tx = new TxAudio(session, session->m_rtpSession);
    session->m_tx->registerObjects();
    return session;
}

void DefaultMediaFactory::deleteAudioSession(AudioSessionInterface* session)
{
    MediaLock hold;
    AudioSession* s = audioSession(session);
    safePointerRelease(audioSafePointers, s->m_handle);
    s->m_tx->sendMedia(false);
    delete s->m_rx;
    delete s->m_tx;
    delete s;
}

unsigned long DefaultMediaFactory::getSafePointer(AudioSessionInterface* session)
{
    return audioSession(session)->m_handle;
}

VideoSessionInterface*
DefaultMediaFactory::createVideoSession(const VideoSessionCreateParameters* parameters,
                                        VideoEventHandler* videoHandler, WhiteboardEventHandler*,
                                        void*)
{
    MediaLock hold;
    VideoSession* session = new VideoSession();
    session->m_handle = safePointerAllocate(videoSafePointers, session);
    session->m_rtpSession = rtp(parameters->m_rtpSession);
    uint64_t remote = getRemoteHandle();
    if (remote) {
        zv_printf("Creating TxVideo with remote handle %L64u\n", remote);
        session->m_txVideo =
            new TxVideo(session, session->m_rtpSession, parameters->m_extended, remote);
    } else {
        session->m_txVideo = new TxVideo(session, session->m_rtpSession, parameters->m_extended);
    }
    session->m_txVideo->registerObjects();
    session->m_rxVideo = new RxVideo(session, session->m_rtpSession, parameters->m_frameworkDisplay,
                                     parameters->m_label, parameters->m_contentFlags);
    session->m_rxVideo->registerObjects();
    // The whiteboard streams carry annotations both ways; they share one model from the start.
    session->m_rxWhiteboard = new RxWhiteboard(session, session->m_rtpSession);
    session->m_rxWhiteboard->registerObjects();
    session->m_txWhiteboard = new TxWhiteboard(session, session->m_rtpSession);
    session->m_txWhiteboard->registerObjects();
    joinNewWhiteboard(session);
    session->m_handler = videoHandler;
    return session;
}

void DefaultMediaFactory::deleteVideoSession(VideoSessionInterface* session)
{
    MediaLock hold;
    VideoSession* s = videoSession(session);
    safePointerRelease(videoSafePointers, s->m_handle);
    s->m_txVideo->sendMedia(false);
    s->m_txWhiteboard->sendMedia(false);
    delete s->m_rxVideo;
    delete s->m_txVideo;
    delete s->m_rxWhiteboard;
    delete s->m_txWhiteboard;
    delete s;
}

unsigned long DefaultMediaFactory::getSafePointer(VideoSessionInterface* session)
{
    return videoSession(session)->m_handle;
}

BfcpInterface* DefaultMediaFactory::createBfcp(void*)
{
    return nullptr; // this client takes no floor control
}

void DefaultMediaFactory::deleteBfcp(BfcpInterface* bfcp)
{
    delete bfcp;
}

SessionDescription* DefaultMediaFactory::generateSessionDescription(RtpSessionInterface** sessions,
                                                                    unsigned count, BfcpInterface*,
                                                                    bool withFingerprint)
{
    SessionDescription* description = SessionDescription::allocate();
    memset(description->username, 0, sizeof description->username);
    strcpy(description->username, "ClientCore");
    description->bandwidth = 0;
    MediaLock hold;
    if (InterfaceEntry* current = getClientCoreNetworkInterfaces()->currentEntry())
        description->originAddress = current->m_status.address;
    for (unsigned i = 0; i < count; ++i)
        if (sessions[i])
            rtp(sessions[i])->generateCapabilities(description, withFingerprint);
    if (count == 1) {
        unsigned media = 0;
        for (const MediaDescription* d = description->getFirstMediaDescription(); d;
             d = SessionDescription::getNext(d))
            ++media;
        if (media != 1)
            description->bundle = 1;
    }
    return description;
}

void DefaultMediaFactory::setLocalSessionDescription(const SessionDescription* description,
                                                     RtpSessionInterface** sessions, unsigned count,
                                                     BfcpInterface* bfcp)
{
    MediaLock hold;
    DescriptionVisitor visitor(false, sessions, count, bfcp);
    if (description)
        description->enumerateMediaDescriptions(&visitor);
}

void DefaultMediaFactory::setRemoteSessionDescription(const SessionDescription* description,
                                                      RtpSessionInterface** sessions,
                                                      unsigned count, BfcpInterface* bfcp)
{
    MediaLock hold;
    if (description) {
        // The call's set-up time runs from its first answer: a later one (or a session added
        // later) shares the call's clock, or none once it reported.
        bool timed = false;
        std::shared_ptr<SetupClock> clock;
        for (unsigned i = 0; i < count; ++i)
            if (sessions[i] && rtp(sessions[i])->setupTimed() && !timed) {
                timed = true;
                clock = rtp(sessions[i])->setupClock();
            }
        if (!timed)
            clock = std::make_shared<SetupClock>();
        for (unsigned i = 0; i < count; ++i)
            if (sessions[i])
                rtp(sessions[i])->takeSetupClock(clock);
    }
    DescriptionVisitor visitor(true, sessions, count, bfcp);
    if (description)
        description->enumerateMediaDescriptions(&visitor);
}

void DefaultMediaFactory::writeDebug(TextWriter* writer, VideoSessionInterface* session)
{
    MediaLock hold;
    videoSession(session)->m_rtpSession->writeDebug(writer);
}

void DefaultMediaFactory::writeDebug(TextWriter* writer, AudioSessionInterface* session)
{
    MediaLock hold;
    audioSession(session)->m_rtpSession->writeDebug(writer);
}

AudioSession* DefaultMediaFactory::lockAudio(unsigned long handle)
{
    zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
    void* session =
        audioSafePointers ? safePointerLookup(audioSafePointers, uint32_t(handle)) : nullptr;
    if (session == nullptr || handle > 0xFFFFFFFFul)
        zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
    return handle > 0xFFFFFFFFul ? nullptr : static_cast<AudioSession*>(session);
}

VideoSession* DefaultMediaFactory::lockVideo(unsigned long handle)
{
    zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
    void* session =
        videoSafePointers ? safePointerLookup(videoSafePointers, uint32_t(handle)) : nullptr;
    if (session == nullptr || handle > 0xFFFFFFFFul)
        zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
    return handle > 0xFFFFFFFFul ? nullptr : static_cast<VideoSession*>(session);
}

RxVideoInterface* DefaultMediaFactory::getRxVideo(VideoSessionInterface* session)
{
    zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
    return session ? videoSession(session)->m_rxVideo : nullptr;
}

RxVideoInterface* DefaultMediaFactory::getRxVideo(unsigned long handle)
{
    VideoSession* s = lockVideo(handle);
    return s ? heldOrReleased(s->m_rxVideo) : nullptr;
}

TxVideoInterface* DefaultMediaFactory::getTxVideo(VideoSessionInterface* session)
{
    zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
    return session ? videoSession(session)->m_txVideo : nullptr;
}

TxVideoInterface* DefaultMediaFactory::getTxVideo(unsigned long handle)
{
    VideoSession* s = lockVideo(handle);
    return s ? heldOrReleased(s->m_txVideo) : nullptr;
}

void DefaultMediaFactory::resetWhiteboard(VideoSessionInterface* session)
{
    MediaLock hold;
    joinNewWhiteboard(videoSession(session));
}

// With mediaMutex held: a fresh model and client object for both whiteboard streams.
void DefaultMediaFactory::joinNewWhiteboard(VideoSession* s)
{
    auto model = std::make_shared<whiteboard::ClientModel>();
    uint64_t modelId = mf_whiteboard_model_register(model);
    uint64_t client = createMfObject(getLocalHandle(), "whiteboard_client");
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(modelId >> (8 * i));
    sendMfCommand(getLocalHandle(), client, bytes, 8, "set_model");
    // Both streams join the new object before the previous one goes.
    if (s->m_rxWhiteboard)
        s->m_rxWhiteboard->setClientHandle(model, client);
    if (s->m_txWhiteboard)
        s->m_txWhiteboard->setClientHandle(model, client);
    if (s->m_whiteboardClient)
        destroyMfObject(getLocalHandle(), s->m_whiteboardClient);
    if (s->m_whiteboardModelId)
        mf_whiteboard_model_unregister(s->m_whiteboardModelId);
    s->m_whiteboardClient = client;
    s->m_whiteboardModelId = modelId;
    s->m_whiteboardModel = model;
}

RxWhiteboardInterface* DefaultMediaFactory::getRxWhiteboard(VideoSessionInterface* session)
{
    zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
    return session ? videoSession(session)->m_rxWhiteboard : nullptr;
}

RxWhiteboardInterface* DefaultMediaFactory::getRxWhiteboard(unsigned long handle)
{
    VideoSession* s = lockVideo(handle);
    return s ? heldOrReleased(s->m_rxWhiteboard) : nullptr;
}

TxWhiteboardInterface* DefaultMediaFactory::getTxWhiteboard(VideoSessionInterface* session)
{
    zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
    return session ? videoSession(session)->m_txWhiteboard : nullptr;
}

TxWhiteboardInterface* DefaultMediaFactory::getTxWhiteboard(unsigned long handle)
{
    VideoSession* s = lockVideo(handle);
    return s ? heldOrReleased(s->m_txWhiteboard) : nullptr;
}

RxAudioInterface* DefaultMediaFactory::getRxAudio(AudioSessionInterface* session)
{
    zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
    return session ? audioSession(session)->m_rx : nullptr;
}

RxAudioInterface* DefaultMediaFactory::getRxAudio(unsigned long handle)
{
    AudioSession* s = lockAudio(handle);
    return s ? heldOrReleased<RxAudioInterface>(s->m_rx) : nullptr;
}

TxAudioInterface* DefaultMediaFactory::getTxAudio(AudioSessionInterface* session)
{
    zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
    return session ? audioSession(session)->m_tx : nullptr;
}

TxAudioInterface* DefaultMediaFactory::getTxAudio(unsigned long handle)
{
    AudioSession* s = lockAudio(handle);
    return s ? heldOrReleased<TxAudioInterface>(s->m_tx) : nullptr;
}

void DefaultMediaFactory::releaseMediaObject(MediaInterface*)
{
    zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
}

bool DefaultMediaFactory::audioMuted()
{
    return ClientCore::Media::audioMuted();
}

bool DefaultMediaFactory::videoMuted()
{
    return ClientCore::Media::videoMuted();
}

MediaFactoryInterface* defaultMediaFactory()
{
    if (MediaStandIn* standIn = mediaStandIn())
        return standIn->defaultMediaFactory();
    static DefaultMediaFactory* factory = new DefaultMediaFactory; // lives with the process
    return factory;
}

} // namespace Media
} // namespace ClientCore
