#include "tools/test_server/conference_list_publisher.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/zv_namespace.h"
#include "tools/test_server/server_text.h"
#include "tools/test_server/test_conferencing_server.h"

#include <atomic>
#include <functional>
#include <memory>

namespace ZvTestServer {

using namespace ZvManagementClientMessages;

namespace {

const char* const PUBSUB_SERVICE = "pubsub.localhost";

// A node every participant may post to (XEP-0060 section 8.1.3, create and configure).
const char* const OPEN_PUBLISH_CONFIGURATION =
    "<configure><x xmlns=\"jabber:x:data\" type=\"submit\"><field var=\"FORM_TYPE\" "
    "type=\"hidden\"><value>http://jabber.org/protocol/pubsub#node_config</value></field>"
    "<field var=\"pubsub#publish_model\"><value>open</value></field></x></configure>";

// A node whose subscribers get its last item when they subscribe: a conference's info node,
// which a client only subscribes to, however long after the publication.
const char* const LAST_ITEM_ON_SUBSCRIBE_CONFIGURATION =
    "<configure><x xmlns=\"jabber:x:data\" type=\"submit\"><field var=\"FORM_TYPE\" "
    "type=\"hidden\"><value>http://jabber.org/protocol/pubsub#node_config</value></field>"
    "<field var=\"pubsub#send_last_published_item\"><value>on_sub</value></field></x>"
    "</configure>";

// Runs a message-set writer into a string (items of tests are a few kilobytes at most).
std::string written(const std::function<void(TextBuffer<char>*)>& write)
{
    std::vector<char> space(1 << 16);
    TextBuffer<char> out(space.data(), unsigned(space.size()));
    write(&out);
    return std::string(out.getBuffer(), out.getLength());
}

// A speaker, presenter or focus list: header, one entry per GUID, footer.
template <typename Entry>
std::string guidList(void (*header)(TextBuffer<char>*, const char*),
                     void (*writeEntry)(TextBuffer<char>*, const Entry*),
                     void (*footer)(TextBuffer<char>*), const std::vector<ZvGuid>& guids)
{
    return written([&](TextBuffer<char>* out) {
        header(out, "");
        for (const ZvGuid& guid : guids) {
            Entry entry;
            entry.m_guid = guid;
            writeEntry(out, &entry);
        }
        footer(out);
    });
}

} // namespace

ConferencePublisher::ConferencePublisher(TestConferencingServer& server,
                                         const std::string& component)
    : m_server(server), m_component(component)
{
}

std::string ConferencePublisher::nodeOf(const ZvGuid& conference, const std::string& leaf,
                                        bool configured)
{
    return std::string(ZV_SERVER_NAMESPACE_BASE) +
           (configured ? "/management/configured_conferences/" : "/management/conferences/") +
           guidText(conference) + "/" + leaf;
}

std::string ConferencePublisher::conferenceListNode()
{
    return ZV_SERVER_NAMESPACE_BASE "/management/conferences";
}

std::string ConferencePublisher::conferenceListItem(const std::vector<ConferenceListEntry>& entries,
                                                    const std::string& serverName)
{
    return written([&](TextBuffer<char>* out) {
        writeConferenceListEntryHeader(out, serverName.c_str());
        for (const ConferenceListEntry& entry : entries)
            writeConferenceListEntry(out, &entry);
        writeConferenceListEntryFooter(out);
    });
}

bool ConferencePublisher::createNode(const std::string& node, bool openToPublishers)
{
    return createConfiguredNode(node, openToPublishers ? OPEN_PUBLISH_CONFIGURATION : "");
}

bool ConferencePublisher::createConfiguredNode(const std::string& node, const char* configuration)
{
    // 1 created, 2 refused; a node that exists already ("conflict") is as good as created.
    auto outcome = std::make_shared<std::atomic<int>>(0);
    const bool sent = m_server.sendRequest(
        m_component, PUBSUB_SERVICE,
        "<pubsub xmlns=\"http://jabber.org/protocol/pubsub\"><create node=\"" + xmlEscape(node) +
            "\"/>" + configuration + "</pubsub>",
        [outcome](const XmlElement& answer) {
            const XmlElement* error = answer.child("error");
            *outcome =
                answer.attribute("type") == "result" || (error && error->child("conflict")) ? 1 : 2;
        });
    // A request handler (the server's thread) cannot wait for the answer, which that thread
    // reads: the creation is sent and taken for done, and the service makes the nodes in the
    // order they were asked for, before what the handler sends after them.
    if (sent && m_server.onServerThread())
        return true;
    return sent &&
           m_server.waitFor([&] { return *outcome != 0; },
                            TestConferencingServer::ANSWER_WAIT_MS) &&
           *outcome == 1;
}

bool ConferencePublisher::createConferenceNodes(const ZvGuid& conference, bool configuredInfo)
{
    for (const char* leaf : {CONFERENCE_NODE_PARTICIPANT_LIST, CONFERENCE_NODE_ACTIVE_SPEAKERS,
                             CONFERENCE_NODE_ACTIVE_PRESENTERS, CONFERENCE_NODE_FOCUSSED,
                             CONFERENCE_NODE_MESSAGE_BOARD})
        if (!createNode(nodeOf(conference, leaf), leaf == CONFERENCE_NODE_MESSAGE_BOARD))
            return false;
    return createInfoNode(conference, configuredInfo);
}

bool ConferencePublisher::createInfoNode(const ZvGuid& conference, bool configured)
{
    return createConfiguredNode(nodeOf(conference, "info", configured),
                                LAST_ITEM_ON_SUBSCRIBE_CONFIGURATION);
}

bool ConferencePublisher::publishConferenceListPayload(const std::string& user,
                                                       const std::string& payload)
{
    return m_server.publishToUser(user, conferenceListNode(), "current", payload);
}

bool ConferencePublisher::publishConferenceList(const std::string& user,
                                                const std::vector<ConferenceListEntry>& entries,
                                                const std::string& serverName)
{
    return publishConferenceListPayload(user, conferenceListItem(entries, serverName));
}

bool ConferencePublisher::publishInfo(const ZvGuid& conference, bool configured,
                                      const ConferenceInfo& info, const std::string& serverName)
{
    const std::string payload = written([&](TextBuffer<char>* out) {
        writeConferenceInfoPubsubHeader(out, serverName.c_str());
        writeConferenceInfo(out, &info);
        writeConferenceInfoPubsubFooter(out);
    });
    return m_server.publish(m_component, nodeOf(conference, "info", configured), "current",
                            payload);
}

bool ConferencePublisher::publishParticipant(const ZvGuid& conference,
                                             const ConferenceParticipantListEntry& entry)
{
    const std::string payload = written(
        [&](TextBuffer<char>* out) { writeConferenceParticipantListEntry(out, &entry, true); });
    return publishToConference(conference, CONFERENCE_NODE_PARTICIPANT_LIST,
                               guidText(entry.m_activeGuid), payload);
}

bool ConferencePublisher::retractParticipant(const ZvGuid& conference, const ZvGuid& activeGuid)
{
    return m_server.retract(m_component, nodeOf(conference, CONFERENCE_NODE_PARTICIPANT_LIST),
                            guidText(activeGuid));
}

std::string ConferencePublisher::guidListItem(const std::string& leaf,
                                              const std::vector<ZvGuid>& guids)
{
    if (leaf == CONFERENCE_NODE_ACTIVE_SPEAKERS)
        return guidList(writeConferenceActiveSpeakerListHeader,
                        writeConferenceActiveSpeakerListEntry,
                        writeConferenceActiveSpeakerListFooter, guids);
    if (leaf == CONFERENCE_NODE_ACTIVE_PRESENTERS)
        return guidList(writeConferenceActivePresenterListHeader,
                        writeConferenceActivePresenterListEntry,
                        writeConferenceActivePresenterListFooter, guids);
    return guidList(writeConferenceFocussedParticipantListHeader,
                    writeConferenceFocussedParticipantListEntry,
                    writeConferenceFocussedParticipantListFooter, guids);
}

bool ConferencePublisher::publishGuidList(const ZvGuid& conference, const std::string& leaf,
                                          const std::vector<ZvGuid>& guids)
{
    return publishToConference(conference, leaf, "current", guidListItem(leaf, guids));
}

bool ConferencePublisher::publishToConference(const ZvGuid& conference, const std::string& leaf,
                                              const std::string& itemId, const std::string& payload)
{
    return m_server.publish(m_component, nodeOf(conference, leaf), itemId, payload);
}

} // namespace ZvTestServer
