// Xmpp::PubSubSender: the PubSubSenderInterface of one node, made and listed by PubSubService.
// Requests go to the service's JID, or without "to" to the user's own account (personal
// eventing). Only the create, the delete of alwaysRecreate are tracked; every other request's
// answer is ignored.
#pragma once

#include "common/text_utils/text_writer.h"
#include "protocols/xmpp/iq_handler.h"
#include "protocols/xmpp/pubsub.h"

namespace Xmpp {

class CommonInterface;
class PubSubService;

class PubSubSender : public PubSubSenderInterface, public IqResponseHandler
{
public:
    static const unsigned MAX_SERVICE = 256;
    static const unsigned MAX_NODE = 255;

    // configuration may be NULL (the node is then never created). Both reconfigureIfExists and
    // alwaysRecreate is a programming error. connected: the session is live, create now.
    PubSubSender(PubSubService* owner, CommonInterface* common, const char* service,
                 const char* node, const PubSubConfiguration* configuration,
                 bool reconfigureIfExists, bool alwaysRecreate, bool connected);

    bool publish(const char* data, unsigned long length, const char* itemId) override;
    bool startPublish(const char* itemId) override;
    bool publishData(const char* data, unsigned long length) override;
    bool endPublish() override;
    bool deleteItem(const char* itemId, bool notify) override;
    bool purge() override;
    void destroy() override;
    void deleteAndDestroy() override;
    bool configure(const PubSubConfiguration* configuration) override;
    void getConfiguration(PubSubConfiguration* configuration) override;
    void modifyWhiteListMembers(PubSubWhiteListEnumerator* enumerator, bool canPublish,
                                bool canSubscribe) override;
    void addWhiteListMember(const char* jid, bool canPublish, bool canSubscribe) override;
    void removeWhiteListMember(const char* jid) override;

    // Creates the node when that is wanted and has not been done (on construction and at
    // every connection).
    void createNode();

    // IqResponseHandler: the answers of tracked requests.
    void elementStart(const char*, unsigned long, const char*, unsigned long,
                      const ElementAttribute*, unsigned int) override
    {
    }
    void gotResponse() override;

    const char* node() const { return m_node; }
    const char* service() const { return m_service; }

    PubSubSender* m_nextSender;

private:
    ~PubSubSender() override;

    // Sends one request; tracked ones count towards m_pendingResponses.
    bool send(IQ_TYPE type, const TextBuffer<char>& payload, bool tracked);
    bool sendNodeDelete(bool tracked);
    void writeConfigurationForm(TextWriter* writer, bool withNode) const;
    unsigned long serviceLength() const;

    PubSubService* m_owner;
    CommonInterface* m_common;
    char m_service[MAX_SERVICE + 1];
    char m_node[MAX_NODE + 1];
    PubSubConfiguration m_configuration;
    bool m_reconfigureIfExists;
    bool m_alwaysRecreate;
    bool m_created;
    unsigned m_pendingResponses;
    bool m_destroyPending;
    unsigned m_sendHandle;
};

} // namespace Xmpp
