#include "tools/test_server/mix_hall_media.h"

#include "tools/media_peer/media_peer_description.h"

#include "common/ip_address/ip_address.h"
#include "common/session_description/session_description.h"
#include "common/text_utils/text_writer.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/jingle/jingle_session_description_reader.h"
#include "protocols/zv_media_messages/media_session_messages.h"
#include "protocols/zv_media_messages/media_stream_messages.h"
#include "protocols/zv_media_messages_v2/media_v2_session_messages.h"
#include "protocols/zv_media_messages_v2/media_v2_stream_messages.h"
#include "protocols/zv_namespace.h"
#include "tools/test_server/server_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace ZvTestServer {

namespace {

const char* const MEDIA_V2_NAMESPACE = ZV_NAMESPACE_MEDIA_V2;

template <typename Write> std::string written(Write write)
{
    std::vector<char> space(16384);
    TextBuffer<char> buffer(space.data(), unsigned(space.size()));
    write(&buffer);
    return std::string(buffer.getBuffer(), buffer.getLength());
}

ZvGuid guidOf(const std::string& text)
{
    ZvGuid guid = ZvGuid();
    zv_guid_from_string(&guid, text.c_str());
    return guid;
}

// RFC 7675 section 5.1: consent expires 30 s after the last sign of the client.
const unsigned CONSENT_MS = 30000;
// How often a leg's client is pinged over its session: a few pings lost on a lossy link still
// leave one answered within the consent time.
const unsigned PING_MS = 5000;

// The multiplex ids the hall asks the client's streams for.
enum { AUDIO_ID = 1, MAIN_VIDEO_ID = 2, EXTENDED_VIDEO_ID = 3 };

// The retransmission header element ids of our clients' reliable streams, as their media
// framework configures both ends: the screen's (and any video) encoder is told element 2, the
// whiteboard's encoder and decoder keep their default, element 0.
const unsigned VIDEO_RETRANSMISSION_ELEMENT = 2;
const unsigned WHITEBOARD_RETRANSMISSION_ELEMENT = 0;

// Payload type -> retransmission element id for the offer's reliable streams, so that the leg
// takes the client's resends as a receiver must (and forwards them as a sender must).
std::map<unsigned, unsigned> retransmissionElements(const SessionDescription& description)
{
    std::map<unsigned, unsigned> elements;
    for (const MediaDescription* media = description.getFirstMediaDescription(); media;
         media = SessionDescription::getNext(media)) {
        for (const MediaCodec* codec = media->getFirstMediaCodec(); codec; codec = codec->next) {
            if (codec->codec == MediaCodec::MEDIA_CODEC_CODEC_ORVIK_WHITEBOARD)
                elements[codec->payloadType] = WHITEBOARD_RETRANSMISSION_ELEMENT;
            else if (media->type == MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO &&
                     codec->codec != MediaCodec::MEDIA_CODEC_CODEC_X_BW)
                elements[codec->payloadType] = VIDEO_RETRANSMISSION_ELEMENT;
        }
    }
    return elements;
}

// Counts the picture requests (PLI, FIR) and generic NACKs of a compound RTCP packet.
void countFeedback(const uint8_t* bytes, size_t length, MixHallRelayCounts* counts)
{
    size_t at = 0;
    while (at + 4 <= length) {
        const unsigned format = bytes[at] & 0x1f;
        const unsigned type = bytes[at + 1];
        if (type == 206 && (format == 1 || format == 4))
            counts->m_pictureRequests++;
        else if (type == 205 && format == 1)
            counts->m_nacks++;
        at += 4 * (size_t((bytes[at + 2] << 8) | bytes[at + 3]) + 1);
    }
}

} // namespace

MixHallMedia::MixHallMedia(TestConferencingServer* server, const std::string& jid,
                           const std::string& localAddress)
    : m_server(server), m_jid(jid), m_localAddress(localAddress)
{
    zv_guid_generate(&m_mainStream);
    zv_guid_generate(&m_extendedStream);
}

MixHallMedia::~MixHallMedia()
{
    // The peers stop outside the lock: a relaying peer's thread may be waiting for it.
    std::map<std::string, Leg> legs;
    std::vector<std::shared_ptr<MediaPeer::Peer>> retired;
    std::map<std::string, Synthetic> synthetic;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        legs.swap(m_legs);
        retired.swap(m_retired);
        synthetic.swap(m_synthetic);
    }
    for (auto& participant : synthetic) {
        if (participant.second.m_ffmpeg)
            participant.second.m_ffmpeg->stop();
        participant.second.m_participant->stop();
    }
    for (auto& leg : legs)
        leg.second.m_peer->stop();
    for (auto& peer : retired)
        peer->stop();
}

ServerBehaviour MixHallMedia::behaviour(ServerBehaviour base)
{
    base.m_handlers["sessionOffer"] = [this](RequestContext& context) { offerReceived(context); };
    // Recorded by the server (requests()); answered with an empty result.
    base.m_handlers["sessionStatus"] = [](RequestContext& context) { context.answer(); };
    base.m_handlers["dtmfData"] = [](RequestContext& context) { context.answer(); };
    for (const char* kind : {"streamAdvertisement", "streamSelection", "streamConfiguration",
                             "backChannelStreamAdvertisement"})
        base.m_handlers[kind] = [this](RequestContext& context) { streamRequestReceived(context); };
    return base;
}

void MixHallMedia::setConsentWatch(std::function<void(const std::string& callGuid)> silent)
{
    bool start;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        start = !m_silent && silent;
        m_silent = std::move(silent);
    }
    if (start)
        m_server->schedule(0, [this] { checkConsent(); });
}

void MixHallMedia::checkConsent()
{
    // The states and counters are read outside the lock: a peer's thread takes it inside its
    // handler.
    std::vector<std::pair<std::string, std::shared_ptr<MediaPeer::Peer>>> peers;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (!m_silent)
            return;
        for (const auto& leg : m_legs)
            if (!leg.second.m_client.empty() && leg.second.m_peer)
                peers.emplace_back(leg.first, leg.second.m_peer);
    }
    struct Heard
    {
        MediaPeer::STATE state;
        uint64_t packets;
    };
    std::vector<Heard> heard;
    for (const auto& peer : peers) {
        const MediaPeer::Counters counters = peer.second->counters();
        heard.push_back({peer.second->state(), counters.rtpReceived + counters.rtcpReceived});
    }
    const uint64_t now = zv_timer_now();
    std::vector<std::string> silent;
    std::vector<std::pair<std::string, std::string>> pings; // call GUID, client
    std::function<void(const std::string&)> tell;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        tell = m_silent;
        for (size_t i = 0; i < peers.size(); ++i) {
            auto leg = m_legs.find(peers[i].first);
            if (leg == m_legs.end() || leg->second.m_peer != peers[i].second)
                continue; // ended or replaced meanwhile
            Leg& current = leg->second;
            if (current.m_answeredAtMs == 0)
                current.m_answeredAtMs = now; // a new leg: its client just made its offer
            if (now - current.m_pingedAtMs >= PING_MS) {
                current.m_pingedAtMs = now;
                pings.emplace_back(leg->first, current.m_client);
            }
            // The client's connectivity checks are not seen here (libnice answers them itself),
            // and the leg's own consent checks are not used: libnice fails a leg at one
            // unanswered check, which a lossy link does to calls whose media still flows. A
            // client that sends no media (no camera, no sound server, nobody to report on)
            // keeps its leg while its ICE holds and it answers over its session; a client
            // that hangs or loses its link answers nothing and sends nothing, and its leg ends
            // after the consent time, as when its ICE fails.
            if (heard[i].packets != current.m_packetsHeard) {
                current.m_packetsHeard = heard[i].packets;
                current.m_heardAtMs = now;
            }
            const bool connected = heard[i].state == MediaPeer::STATE_CONNECTED;
            if (connected)
                current.m_heardAtMs = std::max(current.m_heardAtMs, current.m_answeredAtMs);
            if (current.m_heardAtMs != 0 &&
                (connected || heard[i].state == MediaPeer::STATE_FAILED_ICE) &&
                now - current.m_heardAtMs >= CONSENT_MS) {
                std::fprintf(stderr,
                             "Mix hall: leg %s heard nothing from %s for %u ms and %s: it ends\n",
                             leg->first.c_str(), current.m_client.c_str(), CONSENT_MS,
                             connected ? "it answers no ping" : "its ICE failed");
                silent.push_back(leg->first);
                retireLeg(leg->first);
            }
        }
    }
    sendQueuedAdvertisements();
    for (const auto& ping : pings)
        pingClient(ping.first, ping.second);
    if (tell)
        for (const std::string& call : silent)
            tell(call);
    m_server->schedule(250, [this] { checkConsent(); });
}

void MixHallMedia::pingClient(const std::string& callGuid, const std::string& client)
{
    std::shared_ptr<MediaPeer::Peer> peer;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        auto leg = m_legs.find(callGuid);
        if (leg == m_legs.end())
            return;
        peer = leg->second.m_peer;
    }
    // Only the client's own result tells that it is there (an error may be the server's
    // bounce for a session that went); it counts for the leg it was sent for, not for a leg
    // that replaced it.
    m_server->sendPing(m_jid, client, [this, callGuid, peer](const XmlElement& answer) {
        if (answer.attribute("type") != "result")
            return;
        std::lock_guard<std::mutex> hold(m_mutex);
        auto leg = m_legs.find(callGuid);
        if (leg != m_legs.end() && leg->second.m_peer == peer)
            leg->second.m_answeredAtMs = zv_timer_now();
    });
}

void MixHallMedia::setScript(const MixHallMediaScript& script)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_script = script;
}

std::shared_ptr<MediaPeer::Peer> MixHallMedia::leg(const std::string& callGuid)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    auto it = m_legs.find(callGuid);
    return it == m_legs.end() ? nullptr : it->second.m_peer;
}

size_t MixHallMedia::legCount() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_legs.size();
}

std::string MixHallMedia::lastError() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_lastError;
}

bool MixHallMedia::pushMediaFailure(const std::string& client, const std::string& callGuid)
{
    return m_server->sendRequest(m_jid, client,
                                 "<sessionMediaFailure xmlns='" ZV_NAMESPACE_MEDIA "' guid='" +
                                     callGuid + "'/>");
}

void MixHallMedia::setConference(const std::string& callGuid, const std::string& conference)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_conferences[callGuid] = conference;
}

void MixHallMedia::setConferenceLookup(
    std::function<std::string(const std::string& callGuid)> lookup)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_conferenceLookup = std::move(lookup);
}

std::string MixHallMedia::mainStream() const
{
    return guidText(m_mainStream);
}

std::string MixHallMedia::extendedStream() const
{
    return guidText(m_extendedStream);
}

std::string MixHallMedia::advertisementFor(const std::string& callGuid) const
{
    ZvMediaMessagesV2::StreamAdvertisement advertisement = {};
    advertisement.m_call = guidOf(callGuid);
    ZvMediaMessagesV2::MediaStreamDetails& main = advertisement.m_streams[advertisement.m_count++];
    main.m_streamGuid = m_mainStream;
    main.m_type = ZvMediaMessagesV2::STREAM_TYPE_MAIN;
    main.m_audio = main.m_video = main.m_whiteboard = true;
    main.m_layouts = (1u << 1) | (1u << 2);
    main.m_controllable = m_script.m_controllable;
    main.m_annotatable = m_script.m_annotatable;
    if (m_script.m_presenting || otherPresents(callGuid)) {
        ZvMediaMessagesV2::MediaStreamDetails& ext =
            advertisement.m_streams[advertisement.m_count++];
        ext.m_streamGuid = m_extendedStream;
        ext.m_type = ZvMediaMessagesV2::STREAM_TYPE_EXTENDED;
        ext.m_video = true;
        ext.m_layouts = 1u << 5;
    }
    return written([&](TextBuffer<char>* out) {
        ZvMediaMessagesV2::writeStreamAdvertisement(out, &advertisement);
    });
}

std::string MixHallMedia::conferenceOf(const std::string& callGuid) const
{
    auto found = m_conferences.find(callGuid);
    return found == m_conferences.end() ? std::string() : found->second;
}

bool MixHallMedia::otherPresents(const std::string& callGuid) const
{
    const std::string conference = conferenceOf(callGuid);
    for (const auto& leg : m_legs) {
        if (leg.first != callGuid && leg.second.m_presenting &&
            conferenceOf(leg.first) == conference)
            return true;
    }
    return false;
}

void MixHallMedia::queueAdvertisementsToOthers(const std::string& callGuid)
{
    const std::string conference = conferenceOf(callGuid);
    for (const auto& leg : m_legs) {
        if (leg.first != callGuid && leg.second.m_v2 && !leg.second.m_client.empty() &&
            conferenceOf(leg.first) == conference)
            m_queuedAdvertisements.emplace_back(leg.second.m_client, advertisementFor(leg.first));
    }
}

void MixHallMedia::sendQueuedAdvertisements()
{
    std::vector<std::pair<std::string, std::string>> queued;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        queued.swap(m_queuedAdvertisements);
    }
    for (const auto& advertisement : queued)
        m_server->sendRequest(m_jid, advertisement.first, advertisement.second);
}

void MixHallMedia::setPresenting(const std::string& callGuid, bool presents)
{
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        auto leg = m_legs.find(callGuid);
        if (leg == m_legs.end() || leg->second.m_presenting == presents)
            return;
        std::fprintf(stderr, "Mix hall: leg %s %s presenting\n", callGuid.c_str(),
                     presents ? "starts" : "stops");
        leg->second.m_presenting = presents;
        queueAdvertisementsToOthers(callGuid);
    }
    sendQueuedAdvertisements();
}

bool MixHallMedia::pushAdvertisement(const std::string& client, const std::string& callGuid)
{
    std::string payload;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        payload = advertisementFor(callGuid);
    }
    return m_server->sendRequest(m_jid, client, payload);
}

bool MixHallMedia::pushBackChannelSelection(const std::string& client, const std::string& callGuid,
                                            const std::string& stream, unsigned annotationId)
{
    ZvMediaMessagesV2::BackChannelStreamSelection selection = {};
    selection.m_call = guidOf(callGuid);
    selection.m_count = 1;
    selection.m_streams[0].m_referredGuid = guidOf(stream);
    selection.m_streams[0].m_annotation =
        ZvMediaMessagesV2::MediaSlot{annotationId != 0, annotationId};
    return m_server->sendRequest(m_jid, client, written([&](TextBuffer<char>* out) {
                                     ZvMediaMessagesV2::writeBackChannelStreamSelection(out,
                                                                                        &selection);
                                 }));
}

MixHallMedia::ClientAdvertisement
MixHallMedia::readClientAdvertisement(const XmlElement& advertisement, bool v2) const
{
    ClientAdvertisement out;
    if (v2) {
        ZvMediaMessagesV2::StreamAdvertisementReader reader;
        advertisement.replay(&reader);
        reader.payloadComplete();
        ZvMediaMessagesV2::StreamAdvertisement read = {};
        if (!reader.getAdvertisement(&read))
            return out;
        out.m_call = guidText(read.m_call);
        for (uint32_t i = 0; i < read.m_count; ++i) {
            const ZvMediaMessagesV2::MediaStreamDetails& stream = read.m_streams[i];
            if (stream.m_type == ZvMediaMessagesV2::STREAM_TYPE_EXTENDED && stream.m_video &&
                !zv_guid_null(&stream.m_streamGuid))
                out.m_presents = true;
        }
        if (read.m_count == 0)
            return out;
        ZvMediaMessagesV2::StreamSelection selection;
        selection.m_call = read.m_call;
        for (uint32_t i = 0; i < read.m_count; ++i) {
            const ZvMediaMessagesV2::MediaStreamDetails& stream = read.m_streams[i];
            ZvMediaMessagesV2::SelectedStream& entry = selection.m_streams[selection.m_count++];
            entry.m_streamGuid = stream.m_streamGuid;
            bool main = stream.m_type == ZvMediaMessagesV2::STREAM_TYPE_MAIN;
            if (main && stream.m_audio)
                entry.m_audio = ZvMediaMessagesV2::MediaSlot{true, AUDIO_ID};
            if (stream.m_video)
                entry.m_video =
                    ZvMediaMessagesV2::MediaSlot{true, main ? MAIN_VIDEO_ID : EXTENDED_VIDEO_ID};
        }
        out.m_selection = written([&](TextBuffer<char>* buffer) {
            ZvMediaMessagesV2::writeStreamSelection(buffer, &selection);
        });
        return out;
    }
    ZvMediaMessages::ClientStreamAdvertisementReader reader;
    advertisement.replay(&reader);
    ZvMediaMessages::ClientStreamAdvertisement read = {};
    if (!reader.getAdvertisement(&read))
        return out;
    out.m_call = guidText(read.m_destination);
    out.m_presents = !zv_guid_null(&read.m_extendedVideo.m_streamGuid);
    ZvMediaMessages::StreamSelection selection;
    ZvMediaMessages::StreamSelection::clear(&selection);
    selection.m_source = read.m_destination;
    const std::pair<const ZvMessages::MediaStreamDetails*, unsigned> slots[] = {
        {&read.m_mainAudio, AUDIO_ID},
        {&read.m_mainVideo, MAIN_VIDEO_ID},
        {&read.m_extendedVideo, EXTENDED_VIDEO_ID}};
    for (const auto& slot : slots) {
        if (zv_guid_null(&slot.first->m_streamGuid))
            continue;
        ZvMediaMessages::StreamSelectionEntry& entry = selection.m_streams[selection.m_count++];
        entry.m_streamGuid = slot.first->m_streamGuid;
        entry.m_multiplexId = slot.second;
    }
    if (selection.m_count == 0)
        return out;
    out.m_selection = written([&](TextBuffer<char>* buffer) {
        ZvMediaMessages::writeStreamSelection(buffer, &selection);
    });
    return out;
}

void MixHallMedia::streamRequestReceived(RequestContext& context)
{
    MixHallMediaScript script;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        script = m_script;
    }
    const XmlElement payload = context.payload();
    if (payload.m_name != "streamAdvertisement" ||
        script.m_streamReply.m_mode != REPLY_MODE_ANSWER) {
        context.reply(script.m_streamReply);
        return;
    }
    // Asked for once the client has the advertisement's answer; the others learn of a
    // presentation that starts or stops.
    const std::string client = context.client();
    const ClientAdvertisement read =
        readClientAdvertisement(payload, payload.m_namespace == MEDIA_V2_NAMESPACE);
    const bool ask = script.m_requestStreams;
    context.reply(script.m_streamReply, std::string(), [this, client, read, ask]() {
        if (ask && !read.m_selection.empty())
            m_server->sendRequest(m_jid, client, read.m_selection);
        if (!read.m_call.empty())
            setPresenting(read.m_call, read.m_presents);
    });
}

bool MixHallMedia::addSyntheticParticipant(const SyntheticParticipantOptions& options,
                                           std::string* error)
{
    MediaPeer::Options hallSide;
    hallSide.mode = MediaPeer::MODE_SOURCE;
    hallSide.setup = MediaPeer::SETUP_ACTIVE;
    hallSide.localAddress = m_localAddress;
    MediaPeer::Options participantSide;
    participantSide.mode = options.m_source ? MediaPeer::MODE_SOURCE : MediaPeer::MODE_SINK;
    participantSide.setup = MediaPeer::SETUP_PASSIVE;
    participantSide.controlling = true;
    participantSide.localAddress = m_localAddress;
    participantSide.sinkAddress = m_localAddress; // where the legs' sinks listen too
    participantSide.sinkRtpPort = options.m_sinkRtpPort;
    participantSide.sinkRtcpPort = options.m_sinkRtpPort ? uint16_t(options.m_sinkRtpPort + 1) : 0;
    std::shared_ptr<MediaPeer::Peer> leg(MediaPeer::Peer::create(hallSide, error));
    std::shared_ptr<MediaPeer::Peer> participant(MediaPeer::Peer::create(participantSide, error));
    if (!leg || !participant)
        return false;
    const std::string call = options.m_callGuid;
    leg->setPacketHandler([this, call](const uint8_t* bytes, size_t length, bool rtcp) {
        relay(call, bytes, length, rtcp);
    });
    if (!leg->setRemote(participant->localRecord(), error) ||
        !participant->setRemote(leg->localRecord(), error))
        return false;
    Synthetic entry{participant, nullptr, options.m_audioPayloadType, options.m_videoPayloadType};
    if (options.m_source) {
        const std::string target = "rtp://" + m_localAddress + ":" +
                                   std::to_string(participant->sourcePort()) + "?pkt_size=1200";
        entry.m_ffmpeg = std::make_shared<zvtest::ChildProcess>();
        if (!entry.m_ffmpeg->start({"ffmpeg",
                                    "-nostdin",
                                    "-loglevel",
                                    "error",
                                    "-re",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "sine=frequency=440:sample_rate=48000",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "testsrc=size=176x144:rate=15",
                                    "-map",
                                    "0:a",
                                    "-c:a",
                                    "libopus",
                                    "-payload_type",
                                    std::to_string(options.m_audioPayloadType),
                                    "-f",
                                    "rtp",
                                    target,
                                    "-map",
                                    "1:v",
                                    "-c:v",
                                    "libx264",
                                    "-preset",
                                    "ultrafast",
                                    "-tune",
                                    "zerolatency",
                                    "-pix_fmt",
                                    "yuv420p",
                                    "-g",
                                    "15",
                                    "-payload_type",
                                    std::to_string(options.m_videoPayloadType),
                                    "-f",
                                    "rtp",
                                    target},
                                   options.m_logPath.empty() ? "/dev/null" : options.m_logPath)) {
            *error = "ffmpeg did not start";
            return false;
        }
    }
    std::lock_guard<std::mutex> hold(m_mutex);
    m_conferences[call] = options.m_conference;
    m_legs[call].m_peer = leg;
    m_synthetic[call] = entry;
    return true;
}

void MixHallMedia::removeSyntheticParticipant(const std::string& callGuid)
{
    Synthetic entry;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        auto found = m_synthetic.find(callGuid);
        if (found == m_synthetic.end())
            return;
        entry = found->second;
        m_synthetic.erase(found);
        retireLeg(callGuid);
    }
    // Outside the lock: the participant's thread may be relaying through it.
    if (entry.m_ffmpeg)
        entry.m_ffmpeg->stop();
    entry.m_participant->stop();
}

std::shared_ptr<MediaPeer::Peer>
MixHallMedia::syntheticParticipant(const std::string& callGuid) const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    auto found = m_synthetic.find(callGuid);
    return found == m_synthetic.end() ? nullptr : found->second.m_participant;
}

namespace {

// The packet with a one-byte header extension (element 1, four bytes, as our senders write it
// and our receivers read it) carrying the multiplex id; a packet that already has an
// extension, or is too short, stays as it is.
std::vector<uint8_t> withMultiplexId(const uint8_t* bytes, size_t length, uint8_t id)
{
    std::vector<uint8_t> out(bytes, bytes + length);
    if (length < 12 || (bytes[0] & 0x10))
        return out;
    const size_t header = 12 + 4 * size_t(bytes[0] & 0x0f);
    if (length < header)
        return out;
    const uint8_t extension[12] = {0xbe, 0xde, 0x00, 0x02, 0x13, 0x00, 0x00, 0x00, id, 0, 0, 0};
    out.insert(out.begin() + long(header), extension, extension + sizeof extension);
    out[0] |= 0x10;
    return out;
}

} // namespace

void MixHallMedia::relay(const std::string& callGuid, const uint8_t* bytes, size_t length,
                         bool rtcp)
{
    if (!rtcp) {
        // A probe is answered by the leg, outside the lock: the answer goes out through the
        // leg's peer.
        std::shared_ptr<ProbeAnswerer> probes;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            auto leg = m_legs.find(callGuid);
            if (leg != m_legs.end())
                probes = leg->second.m_probes;
        }
        if (probes && probes->take(bytes, length))
            return;
    }
    std::vector<std::shared_ptr<MediaPeer::Peer>> others;
    std::vector<uint8_t> rewritten;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        Impairment& impairment = m_impairments[callGuid];
        MixHallRelayCounts& counts = impairment.m_counts;
        if (rtcp) {
            countFeedback(bytes, length, &counts);
        } else {
            counts.m_rtp++;
            const uint8_t percent =
                uint8_t(m_script.m_lossPercent < 100 ? m_script.m_lossPercent : 100);
            impairment.m_options.percentageAfterPass = percent;
            impairment.m_options.percentageAfterDrop = percent;
            if (percent != 0 && network_socket_udp_debug_drop(&impairment.m_options,
                                                              unsigned(length), zv_timer_now())) {
                // Now and then a line, for a person or a journey following the loss.
                if (++counts.m_dropped % 25 == 1)
                    std::fprintf(stderr,
                                 "Mix hall: leg %s: %llu of %llu media packets dropped, %llu "
                                 "picture requests, %llu NACKs\n",
                                 callGuid.c_str(), (unsigned long long)counts.m_dropped,
                                 (unsigned long long)counts.m_rtp,
                                 (unsigned long long)counts.m_pictureRequests,
                                 (unsigned long long)counts.m_nacks);
                return;
            }
        }
        auto synthetic = m_synthetic.find(callGuid);
        if (synthetic != m_synthetic.end() && !rtcp && length >= 2) {
            const unsigned payloadType = bytes[1] & 0x7f;
            uint8_t id = payloadType == synthetic->second.m_audioPayloadType   ? 1
                         : payloadType == synthetic->second.m_videoPayloadType ? 2
                                                                               : 0;
            if (id) {
                rewritten = withMultiplexId(bytes, length, id);
                bytes = rewritten.data();
                length = rewritten.size();
            }
        }
        const std::string conference = m_conferences[callGuid];
        for (const auto& leg : m_legs) {
            if (leg.first != callGuid && m_conferences[leg.first] == conference)
                others.push_back(leg.second.m_peer);
        }
    }
    for (const auto& peer : others)
        peer->send(bytes, length);
}

MixHallRelayCounts MixHallMedia::relayCounts(const std::string& callGuid) const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    auto it = m_impairments.find(callGuid);
    return it == m_impairments.end() ? MixHallRelayCounts() : it->second.m_counts;
}

void MixHallMedia::offerReceived(RequestContext& context)
{
    MixHallMediaScript script;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        script = m_script;
    }
    const std::string ns = context.payload().m_namespace;
    const std::string client = context.client();
    const XmlElement offer = context.payload();
    if (script.m_offerReply.m_mode != REPLY_MODE_ANSWER || !script.m_pushAnswer) {
        context.reply(script.m_offerReply);
        return;
    }
    // The answer follows the result: the client counts the offer's response first.
    context.answer(std::string(), [this, offer, ns, client, script]() {
        std::string answer, callGuid;
        bool ends = false;
        const bool made = makeAnswer(offer, ns, client, &answer, &callGuid, &ends);
        sendQueuedAdvertisements(); // a presenter's leg that ended
        if (!made) {
            // Said, and told to the client as the service does, rather than left unanswered:
            // a session waiting for an answer that never comes looks like a hang.
            std::fprintf(stderr, "Mix hall: no answer to the offer of leg %s from %s: %s\n",
                         callGuid.empty() ? "(unknown)" : callGuid.c_str(), client.c_str(),
                         lastError().c_str());
            if (!callGuid.empty())
                pushMediaFailure(client, callGuid);
            return;
        }
        if (ends)
            return;
        // Known before the client has the answer, so before its leg can carry a packet: a leg
        // left in conference "" would relay to every other such leg, whatever call it is of.
        std::function<std::string(const std::string&)> lookup;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            lookup = m_conferenceLookup;
        }
        const std::string conference = lookup ? lookup(callGuid) : std::string();
        if (!conference.empty())
            setConference(callGuid, conference);
        m_server->sendRequest(m_jid, client, answer);
        if (ns == MEDIA_V2_NAMESPACE && script.m_advertise)
            pushAdvertisement(client, callGuid);
    });
}

void MixHallMedia::retireLeg(const std::string& callGuid)
{
    auto it = m_legs.find(callGuid);
    if (it == m_legs.end())
        return;
    if (it->second.m_peer)
        m_retired.push_back(it->second.m_peer);
    const bool presented = it->second.m_presenting;
    m_legs.erase(it);
    if (presented)
        queueAdvertisementsToOthers(callGuid);
}

bool MixHallMedia::makeAnswer(const XmlElement& offerElement, const std::string& ns,
                              const std::string& client, std::string* answer, std::string* callGuid,
                              bool* ends)
{
    Xmpp::Jingle::SessionDescriptionReader descriptionReader;
    ZvMediaMessages::SessionOffer offer{};
    bool v2 = ns == MEDIA_V2_NAMESPACE;
    bool read;
    if (v2) {
        ZvMediaMessagesV2::SessionOfferReader reader(&descriptionReader);
        offerElement.replay(&reader);
        reader.payloadComplete();
        ZvMediaMessagesV2::SessionOffer wrapped{};
        read = reader.getSessionOffer(&wrapped);
        offer = wrapped.m_offer;
    } else {
        ZvMediaMessages::SessionOfferReader reader(&descriptionReader);
        offerElement.replay(&reader);
        reader.payloadComplete();
        read = reader.getSessionOffer(&offer);
    }
    std::lock_guard<std::mutex> hold(m_mutex);
    if (!read) {
        m_lastError = "unreadable offer";
        return false;
    }
    char guidText[40];
    zv_guid_to_string(guidText, &offer.m_resource);
    *callGuid = guidText;
    std::unique_ptr<SessionDescription, void (*)(SessionDescription*)> description(
        offer.m_sessionDescription, SessionDescription::free);
    if (!description) {
        // An offer without description ends the leg.
        std::fprintf(stderr, "Mix hall: leg %s ended by an offer without a description\n",
                     guidText);
        retireLeg(*callGuid);
        *ends = true;
        return true;
    }
    const MediaDescription* first = description->getFirstMediaDescription();
    if (!first) {
        m_lastError = "offer without media";
        return false;
    }
    MediaPeer::Options options;
    options.rtcpMux = first->rtp.rtcpMux != 0;
    MediaPeer::Record candidates;
    candidates.candidates = MediaPeer::recordOfDescription(first, false).candidates;
    const std::string candidateLines = MediaPeer::formatRecord(candidates);
    Leg& current = m_legs[*callGuid];
    if (current.m_peer && current.m_offerUfrag == first->iceUfrag &&
        current.m_offerPassword == first->icePwd && current.m_offerCandidates != candidateLines) {
        // The client made its sockets again (after its session was lost, say) and keeps its
        // credentials and its DTLS association: the leg checks the new candidates too.
        std::fprintf(stderr, "Mix hall: leg %s offered new candidates\n", guidText);
        current.m_peer->addRemoteCandidates(candidates.candidates);
        current.m_offerCandidates = candidateLines;
    }
    if (!current.m_peer || current.m_offerUfrag != first->iceUfrag ||
        current.m_offerPassword != first->icePwd) {
        if (current.m_peer)
            m_retired.push_back(current.m_peer);
        // A relaying leg takes no plain media of its own: the source mode only forwards.
        options.mode = m_script.m_relay ? MediaPeer::MODE_SOURCE : m_script.m_mode;
        options.sinkAddress = m_localAddress;
        options.sinkRtpPort = m_script.m_sinkRtpPort;
        options.setup = m_script.m_setup;
        options.localAddress = m_localAddress;
        options.retransmissionElements = retransmissionElements(*description);
        std::string error;
        std::shared_ptr<MediaPeer::Peer> peer(MediaPeer::Peer::create(options, &error));
        if (peer && m_script.m_relay) {
            const std::string call = *callGuid;
            peer->setPacketHandler([this, call](const uint8_t* bytes, size_t length, bool rtcp) {
                relay(call, bytes, length, rtcp);
            });
        }
        if (!peer || !peer->setRemote(MediaPeer::recordOfDescription(first, false), &error)) {
            if (peer)
                m_retired.push_back(std::move(peer));
            current.m_peer = nullptr;
            m_legs.erase(*callGuid);
            m_lastError = error;
            return false;
        }
        current.m_peer = peer;
        current.m_probes = m_script.m_relay
                               ? std::make_shared<ProbeAnswerer>(peer, probeTypes(*description))
                               : nullptr;
        current.m_offerUfrag = first->iceUfrag;
        current.m_offerPassword = first->icePwd;
        current.m_offerCandidates = candidateLines;
    }
    current.m_client = client;
    current.m_v2 = v2;
    MediaPeer::Record leg = current.m_peer->localRecord();
    MediaPeer::RecordDescriber describer(leg, options.rtcpMux);
    description->enumerateMediaDescriptions(&describer);

    std::vector<char> space(65536);
    TextBuffer<char> buffer(space.data(), unsigned(space.size()));
    ZvMediaMessages::SessionAnswer record{offer.m_resource, description.get()};
    ZvMediaMessages::writeSessionAnswer(&buffer, &record, v2 ? MEDIA_V2_NAMESPACE : nullptr);
    *answer = std::string(buffer.getBuffer(), buffer.getLength());
    return true;
}

} // namespace ZvTestServer
