// A call of the models against prosody and the test conferencing server's relaying mix hall,
// signed in as user, over the real media factory and a private sound server: the device list
// reports the conference participation (its server is the hall), the call becomes the active
// call and Call::participateWithMedia makes the media session; the hall's leg answers the offer,
// asks for our advertised audio, which reaches it; the hall's streams (advertised in version 2,
// from the device list's resource information in version 1) are selected, and the synthetic
// participant's tone and pattern come back through the relay and are decoded. A SIP endpoint
// asks the hall for its streams through a media session of its own.
// test-labels: threads network
#include "client_core/models/call.h"
#include "client_core/models/media_stream.h"
#include "client_core/models/server_object_list.h"
#include "client_core/models/sip_endpoint.h"
#include "client_core/models/user_models.h"
#include "client_core/zv_control/client_core_zv_control_media_sessions.h"
#include "client_core/zv_control/client_core_zv_control_media_sessions_map.h"
#include "client_core/zv_control/control_setup.h"
#include "common/session_description/session_description.h"
#include "common/text_utils/zv_string.h"
#include "protocols/zv_namespace.h"
#include "tests/client_core/media/mix_hall_support.h"
#include "tests/client_core/models/support/hub_fixture.h"
#include "tests/client_core/models/support/server_object_support.h"
#include "tests/client_core/models/support/signed_in_models.h"
#include "tests/client_core/zv_control/event_lines.h"
#include "tests/client_core/zv_control/test_sign_in.h"
#include "tests/client_core/zv_control/xmpp_event_lines.h"
#include "tools/test_server/device_handlers.h"
#include "tools/test_server/mix_hall_media.h"
#include "tools/test_server/resource_handlers.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ClientCore::Models;
using namespace ZvTestServer;
using modeltest::HubLock;

const char* const MANAGEMENT = "mgmt.localhost";
const char* const PUBSUB = "pubsub.localhost";
const char* const MIX = "mix1.localhost";

std::string textOf(const ZvGuid& guid)
{
    char text[40];
    zv_guid_to_string(text, &guid);
    return text;
}

ZvGuid freshGuid()
{
    ZvGuid guid;
    zv_guid_generate(&guid);
    return guid;
}

using XmppEvents = controltest::XmppEventLines;

struct CallFinder : ServerObjectListEnumerator
{
    void object(ServerObject* o) override { m_call = static_cast<Call*>(o); }
    Call* m_call = nullptr;
};

struct EndpointFinder : ServerObjectListEnumerator
{
    void object(ServerObject* o) override { m_endpoint = static_cast<SipEndpoint*>(o); }
    SipEndpoint* m_endpoint = nullptr;
};

struct StreamCollector : MediaStreamListEnumerator
{
    void stream(MediaStream* s) override { m_streams.push_back(s); }
    std::vector<MediaStream*> m_streams;
};

ServerBehaviour management(unsigned version)
{
    ServerBehaviour b = ServerBehaviour::management();
    b.m_preHello = Reply::answer();
    zv_string_copy(b.m_helloResponse.m_pubsubServer, 256, PUBSUB);
    b.m_helloResponse.m_protocol = version;
    return b;
}

class CallMediaMixHall : public ::testing::TestWithParam<unsigned>
{
protected:
    static void SetUpTestSuite()
    {
        xmpptest::initialiseRuntime();
        s_pulse = halltest::startTonePulse();
        if (!rtptest::network())
            return;
        halltest::waitForSoundDevices(s_pulse);
        ClientCore::ZvControl::init(false, true, true);
        s_devices = new DeviceScript();
        s_server = new TestConferencingServer();
        s_hall = new MixHallMedia(s_server, MIX, rtptest::kFirstAddress);
        ServerBehaviour hall = s_hall->behaviour(ServerBehaviour::mixhall());
        // The management server alone answers the server choice's pre-hello.
        hall.m_preHello = Reply::error(::Xmpp::ERROR_CONDITION_FEATURE_NOT_IMPLEMENTED);
        // The device list's server is the hall: it answers the resource queries.
        s_devices->install(hall);
        s_server->addServer(MIX, hall);
        s_server->addServer(MANAGEMENT, management(2));
        if (!s_server->start({"user"}))
            s_error = s_server->error();
        else
            s_resources = new ResourceService(*s_server, "user", MANAGEMENT);
    }
    static void TearDownTestSuite()
    {
        delete s_resources;
        delete s_server;
        delete s_hall;
        delete s_devices;
        delete s_pulse;
    }
    void SetUp() override
    {
        if (!rtptest::network())
            GTEST_SKIP() << "no network namespaces here";
        if (!s_pulse)
            GTEST_SKIP() << "the sound server is not installed";
        if (!zvtest::haveProgram("ffmpeg"))
            GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_NE(nullptr, s_server) << s_error;
        ASSERT_TRUE(s_error.empty()) << s_error;
        MixHallMediaScript relay;
        relay.m_relay = true;
        s_hall->setScript(relay);
        s_devices->clear();
        s_server->update(MANAGEMENT, [](ServerBehaviour& b) {
            b = management(GetParam());
            s_resources->install(b);
        });
        m_client = controltest::signInTestUser(&m_xmpp, &m_xmpp.m_lines, &m_allocator,
                                               s_server->port(), 3000, &m_error);
        ASSERT_NE(nullptr, m_client) << m_error;
        ModelCreateParameters parameters;
        std::memset(&parameters, 0, sizeof(parameters));
        parameters.eventHandler = &m_owner;
        parameters.xmppClient = m_client;
        parameters.mediaFactory = &m_factory;
        std::strcpy(parameters.localContactName, "Me");
        std::strcpy(parameters.clientName, "test client");
        std::strcpy(parameters.version, "1.0");
        ASSERT_TRUE(modeltest::bringUpModels(
            &parameters, MANAGEMENT, 20000, [this] { playUi(); }, &m_user));
    }
    void TearDown() override
    {
        if (!m_participant.empty())
            s_hall->removeSyntheticParticipant(m_participant);
        if (m_user) {
            if (m_call)
                m_call->stopParticipatingWithMedia();
            // The participation leaves the device list: the hub lets go of the call.
            DeviceScript::publishResources(*s_server, "user", MIX, {});
            if (m_call) {
                EXPECT_TRUE(waitUntil(
                    [&] { return m_call->getCallState() == Call::CALL_STATE_ENDED; }, 20000));
                HubLock lock(m_user);
                if (m_call->inList())
                    m_user->getCallList()->removeObject(m_call);
            }
            playUi();
            modeltest::discardAllModelEvents(m_user);
            if (m_call)
                modeltest::desktopRelease(m_call);
            m_call = nullptr;
            for (const auto& entry : s_resources->entries())
                s_resources->remove(entry.m_configuredGuid);
            s_resources->publish();
            if (m_endpoint)
                modeltest::desktopRelease(m_endpoint);
            m_endpoint = nullptr;
            playUi();
            m_user->xmppConnectionDown(::Xmpp::DISCONNECT_REASON_NONE);
            EXPECT_TRUE(waitUntil([&] { return m_user->allModelsDestroyed(); }, 20000));
            modeltest::discardAllModelEvents(m_user);
            m_user->destroy();
            for (int i = 0; i < 500 && m_user; ++i) {
                modeltest::deletePendingModels(m_user);
                modeltest::drainHubEvents(&m_user);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_EQ(nullptr, m_user);
        }
        ClientCore::ZvControl::waitForMediaSessionsIdle(20000);
        if (m_client)
            controltest::signOutTestUser(m_client, &m_xmpp.m_lines);
    }

    // The hall's device list reports this client's participation in a conference (its resource
    // information names the main audio and video streams); the hub makes the call, which the
    // user makes the active call, and it is in the call.
    void joinTheHallsCall(const ZvGuid& resource, const ZvGuid& audioStream,
                          const ZvGuid& videoStream)
    {
        const ZvGuid media = freshGuid(), conference = freshGuid();
        ZvControlMessages::ResourceQueryResponse info = {};
        info.m_version = media;
        info.m_mainAudio.m_streamGuid = audioStream;
        info.m_mainVideo.m_streamGuid = videoStream;
        s_devices->setAnswers(resource, {info});
        ZvControlMessages::ResourceListEntry entry = {};
        entry.m_type = ZvControlMessages::RESOURCE_TYPE_CONFERENCE_PARTICIPATION;
        entry.m_guid = resource;
        entry.m_mediaDescriptionGuid = media;
        zv_string_copy(entry.m_name, sizeof(entry.m_name), "Team");
        entry.m_parameters.m_conferenceParticipation.m_conferenceGuid = conference;
        ASSERT_TRUE(DeviceScript::publishResources(*s_server, "user", MIX, {entry}));

        // The hub makes the call from the device list; the user makes it the active call.
        ASSERT_TRUE(waitUntil(
            [&] {
                CallFinder finder;
                m_user->getCallList()->enumerate(&finder);
                if (finder.m_call && !m_call) {
                    // The UI's reference, as the call list's widget would take it.
                    static_cast<modeltest::TestModel<Call>*>(finder.m_call)->desktopReference();
                    m_call = finder.m_call;
                }
                return m_call != nullptr;
            },
            20000));
        EXPECT_TRUE(m_user->setActiveCall(m_call));
        ASSERT_TRUE(
            waitUntil([&] { return m_call->getCallState() == Call::CALL_STATE_IN_CALL; }, 20000));
    }

    // The UI thread's work: hub events, the call's events, the call list, deletions.
    void playUi()
    {
        modeltest::drainHubEvents(&m_user);
        if (m_call)
            modeltest::drainObject(m_call);
        if (m_endpoint)
            modeltest::drainObject(m_endpoint);
        for (ServerObjectList* list : {m_user->getCallList(), m_user->getSipEndpointList()})
            while (ServerObjectListEvent* event = list->processEvent()) {
                HubLock lock(m_user);
                delete event;
            }
        modeltest::deletePendingModels(m_user);
    }
    bool waitUntil(const std::function<bool()>& condition, unsigned timeoutMs)
    {
        return modeltest::pumpUntil(
            [this] {
                if (m_user)
                    playUi();
            },
            condition, timeoutMs);
    }
    std::vector<MediaStream*> streams()
    {
        StreamCollector collector;
        m_call->enumerateMediaStreams(&collector);
        return collector.m_streams;
    }
    ClientCore::ZvControl::MediaSession* session()
    {
        return static_cast<ClientCore::ZvControl::MediaSession*>(m_call->getMediaSession());
    }
    // The payload types our offer gave Opus and H.264 (256 when absent).
    void payloadTypes(unsigned* opus, unsigned* h264)
    {
        *opus = *h264 = 256;
        zv_mutex_lock(ClientCore::ZvControl::mediaSessionsMutex, __FILE__, __LINE__);
        const SessionDescription* d = session()->localDescription();
        for (const MediaDescription* m = d ? d->getFirstMediaDescription() : nullptr; m;
             m = SessionDescription::getNext(m)) {
            const MediaCodec* audio =
                m->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_OPUS, 48000);
            const MediaCodec* video =
                m->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_H264, 90000);
            if (audio && *opus == 256)
                *opus = audio->payloadType;
            if (video && *h264 == 256)
                *h264 = video->payloadType;
        }
        zv_mutex_unlock(ClientCore::ZvControl::mediaSessionsMutex, __FILE__, __LINE__);
    }

    static zvtest::PulseDaemon* s_pulse;
    static DeviceScript* s_devices;
    static TestConferencingServer* s_server;
    static MixHallMedia* s_hall;
    static ResourceService* s_resources;
    static std::string s_error;

    XmppEvents m_xmpp;
    xmpptest::TestAllocator m_allocator;
    ::Xmpp::ClientInterface* m_client = nullptr;
    std::string m_error;
    modeltest::TestOwner m_owner;
    halltest::HallFactory m_factory;
    UserModels* m_user = nullptr;
    Call* m_call = nullptr;
    SipEndpoint* m_endpoint = nullptr;
    std::string m_participant;
};

zvtest::PulseDaemon* CallMediaMixHall::s_pulse = nullptr;
DeviceScript* CallMediaMixHall::s_devices = nullptr;
TestConferencingServer* CallMediaMixHall::s_server = nullptr;
MixHallMedia* CallMediaMixHall::s_hall = nullptr;
ResourceService* CallMediaMixHall::s_resources = nullptr;
std::string CallMediaMixHall::s_error;

TEST_P(CallMediaMixHall, TheCallsMediaGoesThroughTheHallAndTheHallsComesBack)
{
    const unsigned version = GetParam();
    const ZvGuid resource = freshGuid(), audioStream = freshGuid(), videoStream = freshGuid();
    ASSERT_NO_FATAL_FAILURE(joinTheHallsCall(resource, audioStream, videoStream));

    const std::string callText = textOf(resource);
    const size_t offers = s_server->requests("sessionOffer").size();
    const size_t selections = s_server->requests("streamSelection").size();
    bool created = false;
    m_call->participateWithMedia(false, true, nullptr, &created, false);
    EXPECT_TRUE(created);
    ASSERT_TRUE(s_server->waitForRequests("sessionOffer", offers + 1, 20000));
    const ReceivedRequest offer = s_server->requests("sessionOffer").back();
    EXPECT_EQ(callText, offer.m_payload.attribute("resource"));
    EXPECT_EQ(version == 2 ? ZV_NAMESPACE_MEDIA_V2 : ZV_NAMESPACE_MEDIA,
              offer.m_payload.m_namespace);
    std::shared_ptr<MediaPeer::Peer> leg;
    ASSERT_TRUE(waitUntil([&] { return (leg = s_hall->leg(callText)) != nullptr; }, 20000))
        << s_hall->lastError();
    ASSERT_TRUE(leg->waitConnected(20000)) << MediaPeer::stateName(leg->state());
    ASSERT_TRUE(waitUntil([&] { return m_call->mediaSessionConnected(); }, 20000));

    // Our advertised audio is asked for and reaches the hall.
    EXPECT_TRUE(
        leg->waitCounters([](const MediaPeer::Counters& c) { return c.rtpReceived > 10; }, 20000))
        << "audio can send " << m_factory.audioCanSend();
    EXPECT_EQ(0u, leg->counters().unprotectFailures);

    // The synthetic participant joins the conference and plays through the relay.
    unsigned opus, h264;
    payloadTypes(&opus, &h264);
    ASSERT_LT(opus, 128u);
    ASSERT_LT(h264, 128u) << offer.m_payload.toXml();
    s_hall->setConference(callText, callText);
    SyntheticParticipantOptions participant;
    participant.m_callGuid = m_participant = textOf(freshGuid());
    participant.m_conference = callText;
    participant.m_audioPayloadType = opus;
    participant.m_videoPayloadType = h264;
    std::string error;
    ASSERT_TRUE(s_hall->addSyntheticParticipant(participant, &error)) << error;

    // The hall's streams: its advertisement (version 2) or the resource's (version 1).
    const std::string main = s_hall->mainStream();
    ASSERT_TRUE(waitUntil(
        [&] {
            unsigned wanted = 0;
            for (MediaStream* s : streams()) {
                const std::string guid = textOf(s->getStreamGuid());
                wanted += version == 2
                              ? guid == main
                              : (guid == textOf(audioStream) || guid == textOf(videoStream));
            }
            return wanted == (version == 2 ? 1u : 2u);
        },
        20000));
    for (MediaStream* s : streams()) {
        const ZvGuid guid = s->getStreamGuid();
        const bool audio = version == 2 || zv_guids_equal(&guid, &audioStream);
        const bool video = version == 2 || zv_guids_equal(&guid, &videoStream);
        s->setMedia(audio, video, false);
        s->resize(176, 144);
    }
    m_call->participateWithMedia(false, true, nullptr, &created, false);
    EXPECT_FALSE(created);

    // The hall records the selection of its streams; version 1 names each with its own id.
    std::string selection;
    EXPECT_TRUE(s_server->waitFor(
        [&] {
            const std::vector<ReceivedRequest> all = s_server->requests("streamSelection");
            for (size_t i = selections; i < all.size(); ++i) {
                selection = all[i].m_payload.toXml();
                if (version == 2 ? selection.find(main) != std::string::npos
                                 : selection.find(textOf(audioStream)) != std::string::npos &&
                                       selection.find(textOf(videoStream)) != std::string::npos)
                    return true;
            }
            return false;
        },
        20000))
        << selection;

    // The participant's tone and pattern are decoded by our receivers.
    ClientCore::Media::MediaStatistics rxAudio, rxVideo;
    ClientCore::ZvControl::MediaSessionStatistics statistics = {};
    statistics.m_statistics[1] = &rxAudio;
    statistics.m_statistics[3] = &rxVideo;
    EXPECT_TRUE(waitUntil(
        [&] {
            m_call->getMediaSession()->getMediaStatistics(statistics);
            // The codec's name comes with a later report than the first decoded frames.
            return rxAudio.m_framesDecoded > 0 && rxVideo.m_framesDecoded > 0 &&
                   strcasecmp(rxAudio.m_codecName, "opus") == 0;
        },
        20000))
        << "audio received " << rxAudio.m_packetsReceived << " decoded " << rxAudio.m_framesDecoded
        << "; video received " << rxVideo.m_packetsReceived << " decoded "
        << rxVideo.m_framesDecoded << "; audio codec \"" << rxAudio.m_codecName << "\"\n"
        << selection;
    EXPECT_STRCASEEQ("opus", rxAudio.m_codecName) << "payload type " << int(rxAudio.m_payloadType);
}

// The media-sessions thread calls the call's handler with the sessions' lock held and the handler
// takes the events mutex, so a call that ends with its media session (a failed one stays to the
// call's end) must not destroy the session while its deletion holds the events mutex: the two
// threads would wait on each other. The lock-order checker reports any such inversion.
TEST_P(CallMediaMixHall, ACallEndingWithItsMediaSessionDestroysItOutsideTheEventsMutex)
{
    const ZvGuid resource = freshGuid(), audioStream = freshGuid(), videoStream = freshGuid();
    ASSERT_NO_FATAL_FAILURE(joinTheHallsCall(resource, audioStream, videoStream));
    testing::internal::CaptureStderr();
    bool created = false;
    m_call->participateWithMedia(false, true, nullptr, &created, false);
    EXPECT_TRUE(created);
    std::shared_ptr<MediaPeer::Peer> leg;
    const bool connected =
        waitUntil([&] { return (leg = s_hall->leg(textOf(resource))) != nullptr; }, 20000) &&
        leg->waitConnected(20000) &&
        waitUntil([&] { return m_call->mediaSessionConnected(); }, 20000);
    // The hall reports the media failed: the call keeps its failed session to the end.
    char jid[322] = {};
    m_client->getFullJid(jid, sizeof(jid));
    const bool failed = connected && s_hall->pushMediaFailure(jid, textOf(resource)) &&
                        waitUntil([&] { return m_call->mediaSessionFailed(); }, 20000);

    // The participation leaves the device list and the call ends with its session; the UI lets
    // go of it and the deletion of the call ends the session.
    DeviceScript::publishResources(*s_server, "user", MIX, {});
    EXPECT_TRUE(waitUntil([&] { return m_call->getCallState() == Call::CALL_STATE_ENDED; }, 20000));
    EXPECT_NE(nullptr, m_call->getMediaSession());
    {
        HubLock lock(m_user);
        if (m_call->inList())
            m_user->getCallList()->removeObject(m_call);
    }
    playUi();
    modeltest::discardAllModelEvents(m_user);
    modeltest::desktopRelease(m_call);
    m_call = nullptr;
    playUi();
    size_t sessions = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            zv_mutex_lock(ClientCore::ZvControl::mediaSessionsMutex, __FILE__, __LINE__);
            sessions = ClientCore::ZvControl::mediaSessions().size();
            zv_mutex_unlock(ClientCore::ZvControl::mediaSessionsMutex, __FILE__, __LINE__);
            return sessions == 0;
        },
        20000))
        << sessions << " media sessions left";
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(connected) << "the media session did not connect";
    ASSERT_TRUE(failed) << "the media failure was not applied";
    EXPECT_EQ(std::string::npos, err.find("potential mutex deadlock")) << err;
}

// The same holds for a SIP endpoint's media session, which the endpoint ends when the media is
// no longer asked for, when its active GUID leaves the device list and when the endpoint goes
// with its session.
TEST_P(CallMediaMixHall, ASipEndpointEndsItsMediaSessionOutsideTheEventsMutex)
{
    // The resource list has the endpoint active; the hall's device list has the active GUID,
    // its resource information names the endpoint's audio and video streams.
    ZvManagementClientMessages::ResourceListEntry resource =
        ZvManagementClientMessages::ResourceListEntry();
    resource.m_configuredGuid = freshGuid();
    resource.m_type = ZvManagementClientMessages::RESOURCE_TYPE_SIP;
    zv_string_copy(resource.m_parameters.m_sip.m_uri, sizeof(resource.m_parameters.m_sip.m_uri),
                   "sip:room@example.com");
    resource.m_parameters.m_sip.m_numScreens = 1;
    const ZvGuid active = freshGuid(), media = freshGuid();
    resource.m_activeGuids[0] = active;
    resource.m_activeGuidCount = 1;
    ZvControlMessages::ResourceQueryResponse info = {};
    info.m_version = media;
    info.m_mainAudio.m_streamGuid = freshGuid();
    info.m_mainVideo.m_streamGuid = freshGuid();
    s_devices->setAnswers(active, {info});
    ZvControlMessages::ResourceListEntry device = {};
    device.m_type = ZvControlMessages::RESOURCE_TYPE_SIP;
    device.m_guid = active;
    device.m_mediaDescriptionGuid = media;
    zv_string_copy(device.m_parameters.m_sip.m_uri, sizeof(device.m_parameters.m_sip.m_uri),
                   "sip:room@example.com");
    device.m_parameters.m_sip.m_connected = true;
    s_resources->put(resource);
    ASSERT_TRUE(s_resources->publish());
    ASSERT_TRUE(waitUntil(
        [&] {
            EndpointFinder finder;
            m_user->getSipEndpointList()->enumerate(&finder);
            if (finder.m_endpoint && !m_endpoint) {
                static_cast<modeltest::TestModel<SipEndpoint>*>(finder.m_endpoint)
                    ->desktopReference();
                m_endpoint = finder.m_endpoint;
            }
            return m_endpoint != nullptr;
        },
        20000));
    size_t sessions = 0;
    auto noSessionLeft = [&] {
        return waitUntil(
            [&] {
                zv_mutex_lock(ClientCore::ZvControl::mediaSessionsMutex, __FILE__, __LINE__);
                sessions = ClientCore::ZvControl::mediaSessions().size();
                zv_mutex_unlock(ClientCore::ZvControl::mediaSessionsMutex, __FILE__, __LINE__);
                return sessions == 0;
            },
            20000);
    };
    // The endpoint asks for its streams; the hall answers the session and it connects.
    auto connectMedia = [&] {
        std::vector<MediaStream*> streams;
        const bool listed =
            DeviceScript::publishResources(*s_server, "user", MIX, {device}) &&
            waitUntil(
                [&] {
                    HubLock lock(m_user);
                    StreamCollector collector;
                    m_endpoint->enumerateMediaStreams(&collector);
                    streams = collector.m_streams;
                    return streams.size() >= 2 &&
                           m_endpoint->getResourceState() != SipEndpoint::RESOURCE_STATE_INACTIVE;
                },
                20000);
        if (!listed)
            return false;
        m_endpoint->requestMedia(streams.data(), unsigned(streams.size()), nullptr);
        return m_endpoint->getMediaSession() &&
               waitUntil([&] { return m_endpoint->mediaSessionConnected(); }, 20000);
    };

    const char* const ends[] = {"media no longer asked for", "active GUID gone", "endpoint gone"};
    for (const char* end : ends) {
        SCOPED_TRACE(end);
        testing::internal::CaptureStderr();
        const bool connected = connectMedia();
        if (end == ends[0]) {
            m_endpoint->derequestMedia();
        } else if (end == ends[1]) {
            DeviceScript::publishResources(*s_server, "user", MIX, {});
            EXPECT_TRUE(waitUntil([&] { return !m_endpoint->getMediaSession(); }, 20000));
        } else {
            // The resource leaves both lists and the UI lets go without applying the
            // endpoint's last events: the endpoint is deleted with its session.
            SipEndpoint* endpoint = m_endpoint;
            m_endpoint = nullptr;
            s_resources->remove(resource.m_configuredGuid);
            EXPECT_TRUE(s_resources->publish());
            DeviceScript::publishResources(*s_server, "user", MIX, {});
            EXPECT_TRUE(waitUntil(
                [&] {
                    HubLock lock(m_user);
                    return !endpoint->inList();
                },
                20000));
            {
                HubLock lock(m_user);
                EXPECT_NE(nullptr, endpoint->getMediaSession());
            }
            modeltest::discardAllModelEvents(m_user);
            modeltest::desktopRelease(endpoint);
            playUi();
        }
        EXPECT_TRUE(noSessionLeft()) << sessions << " media sessions left";
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(connected) << "the media session did not connect";
        EXPECT_EQ(std::string::npos, err.find("potential mutex deadlock")) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(ProtocolVersions, CallMediaMixHall, ::testing::Values(2u, 1u));

} // namespace
