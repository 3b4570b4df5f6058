#include "clients/pc/xmpp/xmpp_roster_data_store.h"

#include "client_core/os/os.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "common/xml/xml_parser.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace PcClient {
namespace Xmpp {

namespace {

const char ENTITY_CACHE_NAME[] = "entity_cache.xml";
const unsigned ENTITY_CACHE_PATH_SIZE = 1024;
const unsigned ENTITY_CACHE_PIECE_SIZE = 1024;
// What the contacts' clients offer is nobody else's business.
const mode_t ENTITY_CACHE_FILE_MODE = 0600;

// The file's blocks have no root element: the reader wraps them in one.
const char CACHE_PROLOGUE[] = "<?xml version='1.0'?><cache>";
const char CACHE_EPILOGUE[] = "</cache>";

bool cachePath(char* path)
{
    return ClientCore::Os::writePath(path, ENTITY_CACHE_PATH_SIZE, ENTITY_CACHE_NAME,
                                     ClientCore::Os::FILESYSTEM_PATH_TYPE_CACHE);
}

// The value of the named attribute, or null.
const Xml::XmlParserClient::ElementAttribute*
findCacheAttribute(const Xml::XmlParserClient::ElementAttribute* attributes, unsigned count,
                   const char* name)
{
    for (unsigned i = 0; i < count; ++i)
        if (attributes[i].m_namespace == nullptr && std::strcmp(attributes[i].m_name, name) == 0)
            return &attributes[i];
    return nullptr;
}

// Copies the attribute's value cut to the field; an absent attribute gives an empty field.
template <size_t N>
void copyCacheAttribute(char (&field)[N], const Xml::XmlParserClient::ElementAttribute* attributes,
                        unsigned count, const char* name)
{
    const Xml::XmlParserClient::ElementAttribute* attribute =
        findCacheAttribute(attributes, count, name);
    zv_string_copy(field, N, attribute ? attribute->m_value : "");
}

void writeCacheAttribute(TextWriter* writer, const char* name, const char* value)
{
    writer->printf(" %s=\"", name);
    writer->writeAsEscapedXml(value);
    writer->write('"');
}

// One block of the cache file, every line ending with a newline.
std::string formatCacheBlock(const std::string& node,
                             const ClientCore::Xmpp::EntityCapabilities& capabilities)
{
    StringTextWriter block;
    block.stringCopyTerminated("<discoCache");
    writeCacheAttribute(&block, "node", node.c_str());
    block.stringCopyTerminated(">\n");
    for (const ::Xmpp::ServiceDiscoveryIdentity& identity : capabilities.identities) {
        block.stringCopyTerminated("  <identity");
        writeCacheAttribute(&block, "category", identity.category);
        writeCacheAttribute(&block, "type", identity.type);
        writeCacheAttribute(&block, "name", identity.name);
        block.stringCopyTerminated("/>\n");
    }
    for (const ::Xmpp::ServiceDiscoveryFeature& feature : capabilities.features) {
        block.stringCopyTerminated("  <feature");
        writeCacheAttribute(&block, "var", feature.name);
        block.stringCopyTerminated("/>\n");
    }
    block.stringCopyTerminated("</discoCache>\n");
    return block.text();
}

} // namespace

XmppRosterDataStore::XmppRosterDataStore() : m_inBlock(0), m_pendingHasNode(false)
{
    readCacheFile();
}

void XmppRosterDataStore::readCacheFile()
{
    char path[ENTITY_CACHE_PATH_SIZE];
    if (!cachePath(path))
        return;
    FILE* file = std::fopen(path, "re");
    if (!file)
        return;
    Xml::XmlParser parser;
    parser.setClient(this);
    parser.parse(CACHE_PROLOGUE, sizeof(CACHE_PROLOGUE) - 1, false, nullptr, nullptr);
    char piece[ENTITY_CACHE_PIECE_SIZE];
    size_t length;
    while ((length = std::fread(piece, 1, sizeof(piece), file)) > 0) {
        if (!parser.parse(piece, length, false, nullptr, nullptr))
            zv_printf("Failed to parse %u bytes of entity capabilities data store\n",
                      unsigned(length));
    }
    parser.parse(CACHE_EPILOGUE, sizeof(CACHE_EPILOGUE) - 1, true, nullptr, nullptr);
    std::fclose(file);
    m_inBlock = 0;
}

void XmppRosterDataStore::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                       const char* name, unsigned long nameLength,
                                       const ElementAttribute* attributes,
                                       unsigned int attributeCount)
{
    if (!m_inBlock) {
        if (std::strcmp(name, "discoCache") != 0)
            return;
        m_inBlock = 1;
        m_pending.identities.clear();
        m_pending.features.clear();
        const ElementAttribute* node = findCacheAttribute(attributes, attributeCount, "node");
        m_pendingHasNode = node != nullptr;
        m_pendingNode = node ? std::string(node->m_value, node->m_valueLength) : std::string();
        return;
    }
    if (std::strcmp(name, "identity") == 0) {
        ::Xmpp::ServiceDiscoveryIdentity identity = {};
        copyCacheAttribute(identity.category, attributes, attributeCount, "category");
        copyCacheAttribute(identity.type, attributes, attributeCount, "type");
        copyCacheAttribute(identity.name, attributes, attributeCount, "name");
        ::Xmpp::fillParsedType(&identity);
        m_pending.identities.push_back(identity);
    } else if (std::strcmp(name, "feature") == 0) {
        ::Xmpp::ServiceDiscoveryFeature feature = {};
        copyCacheAttribute(feature.name, attributes, attributeCount, "var");
        m_pending.features.push_back(feature);
    }
}

void XmppRosterDataStore::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                     const char* name, unsigned long nameLength)
{
    if (!m_inBlock || std::strcmp(name, "discoCache") != 0)
        return;
    m_inBlock = 0;
    // A block without a node cannot be asked for: it is not filed.
    if (m_pendingHasNode)
        m_cache[m_pendingNode] = m_pending;
}

void XmppRosterDataStore::payloadAborted()
{
    m_inBlock = 0;
}

void XmppRosterDataStore::storeEntityCapabilities(
    const std::string& node, const ClientCore::Xmpp::EntityCapabilities& capabilities)
{
    if (m_cache.count(node))
        return;
    zv_printf("PC Client storing entity capabilities %s\n", node.c_str());
    m_cache[node] = capabilities;

    char path[ENTITY_CACHE_PATH_SIZE];
    if (!cachePath(path))
        return;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, ENTITY_CACHE_FILE_MODE);
    if (fd < 0)
        return;
    // One write per block: blocks never interleave with another writer's.
    const std::string block = formatCacheBlock(node, capabilities);
    size_t done = 0;
    while (done < block.size()) {
        ssize_t written = write(fd, block.data() + done, block.size() - done);
        if (written <= 0)
            break;
        done += size_t(written);
    }
    close(fd);
}

bool XmppRosterDataStore::loadEntityCapabilities(const std::string& node,
                                                 ClientCore::Xmpp::EntityCapabilities* capabilities)
{
    zv_printf("PC Client requesting cached entity capabilities %s: ", node.c_str());
    auto found = m_cache.find(node);
    if (found == m_cache.end()) {
        zv_printf("Not found\n");
        return false;
    }
    zv_printf("Found in cache\n");
    *capabilities = found->second;
    return true;
}

} // namespace Xmpp
} // namespace PcClient
