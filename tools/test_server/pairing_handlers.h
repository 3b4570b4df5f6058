// The management server's side of pairing for the test conferencing server: a directory of room
// devices, the pairing sessions it made, and the answers to the six pairing requests. Sessions
// are published on the requesting account's pairing-session node; each session's participants
// (the device first, then every account that joined) on the session's node of the
// publish-subscribe component.
//
// How to use:
// 1. PairingService pairing(server, "mgmt.localhost"); pairing.addDevice(17, "room1@localhost",
//    "Room 1");
// 2. server.update("mgmt.localhost", [&](ServerBehaviour& b) { pairing.install(b); }) (or on
//    the behaviour before addServer).
// 3. setReply(kind, how) scripts an error, a delay or silence for one request kind; sessions()
//    and setParticipantName() let a test look and change what the server holds.
// The handlers run on the server's thread; every operation here may be called from any thread.
#pragma once

#include "common/zv_random/zv_guid.h"
#include "tools/test_server/test_conferencing_server.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ZvTestServer {

struct PairingParticipant
{
    std::string m_jid; // bare JID
    std::string m_name;
};

struct PairingRecord
{
    ZvGuid m_pairing;
    ZvGuid m_meetroom;
    std::string m_deviceJid;
    std::string m_deviceName;
    std::string m_owner; // the account that created it (local part)
    std::vector<PairingParticipant> m_participants;
};

class PairingService
{
public:
    PairingService(TestConferencingServer& server, const std::string& serverJid);

    void addDevice(uint32_t uid, const std::string& jid, const std::string& name);
    // Installs the handlers of tavrinLookup, getPairingSession, pairTavrin, joinPairingSession,
    // leavePairingSession and destroyPairingSession.
    void install(ServerBehaviour& behaviour);
    // How one kind of request is answered (an answer by default); an error or silence leaves
    // the sessions as they were.
    void setReply(const std::string& kind, const Reply& how);

    std::vector<PairingRecord> sessions() const;
    // Renames a participant and publishes the session's participants again (waits for the
    // service unless called on the server's thread).
    bool setParticipantName(const ZvGuid& pairing, const std::string& jid, const std::string& name);
    // The node of a session's participants.
    static std::string participantNode(const ZvGuid& pairing);
    // The user's node of pairing sessions.
    static std::string sessionNode();

private:
    struct Device
    {
        uint32_t m_uid;
        std::string m_jid;
        std::string m_name;
    };
    void lookup(RequestContext& context);
    void get(RequestContext& context);
    void create(RequestContext& context);
    void join(RequestContext& context, bool joining);
    void destroy(RequestContext& context);
    // The reply scripted for the kind; true when it is an answer.
    bool answers(RequestContext& context, Reply* how);
    bool publishParticipants(const PairingRecord& record);
    PairingRecord* find(const ZvGuid& pairing);

    TestConferencingServer& m_server;
    std::string m_serverJid;
    mutable std::mutex m_mutex;
    std::vector<Device> m_devices;
    std::vector<PairingRecord> m_sessions;
    std::map<std::string, Reply> m_replies;
};

} // namespace ZvTestServer
