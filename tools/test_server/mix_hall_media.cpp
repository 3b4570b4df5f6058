#include "tools/test_server/mix_hall_media.h"

#include "tools/media_peer/media_peer_description.h"

#include "common/ip_address/ip_address.h"
#include "common/session_description/session_description.h"
#include "common/text_utils/text_writer.h"
#include "protocols/jingle/jingle_session_description_reader.h"
#include "protocols/zv_media_messages/media_session_messages.h"
#include "protocols/zv_media_messages_v2/media_v2_session_messages.h"
#include "protocols/zv_namespace.h"

#include <cstring>
#include <vector>

namespace ZvTestServer {

namespace {

const char* const MEDIA_V2_NAMESPACE = ZV_NAMESPACE_MEDIA_V2;

// Every section of the answer carries the leg's transport; codecs stay as offered.
class LegDescriber : public ModifyingMediaDescriptionVisitor
{
public:
    LegDescriber(const MediaPeer::Record& leg, bool rtcpMux) : m_leg(leg), m_rtcpMux(rtcpMux) {}
    void visit(MediaDescription* d) override
    {
        snprintf(d->iceUfrag, sizeof d->iceUfrag, "%s", m_leg.ufrag.c_str());
        snprintf(d->icePwd, sizeof d->icePwd, "%s", m_leg.password.c_str());
        d->numRtpCandidates = d->numRtcpCandidates = 0;
        for (const MediaPeer::Candidate& c : m_leg.candidates) {
            bool rtp = c.component == 1;
            IceCandidate* list = rtp ? d->rtpCandidates : d->rtcpCandidates;
            uint32_t* count = rtp ? &d->numRtpCandidates : &d->numRtcpCandidates;
            if (*count >= MediaDescription::MAX_CANDIDATES)
                continue;
            IceCandidate* out = &list[(*count)++];
            memset(out, 0, sizeof *out);
            snprintf(out->foundation, sizeof out->foundation, "%s", c.foundation.c_str());
            out->priority = c.priority;
            out->type = IceCandidate::CANDIDATE_TYPE_HOST;
            out->transport = IceCandidate::TRANSPORT_UDP;
            ipAddressFromString(&out->address, c.address.c_str(), c.address.size());
            ipAddressMakeInvalid(&out->relatedAddress);
            out->port = c.port;
            if (rtp && *count == 1) {
                d->port = c.port;
                d->connectionAddress = out->address;
            }
        }
        d->numCryptoLines = 0;
        d->fingerprintHash = MediaDescription::FINGERPRINT_HASH_SHA256;
        memcpy(d->fingerprint, m_leg.fingerprint.data(),
               std::min(m_leg.fingerprint.size(), sizeof d->fingerprint));
        d->setup = m_leg.setup == MediaPeer::SETUP_PASSIVE ? MediaDescription::SETUP_PASSIVE
                                                           : MediaDescription::SETUP_ACTIVE;
        d->rtp.rtcpMux = m_rtcpMux ? 1 : 0;
    }

private:
    const MediaPeer::Record& m_leg;
    bool m_rtcpMux;
};

} // namespace

MixHallMedia::MixHallMedia(TestConferencingServer* server, const std::string& jid,
                           const std::string& localAddress)
    : m_server(server), m_jid(jid), m_localAddress(localAddress)
{
}

MixHallMedia::~MixHallMedia()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_legs.clear();
}

ServerBehaviour MixHallMedia::behaviour(ServerBehaviour base)
{
    base.m_handlers["sessionOffer"] = [this](RequestContext& context) { offerReceived(context); };
    // Recorded by the server (requests()); answered with an empty result.
    base.m_handlers["sessionStatus"] = [](RequestContext& context) { context.answer(); };
    base.m_handlers["dtmfData"] = [](RequestContext& context) { context.answer(); };
    return base;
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
    context.answer(std::string(), [this, offer, ns, client]() {
        std::string answer, callGuid;
        bool ends = false;
        if (!makeAnswer(offer, ns, &answer, &callGuid, &ends) || ends)
            return;
        m_server->sendRequest(m_jid, client, answer);
    });
}

bool MixHallMedia::makeAnswer(const XmlElement& offerElement, const std::string& ns,
                              std::string* answer, std::string* callGuid, bool* ends)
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
        m_legs.erase(*callGuid);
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
    Leg& current = m_legs[*callGuid];
    if (!current.m_peer || current.m_offerUfrag != first->iceUfrag ||
        current.m_offerPassword != first->icePwd) {
        options.mode = m_script.m_mode;
        options.sinkAddress = m_localAddress;
        options.sinkRtpPort = m_script.m_sinkRtpPort;
        options.setup = m_script.m_setup;
        options.localAddress = m_localAddress;
        std::string error;
        std::shared_ptr<MediaPeer::Peer> peer(MediaPeer::Peer::create(options, &error));
        if (!peer || !peer->setRemote(MediaPeer::recordOfDescription(first, false), &error)) {
            m_legs.erase(*callGuid);
            m_lastError = error;
            return false;
        }
        current = Leg{peer, first->iceUfrag, first->icePwd};
    }
    MediaPeer::Record leg = current.m_peer->localRecord();
    LegDescriber describer(leg, options.rtcpMux);
    description->enumerateMediaDescriptions(&describer);

    std::vector<char> space(65536);
    TextBuffer<char> buffer(space.data(), unsigned(space.size()));
    ZvMediaMessages::SessionAnswer record{offer.m_resource, description.get()};
    ZvMediaMessages::writeSessionAnswer(&buffer, &record, v2 ? MEDIA_V2_NAMESPACE : nullptr);
    *answer = std::string(buffer.getBuffer(), buffer.getLength());
    return true;
}

} // namespace ZvTestServer
