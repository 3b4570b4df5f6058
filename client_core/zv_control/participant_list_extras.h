// The speaker, presenter and focus nodes of a running conference (activeSpeakers,
// activePresenters, focussed), followed for the participant list when the models ask for them.
// Each item of such a node is the whole current list for that node; the receiver hands every
// participant it names, and the end of every item, to its ParticipantList, which sets and
// clears the entries' flags.
//
// How to use (ParticipantList does this; nothing else needs to):
// 1. Construct with the list, the conference GUID, the client and the publish-subscribe server:
//    no registration yet.
// 2. registerForSpeakerAndPresenter(true/false) registers (no past items) or deregisters the
//    three nodes; suspend(true/false) deregisters and restores them.
// 3. suspend(true) before destroying it (a registration left behind stops the program).
#pragma once

#include "common/zv_random/zv_guid.h"
#include "protocols/xmpp/pubsub.h"
#include "protocols/zv_management_client_messages/conference_items.h"

#include <atomic>

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

class ParticipantList;

enum EXTRAS_NODE {
    EXTRAS_NODE_SPEAKERS = 0,
    EXTRAS_NODE_PRESENTERS = 1,
    EXTRAS_NODE_FOCUSSED = 2,
    EXTRAS_NODE_COUNT = 3,
};

class ZvParticipantListExtrasReceiver : public ::Xmpp::PubSubReceiverHandler
{
public:
    ZvParticipantListExtrasReceiver(ParticipantList* list, const ZvGuid* conference,
                                    ::Xmpp::CommonInterface* client, const char* pubsubServer);
    // Asserts that no node is registered.
    ~ZvParticipantListExtrasReceiver() override;

    // Caller's thread.
    void registerForSpeakerAndPresenter(bool enable);
    void suspend(bool suspended);

    // XMPP receive thread.
    void itemReceived(::Xmpp::PubSubReceiverRegistrationInterface* registration, const char* from,
                      unsigned long fromLength, const char* itemId,
                      unsigned long itemIdLength) override;
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    // The end of an item: the list clears this node's flag where the item left it out.
    void payloadComplete() override;
    void payloadAborted() override;

private:
    enum RECEIVER_STATE {
        RECEIVER_STATE_IDLE,
        RECEIVER_STATE_GOT_ITEM,
        RECEIVER_STATE_IN_LIST,
        RECEIVER_STATE_IN_ENTRY,
    };

    void registerMissing();
    void deregisterAll();
    Xml::XmlParserClient* reader();
    // The GUID the current node's reader accepted, or false.
    bool readEntry(ZvGuid* guid) const;

    RECEIVER_STATE m_state;
    EXTRAS_NODE m_node; // of the item being read
    bool m_suspended;
    bool m_speakerAndPresenterRequested;
    ZvManagementClientMessages::ConferenceActiveSpeakerReader m_speakerReader;
    ZvManagementClientMessages::ConferenceActivePresenterReader m_presenterReader;
    ZvManagementClientMessages::ConferenceFocussedParticipantReader m_focussedReader;
    // Written on the caller's thread, compared on the receive thread.
    std::atomic<::Xmpp::PubSubReceiverRegistrationInterface*> m_registrations[EXTRAS_NODE_COUNT];
    unsigned m_depth; // elements open inside the current entry, the entry included
    ParticipantList* m_list;
    ZvGuid m_conference;
    ::Xmpp::CommonInterface* m_client;
    char m_pubsubServer[256];
};

} // namespace ZvControl
} // namespace ClientCore
