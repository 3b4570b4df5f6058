// Feeds arbitrary bytes to a ready connection as if the server sent them, with the control
// client's request handlers registered: a meetroom wall waits for a page of session S and a
// conference lookup for a result of session S, both asked of mgmt.example.com, so pages,
// lookup results, directory pages, unknown elements and foreign senders all run through the
// handlers. Then the wall, the lookup, the handlers and the connection are ended: the sanitizers
// see any over-read, use after free or leak.
#include "client_core/zv_control/control_setup.h"
#include "client_core/zv_control/lookups.h"
#include "client_core/zv_control/meetroom_wall.h"
#include "tests/fakes/fake_media_services.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const char* const SERVER = "mgmt.example.com";
const char* const SESSION = "11111111-2222-3333-4444-555555555555";

class Handlers : public ClientCore::ZvControl::MeetroomWallEventHandler,
                 public ClientCore::ZvControl::ConferenceUriLookupResponseHandler
{
public:
    void messageReceived(const ZvMeetroomMessages::MeetroomMessageHeader*,
                         const std::string& text) override
    {
        m_bytes += text.size();
    }
    void oldMessageRequestComplete() override {}
    void success(const ZvManagementClientMessages::ConferenceUriLookupResultRequest*) override {}
    void failure() override {}
    size_t m_bytes = 0;
};

// Answers the request that was just sent with a session id in the given element.
void answerWithSession(xmpptest::TestConnection* connection, const char* element, const char* ns)
{
    const std::string wire = connection->wire();
    const size_t at = wire.find("id=\"");
    if (at == std::string::npos)
        std::abort();
    const std::string id = wire.substr(at + 4, wire.find('"', at + 4) - at - 4);
    connection->receive("<iq type='result' id='" + id + "' from='" + SERVER + "'><" + element +
                        " xmlns='" + ns + "' sessionId='" + SESSION + "'/></iq>");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xmpptest::initialiseRuntime();
    ClientCore::ZvControl::init(false, true, true);
    xmpptest::TestAllocator allocator;
    xmpptest::EventRecorder events;
    xmpptest::TestConnection* connection = new xmpptest::TestConnection(&events, &allocator);
    connection->goReady();
    ClientCore::ZvControl::ControlHandlers* handlers =
        ClientCore::ZvControl::configureControlOnClient(connection);
    connection->wire();

    Handlers heard;
    ZvGuid room = {};
    ClientCore::ZvControl::MeetroomWallInterface* wall = ClientCore::ZvControl::createMeetroomWall(
        &heard, &room, connection, SERVER, "pubsub.example.com", false, true);
    if (!wall->getMoreMessages(nullptr, 20))
        std::abort();
    answerWithSession(connection, "fetching", "http://orvik.net/protocol/meetroom");
    ClientCore::ZvControl::ConferenceUriLookup* lookup = ClientCore::ZvControl::lookupConferenceUri(
        "room", ZvManagementClientMessages::ConferenceUriLookupRequest::LOOKUP_TYPE_ALL, &heard,
        connection, SERVER);
    if (!lookup)
        std::abort();
    answerWithSession(connection, "lookingUp", "http://orvik.net/protocol/management_client");

    // A heap copy of exactly the input, so an over-read is caught.
    char* copy = static_cast<char*>(std::malloc(size ? size : 1));
    std::memcpy(copy, data, size);
    connection->transport()->dataReceived(copy, size);
    std::free(copy);
    connection->wire();

    ClientCore::ZvControl::cancelConferenceUriLookup(lookup);
    wall->destroy();
    ClientCore::ZvControl::deleteControlHandlers(handlers);
    connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    connection->destroy();
    return 0;
}
