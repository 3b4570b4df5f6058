// A media session's stream negotiation: the own streams offered to the server, the far-end
// streams asked for and their display sizes, the back channel on far-end streams and the
// server's requests for the own streams. Everything here runs under mediaSessionsMutex.
#include "client_core/zv_control/client_core_zv_control_media_sessions.h"

#include "client_core/zv_control/client_core_zv_control_media_sessions_map.h"
#include "client_core/zv_control/device_list.h"
#include "client_core/zv_control/device_list_entry.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/zv_control_messages/resource_query_messages.h"

namespace ClientCore {
namespace ZvControl {

namespace {

using ZvMediaMessagesV2::BackChannelStreamAdvertisement;
using ZvMediaMessagesV2::BackChannelStreamDetails;
using ZvMediaMessagesV2::BackChannelStreamSelection;
using ZvMediaMessagesV2::MediaSlot;
using ZvMediaMessagesV2::MediaStreamDetails;
using ZvMediaMessagesV2::SelectedBackChannelStream;
using ZvMediaMessagesV2::SelectedStream;
using ZvMediaMessagesV2::StreamAdvertisement;
using ZvMediaMessagesV2::StreamSelection;

// The multiplex ids the client asks for, by stream type and medium.
enum MULTIPLEX_ID {
    MULTIPLEX_ID_MAIN_AUDIO = 1,
    MULTIPLEX_ID_MAIN_VIDEO = 2,
    MULTIPLEX_ID_EXTENDED_VIDEO = 3,
    MULTIPLEX_ID_MAIN_WHITEBOARD = 4,
    MULTIPLEX_ID_EXTENDED_WHITEBOARD = 5,
};

enum { LAYOUT_VERSION = 5, DISPLAYED_ENTRIES = 3 };

bool sameGuid(const ZvGuid& a, const ZvGuid& b)
{
    return zv_guids_equal(&a, &b);
}

ZvMediaMessages::SelectedStreamConfiguration
configurationOf(const MediaSessionInterface::RequestedStream& stream)
{
    ZvMediaMessages::SelectedStreamConfiguration c = {};
    c.m_displayWidth = stream.m_width;
    c.m_displayHeight = stream.m_height;
    c.m_aspectWidth = stream.m_width;
    c.m_aspectHeight = stream.m_height;
    c.m_layout = stream.m_layout;
    c.m_mediaFlags = mediaInfoFlag() ? 1 : 0;
    c.m_layoutVersion = LAYOUT_VERSION;
    return c;
}

bool configurationsEqual(const ZvMediaMessages::SelectedStreamConfiguration& a,
                         const ZvMediaMessages::SelectedStreamConfiguration& b)
{
    return a.m_displayWidth == b.m_displayWidth && a.m_displayHeight == b.m_displayHeight &&
           a.m_aspectWidth == b.m_aspectWidth && a.m_aspectHeight == b.m_aspectHeight &&
           a.m_layout == b.m_layout && a.m_mediaFlags == b.m_mediaFlags &&
           a.m_layoutVersion == b.m_layoutVersion;
}

bool slotsEqual(const MediaSlot& a, const MediaSlot& b)
{
    return a.m_present == b.m_present && (!a.m_present || a.m_multiplexId == b.m_multiplexId);
}

const MediaStreamDetails* findStream(const StreamAdvertisement& advertisement, const ZvGuid& guid)
{
    for (uint32_t i = 0; i < advertisement.m_count && i < StreamAdvertisement::MAX_STREAMS; ++i) {
        if (sameGuid(advertisement.m_streams[i].m_streamGuid, guid))
            return &advertisement.m_streams[i];
    }
    return nullptr;
}

template <typename Record>
const typename std::remove_reference<decltype(Record().m_streams[0])>::type*
findReferred(const Record& record, const ZvGuid& guid)
{
    for (uint32_t i = 0; i < record.m_count && i < Record::MAX_STREAMS; ++i) {
        if (sameGuid(record.m_streams[i].m_referredGuid, guid))
            return &record.m_streams[i];
    }
    return nullptr;
}

const SelectedStream* findSelected(const StreamSelection& selection, const ZvGuid& guid)
{
    for (uint32_t i = 0; i < selection.m_count && i < StreamSelection::MAX_STREAMS; ++i) {
        if (sameGuid(selection.m_streams[i].m_streamGuid, guid))
            return &selection.m_streams[i];
    }
    return nullptr;
}

// Equal: the same call, the same count, and every entry of a found in b with the same details.
bool advertisementsEqual(const StreamAdvertisement& a, const StreamAdvertisement& b)
{
    if (!sameGuid(a.m_call, b.m_call) || a.m_count != b.m_count)
        return false;
    for (uint32_t i = 0; i < a.m_count && i < StreamAdvertisement::MAX_STREAMS; ++i) {
        const MediaStreamDetails& mine = a.m_streams[i];
        const MediaStreamDetails* other = findStream(b, mine.m_streamGuid);
        if (!other || other->m_type != mine.m_type || other->m_audio != mine.m_audio ||
            other->m_video != mine.m_video || other->m_whiteboard != mine.m_whiteboard ||
            other->m_annotatedVideo != mine.m_annotatedVideo ||
            other->m_layouts != mine.m_layouts || other->m_controllable != mine.m_controllable ||
            other->m_annotatable != mine.m_annotatable)
            return false;
    }
    return true;
}

bool selectionsEqual(const StreamSelection& a, const StreamSelection& b)
{
    if (!sameGuid(a.m_call, b.m_call) || a.m_count != b.m_count)
        return false;
    for (uint32_t i = 0; i < a.m_count && i < StreamSelection::MAX_STREAMS; ++i) {
        const SelectedStream& mine = a.m_streams[i];
        const SelectedStream* other = findSelected(b, mine.m_streamGuid);
        if (!other || !configurationsEqual(mine.m_configuration, other->m_configuration) ||
            !slotsEqual(mine.m_audio, other->m_audio) ||
            !slotsEqual(mine.m_video, other->m_video) ||
            !slotsEqual(mine.m_whiteboard, other->m_whiteboard) ||
            !slotsEqual(mine.m_annotatedVideo, other->m_annotatedVideo))
            return false;
    }
    return true;
}

// An own advertised entry of that type with a non-null GUID carrying the medium.
bool advertises(const StreamAdvertisement& advertisement, uint32_t type,
                bool MediaStreamDetails::*medium)
{
    for (uint32_t i = 0; i < advertisement.m_count && i < StreamAdvertisement::MAX_STREAMS; ++i) {
        const MediaStreamDetails& entry = advertisement.m_streams[i];
        if (entry.m_type == type && !zv_guid_null(&entry.m_streamGuid) && entry.*medium)
            return true;
    }
    return false;
}

bool selects(const StreamSelection& selection, MediaSlot SelectedStream::*medium, uint32_t id)
{
    for (uint32_t i = 0; i < selection.m_count && i < StreamSelection::MAX_STREAMS; ++i) {
        const MediaSlot& slot = selection.m_streams[i].*medium;
        if (slot.m_present && slot.m_multiplexId == id)
            return true;
    }
    return false;
}

const char* yesNo(bool value)
{
    return value ? "true" : "false";
}

int slotId(const MediaSlot& slot)
{
    return slot.m_present ? static_cast<int>(slot.m_multiplexId) : -1;
}

} // namespace

// Finding far-end streams.

bool MediaSession::getServerMediaStreamDetails(const ZvGuid& stream, MediaStreamDetails* details)
{
    if (m_farAdvertisementReceived) {
        const MediaStreamDetails* found = findStream(m_farAdvertisement, stream);
        if (!found)
            return false;
        *details = *found;
        return true;
    }
    // Servers that advertise nothing: the resource's own three streams, from the device list.
    DeviceList* list = dynamic_cast<DeviceList*>(m_deviceList);
    if (!list || zv_guid_null(&stream))
        return false;
    DeviceListEntry* entry = list->lookupEntry(&m_callGuid);
    if (!entry)
        return false;
    ZvControlMessages::ResourceQueryResponse info = {};
    bool known = entry->getResourceInfo(&info);
    list->releaseEntry(entry);
    if (!known)
        return false;
    *details = MediaStreamDetails();
    details->m_streamGuid = stream;
    if (sameGuid(stream, info.m_mainAudio.m_streamGuid)) {
        details->m_type = ZvMediaMessagesV2::STREAM_TYPE_MAIN;
        details->m_audio = true;
    } else if (sameGuid(stream, info.m_mainVideo.m_streamGuid)) {
        details->m_type = ZvMediaMessagesV2::STREAM_TYPE_MAIN;
        details->m_video = true;
    } else if (sameGuid(stream, info.m_extendedVideo.m_streamGuid)) {
        details->m_type = ZvMediaMessagesV2::STREAM_TYPE_EXTENDED;
        details->m_video = true;
    } else {
        return false;
    }
    return true;
}

// Advertising own streams.

void MediaSession::advertiseMedia(bool audio, bool video, bool presenting)
{
    SessionsLock lock;
    StreamAdvertisement advertisement = {};
    advertisement.m_call = m_callGuid;
    auto add = [&](const ZvGuid& guid, uint32_t type, bool isAudio) {
        MediaStreamDetails& entry = advertisement.m_streams[advertisement.m_count++];
        entry.m_streamGuid = guid;
        entry.m_type = type;
        entry.m_audio = isAudio;
        entry.m_video = !isAudio;
    };
    if (audio)
        add(m_audioStreamGuid, ZvMediaMessagesV2::STREAM_TYPE_MAIN, true);
    if (video)
        add(m_mainVideoStreamGuid, ZvMediaMessagesV2::STREAM_TYPE_MAIN, false);
    if (presenting)
        add(m_extendedVideoStreamGuid, ZvMediaMessagesV2::STREAM_TYPE_EXTENDED, false);
    if (!setAdvertised(advertisement))
        return;
    if (m_remoteDescription &&
        m_counters.m_advertisementsSent == m_counters.m_advertisementResponses)
        sendAdvertisement();
    else
        m_advertisementPending = true;
}

bool MediaSession::setAdvertised(const StreamAdvertisement& advertisement)
{
    bool changed = !advertisementsEqual(m_ownAdvertisement, advertisement);
    m_ownAdvertisement = advertisement;
    stopUnadvertisedTransmitters();
    return changed;
}

void MediaSession::stopUnadvertisedTransmitters()
{
    if (!advertises(m_ownAdvertisement, ZvMediaMessagesV2::STREAM_TYPE_MAIN,
                    &MediaStreamDetails::m_audio) &&
        m_audioSession) {
        Media::TxAudioInterface* tx = m_factory->getTxAudio(m_audioSession);
        if (tx)
            tx->sendMedia(false);
        m_factory->releaseMediaObject(tx);
    }
    auto stopVideo = [&](Media::VideoSessionInterface* session) {
        if (!session)
            return;
        Media::TxVideoInterface* tx = m_factory->getTxVideo(session);
        if (tx)
            tx->sendMedia(false);
        m_factory->releaseMediaObject(tx);
    };
    if (!advertises(m_ownAdvertisement, ZvMediaMessagesV2::STREAM_TYPE_MAIN,
                    &MediaStreamDetails::m_video))
        stopVideo(m_videoSession);
    if (!advertises(m_ownAdvertisement, ZvMediaMessagesV2::STREAM_TYPE_EXTENDED,
                    &MediaStreamDetails::m_video))
        stopVideo(m_extendedVideoSession);
}

void MediaSession::streamsCurrentlyAdvertised(AdvertisedStreams* streams)
{
    SessionsLock lock;
    streams->m_mainAudio = advertises(m_ownAdvertisement, ZvMediaMessagesV2::STREAM_TYPE_MAIN,
                                      &MediaStreamDetails::m_audio);
    streams->m_mainVideo = advertises(m_ownAdvertisement, ZvMediaMessagesV2::STREAM_TYPE_MAIN,
                                      &MediaStreamDetails::m_video);
    streams->m_extendedVideo = advertises(
        m_ownAdvertisement, ZvMediaMessagesV2::STREAM_TYPE_EXTENDED, &MediaStreamDetails::m_video);
}

bool MediaSession::refreshMediaAdvertisement(AdvertiseMediaResponseHandler* handler)
{
    if (m_protocolVersion >= 2)
        return ZvControl::advertiseMediaV2(&m_ownAdvertisement, handler, m_client,
                                           m_mediaServerAddress);
    ZvMediaMessages::ClientStreamAdvertisement old = {};
    old.m_destination = m_callGuid;
    for (uint32_t i = 0; i < m_ownAdvertisement.m_count; ++i) {
        const MediaStreamDetails& entry = m_ownAdvertisement.m_streams[i];
        if (entry.m_type == ZvMediaMessagesV2::STREAM_TYPE_MAIN && entry.m_audio) {
            old.m_mainAudio.m_streamGuid = entry.m_streamGuid;
        } else if (entry.m_type == ZvMediaMessagesV2::STREAM_TYPE_MAIN && entry.m_video) {
            old.m_mainVideo.m_streamGuid = entry.m_streamGuid;
            old.m_mainVideo.m_layouts = entry.m_layouts;
        } else if (entry.m_type == ZvMediaMessagesV2::STREAM_TYPE_EXTENDED) {
            old.m_extendedVideo.m_streamGuid = entry.m_streamGuid;
            old.m_extendedVideo.m_layouts = entry.m_layouts;
        }
    }
    return ZvControl::advertiseMedia(&old, handler, m_client, m_mediaServerAddress);
}

void MediaSession::sendAdvertisement()
{
    m_changes->awaitResponse();
    ++m_counters.m_advertisementsSent;
    if (!refreshMediaAdvertisement(m_changes->advertiseResponseHandler())) {
        --m_counters.m_advertisementsSent;
        m_changes->cancelAwaitResponse();
    }
}

// Selecting far-end streams.

void MediaSession::requestMedia(const RequestedStream* streams, unsigned long* handles,
                                unsigned count)
{
    SessionsLock lock;
    StreamSelection selection;
    selection.m_call = m_callGuid;
    for (unsigned i = 0; i < count; ++i) {
        if (handles)
            handles[i] = 0;
        MediaStreamDetails details = {};
        if (!getServerMediaStreamDetails(streams[i].m_stream, &details))
            continue;
        if (selection.m_count >= StreamSelection::MAX_STREAMS) {
            zv_printf("Stream selection full: stream %G left out\n", &streams[i].m_stream);
            continue;
        }
        SelectedStream& entry = selection.m_streams[selection.m_count++];
        entry.m_streamGuid = streams[i].m_stream;
        entry.m_configuration = configurationOf(streams[i]);
        Media::VideoSessionInterface* renderer = nullptr;
        if (details.m_type == ZvMediaMessagesV2::STREAM_TYPE_MAIN) {
            if (streams[i].m_audio)
                entry.m_audio = MediaSlot{true, MULTIPLEX_ID_MAIN_AUDIO};
            if (streams[i].m_video)
                entry.m_video = MediaSlot{true, MULTIPLEX_ID_MAIN_VIDEO};
            if (streams[i].m_whiteboard)
                entry.m_whiteboard = MediaSlot{true, MULTIPLEX_ID_MAIN_WHITEBOARD};
            renderer = m_videoSession;
        } else if (details.m_type == ZvMediaMessagesV2::STREAM_TYPE_EXTENDED) {
            if (streams[i].m_video)
                entry.m_video = MediaSlot{true, MULTIPLEX_ID_EXTENDED_VIDEO};
            if (streams[i].m_whiteboard)
                entry.m_whiteboard = MediaSlot{true, MULTIPLEX_ID_EXTENDED_WHITEBOARD};
            renderer = m_extendedVideoSession;
        }
        if (handles && details.m_video && renderer)
            handles[i] = m_factory->getSafePointer(renderer);
    }
    if (!setSelection(selection))
        return;
    updateMediaReceiveFilters();
    if (m_remoteDescription && m_counters.m_selectionsSent == m_counters.m_selectionResponses)
        sendSelection();
    else
        m_selectionPending = true;
}

bool MediaSession::setSelection(const StreamSelection& selection)
{
    bool changed = !selectionsEqual(m_ownSelection, selection);
    if (DisplayManager* manager = displayManagerHook()) {
        bool displayed[DISPLAYED_ENTRIES] = {};
        for (uint32_t i = 0; i < m_ownSelection.m_count && i < DISPLAYED_ENTRIES; ++i) {
            if (!m_displayed[i])
                continue;
            const ZvGuid& guid = m_ownSelection.m_streams[i].m_streamGuid;
            bool found = false;
            for (uint32_t j = 0; j < selection.m_count && j < DISPLAYED_ENTRIES; ++j) {
                if (sameGuid(selection.m_streams[j].m_streamGuid, guid)) {
                    displayed[j] = true;
                    found = true;
                }
            }
            if (!found)
                manager->streamRemoved(&guid);
        }
        for (uint32_t j = 0; j < selection.m_count && j < DISPLAYED_ENTRIES; ++j) {
            const ZvGuid& guid = selection.m_streams[j].m_streamGuid;
            MediaStreamDetails details = {};
            if (displayed[j] || !getServerMediaStreamDetails(guid, &details) ||
                details.m_type != ZvMediaMessagesV2::STREAM_TYPE_MAIN)
                continue;
            manager->displayStream(m_factory->getSafePointer(m_videoSession), &selection, &guid);
            manager->setStreamDisplayed(&guid, true);
            displayed[j] = true;
        }
        for (unsigned j = 0; j < DISPLAYED_ENTRIES; ++j)
            m_displayed[j] = displayed[j];
    }
    m_ownSelection = selection;
    return changed;
}

void MediaSession::updateMediaReceiveFilters()
{
    if (m_audioSession) {
        Media::RxAudioInterface* rx = m_factory->getRxAudio(m_audioSession);
        if (rx) {
            if (selects(m_ownSelection, &SelectedStream::m_audio, MULTIPLEX_ID_MAIN_AUDIO))
                rx->receiveMedia(MULTIPLEX_ID_MAIN_AUDIO);
            else
                rx->stopReceiveMedia();
        }
        m_factory->releaseMediaObject(rx);
    }
    auto filter = [&](Media::VideoSessionInterface* session, uint32_t id) {
        if (!session)
            return;
        Media::RxVideoInterface* rx = m_factory->getRxVideo(session);
        if (rx) {
            if (selects(m_ownSelection, &SelectedStream::m_video, id))
                rx->receiveMedia(id);
            else
                rx->stopReceiveMedia();
        }
        m_factory->releaseMediaObject(rx);
    };
    filter(m_videoSession, MULTIPLEX_ID_MAIN_VIDEO);
    filter(m_extendedVideoSession, MULTIPLEX_ID_EXTENDED_VIDEO);
}

bool MediaSession::refreshStreamSelection(RequestMediaResponseHandler* handler)
{
    if (m_protocolVersion >= 2)
        return ZvControl::requestMediaV2(&m_ownSelection, handler, m_client, m_mediaServerAddress);
    ZvMediaMessages::StreamSelection old;
    ZvMediaMessages::StreamSelection::clear(&old);
    old.m_source = m_callGuid;
    for (uint32_t i = 0; i < m_ownSelection.m_count; ++i) {
        const SelectedStream& entry = m_ownSelection.m_streams[i];
        if (old.m_count >= ZvMediaMessages::StreamSelection::MAX_STREAMS) {
            zv_printf("Stream selection of this protocol holds %u streams: %G left out\n",
                      static_cast<unsigned>(ZvMediaMessages::StreamSelection::MAX_STREAMS),
                      &entry.m_streamGuid);
            continue;
        }
        ZvMediaMessages::StreamSelectionEntry& out = old.m_streams[old.m_count++];
        out.m_streamGuid = entry.m_streamGuid;
        out.m_multiplexId = entry.m_audio.m_present   ? entry.m_audio.m_multiplexId
                            : entry.m_video.m_present ? entry.m_video.m_multiplexId
                                                      : 0;
        out.m_configuration = entry.m_configuration;
    }
    return ZvControl::requestMedia(&old, handler, m_client, m_mediaServerAddress);
}

void MediaSession::sendSelection()
{
    m_changes->awaitResponse();
    ++m_counters.m_selectionsSent;
    if (!refreshStreamSelection(m_changes->requestResponseHandler())) {
        --m_counters.m_selectionsSent;
        m_changes->cancelAwaitResponse();
    }
}

bool MediaSession::streamCurrentlyRequested(const ZvGuid* stream)
{
    SessionsLock lock;
    return findSelected(m_ownSelection, *stream) != nullptr;
}

bool MediaSession::sessionUnused()
{
    SessionsLock lock;
    return m_ownAdvertisement.m_count == 0 && m_ownSelection.m_count == 0;
}

// Stream configuration.

void MediaSession::configureMedia(const RequestedStream* streams, unsigned count)
{
    SessionsLock lock;
    ZvMediaMessages::StreamConfiguration configuration;
    ZvMediaMessages::StreamConfiguration::clear(&configuration);
    configuration.m_source = m_callGuid;
    for (unsigned i = 0; i < count; ++i) {
        if (configuration.m_count >= ZvMediaMessages::StreamConfiguration::MAX_STREAMS) {
            zv_printf("Stream configuration holds %u streams: %G left out\n",
                      static_cast<unsigned>(ZvMediaMessages::StreamConfiguration::MAX_STREAMS),
                      &streams[i].m_stream);
            continue;
        }
        ZvMediaMessages::StreamConfigurationEntry& entry =
            configuration.m_streams[configuration.m_count++];
        entry.m_streamGuid = streams[i].m_stream;
        entry.m_configuration = configurationOf(streams[i]);
    }
    if (!setConfiguration(&configuration))
        return;
    if (m_remoteDescription && m_counters.m_configuresSent == m_counters.m_configureResponses)
        sendConfiguration();
    else
        m_configurePending = true;
}

bool MediaSession::setConfiguration(ZvMediaMessages::StreamConfiguration* configuration)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < configuration->m_count; ++i) {
        const ZvMediaMessages::StreamConfigurationEntry& entry = configuration->m_streams[i];
        SelectedStream* selected =
            const_cast<SelectedStream*>(findSelected(m_ownSelection, entry.m_streamGuid));
        if (!selected)
            continue;
        selected->m_configuration = entry.m_configuration;
        configuration->m_streams[kept++] = entry;
    }
    for (uint32_t i = kept; i < configuration->m_count; ++i)
        configuration->m_streams[i] = ZvMediaMessages::StreamConfigurationEntry();
    configuration->m_count = kept;
    if (m_selectionPending)
        return false;
    if (!m_configurePending) {
        m_configuration = *configuration;
        return true;
    }
    for (uint32_t i = 0; i < configuration->m_count; ++i) {
        const ZvMediaMessages::StreamConfigurationEntry& entry = configuration->m_streams[i];
        bool replaced = false;
        for (uint32_t j = 0; j < m_configuration.m_count; ++j) {
            if (sameGuid(m_configuration.m_streams[j].m_streamGuid, entry.m_streamGuid)) {
                m_configuration.m_streams[j] = entry;
                replaced = true;
            }
        }
        if (!replaced &&
            m_configuration.m_count < ZvMediaMessages::StreamConfiguration::MAX_STREAMS)
            m_configuration.m_streams[m_configuration.m_count++] = entry;
    }
    return true;
}

void MediaSession::sendConfiguration()
{
    m_changes->awaitResponse();
    ++m_counters.m_configuresSent;
    m_configurePending = false;
    // Configurations have one form whatever the protocol version.
    if (!ZvControl::configureMedia(&m_configuration, m_changes->configureResponseHandler(),
                                   m_client, m_mediaServerAddress)) {
        --m_counters.m_configuresSent;
        m_changes->cancelAwaitResponse();
    }
}

// The back channel.

bool MediaSession::advertiseBackchannel(const BackChannelStreamDetails& details)
{
    SessionsLock lock;
    BackChannelStreamAdvertisement copy = m_ownBackchannel;
    copy.m_call = m_callGuid;
    BackChannelStreamDetails* entry =
        const_cast<BackChannelStreamDetails*>(findReferred(copy, details.m_referredGuid));
    if (entry) {
        entry->m_annotation = details.m_annotation;
        entry->m_control = details.m_control;
    } else if (!details.m_annotation && !details.m_control) {
        return true;
    } else if (copy.m_count >= BackChannelStreamAdvertisement::MAX_STREAMS) {
        return false;
    } else {
        copy.m_streams[copy.m_count++] = details;
    }
    if (setBackchannelAdvertised(copy)) {
        if (m_remoteDescription)
            sendBackchannelAdvertisement();
        else
            m_backchannelPending = true;
    }
    return true;
}

bool MediaSession::setBackchannelAdvertised(const BackChannelStreamAdvertisement& advertisement)
{
    BackChannelStreamAdvertisement kept = {};
    kept.m_call = advertisement.m_call;
    for (uint32_t i = 0;
         i < advertisement.m_count && i < BackChannelStreamAdvertisement::MAX_STREAMS; ++i) {
        const BackChannelStreamDetails& entry = advertisement.m_streams[i];
        const MediaStreamDetails* far = m_farAdvertisementReceived
                                            ? findStream(m_farAdvertisement, entry.m_referredGuid)
                                            : nullptr;
        if (!far)
            continue;
        BackChannelStreamDetails filtered = entry;
        filtered.m_annotation = entry.m_annotation && far->m_annotatable;
        filtered.m_control = entry.m_control && far->m_controllable;
        if (filtered.m_annotation || filtered.m_control)
            kept.m_streams[kept.m_count++] = filtered;
    }
    bool changed =
        !sameGuid(kept.m_call, m_ownBackchannel.m_call) || kept.m_count != m_ownBackchannel.m_count;
    for (uint32_t i = 0; !changed && i < kept.m_count; ++i) {
        const BackChannelStreamDetails& a = kept.m_streams[i];
        const BackChannelStreamDetails& b = m_ownBackchannel.m_streams[i];
        changed = !sameGuid(a.m_referredGuid, b.m_referredGuid) ||
                  a.m_annotation != b.m_annotation || a.m_control != b.m_control;
    }
    m_ownBackchannel = kept;
    return changed;
}

void MediaSession::sendBackchannelAdvertisement()
{
    m_changes->awaitResponse();
    ++m_counters.m_backchannelAdvertisementsSent;
    m_backchannelPending = false;
    if (!ZvControl::backChannelAdvertise(&m_ownBackchannel, m_changes->backchannelResponseHandler(),
                                         m_client, m_mediaServerAddress)) {
        --m_counters.m_backchannelAdvertisementsSent;
        m_changes->cancelAwaitResponse();
    }
}

void MediaSession::configureBackChannelStream(const ZvGuid& stream,
                                              const SelectedBackChannelStream* selected)
{
    const BackChannelStreamDetails* own = findReferred(m_ownBackchannel, stream);
    const MediaStreamDetails* far =
        m_farAdvertisementReceived ? findStream(m_farAdvertisement, stream) : nullptr;
    if (!own || !far)
        return;
    Media::VideoSessionInterface* session =
        far->m_type == ZvMediaMessagesV2::STREAM_TYPE_MAIN       ? m_videoSession
        : far->m_type == ZvMediaMessagesV2::STREAM_TYPE_EXTENDED ? m_extendedVideoSession
                                                                 : nullptr;
    if (!session)
        return;
    Media::TxWhiteboardInterface* tx = m_factory->getTxWhiteboard(session);
    if (tx) {
        if (!tx->canSend())
            zv_printf("Server has offered annotation, and requested our stream, but hasn't "
                      "negotiated whiteboard codec\n");
        if (selected && selected->m_annotation.m_present && own->m_annotation)
            tx->sendMediaWithMultiplexId(selected->m_annotation.m_multiplexId);
        else
            tx->sendMedia(false);
    }
    m_factory->releaseMediaObject(tx);
}

// Server requests (the media-sessions thread).

void MediaSession::serverStreamAdvertisement(const StreamAdvertisement* advertisement)
{
    if (m_farAdvertisementReceived && advertisementsEqual(m_farAdvertisement, *advertisement))
        return;
    m_farAdvertisement = *advertisement;
    if (m_farAdvertisement.m_count > StreamAdvertisement::MAX_STREAMS)
        m_farAdvertisement.m_count = StreamAdvertisement::MAX_STREAMS;
    m_farAdvertisementReceived = true;
    if (setBackchannelAdvertised(m_ownBackchannel)) {
        if (m_remoteDescription)
            sendBackchannelAdvertisement();
        else
            m_backchannelPending = true;
    }
    if (m_handler)
        m_handler->serverAdvertisedStreams(m_farAdvertisement);
}

void MediaSession::serverStreamRequest(const StreamSelection* selection)
{
    ++m_counters.m_selectionsReceived;
    m_farSelection = *selection;
    if (m_farSelection.m_count > StreamSelection::MAX_STREAMS)
        m_farSelection.m_count = StreamSelection::MAX_STREAMS;
    bool audio = false, video = false, extended = false;
    uint32_t audioId = 0, videoId = 0, extendedId = 0;
    for (uint32_t i = 0; i < m_farSelection.m_count; ++i) {
        const SelectedStream& entry = m_farSelection.m_streams[i];
        const MediaStreamDetails* own = findStream(m_ownAdvertisement, entry.m_streamGuid);
        if (!own || zv_guid_null(&own->m_streamGuid))
            continue;
        if (own->m_type == ZvMediaMessagesV2::STREAM_TYPE_MAIN) {
            if (entry.m_audio.m_present && own->m_audio) {
                audio = true;
                audioId = entry.m_audio.m_multiplexId;
            }
            if (entry.m_video.m_present && own->m_video) {
                video = true;
                videoId = entry.m_video.m_multiplexId;
            }
        } else if (own->m_type == ZvMediaMessagesV2::STREAM_TYPE_EXTENDED) {
            if (entry.m_video.m_present && own->m_video) {
                extended = true;
                extendedId = entry.m_video.m_multiplexId;
            }
        }
    }
    if (m_handler && !m_handler->serverRequestedStreams(audio, video, extended, false, false))
        return;
    if (m_audioSession) {
        Media::TxAudioInterface* tx = m_factory->getTxAudio(m_audioSession);
        if (tx && audio)
            tx->sendMediaWithMultiplexId(audioId);
        else if (tx)
            tx->sendMedia(false);
        m_factory->releaseMediaObject(tx);
    }
    auto switchVideo = [&](Media::VideoSessionInterface* session, bool on, uint32_t id) {
        if (!session)
            return;
        Media::TxVideoInterface* tx = m_factory->getTxVideo(session);
        if (tx && on)
            tx->sendMediaWithMultiplexId(id);
        else if (tx)
            tx->sendMedia(false);
        m_factory->releaseMediaObject(tx);
    };
    switchVideo(m_videoSession, video, videoId);
    switchVideo(m_extendedVideoSession, extended, extendedId);
}

void MediaSession::serverBackChannelStreamRequest(const BackChannelStreamSelection* selection)
{
    BackChannelStreamSelection next = *selection;
    if (next.m_count > BackChannelStreamSelection::MAX_STREAMS)
        next.m_count = BackChannelStreamSelection::MAX_STREAMS;
    const BackChannelStreamSelection& previous = m_farBackchannelSelection;
    for (uint32_t i = 0; i < next.m_count; ++i) {
        const SelectedBackChannelStream& entry = next.m_streams[i];
        if (findReferred(previous, entry.m_referredGuid))
            continue;
        configureBackChannelStream(entry.m_referredGuid, &entry);
        if (m_handler)
            m_handler->serverRequestedBackchannelStreams(
                entry.m_referredGuid, entry.m_annotation.m_present, entry.m_control.m_present);
    }
    for (uint32_t i = 0; i < previous.m_count; ++i) {
        const SelectedBackChannelStream& old = previous.m_streams[i];
        const SelectedBackChannelStream* now = findReferred(next, old.m_referredGuid);
        if (!now) {
            configureBackChannelStream(old.m_referredGuid, nullptr);
            if (m_handler)
                m_handler->serverRequestedBackchannelStreams(old.m_referredGuid, false, false);
            continue;
        }
        if (slotsEqual(old.m_annotation, now->m_annotation) &&
            slotsEqual(old.m_control, now->m_control))
            continue;
        configureBackChannelStream(now->m_referredGuid, now);
        if (m_handler)
            m_handler->serverRequestedBackchannelStreams(
                now->m_referredGuid, now->m_annotation.m_present, now->m_control.m_present);
    }
    m_farBackchannelSelection = next;
}

// Pending requests, once the counters allow.

void MediaSession::sendPendingStreamRequests()
{
    if (m_counters.m_answersReceived == 0)
        return;
    const Counters& c = m_counters;
    if (m_advertisementPending && c.m_advertisementsSent == c.m_advertisementResponses) {
        sendAdvertisement();
        m_advertisementPending = false;
    }
    if (m_selectionPending && c.m_selectionsSent == c.m_selectionResponses) {
        sendSelection();
        m_selectionPending = false;
    }
    if (m_configurePending && c.m_configuresSent == c.m_configureResponses)
        sendConfiguration();
    if (m_backchannelPending &&
        c.m_backchannelAdvertisementsSent == c.m_backchannelAdvertisementResponses)
        sendBackchannelAdvertisement();
}

// Disconnecting.

void MediaSession::disconnectAllMedia()
{
    SessionsLock lock;
    disconnectAllMediaImpl();
}

void MediaSession::disconnectAllMediaImpl()
{
    StreamSelection empty;
    empty.m_call = m_callGuid;
    if (setSelection(empty)) {
        updateMediaReceiveFilters();
        if (m_remoteDescription && m_counters.m_selectionsSent == m_counters.m_selectionResponses) {
            ++m_counters.m_selectionsSent;
            refreshStreamSelection(nullptr);
        } else {
            m_selectionPending = true;
        }
    }
    StreamAdvertisement none = {};
    none.m_call = m_callGuid;
    if (setAdvertised(none)) {
        if (m_remoteDescription &&
            m_counters.m_advertisementsSent == m_counters.m_advertisementResponses) {
            ++m_counters.m_advertisementsSent;
            refreshMediaAdvertisement(nullptr);
        } else {
            m_advertisementPending = true;
        }
    }
}

// The debug text's stream lines.

namespace {

void writeAdvertisedStreams(TextWriter* writer, const StreamAdvertisement& advertisement)
{
    for (uint32_t i = 0; i < advertisement.m_count && i < StreamAdvertisement::MAX_STREAMS; ++i) {
        const MediaStreamDetails& s = advertisement.m_streams[i];
        writer->printf("\t%G: type:%u audio:%s video:%s whiteboard:%s annotatedVideo:%s "
                       "controllable:%s annotatable:%s\n",
                       &s.m_streamGuid, s.m_type, yesNo(s.m_audio), yesNo(s.m_video),
                       yesNo(s.m_whiteboard), yesNo(s.m_annotatedVideo), yesNo(s.m_controllable),
                       yesNo(s.m_annotatable));
    }
}

void writeSelectedStreams(TextWriter* writer, const StreamSelection& selection)
{
    for (uint32_t i = 0; i < selection.m_count && i < StreamSelection::MAX_STREAMS; ++i) {
        const SelectedStream& s = selection.m_streams[i];
        writer->printf("\t%G: audioMultiplexId:%d videoMultiplexId:%d whiteboardMultiplexId:%d "
                       "annotatedVideoMultiplexId:%d ",
                       &s.m_streamGuid, slotId(s.m_audio), slotId(s.m_video),
                       slotId(s.m_whiteboard), slotId(s.m_annotatedVideo));
        const ZvMediaMessages::SelectedStreamConfiguration& c = s.m_configuration;
        if (c.m_displayWidth)
            writer->printf(" @ %ux%u; aspect ratio %u:%u", c.m_displayWidth, c.m_displayHeight,
                           c.m_aspectWidth, c.m_aspectHeight);
        if (c.m_layout)
            writer->printf("; layout %u", static_cast<unsigned>(c.m_layout));
        writer->printf("\n");
    }
}

} // namespace

void MediaSession::writeStreamsDebug(TextWriter* writer)
{
    writer->printf("Streams advertised:\n");
    writeAdvertisedStreams(writer, m_ownAdvertisement);
    writer->printf("Streams requested by far end:\n");
    writeSelectedStreams(writer, m_farSelection);
    writer->printf("Streams advertised by far end:\n");
    writeAdvertisedStreams(writer, m_farAdvertisement);
    if (m_ownSelection.m_count > 0) {
        writer->printf("Streams requested from far end:\n");
        writeSelectedStreams(writer, m_ownSelection);
    }
}

} // namespace ZvControl
} // namespace ClientCore
