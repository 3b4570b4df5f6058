// The control client's conference list, participant list, conference info and conference wall
// over arbitrary item contents: the input is published, as the body of one item, on the user's
// conference list node and on every node of one conference (and handed over as the participant
// list's past items), through a real stanza core over an in-memory transport. Nothing may fault,
// and the reports must hold what the models rely on: every added conference has a configured
// GUID, and participants and conferences are added once, then modified or removed only while
// they exist.
#if __has_include("protocols/xmpp/xmpp_common.h")
#include "client_core/zv_control/conference_info.h"
#include "client_core/zv_control/conference_list.h"
#include "client_core/zv_control/conference_wall.h"
#include "client_core/zv_control/participant_list.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/zv_namespace.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

namespace {

using namespace ClientCore::ZvControl;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

class CheckingModels : public ConferenceListEventHandler,
                       public ParticipantListEventHandler,
                       public ConferenceInfoEventHandler,
                       public ConferenceWallEventHandler
{
public:
    void conferenceListServerChanged(const char* serverName) override
    {
        check(serverName != nullptr);
    }
    void conferenceAdded(ConferenceListEntryInterface* entry) override
    {
        ZvGuid guid;
        check(entry->getConfiguredGuid(&guid));
        check(m_conferences.insert(entry).second);
    }
    void conferenceRemoved(ConferenceListEntryInterface* entry) override
    {
        check(m_conferences.erase(entry) == 1);
    }
    void conferenceModified(ConferenceListEntryInterface* entry) override
    {
        check(m_conferences.count(entry) == 1);
    }
    void participantAdded(ParticipantListEntryInterface* entry) override
    {
        check(m_participants.insert(entry).second);
    }
    void participantRemoved(ParticipantListEntryInterface* entry) override
    {
        check(m_participants.erase(entry) == 1);
    }
    void participantModified(ParticipantListEntryInterface* entry) override
    {
        check(m_participants.count(entry) == 1);
    }
    void infoReceived(const ZvManagementClientMessages::ConferenceInfo* info) override
    {
        check(info != nullptr);
    }
    void messageReceived(const ZvGuid*, const std::string&, long, const std::string&) override {}

    std::set<const void*> m_conferences;
    std::set<const void*> m_participants;
};

const char* const SERVICE = "pubsub.example.com";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace xmpptest;
    initialiseRuntime();
    static TestAllocator allocator;
    static EventRecorder events;
    const std::string body(reinterpret_cast<const char*>(data), size);
    ZvGuid conference = {};
    conference.bytes[0] = 0x4b;
    char guid[ZV_GUID_STRING_SIZE];
    zv_sprintf(guid, sizeof(guid), "%G", &conference);
    const std::string base = ZV_SERVER_NAMESPACE_BASE "/management/conferences";

    TestConnection* connection = new TestConnection(&events, &allocator);
    connection->goReady();
    CheckingModels models;
    ConferenceListInterface* list = createConferenceList(&models, connection);
    ParticipantListInterface* participants =
        createParticipantList(&models, &conference, connection, SERVICE, false);
    participants->registerForSpeakerAndPresenter(true);
    ConferenceInfoReceiverInterface* info =
        createConferenceInfoReceiver(&conference, false, &models, connection, SERVICE, false);
    ConferenceWallInterface* wall =
        createConferenceWall(&models, &conference, connection, SERVICE, false);

    // The participant list's past items.
    const std::string sent = connection->wire();
    const size_t at = sent.find("<items node='" + base + "/" + guid + "/participantList'");
    bool readable = true;
    if (at != std::string::npos) {
        const std::string id = attributeOf(sent.substr(sent.rfind("<iq", at)), "id");
        readable = connection->receive(
            "<iq type='result' from='" + std::string(SERVICE) + "' id='" + id +
            "'><pubsub xmlns='http://jabber.org/protocol/pubsub'><items node='" + base + "/" +
            guid + "/participantList'><item id='p'>" + body + "</item></items></pubsub></iq>");
    }
    // The same body as an item of every node.
    const std::string nodes[] = {
        base,
        base + "/" + guid + "/participantList",
        base + "/" + guid + "/activeSpeakers",
        base + "/" + guid + "/activePresenters",
        base + "/" + guid + "/focussed",
        base + "/" + guid + "/info",
        base + "/" + guid + "/messageBoard",
    };
    for (const std::string& node : nodes) {
        if (!readable)
            break;
        const std::string from = node == base ? "user@example.com" : SERVICE;
        readable = connection->receive(
            "<message from='" + from +
            "'><event xmlns='http://jabber.org/protocol/pubsub#event'><items node='" + node +
            "'><item id='i'>" + body + "</item></items></event></message>");
    }
    if (!readable) {
        // What the transport does when the stream cannot be read.
        connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_PARSE_FAILED);
    } else {
        // A sign-out reports every conference removed.
        connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_NONE);
        check(models.m_conferences.empty());
    }
    delete wall;
    deleteConferenceInfoReceiver(info);
    participants->destroy();
    delete list;
    connection->destroy();
    return 0;
}

#else

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t)
{
    return 0;
}

#endif
