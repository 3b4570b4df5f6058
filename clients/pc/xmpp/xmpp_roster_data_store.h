// The desktop's store of entity capabilities (the service-discovery identities and features of
// the contacts' clients), kept in "entity_cache.xml" in the per-user caches folder so that they
// need not be asked for again after a restart.
//
// The file is a sequence of blocks without a root element, appended one per newly learnt
// capabilities key and never rewritten:
//   <discoCache node="KEY">
//     <identity category="C" type="T" name="N"/>
//     <feature var="F"/>
//   </discoCache>
// Attribute values are written XML-escaped. The file is made readable by its owner only.
//
// How to use:
// 1. Construct on the main thread: the file is read once, up to the first damage; a block
//    without a node is not filed.
// 2. Hand the store to ClientCore::Xmpp::createRosterList, which stores verified sets and asks
//    for them by key. The store takes no lock: the roster list calls it from one thread at a
//    time.
#pragma once

#include "client_core/xmpp/roster_list_interface.h"
#include "common/xml/xml_parser_client.h"

#include <map>
#include <string>

namespace PcClient {
namespace Xmpp {

class XmppRosterDataStore : public ClientCore::Xmpp::RosterListDataStore,
                            public Xml::XmlParserClient
{
public:
    XmppRosterDataStore();

    // Files a newly learnt set and appends its block; a key held already changes nothing.
    void storeEntityCapabilities(const std::string& node,
                                 const ClientCore::Xmpp::EntityCapabilities& capabilities) override;
    bool loadEntityCapabilities(const std::string& node,
                                ClientCore::Xmpp::EntityCapabilities* capabilities) override;

    // The reader of the cache file.
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override {}
    void payloadAborted() override;

    ~XmppRosterDataStore() override = default;

private:
    void readCacheFile();

    int m_inBlock; // 1 inside a discoCache block
    bool m_pendingHasNode;
    std::string m_pendingNode;
    ClientCore::Xmpp::EntityCapabilities m_pending;
    std::map<std::string, ClientCore::Xmpp::EntityCapabilities> m_cache;
};

} // namespace Xmpp
} // namespace PcClient
