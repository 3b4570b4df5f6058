#include "tools/test_server/pairing_handlers.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/zv_namespace.h"
#include "protocols/zv_tavrin_messages/tavrin_messages.h"
#include "tools/test_server/server_text.h"

namespace ZvTestServer {

using namespace ZvTavrinMessages;

namespace {

// Reads the request's payload with the message set's own reader; a refused one is answered with
// bad-request (false).
template <typename Request> bool readRequest(RequestContext& context, Request* request)
{
    RequestReader<Request> reader;
    context.payload().replay(&reader);
    reader.payloadComplete();
    if (reader.getRequest(request))
        return true;
    context.fail(Xmpp::ERROR_CONDITION_BAD_REQUEST);
    return false;
}

template <typename Record>
std::string writtenPairing(void (*write)(TextBuffer<char>*, const Record*), const Record& record)
{
    char space[4096];
    TextBuffer<char> buffer(space, sizeof(space));
    write(&buffer, &record);
    return std::string(buffer.getBuffer(), buffer.getLength());
}

template <typename Response> std::string response(const Response& record)
{
    return writtenPairing<Response>(&writeResponse<Response>, record);
}

std::string localPart(const std::string& jid)
{
    return jid.substr(0, jid.find('@'));
}

} // namespace

PairingService::PairingService(TestConferencingServer& server, const std::string& serverJid)
    : m_server(server), m_serverJid(serverJid)
{
}

void PairingService::addDevice(uint32_t uid, const std::string& jid, const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices.push_back({uid, jid, name});
}

void PairingService::install(ServerBehaviour& behaviour)
{
    behaviour.m_handlers["tavrinLookup"] = [this](RequestContext& c) { lookup(c); };
    behaviour.m_handlers["getPairingSession"] = [this](RequestContext& c) { get(c); };
    behaviour.m_handlers["pairTavrin"] = [this](RequestContext& c) { create(c); };
    behaviour.m_handlers["joinPairingSession"] = [this](RequestContext& c) { join(c, true); };
    behaviour.m_handlers["leavePairingSession"] = [this](RequestContext& c) { join(c, false); };
    behaviour.m_handlers["destroyPairingSession"] = [this](RequestContext& c) { destroy(c); };
}

void PairingService::setReply(const std::string& kind, const Reply& how)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies[kind] = how;
}

std::vector<PairingRecord> PairingService::sessions() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sessions;
}

std::string PairingService::participantNode(const ZvGuid& pairing)
{
    return std::string(ZV_NAMESPACE_TAVRIN) + "/" + guidText(pairing) + "/members";
}

std::string PairingService::sessionNode()
{
    return ZV_NAMESPACE_TAVRIN "/pairing_session";
}

bool PairingService::answers(RequestContext& context, Reply* how)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_replies.find(context.request().m_kind);
        *how = it == m_replies.end() ? Reply::answer() : it->second;
    }
    if (how->m_mode == REPLY_MODE_ANSWER)
        return true;
    context.reply(*how);
    return false;
}

PairingRecord* PairingService::find(const ZvGuid& pairing)
{
    for (PairingRecord& record : m_sessions)
        if (zv_guids_equal(&record.m_pairing, &pairing))
            return &record;
    return nullptr;
}

void PairingService::lookup(RequestContext& context)
{
    Reply how;
    TavrinLookupRequest request;
    if (!answers(context, &how) || !readRequest(context, &request))
        return;
    TavrinLookupResponse answer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Device& device : m_devices) {
            const bool match = request.m_kind == TAVRIN_LOOKUP_KIND_UID
                                   ? device.m_uid == request.m_uid
                                   : device.m_jid == request.m_jid;
            if (match) {
                answer.m_jid = device.m_jid;
                answer.m_name = device.m_name;
            }
        }
    }
    if (answer.m_jid.empty()) {
        context.fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
        return;
    }
    context.reply(how, response(answer));
}

void PairingService::get(RequestContext& context)
{
    Reply how;
    GetPairingSessionRequest request;
    if (!answers(context, &how) || !readRequest(context, &request))
        return;
    GetPairingSessionResponse answer;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const PairingRecord& record : m_sessions) {
            if (record.m_deviceJid == request.m_jid) {
                answer.m_jid = record.m_deviceJid;
                answer.m_pairing = record.m_pairing;
                answer.m_meetroom = record.m_meetroom;
                found = true;
            }
        }
    }
    if (!found) {
        context.fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
        return;
    }
    context.reply(how, response(answer));
}

void PairingService::create(RequestContext& context)
{
    Reply how;
    CreatePairingSessionRequest request;
    if (!answers(context, &how) || !readRequest(context, &request))
        return;
    PairingRecord record;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Device& device : m_devices) {
            if (device.m_jid == request.m_jid) {
                record.m_deviceJid = device.m_jid;
                record.m_deviceName = device.m_name;
            }
        }
        if (!record.m_deviceJid.empty()) {
            zv_guid_generate(&record.m_pairing);
            record.m_meetroom = request.m_guid;
            record.m_owner = localPart(context.client());
            record.m_participants.push_back({record.m_deviceJid, record.m_deviceName});
            m_sessions.push_back(record);
        }
    }
    if (record.m_deviceJid.empty()) {
        context.fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
        return;
    }
    CreatePairingSessionResponse answer;
    answer.m_pairing = record.m_pairing;
    answer.m_jid = record.m_deviceJid;
    answer.m_meetroom = record.m_meetroom;
    // The participants' node first (a client that hears of the session may subscribe to it
    // at once), then the session on the owner's node.
    context.reply(how, response(answer), [this, record] {
        publishParticipants(record);
        PairingSession session;
        session.m_pairing = record.m_pairing;
        session.m_meetroom = record.m_meetroom;
        session.m_jid = record.m_deviceJid;
        session.m_name = record.m_deviceName;
        m_server.publishToUser(record.m_owner, sessionNode(), guidText(record.m_pairing),
                               writtenPairing(&writePairingSession, session));
    });
}

void PairingService::join(RequestContext& context, bool joining)
{
    Reply how;
    if (!answers(context, &how))
        return;
    ZvGuid pairing;
    if (joining) {
        JoinPairingSessionRequest request;
        if (!readRequest(context, &request))
            return;
        pairing = request.m_pairing;
    } else {
        LeavePairingSessionRequest request;
        if (!readRequest(context, &request))
            return;
        pairing = request.m_pairing;
    }
    const std::string jid = bareJid(context.client());
    PairingRecord copy;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        PairingRecord* record = find(pairing);
        if (record) {
            std::vector<PairingParticipant>& list = record->m_participants;
            for (auto it = list.begin(); it != list.end();)
                it = it->m_jid == jid ? list.erase(it) : it + 1;
            if (joining)
                list.push_back({jid, localPart(jid)});
            copy = *record;
        }
    }
    if (copy.m_deviceJid.empty()) {
        context.fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
        return;
    }
    const std::string payload =
        joining ? response(JoinPairingSessionResponse()) : response(LeavePairingSessionResponse());
    context.reply(how, payload, [this, copy] { publishParticipants(copy); });
}

void PairingService::destroy(RequestContext& context)
{
    Reply how;
    DestroyPairingSessionRequest request;
    if (!answers(context, &how) || !readRequest(context, &request))
        return;
    PairingRecord copy;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
            if (zv_guids_equal(&it->m_pairing, &request.m_pairing)) {
                copy = *it;
                m_sessions.erase(it);
                break;
            }
        }
    }
    if (copy.m_deviceJid.empty()) {
        context.fail(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
        return;
    }
    context.reply(how, response(DestroyPairingSessionResponse()), [this, copy] {
        m_server.retractFromUser(copy.m_owner, sessionNode(), guidText(copy.m_pairing));
    });
}

bool PairingService::setParticipantName(const ZvGuid& pairing, const std::string& jid,
                                        const std::string& name)
{
    PairingRecord copy;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        PairingRecord* record = find(pairing);
        if (!record)
            return false;
        for (PairingParticipant& participant : record->m_participants)
            if (participant.m_jid == jid)
                participant.m_name = name;
        copy = *record;
    }
    return publishParticipants(copy);
}

bool PairingService::publishParticipants(const PairingRecord& record)
{
    char space[8192];
    TextBuffer<char> buffer(space, sizeof(space));
    writePairingParticipantListHeader(&buffer);
    for (const PairingParticipant& participant : record.m_participants) {
        PairingParticipantListEntry entry;
        entry.m_jid = participant.m_jid;
        entry.m_name = participant.m_name;
        writePairingParticipantListEntry(&buffer, &entry);
    }
    writePairingParticipantListFooter(&buffer);
    return m_server.publish(m_serverJid, participantNode(record.m_pairing), "current",
                            std::string(buffer.getBuffer(), buffer.getLength()));
}

} // namespace ZvTestServer
