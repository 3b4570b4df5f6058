// Xmpp::PubSubService: the publish-subscribe half of the stanza core. It keeps the connection's
// senders and receiver registrations, makes and removes them, replays subscriptions and past-
// item requests when the session comes up, and reads the event messages (XEP-0060 section 7.1.2,
// 7.2.2, 8.5.2) that carry items, retractions and purges to the registered handlers.
//
// How the stanza core uses it:
// 1. Construct with the connection, its allocator and its handler and current-stanza locks.
// 2. Forward createPubSubSender, createPepSender, addPubSubReceiveImpl, removePubSubReceive.
// 3. connectionUp() when the session is ready, connectionDown(reason) when it ends.
// 4. For every message stanza: beginMessage(from), then every element inside the message through
//    the parser client of eventParser(), then its payloadComplete (or payloadAborted when the
//    stream breaks); call these without holding the current-stanza lock.
// Safe form: an event is delivered only to a registration whose service sent it (for a personal
// node: the user's own account); any other sender is named in a line on standard output.
#pragma once

#include "protocols/xmpp/iq_handler.h"
#include "protocols/xmpp/pubsub.h"

#include <atomic>

class MemoryAllocator;
class TextWriter;
struct ZvMutex;

namespace Xmpp {

class CommonInterface;
class PubSubSender;
class PubSubService;

class PubSubReceiverRegistration : public PubSubReceiverRegistrationInterface,
                                   public IqResponseHandler
{
public:
    static const unsigned MAX_NODE = 255;
    static const unsigned MAX_SERVICE = 256;
    static const unsigned ALL_ITEMS = 0xFFFFFFFF;

    bool requestPastItems(unsigned maxItems) override;

    // IqResponseHandler: the items result.
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadAborted() override;
    void gotResponse() override;

    const char* node() const { return m_node; }
    const char* service() const { return m_service; }
    PubSubReceiverHandler* handler() const { return m_handler; }

private:
    friend class PubSubService;
    enum PARSE_STATE {
        PARSE_STATE_IDLE = 0,
        PARSE_STATE_IN_PUBSUB = 1,
        PARSE_STATE_IN_ITEMS = 2,
        PARSE_STATE_IN_ITEM = 3,
    };

    PubSubReceiverRegistration(PubSubService* owner, PubSubReceiverHandler* handler,
                               const char* node, const char* service, unsigned maxItems,
                               const char* file, unsigned line);
    ~PubSubReceiverRegistration() override;
    bool subscribe(bool unsubscribe);
    // Ends an item in delivery with payloadAborted (current-stanza lock held).
    void abortItem();
    // The end of an items request; a second report of one end is ignored.
    void dropAnswerReference();
    // The owner's removal.
    void dropOwnerReference();
    void release();

    static const unsigned OWNER_REFERENCE = 1u << 31;

    PubSubService* m_owner;
    char m_node[MAX_NODE + 1];
    char m_service[MAX_SERVICE + 1];
    unsigned m_maxItems;
    const char* m_file;
    unsigned m_line;
    PubSubReceiverHandler* m_handler;
    // OWNER_REFERENCE until removal, plus one per items request awaiting its answer. Answers
    // end on the receive thread or the time-out thread while removal runs elsewhere, so whoever
    // drops the last reference frees the registration.
    std::atomic<unsigned> m_references;
    bool m_destroying;
    PARSE_STATE m_state;
    unsigned m_depth;
    PubSubReceiverRegistration* m_previous;
    PubSubReceiverRegistration* m_next;
};

class PubSubService
{
public:
    PubSubService(CommonInterface* common, MemoryAllocator* allocator, ZvMutex* handlerMutex,
                  ZvMutex* currentMutex);
    // Destroys the senders still listed; registrations must have been removed.
    ~PubSubService();

    PubSubSenderInterface* createPubSubSender(const char* service, const char* node,
                                              const PubSubConfiguration* configuration,
                                              bool reconfigureIfExists, bool alwaysRecreate);
    // service NULL: the user's own account.
    PubSubSenderInterface* createPepSender(const char* node,
                                           const PubSubConfiguration* configuration,
                                           bool reconfigureIfExists, bool alwaysRecreate,
                                           const char* service);
    // service NULL: a personal-eventing node of the user's own account. NULL when memory runs
    // out.
    PubSubReceiverRegistrationInterface* addPubSubReceiveImpl(PubSubReceiverHandler* handler,
                                                              const char* node, const char* service,
                                                              unsigned maxItems, const char* file,
                                                              unsigned line);
    void removePubSubReceive(PubSubReceiverRegistrationInterface* registration, bool unsubscribe);

    void connectionUp();
    void connectionDown(DISCONNECT_REASON reason);
    // Whether the stanza core should read message stanzas for events.
    bool hasRegistrations() const { return m_registrations != nullptr; }

    void beginMessage(const char* from, unsigned long fromLength);
    Xml::XmlParserClient* eventParser() { return &m_events; }

    void writeDebug(TextWriter* writer);

    // Used by senders and registrations.
    void unlinkSender(PubSubSender* sender);
    CommonInterface* common() const { return m_common; }
    MemoryAllocator* allocator() const { return m_allocator; }
    bool connected() const { return m_connected; }
    ZvMutex* currentMutex() const { return m_currentMutex; }

private:
    // Reads the children of one message stanza for pubsub events.
    class EventParser : public Xml::XmlParserClient
    {
    public:
        explicit EventParser(PubSubService* owner) : m_owner(owner) {}
        void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                          unsigned long nameLength, const ElementAttribute* attributes,
                          unsigned int attributeCount) override;
        void bodyData(const char* text, unsigned long length) override;
        void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                        unsigned long nameLength) override;
        void payloadComplete() override;
        void payloadAborted() override;

    private:
        PubSubService* m_owner;
    };
    friend class EventParser;

    enum EVENT_STATE {
        EVENT_STATE_IDLE = 0,
        EVENT_STATE_IN_EVENT = 1,
        EVENT_STATE_IN_ITEMS = 2,
        EVENT_STATE_IN_ITEM = 3,
    };

    PubSubSenderInterface* addSender(PubSubSender* sender);
    // The newest registration of node whose service sent the current message.
    PubSubReceiverRegistration* findForEvent(const char* node, unsigned long nodeLength);
    bool fromRegisteredService(const PubSubReceiverRegistration* registration) const;

    CommonInterface* m_common;
    MemoryAllocator* m_allocator;
    ZvMutex* m_handlerMutex;
    ZvMutex* m_currentMutex;
    bool m_connected;
    PubSubSender* m_senders;
    PubSubReceiverRegistration* m_registrations;

    EventParser m_events;
    // Written by the receive thread, and by a removal on the owner's thread (under
    // m_currentMutex) when the registration being read goes away.
    std::atomic<EVENT_STATE> m_eventState;
    unsigned m_eventDepth; // elements open inside the message
    char m_from[322];
    unsigned long m_fromLength;
    PubSubReceiverRegistration* m_eventRegistration;
};

} // namespace Xmpp
