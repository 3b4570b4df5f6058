// The media sessions' globals, the change queue and the media-sessions thread.
#include "client_core/zv_control/client_core_zv_control_media_sessions.h"

#include "client_core/media/media_services.h"
#include "client_core/zv_control/client_core_zv_control_media_sessions_map.h"
#include "common/session_description/session_description.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "common/zv_environment/zv_assert.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_native_semaphore.h"
#include "common/zv_environment/zv_thread.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace ClientCore {
namespace ZvControl {

ZvMutex* mediaSessionsMutex = nullptr;
ZvMutex* changesMutex = nullptr;

namespace {

ZvNativeSemaphoreImplementation* changesSemaphore = nullptr;
bool mediaInfo = false;
bool clientRendersVideo = false;
DisplayManager* displayManager = nullptr;

#define LOCK_CHANGES() zv_mutex_lock(changesMutex, __FILE__, __LINE__)
#define UNLOCK_CHANGES() zv_mutex_unlock(changesMutex, __FILE__, __LINE__)

// Adds the session to the list unless it is there; a media session has at most two RTP sessions.
void addOnce(Media::RtpSessionInterface** list, unsigned* count, Media::RtpSessionInterface* rtp)
{
    for (unsigned i = 0; i < *count; ++i) {
        if (list[i] == rtp)
            return;
    }
    if (*count >= 2) {
        zv_printf("Media session changes: a third RTP session reported; ignored\n");
        return;
    }
    list[(*count)++] = rtp;
}

void apply(MediaSession* session, MediaSessionChanges::Record* record)
{
    for (unsigned i = 0; i < record->m_numGatheringRestart; ++i)
        session->candidateGatheringRestart(record->m_gatheringRestart[i]);
    for (unsigned i = 0; i < record->m_numGatheringComplete; ++i)
        session->candidateGatheringComplete(record->m_gatheringComplete[i]);
    for (unsigned i = 0; i < record->m_numIceComplete; ++i)
        session->iceComplete(record->m_iceComplete[i]);
    for (unsigned i = 0; i < record->m_numLipSync; ++i)
        session->lipSyncData(record->m_lipSync[i].m_type, record->m_lipSync[i].m_data,
                             record->m_lipSync[i].m_length);
    session->updateMessageStats(&record->m_stats);
    if (record->m_streamRequestReceived)
        session->serverStreamRequest(&record->m_streamRequest);
    if (record->m_advertisementReceived)
        session->serverStreamAdvertisement(&record->m_advertisement);
    if (record->m_backchannelRequestReceived)
        session->serverBackChannelStreamRequest(&record->m_backchannelRequest);
    if (record->m_audioMuteChanged)
        session->audioMuteStatus(record->m_audioMuted);
    if (record->m_echoChanged)
        session->audioEchoStatus(record->m_echo);
    if (record->m_videoMuteChanged)
        session->videoMuteStatus(record->m_videoMuted);

    // Of an answer, an offer response, a request failure and a media failure only the first, but
    // a media failure that came after the answer (a later answer clears an earlier failure) or
    // with an offer response that reported no error is not lost: it follows.
    MediaSessionEventHandler* handler = session->eventHandler();
    bool mediaFailure = record->m_serverMediaFailure;
    if (record->m_answerReceived) {
        session->serverAnswer(record->m_answer);
        record->m_answer = nullptr;
    } else if (record->m_offerAnswered &&
               record->m_offerCondition != ::Xmpp::ERROR_CONDITION_NONE) {
        if (handler)
            handler->sessionFailed(record->m_offerCondition);
        mediaFailure = false;
    } else if (!record->m_offerAnswered && record->m_requestFailed) {
        if (handler)
            handler->sessionFailed(::Xmpp::ERROR_CONDITION_UNEXPECTED_REQUEST);
        mediaFailure = false;
    }
    if (mediaFailure && handler)
        handler->mediaFailed(true);
}

void mediaSessionsThreadFn(void*)
{
    for (;;) {
        zv_native_semaphore_wait(changesSemaphore);
        zv_mutex_lock(mediaSessionsMutex, __FILE__, __LINE__);
        for (;;) {
            LOCK_CHANGES();
            if (pendingChanges().empty()) {
                UNLOCK_CHANGES();
                break;
            }
            MediaSessionChanges* changes = *pendingChanges().begin();
            pendingChanges().erase(pendingChanges().begin());
            MediaSessionChanges::Record record;
            changes->takeRecord(&record);
            MediaSession* session = changes->getSession();
            UNLOCK_CHANGES();
            // Only a session's destroy takes its object out of the pending set, under both locks.
            ZV_ASSERT(session);
            apply(session, &record);
            if (record.m_answer)
                SessionDescription::free(record.m_answer);
        }
        zv_mutex_unlock(mediaSessionsMutex, __FILE__, __LINE__);
    }
}

} // namespace

std::map<SessionKey, MediaSession*>& mediaSessions()
{
    static std::map<SessionKey, MediaSession*> map;
    return map;
}

std::map<SessionKey, MediaSessionChanges*>& mediaSessionChanges()
{
    static std::map<SessionKey, MediaSessionChanges*> map;
    return map;
}

std::set<MediaSessionChanges*>& pendingChanges()
{
    static std::set<MediaSessionChanges*> set;
    return set;
}

SessionKey makeSessionKey(const ZvGuid* callGuid, ::Xmpp::CommonInterface* client)
{
    SessionKey key;
    static_assert(sizeof(ZvGuid) == 16, "a key holds the GUID's 16 bytes");
    memcpy(key.m_bytes, callGuid, 16);
    memcpy(key.m_bytes + 16, &client, sizeof(client));
    return key;
}

bool clientRendersVideoFlag()
{
    return clientRendersVideo;
}

bool mediaInfoFlag()
{
    return mediaInfo;
}

DisplayManager* displayManagerHook()
{
    return displayManager;
}

void mediaSessionsInit(bool info, bool rendersVideo, DisplayManager* manager)
{
    if (mediaSessionsMutex) {
        // The machinery is made once per process.
        mediaInfo = info;
        clientRendersVideo = rendersVideo;
        displayManager = manager;
        return;
    }
    mediaSessionsMutex = zv_mutex_create("mediaSessionsMutex", __FILE__, __LINE__);
    changesMutex = zv_mutex_create("changesMutex", __FILE__, __LINE__);
    changesSemaphore = zv_native_semaphore_create(0);
    zv_thread_start(mediaSessionsThreadFn, nullptr);
    mediaInfo = info;
    clientRendersVideo = rendersVideo;
    displayManager = manager;
}

// Entry points.

namespace {

// The changes object of the key when its session takes requests from the sender; changesMutex
// held.
MediaSessionChanges* findChanges(const ZvGuid* callGuid, ::Xmpp::CommonInterface* client,
                                 const char* sender)
{
    auto it = mediaSessionChanges().find(makeSessionKey(callGuid, client));
    if (it == mediaSessionChanges().end())
        return nullptr;
    if (!it->second->isFromMediaServer(sender)) {
        zv_printf("Media request from %s for a session of another server ignored\n",
                  sender ? sender : "(nobody)");
        return nullptr;
    }
    return it->second;
}

} // namespace

bool serverAnswer(const ZvGuid* callGuid, ::Xmpp::CommonInterface* client, const char* sender,
                  SessionDescription* description)
{
    if (!changesMutex) {
        SessionDescription::free(description);
        return false;
    }
    LOCK_CHANGES();
    MediaSessionChanges* changes = findChanges(callGuid, client, sender);
    if (changes)
        changes->serverSessionAnswer(description);
    UNLOCK_CHANGES();
    if (!changes && description)
        SessionDescription::free(description);
    return changes != nullptr;
}

bool serverMediaFailure(const ZvGuid* callGuid, ::Xmpp::CommonInterface* client, const char* sender)
{
    if (!changesMutex)
        return false;
    LOCK_CHANGES();
    MediaSessionChanges* changes = findChanges(callGuid, client, sender);
    if (changes)
        changes->serverMediaFailure();
    UNLOCK_CHANGES();
    return changes != nullptr;
}

namespace {

// Records one stream request of the server through the changes object of the call.
template <typename Record>
bool recordServerRequest(const ZvGuid* callGuid, ::Xmpp::CommonInterface* client,
                         const char* sender, Record record)
{
    if (!changesMutex)
        return false;
    LOCK_CHANGES();
    MediaSessionChanges* changes = findChanges(callGuid, client, sender);
    if (changes)
        record(changes);
    UNLOCK_CHANGES();
    return changes != nullptr;
}

} // namespace

bool serverStreamRequest(const ZvGuid* callGuid, ::Xmpp::CommonInterface* client,
                         const char* sender, const ZvMediaMessages::StreamSelection* selection)
{
    return recordServerRequest(callGuid, client, sender, [&](MediaSessionChanges* changes) {
        changes->serverStreamRequest(selection);
    });
}

bool serverStreamRequestV2(const ZvGuid* callGuid, ::Xmpp::CommonInterface* client,
                           const char* sender, const ZvMediaMessagesV2::StreamSelection* selection)
{
    return recordServerRequest(callGuid, client, sender, [&](MediaSessionChanges* changes) {
        changes->serverStreamRequestV2(selection);
    });
}

bool serverStreamAdvertisementV2(const ZvGuid* callGuid, ::Xmpp::CommonInterface* client,
                                 const char* sender,
                                 const ZvMediaMessagesV2::StreamAdvertisement* advertisement)
{
    return recordServerRequest(callGuid, client, sender, [&](MediaSessionChanges* changes) {
        changes->serverStreamAdvertisement(advertisement);
    });
}

bool serverBackChannelStreamRequestV2(const ZvGuid* callGuid, ::Xmpp::CommonInterface* client,
                                      const char* sender,
                                      const ZvMediaMessagesV2::BackChannelStreamSelection* s)
{
    return recordServerRequest(callGuid, client, sender, [&](MediaSessionChanges* changes) {
        changes->serverBackChannelStreamRequest(s);
    });
}

void disconnectAllMediaSessions()
{
    if (!mediaSessionsMutex)
        return;
    zv_mutex_lock(mediaSessionsMutex, __FILE__, __LINE__);
    auto& sessions = mediaSessions();
    for (auto it = sessions.begin(); it != sessions.end();) {
        MediaSession* session = it->second;
        ++it;
        session->disconnectAllMediaImpl();
        session->destroyLocked(true);
        session->release();
    }
    zv_mutex_unlock(mediaSessionsMutex, __FILE__, __LINE__);
}

void writeMediaSessionsDebug(TextWriter* writer)
{
    if (!mediaSessionsMutex)
        return;
    zv_mutex_lock(mediaSessionsMutex, __FILE__, __LINE__);
    for (auto& entry : mediaSessions())
        entry.second->writeDebugLocked(writer);
    LOCK_CHANGES();
    unsigned numChanges = static_cast<unsigned>(mediaSessionChanges().size());
    UNLOCK_CHANGES();
    writer->printf("Num media sessions %u; num changes objects %u\n",
                   static_cast<unsigned>(mediaSessions().size()), numChanges);
    zv_mutex_unlock(mediaSessionsMutex, __FILE__, __LINE__);
    Media::writeDebug(writer);
}

bool waitForMediaSessionsIdle(unsigned milliseconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // The thread holds mediaSessionsMutex while it drains: with the set empty and that lock
        // taken, everything recorded so far has been applied.
        zv_mutex_lock(mediaSessionsMutex, __FILE__, __LINE__);
        LOCK_CHANGES();
        bool idle = pendingChanges().empty();
        UNLOCK_CHANGES();
        zv_mutex_unlock(mediaSessionsMutex, __FILE__, __LINE__);
        if (idle)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// MediaSessionChanges.

MediaSessionChanges::MediaSessionChanges(MediaSession* session, const char* mediaServer)
    : m_record(), m_offerHandler(this),
      m_advertiseHandler(this, &ResponseMessageStats::m_advertisementResponses),
      m_requestHandler(this, &ResponseMessageStats::m_selectionResponses),
      m_configureHandler(this, &ResponseMessageStats::m_configurationResponses),
      m_backchannelHandler(this, &ResponseMessageStats::m_backchannelAdvertisementResponses),
      m_session(session), m_mediaServer(), m_awaitedResponses(0), m_destroyScheduled(false)
{
    zv_string_copy(m_mediaServer, sizeof(m_mediaServer), mediaServer ? mediaServer : "");
}

MediaSessionChanges::~MediaSessionChanges()
{
    if (m_record.m_answer)
        SessionDescription::free(m_record.m_answer);
}

bool MediaSessionChanges::isFromMediaServer(const char* sender) const
{
    if (!sender || !m_mediaServer[0])
        return false;
    return zv_string_compare_case_insensitive(sender, zv_string_length(sender), m_mediaServer) == 0;
}

template <typename Change> void MediaSessionChanges::recordFromMediaThread(Change record)
{
    LOCK_CHANGES();
    ZV_ASSERT(!m_destroyScheduled);
    record();
    queue();
    UNLOCK_CHANGES();
}

void MediaSessionChanges::queue()
{
    pendingChanges().insert(this);
    zv_native_semaphore_post(changesSemaphore);
}

void MediaSessionChanges::candidateGatheringRestart(Media::RtpSessionInterface* session)
{
    recordFromMediaThread(
        [&] { addOnce(m_record.m_gatheringRestart, &m_record.m_numGatheringRestart, session); });
}

void MediaSessionChanges::candidateGatheringComplete(Media::RtpSessionInterface* session)
{
    recordFromMediaThread(
        [&] { addOnce(m_record.m_gatheringComplete, &m_record.m_numGatheringComplete, session); });
}

void MediaSessionChanges::iceComplete(Media::RtpSessionInterface* session)
{
    recordFromMediaThread(
        [&] { addOnce(m_record.m_iceComplete, &m_record.m_numIceComplete, session); });
}

void MediaSessionChanges::lipSyncData(Media::RtpSessionInterface* session, Media::MEDIA_TYPE type,
                                      const unsigned char* data, unsigned long length)
{
    recordFromMediaThread([&] {
        if (length >= LIP_SYNC_DATA_SIZE) {
            zv_printf("Lip-sync data of %u bytes dropped\n", static_cast<unsigned>(length));
        } else if (m_record.m_numLipSync < 2) {
            LipSyncDatum* datum = &m_record.m_lipSync[m_record.m_numLipSync++];
            datum->m_origin = session;
            datum->m_type = type;
            memcpy(datum->m_data, data, length);
            datum->m_length = length;
        }
    });
}

void MediaSessionChanges::videoMuteChange(bool muted)
{
    recordFromMediaThread([&] {
        m_record.m_videoMuteChanged = true;
        m_record.m_videoMuted = muted;
    });
}

void MediaSessionChanges::audioMuteChange(bool muted)
{
    recordFromMediaThread([&] {
        m_record.m_audioMuteChanged = true;
        m_record.m_audioMuted = muted;
    });
}

void MediaSessionChanges::audioVolumeChanged(uint8_t) {}

void MediaSessionChanges::audioEchoStatus(bool echo)
{
    recordFromMediaThread([&] {
        m_record.m_echoChanged = true;
        m_record.m_echo = echo;
    });
}

void MediaSessionChanges::serverSessionAnswer(SessionDescription* answer)
{
    if (m_destroyScheduled) {
        if (answer)
            SessionDescription::free(answer);
        if (m_awaitedResponses == 0)
            delete this;
        return;
    }
    // A later answer replaces one the thread has not taken yet.
    if (m_record.m_answer)
        SessionDescription::free(m_record.m_answer);
    m_record.m_answerReceived = true;
    m_record.m_answer = answer;
    m_record.m_offerCondition = ::Xmpp::ERROR_CONDITION_NONE;
    m_record.m_serverMediaFailure = false;
    queue();
}

bool MediaSessionChanges::acceptServerRequest()
{
    if (!m_destroyScheduled)
        return true;
    if (m_awaitedResponses == 0)
        delete this;
    return false;
}

void MediaSessionChanges::serverStreamRequest(const ZvMediaMessages::StreamSelection* selection)
{
    if (!acceptServerRequest())
        return;
    ZvMediaMessagesV2::StreamSelection converted;
    converted.m_call = selection->m_source;
    uint32_t count = selection->m_count;
    if (count > ZvMediaMessages::StreamSelection::MAX_STREAMS)
        count = ZvMediaMessages::StreamSelection::MAX_STREAMS;
    for (uint32_t i = 0; i < count; ++i) {
        const ZvMediaMessages::StreamSelectionEntry& in = selection->m_streams[i];
        ZvMediaMessagesV2::SelectedStream& out = converted.m_streams[i];
        out.m_streamGuid = in.m_streamGuid;
        out.m_configuration = in.m_configuration;
        out.m_audio = ZvMediaMessagesV2::MediaSlot{true, in.m_multiplexId};
        out.m_video = ZvMediaMessagesV2::MediaSlot{true, in.m_multiplexId};
    }
    converted.m_count = count;
    m_record.m_streamRequestReceived = true;
    m_record.m_streamRequest = converted;
    queue();
}

void MediaSessionChanges::serverStreamRequestV2(const ZvMediaMessagesV2::StreamSelection* selection)
{
    if (!acceptServerRequest())
        return;
    m_record.m_streamRequestReceived = true;
    m_record.m_streamRequest = *selection;
    queue();
}

void MediaSessionChanges::serverStreamAdvertisement(
    const ZvMediaMessagesV2::StreamAdvertisement* advertisement)
{
    if (!acceptServerRequest())
        return;
    m_record.m_advertisementReceived = true;
    m_record.m_advertisement = *advertisement;
    queue();
}

void MediaSessionChanges::serverBackChannelStreamRequest(
    const ZvMediaMessagesV2::BackChannelStreamSelection* selection)
{
    if (!acceptServerRequest())
        return;
    m_record.m_backchannelRequestReceived = true;
    m_record.m_backchannelRequest = *selection;
    queue();
}

void MediaSessionChanges::streamAnswered(uint32_t ResponseMessageStats::*count,
                                         ::Xmpp::ERROR_CONDITION condition)
{
    LOCK_CHANGES();
    if (responseArrived()) {
        ++(m_record.m_stats.*count);
        if (condition == ::Xmpp::ERROR_CONDITION_UNEXPECTED_REQUEST) {
            m_record.m_requestFailed = true;
            m_record.m_requestCondition = condition;
        }
        queue();
    }
    UNLOCK_CHANGES();
}

void MediaSessionChanges::serverMediaFailure()
{
    if (m_destroyScheduled) {
        if (m_awaitedResponses == 0)
            delete this;
        return;
    }
    m_record.m_serverMediaFailure = true;
    m_record.m_offerCondition = ::Xmpp::ERROR_CONDITION_NONE;
    queue();
}

bool MediaSessionChanges::responseArrived()
{
    if (m_awaitedResponses > 0)
        --m_awaitedResponses;
    if (!m_destroyScheduled)
        return true;
    if (m_awaitedResponses == 0)
        delete this;
    return false;
}

void MediaSessionChanges::offerSuccess(const ZvMediaMessagesV2::SessionOfferResponse*)
{
    LOCK_CHANGES();
    if (responseArrived()) {
        ++m_record.m_stats.m_offerResponses;
        m_record.m_offerAnswered = true;
        m_record.m_offerCondition = ::Xmpp::ERROR_CONDITION_NONE;
        queue();
    }
    UNLOCK_CHANGES();
}

void MediaSessionChanges::offerFailure(::Xmpp::ERROR_CONDITION condition)
{
    LOCK_CHANGES();
    if (responseArrived()) {
        ++m_record.m_stats.m_offerResponses;
        m_record.m_offerAnswered = true;
        m_record.m_offerCondition = condition;
        queue();
    }
    UNLOCK_CHANGES();
}

void MediaSessionChanges::success()
{
    LOCK_CHANGES();
    if (responseArrived())
        queue();
    UNLOCK_CHANGES();
}

void MediaSessionChanges::failure(::Xmpp::ERROR_CONDITION condition)
{
    LOCK_CHANGES();
    if (responseArrived()) {
        if (condition == ::Xmpp::ERROR_CONDITION_UNEXPECTED_REQUEST) {
            m_record.m_requestFailed = true;
            m_record.m_requestCondition = condition;
        }
        queue();
    }
    UNLOCK_CHANGES();
}

void MediaSessionChanges::awaitResponse()
{
    LOCK_CHANGES();
    ++m_awaitedResponses;
    UNLOCK_CHANGES();
}

void MediaSessionChanges::cancelAwaitResponse()
{
    LOCK_CHANGES();
    if (m_awaitedResponses > 0)
        --m_awaitedResponses;
    UNLOCK_CHANGES();
}

void MediaSessionChanges::scheduleDestroy()
{
    m_session = nullptr;
    pendingChanges().erase(this);
    if (m_awaitedResponses == 0) {
        delete this;
        return;
    }
    m_destroyScheduled = true;
}

void MediaSessionChanges::writeDebug(TextWriter* writer)
{
    LOCK_CHANGES();
    unsigned awaited = m_awaitedResponses;
    UNLOCK_CHANGES();
    writer->printf("  Change object awaiting %u responses\n", awaited);
}

void MediaSessionChanges::takeRecord(Record* out)
{
    *out = m_record;
    m_record = Record();
}

void MediaSessionChanges::OfferResponseHandler::success(
    const ZvMediaMessagesV2::SessionOfferResponse* response)
{
    m_changes->offerSuccess(response);
}

void MediaSessionChanges::OfferResponseHandler::failure(::Xmpp::ERROR_CONDITION condition)
{
    m_changes->offerFailure(condition);
}

} // namespace ZvControl
} // namespace ClientCore
