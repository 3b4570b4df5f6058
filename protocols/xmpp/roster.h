// Xmpp::Roster: the client side of the roster protocol (RFC 6121 section 2, "jabber:iq:roster").
// It fetches the whole roster at every connection, applies the server's roster pushes, adds and
// removes items, and reports to one RosterEventHandler.
//
// How to use:
// 1. Make it with the connection and the handler (the client's createRoster does this); when
//    the session is already up it fetches the roster at once, otherwise on the next connection.
// 2. The handler hears rosterParticipantAdded / rosterParticipantRemoved for every item, then
//    rosterListComplete once the fetched roster has been read; pushes arrive the same way.
// 3. addRosterItem / removeRosterItem from any thread; the server's push tells the outcome.
// 4. Delete it when done (after the connection has ended: an outstanding fetch still refers to
//    it).
// Every handler call runs on the XMPP receive thread.
#pragma once

#include "protocols/xmpp/iq_handler.h"

namespace Xmpp {

class CommonInterface;
struct IqHandlerRegistration;

enum ROSTER_SUBSCRIPTION {
    ROSTER_SUBSCRIPTION_NONE = 0,
    ROSTER_SUBSCRIPTION_TO = 1,
    ROSTER_SUBSCRIPTION_FROM = 2,
    ROSTER_SUBSCRIPTION_BOTH = 3,
};

class RosterInterface
{
public:
    virtual ~RosterInterface() = default;
    // name may be NULL or empty; groups holds count group names. Returns whether it was sent.
    virtual bool addRosterItem(const char* jid, const char* name, const char** groups,
                               unsigned count) = 0;
    virtual bool removeRosterItem(const char* jid) = 0;
};

class RosterEventHandler
{
public:
    virtual ~RosterEventHandler() = default;
    // For handlers that keep groups; the roster itself never calls it.
    virtual void groupAdded(const char* name, unsigned long length, unsigned id) {}
    // An item the user is subscribed to or has asked to subscribe to; groupIds is NULL and
    // groupCount 0.
    virtual void rosterParticipantAdded(const char* jid, unsigned long length,
                                        ROSTER_SUBSCRIPTION subscription, unsigned* groupIds,
                                        unsigned long groupCount) = 0;
    virtual void rosterParticipantRemoved(const char* jid, unsigned long length) = 0;
    // The fetched roster has been read in full.
    virtual void rosterListComplete() = 0;
    // The session came up (the roster fetch has been sent).
    virtual void xmppConnectionUp() = 0;
    virtual void xmppConnectionDown(DISCONNECT_REASON reason) = 0;
};

class Roster : public RosterInterface, public IqRequestHandler, public IqResponseHandler
{
public:
    static const unsigned MAX_JID = 127;

    // connected: the session is already live, so the roster is fetched now.
    Roster(CommonInterface* common, RosterEventHandler* handler, bool connected);
    ~Roster() override;

    bool addRosterItem(const char* jid, const char* name, const char** groups,
                       unsigned count) override;
    bool removeRosterItem(const char* jid) override;

    // IqRequestHandler.
    void xmppConnected() override;
    void xmppDisconnected(DISCONNECT_REASON reason) override;
    void requestReceived() override;
    // IqResponseHandler.
    void resultReceived(void* userData) override;
    void gotResponse() override {}

    // Xml::XmlParserClient, for pushes and fetch results alike.
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override;
    void payloadAborted() override;

private:
    enum PARSE_STATE {
        PARSE_STATE_IDLE = 0,
        PARSE_STATE_PUSH_RECEIVED = 1,
        PARSE_STATE_RESULT_RECEIVED = 2,
        PARSE_STATE_IN_QUERY = 3,
        PARSE_STATE_IN_ITEM = 4,
        PARSE_STATE_IN_GROUP = 5,
        // A push from anybody but the user's own account: answered with an error, not read.
        PARSE_STATE_REFUSED = 6,
    };

    bool sendItem(const char* payload, unsigned long length);
    bool pushFromOwnAccount(const char* from, unsigned long fromLength) const;

    CommonInterface* m_common;
    RosterEventHandler* m_handler;
    IqHandlerRegistration* m_registration;
    PARSE_STATE m_state;
    char m_jid[MAX_JID + 1];
    unsigned long m_jidLength;
    ROSTER_SUBSCRIPTION m_subscription;
    bool m_remove;
    bool m_pendingSubscribe;
};

} // namespace Xmpp
