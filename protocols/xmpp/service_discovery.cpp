#include "protocols/xmpp/service_discovery.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_assert.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/xmpp/xmpp_lock.h"
#include "protocols/xmpp/xmpp_xml.h"

#include <algorithm>
#include <cstring>
#include <openssl/evp.h>
#include <string>

namespace Xmpp {

const char DISCO_INFO_NAMESPACE[] = "http://jabber.org/protocol/disco#info";
const char DISCO_ITEMS_NAMESPACE[] = "http://jabber.org/protocol/disco#items";
const char CAPS_NAMESPACE[] = "http://jabber.org/protocol/caps";

namespace {

const unsigned SHA1_LENGTH = 20;
const unsigned VER_LENGTH = 28; // base64 of 20 bytes
const unsigned SCRATCH_SIZE = 1024;
const unsigned MAX_HASH_IDENTITIES = 16;

bool byteLess(const char* a, const char* b)
{
    return std::strcmp(a, b) < 0;
}

// XEP-0115 section 5.1: S = identities ("category/type/lang/name<", sorted) then features
// ("var<", sorted); the hash is sha-1 over S. The language is always empty here.
class VerificationString
{
public:
    VerificationString() : m_context(EVP_MD_CTX_new())
    {
        EVP_DigestInit_ex(m_context, EVP_sha1(), nullptr);
    }
    ~VerificationString() { EVP_MD_CTX_free(m_context); }
    void identity(const char* category, const char* type, const char* name)
    {
        add(category);
        add("/");
        add(type);
        add("//");
        add(name);
        add("<");
    }
    void feature(const char* name)
    {
        add(name);
        add("<");
    }
    void finish(unsigned char* out20)
    {
        unsigned length = 0;
        EVP_DigestFinal_ex(m_context, out20, &length);
    }

private:
    void add(const char* text) { EVP_DigestUpdate(m_context, text, std::strlen(text)); }
    EVP_MD_CTX* m_context;
};

void base64Sha1(char* out29, const unsigned char* digest)
{
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out29), digest, SHA1_LENGTH);
}

} // namespace

// The names collected for the hash: advertised table entries plus the providers' features,
// whose text is copied into a scratch area.
struct ServiceDiscovery::FeatureCollection
{
    const char* names[MAX_FEATURES];
    unsigned count;
    char scratch[SCRATCH_SIZE];
    unsigned scratchUsed;
    TextWriter* writer; // set when the features are written rather than collected
};

CLIENT_TYPE getParsedType(const ServiceDiscoveryIdentity& identity)
{
    static const char* const kTypes[] = {"phone", "handheld", "web", "pc", "script"};
    if (std::strcmp(identity.category, "client") != 0)
        return CLIENT_TYPE_UNKNOWN;
    for (unsigned i = 0; i < sizeof(kTypes) / sizeof(kTypes[0]); ++i) {
        if (std::strcmp(identity.type, kTypes[i]) == 0)
            return static_cast<CLIENT_TYPE>(i + 1);
    }
    return CLIENT_TYPE_UNKNOWN;
}

void fillParsedType(ServiceDiscoveryIdentity* identity)
{
    identity->clientType = getParsedType(*identity);
}

void calculateEntityCapabilitiesHash(unsigned char* out20, ENTITY_CAPABILITIES_HASH hash,
                                     const ServiceDiscoveryIdentity* identities,
                                     unsigned identityCount,
                                     const ServiceDiscoveryFeature* features, unsigned featureCount)
{
    if (identityCount > MAX_HASH_IDENTITIES) {
        zv_printf("Truncated identities when calculating hash\n");
        identityCount = MAX_HASH_IDENTITIES;
    }
    if (featureCount > ServiceDiscovery::MAX_FEATURES) {
        zv_printf("Truncated features when calculating hash\n");
        featureCount = ServiceDiscovery::MAX_FEATURES;
    }
    if (hash != ENTITY_CAPABILITIES_HASH_SHA1)
        return;

    const ServiceDiscoveryIdentity* sortedIdentities[MAX_HASH_IDENTITIES];
    for (unsigned i = 0; i < identityCount; ++i)
        sortedIdentities[i] = &identities[i];
    std::sort(sortedIdentities, sortedIdentities + identityCount,
              [](const ServiceDiscoveryIdentity* a, const ServiceDiscoveryIdentity* b) {
                  int c = std::strcmp(a->category, b->category);
                  return c != 0 ? c < 0 : std::strcmp(a->type, b->type) < 0;
              });
    const char* sortedFeatures[ServiceDiscovery::MAX_FEATURES];
    for (unsigned i = 0; i < featureCount; ++i)
        sortedFeatures[i] = features[i].name;
    std::sort(sortedFeatures, sortedFeatures + featureCount, byteLess);

    VerificationString s;
    for (unsigned i = 0; i < identityCount; ++i)
        s.identity(sortedIdentities[i]->category, sortedIdentities[i]->type,
                   sortedIdentities[i]->name);
    for (unsigned i = 0; i < featureCount; ++i)
        s.feature(sortedFeatures[i]);
    s.finish(out20);
}

bool verifyEntityCapabilities(const char* ver, unsigned long verLength,
                              ENTITY_CAPABILITIES_HASH hash,
                              const ServiceDiscoveryIdentity* identities, unsigned identityCount,
                              const ServiceDiscoveryFeature* features, unsigned featureCount)
{
    if (hash != ENTITY_CAPABILITIES_HASH_SHA1 || verLength != VER_LENGTH)
        return false;
    unsigned char digest[SHA1_LENGTH];
    calculateEntityCapabilitiesHash(digest, hash, identities, identityCount, features,
                                    featureCount);
    char expected[VER_LENGTH + 1];
    base64Sha1(expected, digest);
    return std::memcmp(expected, ver, VER_LENGTH) == 0;
}

ServiceDiscovery::ServiceDiscovery(CommonInterface* common, const char* capsNode)
    : m_common(common), m_capsNode(capsNode), m_entryCount(0), m_identityCategory(nullptr),
      m_identityType(nullptr), m_identityName(nullptr), m_identityCount(0), m_providers(nullptr),
      m_registration(nullptr), m_answerReader(common)
{
    m_mutex = zv_mutex_create("ServiceDiscovery::m_mutex", __FILE__, __LINE__);
    addFeature(CAPS_NAMESPACE, true);
    addFeature(DISCO_INFO_NAMESPACE, true);
    addFeature(DISCO_ITEMS_NAMESPACE, false);
}

ServiceDiscovery::~ServiceDiscovery()
{
    while (m_providers) {
        ServiceDiscoveryProviderRegistration* next = m_providers->next;
        delete m_providers;
        m_providers = next;
    }
    zv_mutex_destroy(m_mutex, __FILE__, __LINE__);
}

void ServiceDiscovery::registerHandlers()
{
    if (!m_registration)
        m_registration = XMPP_REGISTER_IQ_HANDLER(m_common, this, DISCO_INFO_NAMESPACE);
}

void ServiceDiscovery::deregisterHandlers()
{
    if (m_registration)
        m_common->deregisterIqHandler(m_registration);
    m_registration = nullptr;
}

uint64_t ServiceDiscovery::addFeature(const char* feature, bool advertised)
{
    XMPP_LOCK(lock, m_mutex);
    if (m_entryCount >= MAX_FEATURES) {
        zv_printf("Too many services being configured\n");
        return 0;
    }
    Entry& entry = m_entries[m_entryCount];
    entry.mask = uint64_t(1) << m_entryCount;
    entry.name = feature;
    entry.advertised = advertised;
    ++m_entryCount;
    return entry.mask;
}

uint64_t ServiceDiscovery::getMask(const ServiceDiscoveryFeature* features, unsigned count)
{
    XMPP_LOCK(lock, m_mutex);
    uint64_t mask = 0;
    for (unsigned i = 0; i < m_entryCount; ++i) {
        for (unsigned j = 0; j < count; ++j) {
            if (std::strcmp(m_entries[i].name, features[j].name) == 0) {
                mask |= m_entries[i].mask;
                break;
            }
        }
    }
    return mask;
}

bool ServiceDiscovery::addIdentity(const char* category, const char* type, const char* name)
{
    XMPP_LOCK(lock, m_mutex);
    if (m_identityCount >= 1) {
        zv_printf("Too many identities being configured\n");
        return false;
    }
    m_identityCategory = category;
    m_identityType = type;
    m_identityName = name;
    m_identityCount = 1;
    return true;
}

ServiceDiscoveryProviderRegistration*
ServiceDiscovery::addProvider(ServiceDiscoveryFeatureProvider* provider)
{
    ServiceDiscoveryProviderRegistration* registration = new ServiceDiscoveryProviderRegistration;
    registration->provider = provider;
    XMPP_LOCK(lock, m_mutex);
    registration->next = m_providers;
    m_providers = registration;
    return registration;
}

void ServiceDiscovery::removeProvider(ServiceDiscoveryProviderRegistration* registration)
{
    XMPP_LOCK(lock, m_mutex);
    for (ServiceDiscoveryProviderRegistration** link = &m_providers; *link; link = &(*link)->next) {
        if (*link == registration) {
            *link = registration->next;
            delete registration;
            return;
        }
    }
}

void ServiceDiscovery::node(const char* feature, void* context) const
{
    FeatureCollection* collection = static_cast<FeatureCollection*>(context);
    if (collection->writer) {
        collection->writer->stringCopyTerminated("<feature var=\"");
        collection->writer->writeAsEscapedXml(feature);
        collection->writer->stringCopyTerminated("\"/>");
        return;
    }
    if (collection->count >= MAX_FEATURES) {
        zv_printf("Feature list full\n");
        return;
    }
    unsigned long length = std::strlen(feature);
    if (length + 1 > SCRATCH_SIZE - collection->scratchUsed) {
        zv_printf("Scratch buffer full\n");
        return;
    }
    char* copy = collection->scratch + collection->scratchUsed;
    std::memcpy(copy, feature, length + 1);
    collection->scratchUsed += static_cast<unsigned>(length + 1);
    collection->names[collection->count++] = copy;
}

void ServiceDiscovery::collectFeaturesLocked(FeatureCollection* collection)
{
    collection->count = 0;
    collection->scratchUsed = 0;
    collection->writer = nullptr;
    for (unsigned i = 0; i < m_entryCount; ++i) {
        if (m_entries[i].advertised)
            collection->names[collection->count++] = m_entries[i].name;
    }
    for (ServiceDiscoveryProviderRegistration* p = m_providers; p; p = p->next)
        p->provider->getFeatures(this, collection);
}

void ServiceDiscovery::hashLocked(unsigned char* out20)
{
    ZV_ASSERT(m_identityCount == 1);
    FeatureCollection collection;
    collectFeaturesLocked(&collection);
    std::sort(collection.names, collection.names + collection.count, byteLess);
    VerificationString s;
    s.identity(m_identityCategory, m_identityType, m_identityName);
    for (unsigned i = 0; i < collection.count; ++i)
        s.feature(collection.names[i]);
    s.finish(out20);
}

void ServiceDiscovery::generateCurrentHash(unsigned char* out20)
{
    XMPP_LOCK(lock, m_mutex);
    hashLocked(out20);
}

void ServiceDiscovery::writePresenceNode(TextWriter* writer)
{
    XMPP_LOCK(lock, m_mutex);
    unsigned char digest[SHA1_LENGTH];
    hashLocked(digest);
    char ver[VER_LENGTH + 1];
    base64Sha1(ver, digest);
    writer->stringCopyTerminated("<c xmlns=\"");
    writer->stringCopyTerminated(CAPS_NAMESPACE);
    writer->stringCopyTerminated("\" hash=\"sha-1\" node=\"");
    writer->writeAsEscapedXml(m_capsNode);
    writer->stringCopyTerminated("\" ver=\"");
    writer->stringCopyTerminated(ver);
    writer->stringCopyTerminated("\"/>");
}

void ServiceDiscovery::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                    const char* name, unsigned long nameLength,
                                    const ElementAttribute* attributes, unsigned int attributeCount)
{
    if (!textIs(name, nameLength, "query") ||
        !textIs(nameSpace, nameSpaceLength, DISCO_INFO_NAMESPACE))
        return;
    const XmlAttribute* node = findAttribute(attributes, attributeCount, "node");
    answerInfoRequest(node ? node->m_value : nullptr, node ? node->m_valueLength : 0);
}

void ServiceDiscovery::answerInfoRequest(const char* requestNode, unsigned long nodeLength)
{
    const char* from = nullptr;
    const char* to = nullptr;
    const char* id = nullptr;
    unsigned long fromLength = 0, toLength = 0, idLength = 0;
    m_common->getCurrentIq(&from, &fromLength, &to, &toLength, nullptr, &id, &idLength);

    XMPP_LOCK(lock, m_mutex);
    if (requestNode) {
        // Only "<caps node>#<current ver>" (XEP-0115 section 6.2) names this client's features;
        // before the identity is set there is no ver, and no node matches.
        char ver[VER_LENGTH + 1] = {};
        if (m_identityCount == 1) {
            unsigned char digest[SHA1_LENGTH];
            hashLocked(digest);
            base64Sha1(ver, digest);
        }
        unsigned long capsLength = std::strlen(m_capsNode);
        bool matches = m_identityCount == 1 && nodeLength == capsLength + 1 + VER_LENGTH &&
                       std::memcmp(requestNode, m_capsNode, capsLength) == 0 &&
                       std::memcmp(requestNode + capsLength + 1, ver, VER_LENGTH) == 0;
        if (!matches) {
            lock.unlock();
            m_common->sendIqError(to, toLength, from, fromLength, id, idLength,
                                  ERROR_CONDITION_ITEM_NOT_FOUND);
            return;
        }
    }

    StringTextWriter answer;
    answer.stringCopyTerminated("<query xmlns=\"");
    answer.stringCopyTerminated(DISCO_INFO_NAMESPACE);
    answer.stringCopyTerminated("\"");
    if (requestNode) {
        answer.stringCopyTerminated(" node=\"");
        answer.writeAsEscapedXml(requestNode, nodeLength);
        answer.stringCopyTerminated("\"");
    }
    answer.stringCopyTerminated(">");
    if (m_identityCount) {
        answer.stringCopyTerminated("<identity category=\"");
        answer.writeAsEscapedXml(m_identityCategory);
        answer.stringCopyTerminated("\" type=\"");
        answer.writeAsEscapedXml(m_identityType);
        answer.stringCopyTerminated("\" name=\"");
        answer.writeAsEscapedXml(m_identityName);
        answer.stringCopyTerminated("\"/>");
    }
    FeatureCollection writing;
    writing.count = 0;
    writing.scratchUsed = 0;
    writing.writer = &answer;
    for (unsigned i = 0; i < m_entryCount; ++i) {
        if (m_entries[i].advertised)
            node(m_entries[i].name, &writing);
    }
    for (ServiceDiscoveryProviderRegistration* p = m_providers; p; p = p->next)
        p->provider->getFeatures(this, &writing);
    answer.stringCopyTerminated("</query>");
    lock.unlock();

    m_common->sendIq(to, toLength, from, fromLength, id, idLength, IQ_TYPE_RESULT,
                     answer.text().data(), answer.text().size(), nullptr, nullptr);
}

bool ServiceDiscovery::sendQuery(const char* xmlns, const char* jid, unsigned long jidLength,
                                 const char* node, unsigned long nodeLength,
                                 ServiceDiscoveryResponseHandler* handler)
{
    char data[1024];
    TextBuffer<char> query(data, sizeof(data));
    query.stringCopyTerminated("<query xmlns=\"");
    query.stringCopyTerminated(xmlns);
    query.stringCopyTerminated("\"");
    if (node && nodeLength) {
        query.stringCopyTerminated(" node=\"");
        query.writeAsEscapedXml(node, nodeLength);
        query.stringCopyTerminated("\"");
    }
    query.stringCopyTerminated("/>");
    if (query.getRequestedLength() != query.getLength())
        return false; // a cut query would not be well-formed
    char id[CommonInterface::IQ_ID_LENGTH];
    CommonInterface::generateId(id, sizeof(id));
    return m_common->sendIq(jid, jidLength, id, sizeof(id), IQ_TYPE_GET, query.getBuffer(),
                            query.getLength(), &m_answerReader, handler);
}

bool ServiceDiscovery::requestServices(const char* jid, unsigned long jidLength, const char* node,
                                       unsigned long nodeLength,
                                       ServiceDiscoveryResponseHandler* handler)
{
    return sendQuery(DISCO_INFO_NAMESPACE, jid, jidLength, node, nodeLength, handler);
}

bool ServiceDiscovery::requestServiceItems(const char* jid, unsigned long jidLength,
                                           const char* node, unsigned long nodeLength,
                                           ServiceDiscoveryResponseHandler* handler)
{
    return sendQuery(DISCO_ITEMS_NAMESPACE, jid, jidLength, node, nodeLength, handler);
}

// Answers are parsed one at a time on the receive thread; a time-out comes on the clean-up
// thread and touches none of the parse state.
void ServiceDiscovery::AnswerReader::resultReceived(void* userData)
{
    IqResponseHandler::resultReceived(userData);
    m_handler = static_cast<ServiceDiscoveryResponseHandler*>(userData);
    m_error = false;
    m_kind = ANSWER_KIND_NONE;
    m_nodeLength = 0;
    m_node[0] = '\0';
    m_identityCount = 0;
    m_featureCount = 0;
}

void ServiceDiscovery::AnswerReader::errorReceived(void* userData, ERROR_TYPE type,
                                                   ERROR_CONDITION condition, const char* text)
{
    m_handler = static_cast<ServiceDiscoveryResponseHandler*>(userData);
    m_error = true;
}

void ServiceDiscovery::AnswerReader::noResponse(void* userData)
{
    ServiceDiscoveryResponseHandler* handler =
        static_cast<ServiceDiscoveryResponseHandler*>(userData);
    if (handler)
        handler->errorReceived();
}

void ServiceDiscovery::AnswerReader::elementStart(const char* nameSpace,
                                                  unsigned long nameSpaceLength, const char* name,
                                                  unsigned long nameLength,
                                                  const ElementAttribute* attributes,
                                                  unsigned int attributeCount)
{
    if (m_error || !m_handler)
        return;
    if (textIs(name, nameLength, "query")) {
        if (textIs(nameSpace, nameSpaceLength, DISCO_INFO_NAMESPACE))
            m_kind = ANSWER_KIND_INFO;
        else if (textIs(nameSpace, nameSpaceLength, DISCO_ITEMS_NAMESPACE))
            m_kind = ANSWER_KIND_ITEMS;
        else
            return;
        m_identityCount = 0;
        m_featureCount = 0;
        m_nodeLength = copyAttribute(m_node, sizeof(m_node), attributes, attributeCount, "node");
        return;
    }
    if (m_kind == ANSWER_KIND_INFO && textIs(name, nameLength, "feature")) {
        if (m_featureCount < MAX_ANSWER_FEATURES)
            copyAttribute(m_features[m_featureCount++].name, sizeof(m_features[0].name), attributes,
                          attributeCount, "var");
    } else if (m_kind == ANSWER_KIND_INFO && textIs(name, nameLength, "identity")) {
        if (m_identityCount < MAX_ANSWER_IDENTITIES) {
            ServiceDiscoveryIdentity& identity = m_identities[m_identityCount++];
            copyAttribute(identity.category, sizeof(identity.category), attributes, attributeCount,
                          "category");
            copyAttribute(identity.type, sizeof(identity.type), attributes, attributeCount, "type");
            copyAttribute(identity.name, sizeof(identity.name), attributes, attributeCount, "name");
            fillParsedType(&identity);
        }
    } else if (m_kind == ANSWER_KIND_ITEMS && textIs(name, nameLength, "item")) {
        const char* from = nullptr;
        unsigned long fromLength = 0;
        m_common->getCurrentIq(&from, &fromLength, nullptr, nullptr, nullptr, nullptr, nullptr);
        const XmlAttribute* jid = findAttribute(attributes, attributeCount, "jid");
        const XmlAttribute* itemName = findAttribute(attributes, attributeCount, "name");
        const XmlAttribute* itemNode = findAttribute(attributes, attributeCount, "node");
        m_handler->itemReceived(
            from, fromLength, m_node, m_nodeLength, jid ? jid->m_value : nullptr,
            jid ? jid->m_valueLength : 0, itemName ? itemName->m_value : nullptr,
            itemName ? itemName->m_valueLength : 0, itemNode ? itemNode->m_value : nullptr,
            itemNode ? itemNode->m_valueLength : 0);
    }
}

void ServiceDiscovery::AnswerReader::payloadAborted()
{
    ServiceDiscoveryResponseHandler* handler = m_handler;
    m_handler = nullptr;
    if (handler)
        handler->errorReceived();
}

void ServiceDiscovery::AnswerReader::gotResponse()
{
    ServiceDiscoveryResponseHandler* handler = m_handler;
    m_handler = nullptr;
    if (!handler)
        return;
    const char* from = nullptr;
    unsigned long fromLength = 0;
    m_common->getCurrentIq(&from, &fromLength, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (m_error || m_kind == ANSWER_KIND_NONE)
        handler->errorReceived(); // an error, or a result that answered nothing
    else if (m_kind == ANSWER_KIND_INFO)
        handler->infoReceived(from, fromLength, m_node, m_nodeLength, m_identities, m_identityCount,
                              m_features, m_featureCount);
    else
        handler->allItemsReceived(from, fromLength, m_node, m_nodeLength);
    m_error = false;
    m_kind = ANSWER_KIND_NONE;
}

} // namespace Xmpp
