// test-labels: network
// The connect-device panel, the device list and the share menu over the desktop's real models,
// signed in to prosody and the test conferencing server (its resource list, device list and
// user profile): the rows' order, filtering, creating, cancelling and deleting devices as the
// server sees them; the options by user profile and what each choice reports; the device page
// following the active endpoint and its connection; and, under a private X server with two
// monitors and another program's windows, the share menu's rows, renames and clicks. This
// program links the models' recording stand-in of the resource create, modify and destroy
// requests: those are read from its record. An invitation from another account brings an
// alert whose ringing and declining reach the server, the ring heard at a private sound
// server's null sink. A join the server refuses for its passcode asks for one.
#include "clients/pc/models/endpoint_bridges.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/starting_call.h"
#include "clients/pc/ui/call_setup/call_alert.h"
#include "clients/pc/ui/call_setup/teleconferencing_equipment.h"
#include "clients/pc/ui/shell/main_window.h"
#include "clients/pc/ui/startup/sound_player.h"
#include "clients/pc/ui/startup/sounds.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_string.h"
#include "login_test_support.h"
#include "protocols/zv_management_client_messages/hello_messages.h"
#include "protocols/zv_namespace.h"
#include "sign_in_support.h"
#include "tests/client_core/models/support/fake_media_session.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/xvfb_display.h"
#include "tools/test_server/conference_list_publisher.h"
#include "tools/test_server/participation_handlers.h"
#include "tools/test_server/resource_handlers.h"
#include "tools/test_server/test_conferencing_server.h"
#include "ui_test_support.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace {

using namespace PcClient::Ui;
using namespace ZvTestServer;
namespace Pc = PcClient::Models;

const char* const MANAGEMENT = "mgmt.localhost";
const char* const PUBSUB = "pubsub.localhost";

ZvManagementClientMessages::ResourceListEntry sipResource(const char* uri, int64_t lastUsed,
                                                          uint32_t numScreens)
{
    ZvManagementClientMessages::ResourceListEntry entry =
        ZvManagementClientMessages::ResourceListEntry();
    zv_guid_generate(&entry.m_configuredGuid);
    entry.m_type = ZvManagementClientMessages::RESOURCE_TYPE_SIP;
    zv_string_copy(entry.m_parameters.m_sip.m_uri, sizeof(entry.m_parameters.m_sip.m_uri), uri);
    entry.m_parameters.m_sip.m_numScreens = numScreens;
    entry.m_lastUsed = lastUsed;
    return entry;
}

std::string nameOf(const Pc::SipEndpoint* endpoint)
{
    char name[256] = {};
    endpoint->getDisplayName(name, sizeof(name));
    return name;
}

void click(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

class TeleconferencingEquipment : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        logintest::initProcess();
        s_server = new TestConferencingServer();
        s_server->addServer(MANAGEMENT, ServerBehaviour::management());
        s_server->setTls(true);
        if (!s_server->start({"user", "other"})) {
            s_error = s_server->error();
            return;
        }
        s_publisher = new ConferencePublisher(*s_server, MANAGEMENT);
        s_resources = new ResourceService(*s_server, "user", MANAGEMENT);
        s_devices = new ParticipationService(*s_server, *s_publisher, "user", MANAGEMENT);
        s_server->update(MANAGEMENT, [](ServerBehaviour& b) {
            b.m_preHello = Reply::answer();
            zv_string_copy(b.m_helloResponse.m_pubsubServer, 256, PUBSUB);
            s_resources->install(b);
            s_devices->install(b);
        });
        if (!uitest::signIn(s_server->port()))
            s_error = "sign-in failed";
    }
    static void TearDownTestSuite()
    {
        uitest::signOut(nullptr);
        delete s_devices;
        delete s_resources;
        delete s_publisher;
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        if (!s_error.empty())
            GTEST_SKIP() << s_error;
    }
    void TearDown() override
    {
        if (s_error.empty()) {
            Pc::setActiveEndpoint(nullptr);
            uitest::runUntil([] { return Pc::getActiveEndpoint(nullptr) == nullptr; });
            std::vector<std::string> uris;
            for (const auto& entry : s_resources->entries()) {
                uris.push_back(entry.m_parameters.m_sip.m_uri);
                s_resources->remove(entry.m_configuredGuid);
            }
            s_resources->publish();
            for (const auto& device : s_devices->entries())
                s_devices->removeResource(device.m_guid);
            s_devices->publish();
            uitest::runUntil([&] {
                for (const std::string& uri : uris)
                    if (endpoint(uri))
                        return false;
                return true;
            });
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static bool publishProfile(bool externalDevices, bool phones)
    {
        ZvManagementClientMessages::UserProfile profile = {};
        profile.m_canUseExternalDevicesPresent = true;
        profile.m_canUseExternalDevices = externalDevices;
        profile.m_canCallPhonesPresent = true;
        profile.m_canCallPhones = phones;
        std::vector<char> space(4096);
        TextBuffer<char> buffer(space.data(), unsigned(space.size()));
        ZvManagementClientMessages::writeUserProfile(&buffer, &profile);
        return s_server->publishToUser("user", ZV_SERVER_NAMESPACE_BASE "/management/user_profile",
                                       "current",
                                       std::string(buffer.getBuffer(), buffer.getLength()));
    }
    static Pc::SipEndpoint* endpoint(const std::string& uri)
    {
        struct Finder : ClientCore::Models::ServerObjectListEnumerator
        {
            void object(ClientCore::Models::ServerObject* o) override
            {
                auto* e = dynamic_cast<Pc::SipEndpoint*>(o);
                if (e && e->getUniqueIdentifier() == uri)
                    found = e;
            }
            std::string uri;
            Pc::SipEndpoint* found = nullptr;
        } finder;
        finder.uri = uri;
        Pc::getEndpointList()->enumerate(&finder);
        return finder.found;
    }
    // Registers the devices and waits until the client lists them all.
    static void
    registerDevices(const std::vector<ZvManagementClientMessages::ResourceListEntry>& entries)
    {
        for (const auto& entry : entries)
            s_resources->put(entry);
        ASSERT_TRUE(s_resources->publish());
        ASSERT_TRUE(uitest::runUntil([&] {
            for (const auto& entry : entries)
                if (!endpoint(entry.m_parameters.m_sip.m_uri))
                    return false;
            return true;
        }));
    }
    static std::vector<std::string> rowNames(const DevicesList* list, bool visibleOnly = false)
    {
        std::vector<std::string> names;
        for (DeviceListEntry* row : list->rows())
            if (!visibleOnly || !row->isHidden())
                names.push_back(nameOf(row->endpoint()));
        return names;
    }
    // The resource requests the models' stand-in recorded that start with prefix.
    static size_t recorded(const std::string& prefix)
    {
        size_t n = 0;
        for (const std::string& line : fakemodelmedia::connectionRequests())
            n += line.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
    static size_t actionCount(const char* kind)
    {
        size_t n = 0;
        for (const ResourceAction& a : s_resources->actions())
            n += a.m_kind == kind;
        return n;
    }
    // Makes the registered device the active endpoint as the server does it: activation, then
    // the device list entry (connected or not).
    static Pc::SipEndpoint* activate(const std::string& uri, bool connected)
    {
        Pc::SipEndpoint* e = endpoint(uri);
        if (!e)
            return nullptr;
        Pc::setActiveEndpoint(e);
        ZvGuid active;
        zv_guid_clear(&active);
        const bool activated = uitest::runUntil([&] {
            for (const auto& entry : s_resources->entries())
                if (uri == entry.m_parameters.m_sip.m_uri && entry.m_activeGuidCount > 0) {
                    active = entry.m_activeGuids[0];
                    return true;
                }
            return false;
        });
        if (!activated)
            return nullptr;
        ZvControlMessages::ResourceListEntry device;
        std::memset(&device, 0, sizeof(device));
        device.m_type = ZvControlMessages::RESOURCE_TYPE_SIP;
        device.m_guid = active;
        zv_string_copy(device.m_parameters.m_sip.m_uri, sizeof(device.m_parameters.m_sip.m_uri),
                       uri.c_str());
        device.m_parameters.m_sip.m_connected = connected;
        s_devices->putResource(device);
        if (!s_devices->publish())
            return nullptr;
        if (!uitest::runUntil(
                [&] { return Pc::getActiveEndpoint(nullptr) == e && e->connected() == connected; }))
            return nullptr;
        return e;
    }

    static TestConferencingServer* s_server;
    static ConferencePublisher* s_publisher;
    static ResourceService* s_resources;
    static ParticipationService* s_devices;
    static std::string s_error;
};

TestConferencingServer* TeleconferencingEquipment::s_server = nullptr;
ConferencePublisher* TeleconferencingEquipment::s_publisher = nullptr;
ResourceService* TeleconferencingEquipment::s_resources = nullptr;
ParticipationService* TeleconferencingEquipment::s_devices = nullptr;
std::string TeleconferencingEquipment::s_error;

TEST_F(TeleconferencingEquipment, DevicesByKindNewestFirstThenByAddressAndFilteredByPrefix)
{
    auto alpha = sipResource("sip:alpha@example.com", 5, 1);
    registerDevices({alpha, sipResource("sip:bravo@example.com", 5, 2),
                     sipResource("sip:charlie@example.com", 9, 1),
                     sipResource("tel:5550100", 7, 0)});

    DevicesList video(false, DEVICES_LIST_TYPE_VIDEO_SYSTEMS, nullptr);
    DevicesList phones(true, DEVICES_LIST_TYPE_PHONES, nullptr);
    DevicesList all(false, DEVICES_LIST_TYPE_ALL, nullptr);
    EXPECT_EQ((std::vector<std::string>{"sip:charlie@example.com", "sip:alpha@example.com",
                                        "sip:bravo@example.com"}),
              rowNames(&video));
    EXPECT_EQ((std::vector<std::string>{"tel:5550100"}), rowNames(&phones));
    EXPECT_EQ(4u, rowNames(&all).size());
    EXPECT_EQ(nullptr, all.textField());
    EXPECT_EQ(nullptr, all.button());
    EXPECT_EQ("lan_tcequip_connect_video", video.button()->text().toStdString());
    EXPECT_EQ("lan_tcequip_connect_phone", phones.button()->text().toStdString());

    // A grown last-use value moves the device to the top.
    alpha.m_lastUsed = 20;
    s_resources->put(alpha);
    ASSERT_TRUE(s_resources->publish());
    EXPECT_TRUE(uitest::runUntil([&] {
        return rowNames(&video).front() == "sip:alpha@example.com";
    })) << rowNames(&video).front();
    EXPECT_EQ("sip:charlie@example.com", rowNames(&video)[1]);

    // Typing filters by prefix, whatever the case; the clear button shows while there is text.
    QLineEdit* field = video.textField()->lineEdit();
    QTest::keyClicks(field, "SIP:B");
    EXPECT_EQ((std::vector<std::string>{"sip:bravo@example.com"}), rowNames(&video, true));
    EXPECT_TRUE(video.textField()->clearButton()->isVisibleTo(&video));
    click(video.textField()->clearButton());
    EXPECT_EQ(3u, rowNames(&video, true).size());
    EXPECT_FALSE(video.textField()->clearButton()->isVisibleTo(&video));
    EXPECT_FALSE(video.busy());
}

TEST_F(TeleconferencingEquipment, PickingTypingCancellingAndDeletingDevices)
{
    registerDevices({sipResource("sip:desk@example.com", 3, 1)});
    DevicesList list(false, DEVICES_LIST_TYPE_VIDEO_SYSTEMS, nullptr);
    std::vector<Pc::SipEndpoint*> picked;
    QObject::connect(&list, &DevicesList::entryClicked,
                     [&](Pc::SipEndpoint* e) { picked.push_back(e); });
    ASSERT_EQ(1u, list.rows().size());
    DeviceListEntry* row = list.rows()[0];

    // A release without a press on the row picks nothing; a click picks it and the list waits.
    QMouseEvent release(QEvent::MouseButtonRelease, row->rect().center(), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(row, &release);
    EXPECT_EQ(0u, picked.size());
    click(row);
    ASSERT_EQ(1u, picked.size());
    EXPECT_EQ(row->endpoint(), picked[0]);
    EXPECT_TRUE(list.busy());
    EXPECT_EQ("lan_button_cancel", list.button()->text().toStdString());
    EXPECT_EQ("sip:desk@example.com", list.textField()->lineEdit()->text().toStdString());
    EXPECT_FALSE(list.textField()->lineEdit()->isEnabled());
    EXPECT_FALSE(list.rowsArea()->isVisibleTo(&list));
    // The spinner advances one frame a tick and wraps after nine.
    for (unsigned i = 1; i <= 9; ++i) {
        QTimerEvent tick(list.textField()->spinnerTimerId());
        QCoreApplication::sendEvent(list.textField(), &tick);
        EXPECT_EQ(i % 9, list.textField()->spinnerFrame());
    }
    click(list.button()); // no device active: back to browsing with an empty field
    EXPECT_FALSE(list.busy());
    EXPECT_TRUE(list.textField()->lineEdit()->isEnabled());
    EXPECT_TRUE(list.textField()->lineEdit()->text().isEmpty());
    EXPECT_FALSE(list.textField()->spinner()->isVisibleTo(&list));

    // An address too long for a device creates nothing and the list stays browsing.
    fakemodelmedia::clearConnectionRequests();
    list.textField()->lineEdit()->setText(QString(300, 'x'));
    click(list.button());
    EXPECT_FALSE(list.busy());
    EXPECT_EQ("lan_tcequip_connect_video", list.button()->text().toStdString());
    // An empty field connects nothing and says what is missing, until something is typed.
    list.textField()->lineEdit()->clear();
    EXPECT_FALSE(list.failureMessage()->isVisibleTo(&list));
    click(list.button());
    EXPECT_FALSE(list.busy());
    EXPECT_EQ(1u, picked.size());
    EXPECT_EQ(0u, recorded("create"));
    EXPECT_TRUE(list.failureMessage()->isVisibleTo(&list));
    EXPECT_EQ("lan_tcequip_type_video_address", list.failureMessage()->text().toStdString());

    // A typed address creates the device at the server and the list turns busy.
    QTest::keyClicks(list.textField()->lineEdit(), "sip:new@example.com");
    EXPECT_FALSE(list.failureMessage()->isVisibleTo(&list));
    QTest::keyClick(list.textField()->lineEdit(), Qt::Key_Return);
    EXPECT_TRUE(list.busy());
    ASSERT_EQ(2u, picked.size());
    EXPECT_EQ("sip:new@example.com", picked[1]->getUniqueIdentifier());
    EXPECT_EQ(1u, recorded("create sip:new@example.com 1"));
    click(list.button());
    EXPECT_FALSE(list.busy());

    // An active device: the list is busy and Cancel clears the active endpoint.
    const size_t deactivatedBefore = actionCount("deactivate");
    Pc::SipEndpoint* desk = activate("sip:desk@example.com", false);
    ASSERT_NE(nullptr, desk);
    EXPECT_TRUE(list.busy());
    EXPECT_EQ("lan_button_cancel", list.button()->text().toStdString());
    click(list.button());
    EXPECT_TRUE(uitest::runUntil([] { return Pc::getActiveEndpoint(nullptr) == nullptr; }));
    EXPECT_FALSE(list.busy());
    // The server ends that activation, while the device list still shows its entry: picking
    // the device again asks for a new activation, not the ended one.
    EXPECT_TRUE(uitest::runUntil([&] {
        for (const auto& entry : s_resources->entries())
            if (entry.m_activeGuidCount > 0)
                return false;
        return actionCount("deactivate") > deactivatedBefore;
    }));

    // Deleting the active device clears the active endpoint first, then asks the server.
    ASSERT_EQ(desk, activate("sip:desk@example.com", true));
    row = nullptr;
    for (DeviceListEntry* r : list.rows())
        if (r->endpoint() == desk)
            row = r;
    ASSERT_NE(nullptr, row);
    const size_t deactivations = actionCount("deactivate");
    click(row->deleteButton());
    EXPECT_EQ(1u, recorded("destroy"));
    EXPECT_TRUE(uitest::runUntil([&] { return actionCount("deactivate") > deactivations; }));
    EXPECT_TRUE(uitest::runUntil([] { return Pc::getActiveEndpoint(nullptr) == nullptr; }));
    // The server's lists lose the device: so does the list.
    for (const auto& entry : s_resources->entries())
        s_resources->remove(entry.m_configuredGuid);
    ASSERT_TRUE(s_resources->publish());
    for (const auto& device : s_devices->entries())
        s_devices->removeResource(device.m_guid);
    ASSERT_TRUE(s_devices->publish());
    EXPECT_TRUE(uitest::runUntil([&] {
        const auto names = rowNames(&list);
        return std::find(names.begin(), names.end(), "sip:desk@example.com") == names.end();
    }));
}

TEST_F(TeleconferencingEquipment, OptionsFollowTheProfileAndReportTheChoice)
{
    ASSERT_TRUE(publishProfile(true, false));
    ConnectDeviceBody probe(false, false, false, nullptr);
    ASSERT_TRUE(
        uitest::runUntil([&] { return probe.option(OPTIONS_VIDEO_SYSTEM)->isVisibleTo(&probe); }));

    ConnectDeviceTopPanel panel(false, false, nullptr);
    ConnectDeviceBody* body = panel.body();
    EXPECT_TRUE(body->option(OPTIONS_THIS_COMPUTER)->isVisibleTo(body));
    EXPECT_TRUE(body->option(OPTIONS_PRESENTATION)->isVisibleTo(body));
    EXPECT_TRUE(body->option(OPTIONS_VIDEO_SYSTEM)->isVisibleTo(body));
    EXPECT_FALSE(body->option(OPTIONS_PHONE)->isVisibleTo(body));
    QSignalSpy available(body, &ConnectDeviceBody::anyOptionsAvailable);
    ASSERT_TRUE(publishProfile(true, true));
    EXPECT_TRUE(uitest::runUntil([&] { return body->option(OPTIONS_PHONE)->isVisibleTo(body); }));
    ASSERT_TRUE(publishProfile(false, true));
    EXPECT_TRUE(uitest::runUntil([&] {
        return !body->option(OPTIONS_PHONE)->isVisibleTo(body) &&
               !body->option(OPTIONS_VIDEO_SYSTEM)->isVisibleTo(body);
    }));
    ASSERT_FALSE(available.isEmpty());
    EXPECT_FALSE(available.last()[0].toBool());
    ASSERT_TRUE(publishProfile(true, true));
    ASSERT_TRUE(uitest::runUntil([&] { return body->option(OPTIONS_PHONE)->isVisibleTo(body); }));

    // This computer and the presentation alone are reported, and the menu is told to close.
    std::vector<Pc::CallParameters> chosen;
    QObject::connect(&panel, &ConnectDeviceTopPanel::resourceChosen,
                     [&](const Pc::CallParameters& p) { chosen.push_back(p); });
    QSignalSpy closes(&panel, &MagicMenuWidget::trigger);
    click(body->option(OPTIONS_THIS_COMPUTER));
    click(body->option(OPTIONS_PRESENTATION));
    ASSERT_EQ(2u, chosen.size());
    EXPECT_EQ(2, closes.count());
    EXPECT_TRUE(!chosen[0].m_endpoint && !chosen[0].m_presentationOnly &&
                !chosen[0].m_localVideoSource);
    EXPECT_TRUE(!chosen[1].m_endpoint && chosen[1].m_presentationOnly);
    EXPECT_EQ(ConnectDeviceBody::PAGE_OPTIONS, body->currentPage());

    // A device kind opens its page with its title and a way back.
    click(body->option(OPTIONS_PHONE));
    EXPECT_EQ(ConnectDeviceBody::PAGE_PHONE, body->currentPage());
    Q_EMIT body->title()->backClicked();
    EXPECT_EQ(ConnectDeviceBody::PAGE_OPTIONS, body->currentPage());

    // With the share-source choice the presentation option opens the share page.
    ConnectDeviceTopPanel sharing(true, false, nullptr);
    click(sharing.body()->option(OPTIONS_PRESENTATION));
    EXPECT_EQ(ConnectDeviceBody::PAGE_SHARE, sharing.body()->currentPage());

    // Outside the side bar the panel asks for at most 999 x 400.
    body->option(OPTIONS_THIS_COMPUTER)->setMinimumSize(1200, 500);
    EXPECT_EQ(QSize(999, 400), body->sizeHint().boundedTo(QSize(999, 400)));
    EXPECT_LE(panel.sizeHint().width(), 999);
    EXPECT_LE(panel.sizeHint().height(), 400);
    StackedLayoutHintVisibleSize empty;
    EXPECT_EQ(QSize(-1, -1), empty.sizeHint());
}

TEST_F(TeleconferencingEquipment, DevicePagesFollowTheActiveEndpointAndItsConnection)
{
    registerDevices({sipResource("sip:room@example.com", 4, 1), sipResource("tel:5550111", 2, 0)});
    ASSERT_TRUE(publishProfile(true, true));

    // The answer menu's devices-only panel lists every device and reports the one picked.
    ConnectDeviceTopPanel answer(false, true, nullptr);
    ASSERT_NE(nullptr, answer.body()->devicesList());
    EXPECT_EQ(nullptr, answer.body()->option(OPTIONS_VIDEO_SYSTEM));
    std::vector<Pc::CallParameters> answered;
    QObject::connect(&answer, &ConnectDeviceTopPanel::resourceChosen,
                     [&](const Pc::CallParameters& p) { answered.push_back(p); });
    DeviceListEntry* roomRow = nullptr;
    bool phoneListed = false;
    for (DeviceListEntry* row : answer.body()->devicesList()->rows()) {
        if (nameOf(row->endpoint()) == "sip:room@example.com")
            roomRow = row;
        phoneListed = phoneListed || nameOf(row->endpoint()) == "tel:5550111";
    }
    ASSERT_NE(nullptr, roomRow);
    EXPECT_TRUE(phoneListed);
    click(roomRow);
    ASSERT_EQ(1u, answered.size());
    EXPECT_EQ(endpoint("sip:room@example.com"), answered[0].m_endpoint);

    // In the side bar a picked device becomes the active endpoint; nothing is reported.
    ConnectDeviceBody sidebar(false, true, false, nullptr);
    int chosen = 0;
    QObject::connect(&sidebar, &ConnectDeviceBody::resourceChosen,
                     [&](const Pc::CallParameters&) { ++chosen; });
    EXPECT_FALSE(sidebar.option(OPTIONS_PRESENTATION)->isVisibleTo(&sidebar)) << "no call";
    ConnectDevice* video = sidebar.videoSystemPage();
    DeviceListEntry* videoRow = nullptr;
    for (DeviceListEntry* row : video->devicesList()->rows())
        if (nameOf(row->endpoint()) == "sip:room@example.com")
            videoRow = row;
    ASSERT_NE(nullptr, videoRow);
    click(videoRow);
    EXPECT_TRUE(uitest::runUntil([&] { return actionCount("activate") >= 1; }));
    Pc::SipEndpoint* room = activate("sip:room@example.com", false);
    ASSERT_NE(nullptr, room);
    EXPECT_EQ(0, chosen);
    EXPECT_EQ(ConnectDeviceBody::PAGE_VIDEO_SYSTEM, sidebar.currentPage());
    EXPECT_EQ(ConnectDevice::PAGE_LIST, video->currentPage());
    EXPECT_FALSE(video->disconnectWidget()->isVisibleTo(video));

    // Connected without a call: the share menu when it has rows, else the empty page; the
    // disconnect button names the device.
    ASSERT_EQ(room, activate("sip:room@example.com", true));
    EXPECT_EQ(video->shareMenu()->isEmpty() ? ConnectDevice::PAGE_EMPTY : ConnectDevice::PAGE_SHARE,
              video->currentPage());
    EXPECT_TRUE(video->disconnectWidget()->isVisibleTo(video));
    EXPECT_EQ("sip:room@example.com", video->disconnectWidget()->label()->text().toStdString());

    // The answer panel opened now stays on its only page.
    ConnectDeviceTopPanel late(false, true, nullptr);
    late.show();
    EXPECT_EQ(ConnectDeviceBody::PAGE_OPTIONS, late.body()->currentPage());
    EXPECT_EQ("lan_tcequip_share_screen_title",
              late.body()->title()->findChild<QLabel*>()->text().toStdString());
    late.hide();

    // During a call the video system's page is the screen selection.
    ZvGuid configured, instance;
    zv_guid_generate(&configured);
    zv_guid_generate(&instance);
    ASSERT_TRUE(s_publisher->createConferenceNodes(instance));
    s_devices->addConference(configured, instance, ZvGuid(), PUBSUB);
    ZvManagementClientMessages::ConferenceListEntry conference;
    std::memset(&conference, 0, sizeof(conference));
    zv_string_copy(conference.m_name, sizeof(conference.m_name), "Standup");
    conference.m_configuredGuid = configured;
    conference.m_instanceGuid = instance;
    conference.m_type = ZvManagementClientMessages::CONFERENCE_TYPE_AD_HOC;
    zv_string_copy(conference.m_pubsub, sizeof(conference.m_pubsub), PUBSUB);
    ASSERT_TRUE(s_publisher->publishConferenceList("user", {conference}, MANAGEMENT));
    Pc::Call* call = nullptr;
    ASSERT_TRUE(uitest::runUntil([&] {
        struct Finder : ClientCore::Models::ServerObjectListEnumerator
        {
            void object(ClientCore::Models::ServerObject* o) override
            {
                if (std::memcmp(o->getConfiguredGuid(), want, sizeof(ZvGuid)) == 0)
                    found = dynamic_cast<Pc::Call*>(o);
            }
            const ZvGuid* want;
            Pc::Call* found = nullptr;
        } finder;
        finder.want = &configured;
        Pc::getCallList()->enumerate(&finder);
        return (call = finder.found) != nullptr;
    }));
    Pc::setActiveCall(call);
    ASSERT_TRUE(uitest::runUntil([] { return Pc::getActiveCall(nullptr) != nullptr; }));
    {
        ConnectDevice inCall(OPTIONS_VIDEO_SYSTEM, false, nullptr);
        EXPECT_EQ(ConnectDevice::PAGE_SCREENS, inCall.currentPage());
        ConnectDevice phoneInCall(OPTIONS_PHONE, false, nullptr);
        EXPECT_EQ(ConnectDevice::PAGE_EMPTY, phoneInCall.currentPage());
    }
    Pc::setActiveCall(nullptr);
    EXPECT_TRUE(uitest::runUntil([] { return Pc::getActiveCall(nullptr) == nullptr; }));

    // The screen selection: the other screen count goes to the server, the checked one not.
    ScreenSelectionWidget screens(nullptr);
    EXPECT_TRUE(screens.singleButton()->isChecked());
    EXPECT_FALSE(screens.dualButton()->isChecked());
    fakemodelmedia::clearConnectionRequests();
    QTest::mousePress(screens.singleButton(), Qt::LeftButton);
    QTest::mousePress(screens.dualButton(), Qt::LeftButton);
    EXPECT_TRUE(screens.dualButton()->isChecked());
    EXPECT_FALSE(screens.singleButton()->isChecked());
    EXPECT_EQ(
        (std::vector<std::string>{"modify " + fakemodelmedia::guidByte(room->getConfiguredGuid()) +
                                  " sip:room@example.com 2"}),
        fakemodelmedia::connectionRequests());

    // Disconnecting returns the page to its list.
    click(video->disconnectWidget()->button());
    EXPECT_TRUE(uitest::runUntil([&] { return video->currentPage() == ConnectDevice::PAGE_LIST; }));
    EXPECT_FALSE(video->disconnectWidget()->isVisibleTo(video));
}

TEST_F(TeleconferencingEquipment, AnInvitationFromAnotherAccountRingsAndIsDeclined)
{
    ZvGuid instance;
    zv_guid_generate(&instance);
    ASSERT_TRUE(s_publisher->createConferenceNodes(instance));
    const size_t ringsBefore = s_server->requests("resourceRinging").size();
    const size_t ignoresBefore = s_server->requests("resourceIgnore").size();
    s_devices->ring(instance, ZvGuid(), PUBSUB, "other@localhost", "Other");
    Pc::Call* invited = nullptr;
    ASSERT_TRUE(uitest::runUntil([&] {
        struct Finder : ClientCore::Models::ServerObjectListEnumerator
        {
            void object(ClientCore::Models::ServerObject* o) override
            {
                auto* c = dynamic_cast<Pc::Call*>(o);
                if (c && c->getCallState() == ClientCore::Models::Call::CALL_STATE_INVITED)
                    found = c;
            }
            Pc::Call* found = nullptr;
        } finder;
        Pc::getCallList()->enumerate(&finder);
        return (invited = finder.found) != nullptr;
    }));
    // The ring plays on a private sound server; its default sink's monitor is recorded.
    std::unique_ptr<zvtest::PulseDaemon> pulse;
    zvtest::MonitorRecorder recorder;
    if (zvtest::haveProgram("pulseaudio") && zvtest::haveProgram("parec")) {
        pulse.reset(new zvtest::PulseDaemon());
        std::string why;
        ASSERT_TRUE(pulse->start(&why)) << why;
        uitest::initCompiledSounds();
        QSettings().remove("sounds");
        loadSounds();
        ASSERT_TRUE(recorder.start(*pulse, &why)) << why;
    }
    {
        CallAlertBox box(nullptr);
        box.addCall(invited);
        ASSERT_EQ(1, box.alerts().size());
        EXPECT_TRUE(uitest::runUntil(
            [&] { return s_server->requests("resourceRinging").size() > ringsBefore; }));
        if (pulse) {
            EXPECT_NE(0, box.alerts()[0]->ringLoop());
            // Heard: samples that are not silence.
            EXPECT_TRUE(uitest::runUntil([&] { return recorder.heardSince(0, 100, 0); }))
                << recorder.log();
        }
        box.alerts()[0]->declineButton()->click();
        EXPECT_TRUE(uitest::runUntil(
            [&] { return s_server->requests("resourceIgnore").size() > ignoresBefore; }));
    }
    if (pulse) {
        stopLoop(0);
        unloadSounds();
        delete soundPlayer;
        soundPlayer = nullptr;
    }
}

TEST_F(TeleconferencingEquipment, AJoinTheServerRefusesForItsPasscodeAsksForOne)
{
    ZvGuid configured, instance;
    zv_guid_generate(&configured);
    zv_guid_generate(&instance);
    ASSERT_TRUE(s_publisher->createConferenceNodes(instance));
    s_devices->addConference(configured, instance, ZvGuid(), PUBSUB);
    // The conference takes the passcode 4321 only.
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) {
        RequestHandler join = b.m_handlers["callConference"];
        b.m_handlers["callConference"] = [join](RequestContext& c) {
            const std::string xml = c.payload().toXml();
            if (xml.find("passcode=\"4321\"") == std::string::npos &&
                xml.find("passcode='4321'") == std::string::npos) {
                c.fail(Xmpp::ERROR_CONDITION_NOT_AUTHORIZED);
                return;
            }
            join(c);
        };
    });
    const size_t participations = s_devices->entries().size();
    const size_t joinsBefore = s_server->requests("callConference").size();
    {
        static char program[] = "tests";
        static char* argv[] = {program, nullptr};
        MainWindow window(1, argv, nullptr);
        StartingCallWindow* starting = window.startingCallWindow();
        window.joinCall(&configured, Pc::CallParameters());
        // Refused without a passcode: the page, without the wrong-passcode text.
        ASSERT_TRUE(uitest::runUntil([&] { return starting->currentPage() == 1; }));
        EXPECT_FALSE(starting->failureShown());
        // A wrong one brings the text.
        QTest::keyClicks(starting->passcodeEdit(), "1111");
        starting->continueButton()->click();
        EXPECT_TRUE(uitest::runUntil(
            [&] { return starting->currentPage() == 1 && starting->failureShown(); }));
        // The right one joins.
        starting->passcodeEdit()->clear();
        QTest::keyClicks(starting->passcodeEdit(), "4321");
        starting->continueButton()->click();
        EXPECT_TRUE(uitest::runUntil([&] { return s_devices->entries().size() > participations; }));
        EXPECT_EQ(joinsBefore + 3, s_server->requests("callConference").size());
        EXPECT_NE(1, starting->currentPage());
        starting->clear();
        Pc::setActiveCall(nullptr);
    }
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) {
        s_resources->install(b);
        s_devices->install(b);
    });
}

// The share menu under a private X server with two monitors and another program's windows.
class ShareMenuOnScreen : public TeleconferencingEquipment
{
protected:
    void SetUp() override
    {
        TeleconferencingEquipment::SetUp();
        if (IsSkipped())
            return;
        if (!m_x.start())
            GTEST_SKIP() << m_x.why();
        ASSERT_TRUE(zvtest::setMonitors("ZVS", {{0, 0, 400, 600}, {400, 0, 400, 600}}));
    }
    void TearDown() override
    {
        if (m_child > 0) {
            kill(m_child, SIGKILL);
            waitpid(m_child, nullptr, 0);
        }
        // The next look at the screen finds nothing: no rows for later tests.
        unsetenv("DISPLAY");
        if (s_error.empty())
            Pc::getExtendedVideoSources()->repopulateList();
        TeleconferencingEquipment::TearDown();
    }
    static std::vector<std::string> texts(const ShareMenu* menu)
    {
        std::vector<std::string> t;
        for (ShareMenuEntry* row : menu->rows())
            t.push_back(row->getText().toStdString());
        return t;
    }

    zvtest::XvfbDisplay m_x;
    pid_t m_child = -1;
};

TEST_F(ShareMenuOnScreen, RowsRenamesAndClicks)
{
    m_child = zvtest::startWindowOwner({{"Notes", "Notes"}, {"<b>bold</b>", nullptr}});
    ASSERT_GT(m_child, 0);
    ShareApplicationTopPanel panel(nullptr);
    panel.menuShown();
    std::vector<std::string> rows = texts(panel.shareMenu());
    ASSERT_GE(rows.size(), 4u);
    // Monitors first, left to right, then the windows; markup in a title shows as typed.
    EXPECT_EQ("Left monitor", rows[0]);
    EXPECT_EQ("Right monitor", rows[rows.size() - 3]);
    std::vector<std::string> windows(rows.end() - 2, rows.end());
    std::sort(windows.begin(), windows.end());
    EXPECT_EQ((std::vector<std::string>{"&lt;b&gt;bold&lt;/b&gt;", "Notes"}), windows);
    // As a rich-text label draws it: the characters themselves.
    EXPECT_EQ("<b>bold</b>", QTextDocumentFragment::fromHtml(QString::fromStdString(windows[0]))
                                 .toPlainText()
                                 .toStdString());
    EXPECT_GE(panel.sizeHint().width(), 240);
    EXPECT_LE(panel.sizeHint().width(), 400);
    EXPECT_LE(panel.sizeHint().height(), 220);

    // Another program renames its window: the open menu's row follows at the next look, and a
    // reopened menu is rebuilt with the new title.
    ASSERT_EQ(0, std::system("xdotool search --name '^Notes$' set_window --name 'Minutes' %1"));
    QPointer<ShareMenuEntry> firstRow = panel.shareMenu()->rows()[0];
    Pc::getExtendedVideoSources()->repopulateList();
    EXPECT_TRUE(uitest::runUntil([&] {
        const auto now = texts(panel.shareMenu());
        return std::find(now.begin(), now.end(), "Minutes") != now.end();
    }));
    panel.menuShown();
    EXPECT_TRUE(firstRow.isNull()) << "rebuilt";
    rows = texts(panel.shareMenu());
    EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), "Minutes"));
    EXPECT_EQ(rows.end(), std::find(rows.begin(), rows.end(), "Notes"));

    // A click presents at once in the menu bar's menu; the panel's share page reports it.
    QSignalSpy presentSelected(panel.shareMenu(), &ShareMenu::sourceSelected);
    click(panel.shareMenu()->rows().back());
    EXPECT_EQ(0, presentSelected.count());
    ConnectDeviceBody body(true, false, false, nullptr);
    std::vector<Pc::CallParameters> chosen;
    QObject::connect(&body, &ConnectDeviceBody::resourceChosen,
                     [&](const Pc::CallParameters& p) { chosen.push_back(p); });
    click(body.option(OPTIONS_PRESENTATION));
    ASSERT_EQ(ConnectDeviceBody::PAGE_SHARE, body.currentPage());
    ShareMenuEntry* last = body.shareMenu()->rows().back();
    click(last);
    ASSERT_EQ(1u, chosen.size());
    EXPECT_TRUE(chosen[0].m_presentationOnly);
    EXPECT_EQ(last->getSource(), chosen[0].m_localVideoSource);
    EXPECT_EQ(nullptr, chosen[0].m_endpoint);
}

TEST_F(ShareMenuOnScreen, ManyWindowsScrollInsideTheTopPanel)
{
    std::vector<std::pair<const char*, const char*>> titles;
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i)
        names.push_back("Window " + std::to_string(i) +
                        (i == 0 ? std::string(200, 'w') : std::string()));
    for (const std::string& n : names)
        titles.push_back({n.c_str(), nullptr});
    m_child = zvtest::startWindowOwner(titles);
    ASSERT_GT(m_child, 0);
    ShareApplicationTopPanel panel(nullptr);
    panel.menuShown();
    EXPECT_GE(panel.shareMenu()->rows().size(), 32u);
    EXPECT_EQ(220, panel.sizeHint().height());
    EXPECT_EQ(400, panel.sizeHint().width());
}

// The share menu on a Wayland desktop whose session bus has no portal, and no X server either:
// no rows, and the menu says screen sharing is not available here, and why.
class ShareMenuOnWayland : public TeleconferencingEquipment
{
protected:
    void SetUp() override
    {
        TeleconferencingEquipment::SetUp();
        if (IsSkipped())
            return;
        const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
        m_bus = bus ? bus : "";
        setenv("WAYLAND_DISPLAY", "wayland-test-none", 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zv-bus", 1);
        unsetenv("DISPLAY");
    }
    void TearDown() override
    {
        unsetenv("WAYLAND_DISPLAY");
        if (m_bus.empty())
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            setenv("DBUS_SESSION_BUS_ADDRESS", m_bus.c_str(), 1);
        if (s_error.empty())
            Pc::getExtendedVideoSources()->repopulateList();
        TeleconferencingEquipment::TearDown();
    }

    std::string m_bus;
};

TEST_F(ShareMenuOnWayland, SaysScreenSharingIsNotAvailableWithoutPortalOrXServer)
{
    ShareApplicationTopPanel panel(nullptr);
    auto* notice = panel.findChild<QLabel*>("shareMenuUnavailable");
    ASSERT_NE(nullptr, notice);
    // The portal's absence is known once its look has answered; each opening looks again.
    EXPECT_TRUE(uitest::runUntil([&] {
        panel.menuShown();
        return notice->isVisibleTo(&panel);
    }));
    EXPECT_TRUE(panel.shareMenu()->isEmpty());
    // With what is missing: no portal answers on a bus that is not there.
    EXPECT_EQ("lan_tcequip_share_unavailable\nlan_tcequip_share_missing_portal",
              notice->text().toStdString());
}

} // namespace
