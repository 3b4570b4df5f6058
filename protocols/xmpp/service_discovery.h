// Service discovery (XEP-0030) and entity capabilities (XEP-0115) of one XMPP connection.
//
// The engine keeps the client's identity and the table of features it knows, answers
// disco#info requests for them, collects further features from providers (publish-subscribe
// receivers advertising "<node>+notify", XEP-0163), computes the capabilities hash that goes into
// every presence, sends disco#info / disco#items requests for others and hands the parsed answers
// to a ServiceDiscoveryResponseHandler.
//
// How to use (the connection object owns one engine and forwards CommonInterface calls):
// 1. addFeature(...) for every known feature (the text must outlive the engine) and
//    addIdentity(...) once, before any presence is sent.
// 2. registerHandlers() once the connection object is built; deregisterHandlers() before it
//    goes.
// 3. writePresenceNode(writer) writes the <c/> element of a presence.
// 4. requestServices / requestServiceItems ask another entity; its answer comes back on the
//    receive thread through the response handler.
#pragma once

#include "protocols/xmpp/iq_handler.h"

#include <cstdint>

class TextWriter;
struct ZvMutex;

namespace Xmpp {

class CommonInterface;
struct IqHandlerRegistration;

extern const char DISCO_INFO_NAMESPACE[];
extern const char DISCO_ITEMS_NAMESPACE[];
extern const char CAPS_NAMESPACE[];

// A feature name as received or asked for.
struct ServiceDiscoveryFeature
{
    char name[128];
};

// An identity as received.
struct ServiceDiscoveryIdentity
{
    char category[32];
    char type[32];
    char name[128];
    CLIENT_TYPE clientType;
};

enum ENTITY_CAPABILITIES_HASH {
    ENTITY_CAPABILITIES_HASH_NONE = 0,
    ENTITY_CAPABILITIES_HASH_SHA1 = 1,
};

// The sink that providers write their features to.
class ServiceDiscoveryInterface
{
public:
    virtual ~ServiceDiscoveryInterface() = default;
    virtual void node(const char* feature, void* context) const = 0;
};

// Something that advertises features that come and go (called with the engine's lock held: it
// must not call back into the provider operations).
class ServiceDiscoveryFeatureProvider
{
public:
    virtual ~ServiceDiscoveryFeatureProvider() = default;
    // Calls discovery->node(feature, context) once per feature it advertises now.
    virtual void getFeatures(const ServiceDiscoveryInterface* discovery, void* context) const = 0;
};

struct ServiceDiscoveryProviderRegistration
{
    ServiceDiscoveryFeatureProvider* provider;
    ServiceDiscoveryProviderRegistration* next;
};

// The answers to requestServices / requestServiceItems, on the receive thread (errorReceived
// also on the clean-up thread for a time-out).
class ServiceDiscoveryResponseHandler
{
public:
    virtual ~ServiceDiscoveryResponseHandler() = default;
    virtual void infoReceived(const char* from, unsigned long fromLength, const char* node,
                              unsigned long nodeLength, const ServiceDiscoveryIdentity* identities,
                              unsigned identityCount, const ServiceDiscoveryFeature* features,
                              unsigned featureCount) = 0;
    // Absent attributes come as null with length 0.
    virtual void itemReceived(const char* from, unsigned long fromLength, const char* node,
                              unsigned long nodeLength, const char* itemJid,
                              unsigned long itemJidLength, const char* itemName,
                              unsigned long itemNameLength, const char* itemNode,
                              unsigned long itemNodeLength) = 0;
    virtual void errorReceived() = 0;
    virtual void allItemsReceived(const char* from, unsigned long fromLength, const char* node,
                                  unsigned long nodeLength) = 0;
};

CLIENT_TYPE getParsedType(const ServiceDiscoveryIdentity& identity);
void fillParsedType(ServiceDiscoveryIdentity* identity);

// The XEP-0115 section 5.1 verification hash of a received identity and feature set: at most
// 16 identities and 64 features are used. Only sha-1 is computed; for any other hash the output
// is left untouched.
void calculateEntityCapabilitiesHash(unsigned char* out20, ENTITY_CAPABILITIES_HASH hash,
                                     const ServiceDiscoveryIdentity* identities,
                                     unsigned identityCount,
                                     const ServiceDiscoveryFeature* features,
                                     unsigned featureCount);
// True when ver (the base64 text of a received presence) is the sha-1 hash of the identities and
// features that a disco#info answer gave: a cache of capabilities stores only verified sets.
bool verifyEntityCapabilities(const char* ver, unsigned long verLength,
                              ENTITY_CAPABILITIES_HASH hash,
                              const ServiceDiscoveryIdentity* identities, unsigned identityCount,
                              const ServiceDiscoveryFeature* features, unsigned featureCount);

class ServiceDiscovery : public IqRequestHandler, public ServiceDiscoveryInterface
{
public:
    static const unsigned MAX_FEATURES = 64;
    static const unsigned MAX_ANSWER_IDENTITIES = 4;
    static const unsigned MAX_ANSWER_FEATURES = 24;

    // capsNode: the node URI of this client's capabilities (kept, not copied).
    ServiceDiscovery(CommonInterface* common, const char* capsNode);
    ~ServiceDiscovery() override;

    void registerHandlers();
    void deregisterHandlers();

    // The mask of the new entry (bit i for entry i), 0 when the table is full.
    uint64_t addFeature(const char* feature, bool advertised);
    uint64_t getMask(const ServiceDiscoveryFeature* features, unsigned count);
    bool addIdentity(const char* category, const char* type, const char* name);
    ServiceDiscoveryProviderRegistration* addProvider(ServiceDiscoveryFeatureProvider* provider);
    void removeProvider(ServiceDiscoveryProviderRegistration* registration);

    bool requestServices(const char* jid, unsigned long jidLength, const char* node,
                         unsigned long nodeLength, ServiceDiscoveryResponseHandler* handler);
    bool requestServiceItems(const char* jid, unsigned long jidLength, const char* node,
                             unsigned long nodeLength, ServiceDiscoveryResponseHandler* handler);

    // The current capabilities hash (20 bytes) and the <c/> element of a presence.
    void generateCurrentHash(unsigned char* out20);
    void writePresenceNode(TextWriter* writer);

    // ServiceDiscoveryInterface: collects or writes one provider feature.
    void node(const char* feature, void* context) const override;

    // IqRequestHandler: disco#info requests for this client.
    void requestReceived() override {}
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;

private:
    struct Entry
    {
        uint64_t mask;
        const char* name;
        bool advertised;
    };
    struct FeatureCollection;

    // Parses answers to this engine's requests; the caller's handler travels as user data.
    class AnswerReader : public IqResponseHandler
    {
    public:
        explicit AnswerReader(CommonInterface* common) : m_common(common) {}
        void resultReceived(void* userData) override;
        void errorReceived(void* userData, ERROR_TYPE type, ERROR_CONDITION condition,
                           const char* text) override;
        void noResponse(void* userData) override;
        void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                          unsigned long nameLength, const ElementAttribute* attributes,
                          unsigned int attributeCount) override;
        void payloadAborted() override;
        void gotResponse() override;

    private:
        enum ANSWER_KIND { ANSWER_KIND_NONE, ANSWER_KIND_INFO, ANSWER_KIND_ITEMS };
        CommonInterface* m_common;
        ServiceDiscoveryResponseHandler* m_handler = nullptr;
        bool m_error = false;
        ANSWER_KIND m_kind = ANSWER_KIND_NONE;
        char m_node[128] = {};
        unsigned long m_nodeLength = 0;
        ServiceDiscoveryIdentity m_identities[MAX_ANSWER_IDENTITIES] = {};
        unsigned m_identityCount = 0;
        ServiceDiscoveryFeature m_features[MAX_ANSWER_FEATURES] = {};
        unsigned m_featureCount = 0;
    };

    bool sendQuery(const char* xmlns, const char* jid, unsigned long jidLength, const char* node,
                   unsigned long nodeLength, ServiceDiscoveryResponseHandler* handler);
    void collectFeaturesLocked(FeatureCollection* collection);
    void hashLocked(unsigned char* out20);
    void answerInfoRequest(const char* requestNode, unsigned long nodeLength);

    CommonInterface* m_common;
    const char* m_capsNode;
    ZvMutex* m_mutex;
    Entry m_entries[MAX_FEATURES];
    unsigned m_entryCount;
    const char* m_identityCategory;
    const char* m_identityType;
    const char* m_identityName;
    unsigned m_identityCount;
    ServiceDiscoveryProviderRegistration* m_providers;
    IqHandlerRegistration* m_registration;
    AnswerReader m_answerReader;
};

} // namespace Xmpp
