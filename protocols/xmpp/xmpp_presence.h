// Presence and chat messages of an XMPP connection (RFC 6121, entity capabilities of XEP-0115,
// chat states of XEP-0085, delayed delivery of XEP-0203): the records handed to the receivers,
// the two receiver interfaces the application implements, and the XEP-0082 time reader.
//
// How to use:
// 1. Implement PresenceEventHandler and MessageEventHandler; hand them to the connection with
//    CommonInterface::enablePresence / enableMessaging (null turns reception off again).
// 2. Announce own presence with CommonInterface::setPresence once connected; send chat
//    messages with the client's sendMessage.
// 3. Every handler call comes on the connection's receive thread, with no stack lock held.
#pragma once

#include "protocols/xmpp/xmpp_types.h"

namespace Xmpp {

// One received presence; valid during the call only.
struct PresenceData
{
    PRESENCE_STATE state; // 0 for an unavailable presence
    signed char priority;
    const char* status; // terminated, possibly empty
};

// The entity capabilities a presence carried; both texts empty when it carried none.
struct CapsData
{
    bool hashIsSha1;
    const char* node; // at most 127 characters
    const char* ver;  // at most 63 characters
};

class PresenceEventHandler
{
public:
    virtual ~PresenceEventHandler() = default;
    // Somebody asks to see the user's presence (RFC 6121 section 3.1.2).
    virtual void subscriptionRequest(const char* from, unsigned long fromLength, const char* id,
                                     unsigned long idLength) = 0;
    // A presence of jid (bare); resource is null with length 0 when the sender had none.
    virtual void presenceReceived(const char* jid, unsigned long jidLength, const char* resource,
                                  unsigned long resourceLength, const PresenceData* presence,
                                  const CapsData* caps) = 0;
};

class MessageEventHandler
{
public:
    virtual ~MessageEventHandler() = default;
    // A message with a body. The handler owns body and subject (heap blocks, release with
    // free); neither is terminated; subject may be null. timeStamp is seconds since 1970: the
    // delayed-delivery stamp when the message carried one, else the time of arrival.
    virtual void messageReceived(const char* from, unsigned long fromLength, const char* to,
                                 unsigned long toLength, const char* id, unsigned long idLength,
                                 CHAT_TYPE type, char* body, unsigned long bodyLength,
                                 char* subject, unsigned long subjectLength, const char* thread,
                                 unsigned long threadLength, long timeStamp) = 0;
    virtual void chatStateReceived(const char* from, unsigned long fromLength,
                                   CHAT_STATE state) = 0;
};

// The UTC time of an XEP-0082 date-time ("2020-05-04T10:20:30.123+01:00") in seconds since
// 1970; 0 when the text is not one or carries no zone.
long parseXep82DateTime(const char* text, unsigned long length);

} // namespace Xmpp
