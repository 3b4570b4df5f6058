#include "tools/test_server/demo_service.h"

#include "common/text_utils/zv_string.h"
#include "tools/test_server/account_directory.h"
#include "tools/test_server/call_routing.h"
#include "tools/test_server/conference_request_handlers.h"
#include "tools/test_server/contact_meetroom_handlers.h"
#include "tools/test_server/demo_data.h"
#include "tools/test_server/device_handlers.h"
#include "tools/test_server/meetroom_conferences.h"
#include "tools/test_server/mix_hall_media.h"
#include "tools/test_server/pairing_handlers.h"
#include "tools/test_server/room_devices.h"
#include "tools/test_server/test_conferencing_server.h"
#include "tools/test_server/wall_handlers.h"

namespace ZvTestServer {

namespace {
const char* const MANAGEMENT = "mgmt.localhost";
const char* const PUBSUB = "pubsub.localhost";
} // namespace

struct DemoService::Services
{
    Services(TestConferencingServer& server, const DemoServiceOptions& options)
        : m_contactsAndMeetrooms(&server),
          // Every meetroom owns a conference on its members' conference lists.
          m_conferenceLists(server, m_conferences, MANAGEMENT), m_pairing(server, MANAGEMENT),
          m_callMedia(&server, MANAGEMENT, options.address),
          m_calls(server, m_conferences, MANAGEMENT, PUBSUB, options.accounts),
          m_roomDevices(server, m_calls, MANAGEMENT, options.accounts),
          m_mix1Media(&server, "mix1.localhost", options.address),
          m_mix2Media(&server, "mix2.localhost", options.address)
    {
    }

    ConferenceService m_conferences;
    ContactMeetroomStore m_contactsAndMeetrooms;
    MeetroomConferences m_conferenceLists;
    PairingService m_pairing;
    WallScript m_walls;
    DeviceScript m_devices;
    MixHallMedia m_callMedia;
    CallRouting m_calls;
    RoomDevices m_roomDevices;
    MixHallMedia m_mix1Media;
    MixHallMedia m_mix2Media;
};

DemoService::DemoService(const DemoServiceOptions& options)
    : m_server(std::make_unique<TestConferencingServer>()),
      m_services(std::make_unique<Services>(*m_server, options)), m_options(options)
{
    Services& s = *m_services;
    s.m_contactsAndMeetrooms.setObserver([this](const std::vector<StoredMeetroom>& all) {
        m_services->m_conferenceLists.follow(all);
    });
    ServerBehaviour management = ServerBehaviour::management();
    // The client asks every server before its hello and says hello to the one it chooses: the
    // management server answers and asks to be chosen over the mix halls.
    management.m_preHello = Reply::answer();
    management.m_preHelloResponse.m_choiceAlways = true;
    zv_string_copy(management.m_helloResponse.m_pubsubServer,
                   sizeof(management.m_helloResponse.m_pubsubServer), PUBSUB);
    // Each account says hello under a name of its own.
    management.m_helloDisplayName = accountDisplayName;
    // The directory lists the accounts.
    const std::vector<std::string> accounts = options.accounts;
    management.m_searchDirectory = [accounts](const std::string& term) {
        return searchAccounts(accounts, term);
    };
    s.m_conferences.install(management);
    s.m_contactsAndMeetrooms.install(&management);
    s.m_pairing.install(management);
    s.m_walls.install(management);
    s.m_devices.install(management);
    // The accounts' calls are controlled by the management server: its legs relay.
    MixHallMediaScript relay;
    relay.m_relay = true;
    relay.m_lossPercent = options.mediaLossPercent;
    s.m_callMedia.setScript(relay);
    management = s.m_callMedia.behaviour(management);
    s.m_calls.setRingTimeout(options.ringSeconds * 1000);
    s.m_calls.setMeetrooms([this](const ZvGuid& configured) {
        return m_services->m_conferenceLists.meetroomOf(configured);
    });
    // A meetroom's running call shows on its members' conference lists.
    s.m_calls.setMeetroomCallChanged([this](const ZvGuid& configured) {
        m_services->m_conferenceLists.callChanged(configured);
    });
    s.m_calls.install(management);
    // Each leg relays to the legs of its own call alone: the conference its participation is in.
    s.m_callMedia.setConferenceLookup(
        [this](const std::string& callGuid) { return m_services->m_calls.conferenceOf(callGuid); });
    // A call's leg whose ICE failed and that stayed silent for 30 s ends its participation, as a
    // closed session of the client does.
    s.m_callMedia.setConsentWatch(
        [this](const std::string& callGuid) { m_services->m_calls.mediaSilent(callGuid); });
    // The video systems and phones the accounts register; one that is connected answers.
    s.m_roomDevices.install(management);
    m_server->addServer(MANAGEMENT, management);
    m_server->addServer("mix1.localhost", s.m_mix1Media.behaviour(ServerBehaviour::mixhall()));
    m_server->addServer("mix2.localhost", s.m_mix2Media.behaviour(ServerBehaviour::mixhall()));
    m_server->setTls(options.tls);
    if (options.address != "127.0.0.1")
        m_server->setExtraAddress(options.address);
    // The accounts are people of one service: they see each other once one asks.
    m_server->setMutualSubscriptions(true);
}

DemoService::~DemoService()
{
    m_server.reset();
}

bool DemoService::start(std::string* error)
{
    error->clear();
    if (!m_server->start(m_options.accounts)) {
        *error = m_server->error();
        return false;
    }
    Services& s = *m_services;
    seedDemoData(*m_server, s.m_contactsAndMeetrooms, s.m_conferences, s.m_conferenceLists,
                 MANAGEMENT, m_options.accounts, error);
    return true;
}

CallRouting& DemoService::calls()
{
    return m_services->m_calls;
}

} // namespace ZvTestServer
