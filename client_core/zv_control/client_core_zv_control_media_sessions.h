// The media sessions of calls and the queue through which their events arrive.
//
// Events come from many threads: server requests and request answers on the XMPP receive thread,
// candidate and ICE reports from the RTP sessions, mute and echo reports from the media status
// thread. None of them touches a MediaSession: each is recorded in the session's
// MediaSessionChanges under changesMutex, the object joins the pending set and changesSemaphore is
// posted; the media-sessions thread applies the record to its session under mediaSessionsMutex.
// Lock order: mediaSessionsMutex, then changesMutex; recording threads take only changesMutex.
//
// How to use:
// 1. mediaSessionsInit once; createMediaSession per call (media_session.h).
// 2. The server-request entry points (serverAnswer, serverMediaFailure, the stream requests) are
//    called by the media request handlers with the request's sender.
// 3. The model drives the session through MediaSessionInterface and ends it with destroy().
#pragma once

#include "client_core/media/client_core_media.h"
#include "client_core/media/client_core_media_rtp_session.h"
#include "client_core/media/client_core_media_streams.h"
#include "client_core/media/media_factory.h"
#include "client_core/media/media_session.h"
#include "client_core/zv_control/client_core_zv_control_media_control.h"
#include "protocols/zv_media_messages/media_stream_messages.h"

#include <cstdint>

class SessionDescription;
class TextWriter;
struct ZvMutex;
struct ZvNativeSemaphoreImplementation;

namespace ClientCore {
namespace ZvControl {

class MediaSession;

// Optional hook of a client that shows the selected main streams itself (the desktop has none).
class DisplayManager
{
public:
    virtual ~DisplayManager() = default;
    virtual void displayStream(uint64_t videoHandle,
                               const ZvMediaMessagesV2::StreamSelection* selection,
                               const ZvGuid* stream) = 0;
    virtual void setStreamDisplayed(const ZvGuid* stream, bool displayed) = 0;
    virtual void streamRemoved(const ZvGuid* stream) = 0;
};

extern ZvMutex* mediaSessionsMutex;
extern ZvMutex* changesMutex;

// Eight pointers, each filled when not null: main audio tx, rx, main video tx, rx, two unused,
// extended video tx, rx.
struct MediaSessionStatistics
{
    Media::MediaStatistics* m_statistics[8];
};

// Answers counted on the recording threads, added to the session's counters by the thread.
struct ResponseMessageStats
{
    uint32_t m_offerResponses;
    uint32_t m_answers; // never raised
    uint32_t m_advertisementResponses;
    uint32_t m_selectionResponses;
    uint32_t m_configurationResponses;
    uint32_t m_backchannelAdvertisementResponses;
};

class MediaSessionChanges : public Media::RtpSessionOwner,
                            public Media::VideoEventHandler,
                            public Media::AudioEventHandler,
                            public Media::WhiteboardEventHandler
{
public:
    enum { LIP_SYNC_DATA_SIZE = 64 };

    struct LipSyncDatum
    {
        Media::RtpSessionInterface* m_origin;
        Media::MEDIA_TYPE m_type;
        unsigned char m_data[LIP_SYNC_DATA_SIZE];
        unsigned long m_length;
    };

    class OfferResponseHandler : public SessionOfferResponseHandler
    {
    public:
        explicit OfferResponseHandler(MediaSessionChanges* changes) : m_changes(changes) {}
        void success(const ZvMediaMessagesV2::SessionOfferResponse* response) override;
        void failure(::Xmpp::ERROR_CONDITION condition) override;

    private:
        MediaSessionChanges* m_changes;
    };

    // The answer of one kind of stream request: counted into that kind's response count.
    template <typename Interface, typename Response> class StreamResponseHandler : public Interface
    {
    public:
        StreamResponseHandler(MediaSessionChanges* changes, uint32_t ResponseMessageStats::*count)
            : m_changes(changes), m_count(count)
        {
        }
        void success(const Response*) override
        {
            m_changes->streamAnswered(m_count, ::Xmpp::ERROR_CONDITION_NONE);
        }
        void failure(::Xmpp::ERROR_CONDITION condition) override
        {
            m_changes->streamAnswered(m_count, condition);
        }

    private:
        MediaSessionChanges* m_changes;
        uint32_t ResponseMessageStats::*m_count;
    };
    using AdvertiseResponseHandler =
        StreamResponseHandler<AdvertiseMediaResponseHandler,
                              ZvMediaMessages::ClientStreamAdvertisementResponse>;
    using RequestResponseHandler = StreamResponseHandler<RequestMediaResponseHandler,
                                                         ZvMediaMessages::StreamSelectionResponse>;
    using ConfigureResponseHandler =
        StreamResponseHandler<ConfigureMediaResponseHandler,
                              ZvMediaMessages::StreamConfigurationResponse>;

    // What the thread takes out of the object in one go.
    struct Record
    {
        Media::RtpSessionInterface* m_gatheringComplete[2];
        unsigned m_numGatheringComplete;
        Media::RtpSessionInterface* m_gatheringRestart[2];
        unsigned m_numGatheringRestart;
        Media::RtpSessionInterface* m_iceComplete[2];
        unsigned m_numIceComplete;
        LipSyncDatum m_lipSync[2];
        unsigned m_numLipSync;
        ResponseMessageStats m_stats;
        bool m_offerAnswered;
        ::Xmpp::ERROR_CONDITION m_offerCondition;
        bool m_requestFailed;
        ::Xmpp::ERROR_CONDITION m_requestCondition;
        bool m_answerReceived;
        SessionDescription* m_answer; // owned by whoever holds the record
        bool m_serverMediaFailure;
        bool m_audioMuteChanged;
        bool m_audioMuted;
        bool m_echoChanged;
        bool m_echo;
        bool m_videoMuteChanged;
        bool m_videoMuted;
        bool m_streamRequestReceived;
        ZvMediaMessagesV2::StreamSelection m_streamRequest;
        bool m_advertisementReceived;
        ZvMediaMessagesV2::StreamAdvertisement m_advertisement;
        bool m_backchannelRequestReceived;
        ZvMediaMessagesV2::BackChannelStreamSelection m_backchannelRequest;
    };

    // The media server is the one sender whose requests are taken for the session.
    MediaSessionChanges(MediaSession* session, const char* mediaServer);
    // Whether a request from that sender may change the session (ASCII case ignored).
    bool isFromMediaServer(const char* sender) const;
    ~MediaSessionChanges() override;

    // Media::RtpSessionOwner (the RTP sessions' threads).
    void candidateGatheringRestart(Media::RtpSessionInterface* session) override;
    void candidateGatheringComplete(Media::RtpSessionInterface* session) override;
    void iceComplete(Media::RtpSessionInterface* session) override;
    void lipSyncData(Media::RtpSessionInterface* session, Media::MEDIA_TYPE type,
                     const unsigned char* data, unsigned long length) override;
    // Media::VideoEventHandler, Media::AudioEventHandler (the status thread).
    void videoMuteChange(bool muted) override;
    void audioMuteChange(bool muted) override;
    void audioVolumeChanged(uint8_t volume) override;
    void audioEchoStatus(bool echo) override;

    // Server requests, with changesMutex held by the entry point. The answer's description
    // passes to this object (freed when it is not applied).
    void serverSessionAnswer(SessionDescription* answer);
    void serverMediaFailure();
    // A version-1 request: every entry asks for audio and video under its one multiplex id.
    void serverStreamRequest(const ZvMediaMessages::StreamSelection* selection);
    void serverStreamRequestV2(const ZvMediaMessagesV2::StreamSelection* selection);
    void serverStreamAdvertisement(const ZvMediaMessagesV2::StreamAdvertisement* advertisement);
    void serverBackChannelStreamRequest(const ZvMediaMessagesV2::BackChannelStreamSelection* s);

    // Request answers (XMPP receive thread).
    void offerSuccess(const ZvMediaMessagesV2::SessionOfferResponse* response);
    void offerFailure(::Xmpp::ERROR_CONDITION condition);
    // A stream request's answer, its count already raised.
    void success();
    void failure(::Xmpp::ERROR_CONDITION condition);
    // A stream request's answer: its count raised, an unexpected-request failure recorded.
    void streamAnswered(uint32_t ResponseMessageStats::*count, ::Xmpp::ERROR_CONDITION condition);

    // One more response to wait for, under changesMutex.
    void awaitResponse();
    // A request counted with awaitResponse did not go out: the count is taken back.
    void cancelAwaitResponse();
    // With changesMutex held, by MediaSession::destroy: the object outlives its session until the
    // last awaited response, or is deleted now.
    void scheduleDestroy();
    MediaSession* getSession() const { return m_session; }
    unsigned awaitedResponses() const { return m_awaitedResponses; }
    void writeDebug(TextWriter* writer);

    // The thread (changesMutex held): moves the record out and clears it.
    void takeRecord(Record* out);

    OfferResponseHandler* offerResponseHandler() { return &m_offerHandler; }
    AdvertiseResponseHandler* advertiseResponseHandler() { return &m_advertiseHandler; }
    RequestResponseHandler* requestResponseHandler() { return &m_requestHandler; }
    ConfigureResponseHandler* configureResponseHandler() { return &m_configureHandler; }
    AdvertiseResponseHandler* backchannelResponseHandler() { return &m_backchannelHandler; }

private:
    // A server request once the session is going: true when it may be recorded (otherwise the
    // object may have been deleted).
    bool acceptServerRequest();

    // Every recording ends here: into the pending set, and one post.
    void queue();
    // The RTP sessions' and media status reports: recorded and queued under changesMutex.
    template <typename Change> void recordFromMediaThread(Change record);
    // A response arrived: false when the object is only waiting to be deleted (and it may have
    // been deleted).
    bool responseArrived();

    Record m_record;
    OfferResponseHandler m_offerHandler;
    AdvertiseResponseHandler m_advertiseHandler;
    RequestResponseHandler m_requestHandler;
    ConfigureResponseHandler m_configureHandler;
    AdvertiseResponseHandler m_backchannelHandler;
    MediaSession* m_session;
    char m_mediaServer[256];
    unsigned m_awaitedResponses;
    bool m_destroyScheduled;
};

class MediaSession : public MediaSessionInterface
{
public:
    enum { MAX_RTP_SESSIONS = 2, NAME_LENGTH = 256 };

    struct RtpSessionEntry
    {
        Media::RtpSessionInterface* m_session;
        bool m_candidatesGathered;
        bool m_iceComplete;
    };

    // Request counters, in this order.
    struct Counters
    {
        uint32_t m_offersSent;
        uint32_t m_offerResponses;
        uint32_t m_answersReceived;
        uint32_t m_selectionsSent;
        uint32_t m_selectionResponses;
        uint32_t m_selectionsReceived;
        uint32_t m_advertisementsSent;
        uint32_t m_advertisementResponses;
        uint32_t m_backchannelAdvertisementsSent;
        uint32_t m_backchannelAdvertisementResponses;
        uint32_t m_configuresSent;
        uint32_t m_configureResponses;
        uint32_t m_configuresReceived;
    };

    // With mediaSessionsMutex held (createMediaSession).
    MediaSession(const MediaSessionCreateParameters* parameters, const ZvGuid* callGuid,
                 ::Xmpp::CommonInterface* client, const char* mediaServerAddress,
                 DeviceListInterface* deviceList, MediaSessionEventHandler* handler,
                 Media::MediaFactoryInterface* factory, void* opaque, unsigned protocolVersion);

    // MediaSessionInterface (the models' threads).
    void getGuid(ZvGuid* guid) const override;
    void retry() override;
    void configure(const MediaSessionCreateParameters* parameters) override;
    void setParticipationType(PARTICIPATION_TYPE type) override;
    void newExtendedVideoGuid() override;
    void advertiseMedia(bool audio, bool video, bool presenting) override;
    bool streamCurrentlyRequested(const ZvGuid* stream) override;
    bool advertiseBackchannel(const ZvMediaMessagesV2::BackChannelStreamDetails& details) override;
    void streamsCurrentlyAdvertised(AdvertisedStreams* streams) override;
    void requestMedia(const RequestedStream* streams, unsigned long* handles,
                      unsigned count) override;
    void configureMedia(const RequestedStream* streams, unsigned count) override;
    void disconnectAllMedia() override;
    void sendDtmf(const char* digits) override;
    bool sessionUnused() override;
    void destroy(bool notifyServer) override;
    void writeDebug(TextWriter* writer) override;
    void getMediaStatistics(const MediaSessionStatistics& statistics) const override;

    // The media-sessions thread, mediaSessionsMutex held.
    void candidateGatheringRestart(Media::RtpSessionInterface* session);
    void candidateGatheringComplete(Media::RtpSessionInterface* session);
    void iceComplete(Media::RtpSessionInterface* session);
    void lipSyncData(Media::MEDIA_TYPE type, const unsigned char* data, unsigned long length);
    void updateMessageStats(const ResponseMessageStats* stats);
    void serverAnswer(SessionDescription* description);
    void sendMediaSessionStatus();
    void audioMuteStatus(bool muted);
    void audioEchoStatus(bool echo);
    void videoMuteStatus(bool muted);
    void serverStreamRequest(const ZvMediaMessagesV2::StreamSelection* selection);
    void serverStreamAdvertisement(const ZvMediaMessagesV2::StreamAdvertisement* advertisement);
    void serverBackChannelStreamRequest(const ZvMediaMessagesV2::BackChannelStreamSelection* s);
    MediaSessionEventHandler* eventHandler() const { return m_handler; }

    // With mediaSessionsMutex held: the empty selection and advertisement, sent without handlers.
    void disconnectAllMediaImpl();
    // With mediaSessionsMutex held: what destroy does; the caller deletes the object.
    void destroyLocked(bool notifyServer);
    // After destroyLocked, with the lock released or still held.
    void release() { delete this; }
    // writeDebug with mediaSessionsMutex already held.
    void writeDebugLocked(TextWriter* writer);

    // What the tests read (mediaSessionsMutex held).
    const Counters& counters() const { return m_counters; }
    bool offerPending() const { return m_offerPending; }
    const SessionDescription* localDescription() const { return m_localDescription; }
    const SessionDescription* remoteDescription() const { return m_remoteDescription; }
    unsigned rtpSessionCount() const { return m_numRtpSessions; }
    Media::RtpSessionInterface* rtpSession(unsigned index) const
    {
        return m_rtpSessions[index].m_session;
    }
    MediaSessionChanges* changes() const { return m_changes; }
    static unsigned existingSessions();
    const ZvMediaMessagesV2::StreamAdvertisement& ownAdvertisement() const
    {
        return m_ownAdvertisement;
    }
    const ZvMediaMessagesV2::StreamSelection& ownSelection() const { return m_ownSelection; }
    const ZvMediaMessages::StreamConfiguration& storedConfiguration() const
    {
        return m_configuration;
    }
    const ZvMediaMessagesV2::BackChannelStreamAdvertisement& ownBackchannel() const
    {
        return m_ownBackchannel;
    }
    bool selectionPending() const { return m_selectionPending; }
    bool advertisementPending() const { return m_advertisementPending; }
    bool configurePending() const { return m_configurePending; }
    const ZvGuid& streamGuid(unsigned which) const
    {
        return which == 0   ? m_audioStreamGuid
               : which == 1 ? m_mainVideoStreamGuid
                            : m_extendedVideoStreamGuid;
    }

private:
    ~MediaSession() override;
    // Stream negotiation (media_session_streams.cpp).
    bool getServerMediaStreamDetails(const ZvGuid& stream,
                                     ZvMediaMessagesV2::MediaStreamDetails* details);
    bool setAdvertised(const ZvMediaMessagesV2::StreamAdvertisement& advertisement);
    bool setSelection(const ZvMediaMessagesV2::StreamSelection& selection);
    // False when nothing more is to be done (a pending selection carries the configurations).
    bool setConfiguration(ZvMediaMessages::StreamConfiguration* configuration);
    bool setBackchannelAdvertised(const ZvMediaMessagesV2::BackChannelStreamAdvertisement& a);
    void configureBackChannelStream(const ZvGuid& stream,
                                    const ZvMediaMessagesV2::SelectedBackChannelStream* selected);
    bool refreshMediaAdvertisement(AdvertiseMediaResponseHandler* handler);
    bool refreshStreamSelection(RequestMediaResponseHandler* handler);
    void updateMediaReceiveFilters();
    void stopUnadvertisedTransmitters();
    // Counted sends with the changes object's handlers; a send that did not go out is not
    // counted.
    void sendAdvertisement();
    void sendSelection();
    void sendConfiguration();
    void sendBackchannelAdvertisement();
    void sendPendingStreamRequests();
    void writeStreamsDebug(TextWriter* writer);
    void sendOffer();
    void makeRtpSession(const MediaSessionCreateParameters* parameters, bool withBandwidth);
    bool allGathered() const;

    SessionDescription* m_localDescription = nullptr;
    ZvGuid m_callGuid;
    RtpSessionEntry m_rtpSessions[MAX_RTP_SESSIONS] = {};
    unsigned m_numRtpSessions = 0;
    Media::AudioSessionInterface* m_audioSession = nullptr;
    ZvGuid m_audioStreamGuid;
    Media::VideoSessionInterface* m_videoSession = nullptr;
    ZvGuid m_mainVideoStreamGuid;
    Media::VideoSessionInterface* m_extendedVideoSession = nullptr;
    ZvGuid m_extendedVideoStreamGuid;
    char m_clientName[NAME_LENGTH] = {};
    char m_clientVersion[NAME_LENGTH] = {};
    ::Xmpp::CommonInterface* m_client;
    char m_mediaServerAddress[NAME_LENGTH] = {};
    DeviceListInterface* m_deviceList;
    MediaSessionChanges* m_changes = nullptr;
    bool m_selectionPending = false;
    bool m_advertisementPending = false;
    bool m_offerPending = false;
    SessionDescription* m_remoteDescription = nullptr;
    uint32_t m_txBandwidth;
    uint32_t m_rxBandwidth;
    ZvMediaMessages::MediaSessionStatusRequest m_status = {};
    Counters m_counters = {};
    MediaSessionEventHandler* m_handler;
    Media::MediaFactoryInterface* m_factory;
    unsigned m_protocolVersion;
    bool m_displayed[3] = {};
    bool m_configurePending = false;
    bool m_backchannelPending = false;
    ZvMediaMessages::StreamConfiguration m_configuration = {};
    ZvMediaMessagesV2::StreamAdvertisement m_ownAdvertisement = {};
    ZvMediaMessagesV2::StreamSelection m_ownSelection;
    ZvMediaMessagesV2::BackChannelStreamAdvertisement m_ownBackchannel = {};
    ZvMediaMessagesV2::StreamAdvertisement m_farAdvertisement = {};
    bool m_farAdvertisementReceived = false;
    ZvMediaMessagesV2::StreamSelection m_farSelection;
    ZvMediaMessagesV2::BackChannelStreamSelection m_farBackchannelSelection = {};
};

// The server-request entry points: false (nothing recorded) when no media session of that call
// exists on the client, or the request's sender is not the session's media server.
bool serverAnswer(const ZvGuid* callGuid, ::Xmpp::CommonInterface* client, const char* sender,
                  SessionDescription* description);
bool serverMediaFailure(const ZvGuid* callGuid, ::Xmpp::CommonInterface* client,
                        const char* sender);
bool serverStreamRequest(const ZvGuid* callGuid, ::Xmpp::CommonInterface* client,
                         const char* sender, const ZvMediaMessages::StreamSelection* selection);
bool serverStreamRequestV2(const ZvGuid* callGuid, ::Xmpp::CommonInterface* client,
                           const char* sender, const ZvMediaMessagesV2::StreamSelection* selection);
bool serverStreamAdvertisementV2(const ZvGuid* callGuid, ::Xmpp::CommonInterface* client,
                                 const char* sender,
                                 const ZvMediaMessagesV2::StreamAdvertisement* advertisement);
bool serverBackChannelStreamRequestV2(const ZvGuid* callGuid, ::Xmpp::CommonInterface* client,
                                      const char* sender,
                                      const ZvMediaMessagesV2::BackChannelStreamSelection* s);

// Every media session empties its selection and advertisement (no handlers) and is destroyed
// with the closing offer.
void disconnectAllMediaSessions();

// For the tests: waits (up to the time given) until the media-sessions thread has applied every
// pending change; false on time-out.
bool waitForMediaSessionsIdle(unsigned milliseconds);

} // namespace ZvControl
} // namespace ClientCore
