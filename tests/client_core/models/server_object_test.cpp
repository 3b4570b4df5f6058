// Server objects, their lists and media streams over a hub that is not signed in: active-GUID
// bookkeeping, connection and stream reconciliation, contributions, list membership, the
// streams' requests and media-object borrowing, and the hub's mute statuses. The test thread
// plays the UI thread.
#include "client_core/models/media_stream.h"
#include "client_core/models/server_object_list.h"
#include "common/text_utils/text_writer.h"
#include "tests/client_core/models/support/fake_media_session.h"
#include "tests/client_core/models/support/hub_fixture.h"
#include "tests/client_core/models/support/server_object_support.h"

#include <gtest/gtest.h>

namespace {

using namespace ClientCore::Models;
using modeltest::guidOf;
using modeltest::HubLock;
using ZvMediaMessagesV2::MediaStreamDetails;
using ZvMediaMessagesV2::StreamAdvertisement;

class ServerObjects : public modeltest::HubFixture
{
protected:
    void SetUp() override
    {
        HubFixture::SetUp();
        fakemodelmedia::clearConnectionRequests();
        fakemodelmedia::factory().clearMediaCalls();
        fakemodelmedia::factory().provideObjects(false);
    }
    void TearDown() override
    {
        fakemodelmedia::factory().provideObjects(false);
        for (Model* model : m_owned) {
            HubLock lock(m_user);
            model->signalRelease(this, __FILE__, __LINE__);
        }
        drainAll();
        EXPECT_EQ(0, fakemodelmedia::factory().outstandingGets());
        HubFixture::TearDown();
    }
    modeltest::Probe* newProbe()
    {
        HubLock lock(m_user);
        auto* probe = new modeltest::Probe(m_user);
        m_owned.push_back(probe);
        return probe;
    }
    // A call the hub knows (found by active GUID), held by the test.
    Call* newCall()
    {
        Call* call = m_user->createCall({this, __FILE__, __LINE__}, nullptr);
        HubLock lock(m_user);
        call->signalReference(this, __FILE__, __LINE__);
        modeltest::desktopRelease(call); // the creator's desktop count
        m_owned.push_back(call);
        return call;
    }
    void drainAll()
    {
        for (Model* model : m_owned)
            if (auto* object = dynamic_cast<ServerObject*>(model))
                modeltest::drainObject(object);
        modeltest::drainHubEvents(&m_user);
        modeltest::deletePendingModels(m_user);
    }
    std::vector<Model*> m_owned;
};

StreamAdvertisement advertisement(unsigned char owner, std::initializer_list<unsigned char> ids)
{
    StreamAdvertisement advert;
    std::memset(&advert, 0, sizeof(advert));
    advert.m_call = guidOf(owner);
    for (unsigned char id : ids) {
        MediaStreamDetails& d = advert.m_streams[advert.m_count++];
        d.m_streamGuid = guidOf(id);
        d.m_video = true;
        d.m_layouts = 0x1E;
    }
    return advert;
}

std::vector<int> streamIds(ServerObject* object)
{
    struct Collect : MediaStreamListEnumerator
    {
        void stream(MediaStream* s) override { ids.push_back(s->getStreamGuid().bytes[0]); }
        std::vector<int> ids;
    } collect;
    object->enumerateMediaStreams(&collect);
    return collect.ids;
}

TEST_F(ServerObjects, ActiveGuidFlagsFollowTheirListsAndKeepFirstAppearanceOrder)
{
    modeltest::Probe* probe = newProbe();
    const ZvGuid a = guidOf(0xA1);
    const ZvGuid b = guidOf(0xB2);
    HubLock lock(m_user);
    probe->addConferenceJoinActiveGuid(&b);
    probe->addConferenceJoinActiveGuid(&a);
    ZvGuid found;
    EXPECT_FALSE(probe->findActiveGuid(&found, true));
    ASSERT_TRUE(probe->findActiveGuid(&found, false));
    EXPECT_EQ(0xB2, found.bytes[0]);
    // Learnt from a join, then from the device list: the device list's flag replaces the join's.
    probe->addDeviceListActiveGuid(&a);
    ASSERT_EQ(2u, probe->activeGuids().size());
    const ServerObject::ActiveGuidEntry& entry = probe->activeGuids()[1];
    EXPECT_TRUE(entry.onDeviceList);
    EXPECT_FALSE(entry.fromConferenceJoin);
    ASSERT_TRUE(probe->findActiveGuid(&found, true));
    EXPECT_EQ(0xA1, found.bytes[0]);

    char data[4000];
    TextBuffer<char> out(data, sizeof(data));
    probe->writeDebug(&out);
    const std::string text(out.getBuffer(), out.getLength());
    EXPECT_NE(std::string::npos, text.find(" c\n")) << text;
    EXPECT_NE(std::string::npos, text.find(" d\n")) << text;
}

TEST_F(ServerObjects, ManagementListDropsAndTheHookForGuidsNeverSeenOnTheDeviceList)
{
    struct Case
    {
        const char* title;
        bool seenOnDeviceList; // the managed GUID appears on the device list meanwhile
        std::vector<unsigned char> next;
        int hookCalls;
        size_t entriesLeft;
    };
    const Case cases[] = {
        {"dropped, never on the device list", false, {}, 1, 0},
        {"dropped after the device list saw it", true, {}, 0, 1},
        {"replaced by another managed GUID", false, {0xC3}, 0, 1},
        {"kept", false, {0xA1}, 0, 1},
    };
    for (const Case& c : cases) {
        modeltest::Probe* probe = newProbe();
        const ZvGuid a = guidOf(0xA1);
        HubLock lock(m_user);
        probe->setManagementListActiveGuids({a});
        if (c.seenOnDeviceList)
            probe->addDeviceListActiveGuid(&a);
        std::vector<ZvGuid> next;
        for (unsigned char id : c.next)
            next.push_back(guidOf(id));
        probe->setManagementListActiveGuids(next);
        EXPECT_EQ(c.hookCalls, probe->m_hookCalls) << c.title;
        EXPECT_EQ(c.entriesLeft, probe->activeGuids().size()) << c.title;
    }
}

TEST_F(ServerObjects, EmptyManagementListTearsDownEveryOutgoingConnection)
{
    modeltest::Probe* probe = newProbe();
    Call* call = newCall();
    const ZvGuid c1 = guidOf(0x01);
    const ZvGuid c2 = guidOf(0x02);
    ZvManagementClientMessages::ResourceConnectionParameters p = {};
    {
        HubLock lock(m_user);
        probe->addOutgoingConnection(&c1, call, &p);
        probe->addOutgoingConnection(&c2, call, &p);
        probe->setManagementListActiveGuids({});
    }
    EXPECT_EQ(2u, m_user->getEventCount());
    std::vector<int> types = modeltest::drainHubEvents(&m_user);
    EXPECT_EQ((std::vector<int>{USER_MODELS_EVENT_CONNECTION_DESTROYED,
                                USER_MODELS_EVENT_CONNECTION_DESTROYED}),
              types);
    EXPECT_EQ(0u, probe->enumerateOutgoingConnections(nullptr));
}

TEST_F(ServerObjects, DeviceListConnectionsAreReconciledAgainstRecordsAndQueuedCreations)
{
    modeltest::Probe* probe = newProbe();
    Call* sink = newCall();
    const ZvGuid sinkGuid = guidOf(0xB2);
    {
        HubLock lock(m_user);
        sink->addDeviceListActiveGuid(&sinkGuid);
    }
    modeltest::FakeDeviceEntry entry;
    entry.m_active = guidOf(0xA1);
    const ZvGuid connection = guidOf(0x77);
    entry.connect(connection, sinkGuid, false);

    auto update = [&]() {
        const unsigned before = m_user->getEventCount();
        {
            HubLock lock(m_user);
            probe->updateDeviceList(&entry, true);
        }
        return m_user->getEventCount() - before;
    };
    auto drainTypes = [&]() { return modeltest::drainHubEvents(&m_user); };

    EXPECT_EQ(1u, update()) << "a new connection is announced";
    EXPECT_EQ(0u, update()) << "its creation is still queued: not announced twice";
    EXPECT_EQ(std::vector<int>{USER_MODELS_EVENT_CONNECTION_CREATED}, drainTypes());
    ZvManagementClientMessages::ResourceConnectionParameters p;
    ASSERT_TRUE(probe->isContributing(sink, &p));
    EXPECT_FALSE(p.m_presentation);

    EXPECT_EQ(0u, update()) << "unchanged";
    entry.m_connections[0].m_parameters.m_presentation = true;
    EXPECT_EQ(1u, update()) << "presentation changed";
    EXPECT_EQ(std::vector<int>{USER_MODELS_EVENT_CONNECTION_CREATED}, drainTypes());
    ASSERT_TRUE(probe->isContributing(sink, &p));
    EXPECT_TRUE(p.m_presentation);

    entry.m_connections.clear();
    EXPECT_EQ(1u, update()) << "omitted";
    EXPECT_EQ(std::vector<int>{USER_MODELS_EVENT_CONNECTION_DESTROYED}, drainTypes());
    EXPECT_FALSE(probe->isContributing(sink, nullptr));

    // A destination nobody knows is skipped until a later update finds it.
    entry.connect(guidOf(0x78), guidOf(0xEE), false);
    EXPECT_EQ(0u, update());
}

TEST_F(ServerObjects, AdvertisedStreamsAreKeptCreatedAndDestroyedByGuid)
{
    modeltest::Probe* probe = newProbe();
    probe->serverAdvertisedStreams(advertisement(0xA1, {1, 2, 3, 4, 5}));
    EXPECT_EQ(std::vector<int>{SERVER_OBJECT_EVENT_MEDIA_STREAMS_CHANGED},
              modeltest::drainObject(probe));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), streamIds(probe));
    struct Pointers : MediaStreamListEnumerator
    {
        void stream(MediaStream* s) override { seen.push_back(s); }
        std::vector<MediaStream*> seen;
    } first, second;
    probe->enumerateMediaStreams(&first);

    probe->serverAdvertisedStreams(advertisement(0xA1, {5, 2, 9}));
    modeltest::drainObject(probe);
    EXPECT_EQ((std::vector<int>{2, 5, 9}), streamIds(probe));
    probe->enumerateMediaStreams(&second);
    EXPECT_EQ(first.seen[1], second.seen[0]) << "stream 2 kept";
    EXPECT_EQ(first.seen[4], second.seen[1]) << "stream 5 kept";
    modeltest::deletePendingModels(m_user);

    // A device-list entry's own streams survive the entry's media going away only while the
    // device list still names their owner.
    modeltest::FakeDeviceEntry entry;
    entry.m_active = guidOf(0xA1);
    entry.m_media = {{guidOf(0x21), true}, {guidOf(0x22), false}};
    {
        HubLock lock(m_user);
        probe->removeDeviceList(&entry);
    }
    modeltest::drainObject(probe);
    EXPECT_TRUE(streamIds(probe).empty());
    {
        HubLock lock(m_user);
        probe->updateDeviceList(&entry, false);
    }
    EXPECT_EQ((std::vector<int>{0x21, 0x22}), streamIds(probe));
}

TEST_F(ServerObjects, BackchannelRequestsReachKnownStreamsOnly)
{
    modeltest::Probe* probe = newProbe();
    probe->serverAdvertisedStreams(advertisement(0xA1, {1}));
    probe->serverRequestedBackchannelStreams(guidOf(1), true, false);
    probe->serverRequestedBackchannelStreams(guidOf(7), true, false);
    MediaStream* granted = nullptr;
    std::vector<int> types = modeltest::drainObject(probe, [&](ServerObjectEvent* event) {
        if (event->getType() == SERVER_OBJECT_EVENT_BACKCHANNEL_REQUEST)
            granted = static_cast<ServerObjectEventBackchannelRequest*>(event)->m_stream;
    });
    EXPECT_EQ((std::vector<int>{SERVER_OBJECT_EVENT_MEDIA_STREAMS_CHANGED,
                                SERVER_OBJECT_EVENT_BACKCHANNEL_REQUEST}),
              types);
    ASSERT_NE(nullptr, granted);
    EXPECT_TRUE(granted->annotationActive());
}

TEST_F(ServerObjects, ContributionWaitsForBothActiveGuidsAndPendingEntriesStaySymmetric)
{
    modeltest::Probe* source = newProbe();
    modeltest::Probe* target = newProbe();
    const ZvGuid a = guidOf(0xA1);
    const ZvGuid b = guidOf(0xB2);
    {
        HubLock lock(m_user);
        source->addDeviceListActiveGuid(&a);
    }
    EXPECT_TRUE(source->contribute(target));
    EXPECT_TRUE(fakemodelmedia::connectionRequests().empty());
    ASSERT_EQ(1u, source->pendingOutgoing().count(target));
    EXPECT_FALSE(source->pendingOutgoing().at(target));
    ASSERT_EQ(1u, target->pendingIncoming().count(source));

    {
        HubLock lock(m_user);
        target->addDeviceListActiveGuid(&b);
    }
    target->processConnections();
    EXPECT_EQ(std::vector<std::string>{"connect a1 b2"}, fakemodelmedia::connectionRequests());
    EXPECT_TRUE(source->pendingOutgoing().at(target));
    target->processConnections();
    EXPECT_EQ(1u, fakemodelmedia::connectionRequests().size()) << "sent requests are not repeated";

    // A connection reported clears both pending entries; the destructor of either side clears
    // the other's.
    {
        HubLock lock(m_user);
        ZvManagementClientMessages::ResourceConnectionParameters p = {};
        const ZvGuid c = guidOf(0x33);
        source->addOutgoingConnection(&c, target, &p);
        target->addIncomingConnection(source);
    }
    EXPECT_TRUE(source->pendingOutgoing().empty());
    EXPECT_TRUE(target->pendingIncoming().empty());
    source->stopContributing(target);
    EXPECT_EQ("disconnect 33", fakemodelmedia::connectionRequests().back());

    modeltest::Probe* other = newProbe();
    {
        HubLock lock(m_user);
        other->addDeviceListActiveGuid(&b);
    }
    EXPECT_TRUE(other->contribute(target));
    ASSERT_EQ(1u, target->pendingIncoming().count(other));
    {
        HubLock lock(m_user);
        other->signalRelease(this, __FILE__, __LINE__);
    }
    m_owned.erase(std::find(m_owned.begin(), m_owned.end(), other));
    modeltest::drainObject(other);
    EXPECT_EQ(1, modeltest::deletePendingModels(m_user));
    EXPECT_TRUE(target->pendingIncoming().empty());
}

TEST_F(ServerObjects, ListMembershipChangesWhenTheUiTakesTheEvents)
{
    ServerObjectList* list = m_user->getCallList();
    Call* call = newCall();
    const int before = call->getCoreReferenceCount();
    {
        HubLock lock(m_user);
        list->addObject(call);
        list->addObject(call);
    }
    EXPECT_EQ(0u, list->enumerate(nullptr)) << "nothing changes before the UI takes the events";
    std::vector<int> types;
    while (ServerObjectListEvent* event = list->processEvent()) {
        types.push_back(event->getType());
        HubLock lock(m_user);
        delete event;
    }
    EXPECT_EQ(std::vector<int>{ServerObjectListEvent::EVENT_TYPE_ADD}, types);
    EXPECT_EQ(1u, list->enumerate(nullptr));
    EXPECT_TRUE(call->inList());
    EXPECT_EQ(before + 1, call->getCoreReferenceCount()) << "one list reference";

    Call* stranger = newCall();
    {
        HubLock lock(m_user);
        list->removeObject(stranger);
        list->removeObject(call);
    }
    types.clear();
    while (ServerObjectListEvent* event = list->processEvent()) {
        types.push_back(event->getType());
        HubLock lock(m_user);
        delete event;
    }
    EXPECT_EQ((std::vector<int>{ServerObjectListEvent::EVENT_TYPE_REMOVE,
                                ServerObjectListEvent::EVENT_TYPE_REMOVE}),
              types)
        << "a remove of a non-member is still handed to the UI";
    EXPECT_EQ(0u, list->enumerate(nullptr));
    EXPECT_FALSE(call->inList());
    EXPECT_EQ(before, call->getCoreReferenceCount());
}

class MediaStreams : public ServerObjects
{
protected:
    MediaStream* newStream(modeltest::Probe* owner, uint32_t layouts, bool annotatable)
    {
        MediaStreamDetails d;
        std::memset(&d, 0, sizeof(d));
        d.m_streamGuid = guidOf(0x5E);
        d.m_video = true;
        d.m_layouts = layouts;
        d.m_annotatable = annotatable;
        const ZvGuid ownerGuid = guidOf(0xA1);
        MediaStream::CreateAttributes attributes = {owner, &ownerGuid, &d};
        HubLock lock(m_user);
        MediaStream* stream = createMediaStream(m_user, {this, __FILE__, __LINE__}, &attributes);
        m_owned.push_back(stream);
        return stream;
    }
};

TEST_F(MediaStreams, DesiredConfigurationTurnsOverlaidIntoStackedOnlyForPortraitAreas)
{
    const uint32_t withStacked = (1u << 3) | (1u << 4);
    const uint32_t withoutStacked = 1u << 3;
    struct Case
    {
        const char* title;
        uint32_t layouts;
        bool video;
        unsigned width;
        unsigned height;
        ZvMessages::Layout expected;
        unsigned expectedWidth;
    };
    const Case cases[] = {
        {"portrait with Stacked", withStacked, true, 720, 1280, ZvMessages::LAYOUT_STACKED, 720},
        {"landscape", withStacked, true, 1280, 720, ZvMessages::LAYOUT_OVERLAID, 1280},
        {"portrait without Stacked", withoutStacked, true, 720, 1280, ZvMessages::LAYOUT_OVERLAID,
         720},
        {"no video", withStacked, false, 720, 1280, ZvMessages::LAYOUT_NONE, 0},
    };
    modeltest::Probe* owner = newProbe();
    for (const Case& c : cases) {
        MediaStream* stream = newStream(owner, c.layouts, false);
        stream->setMedia(true, c.video, false);
        stream->resize(c.width, c.height);
        stream->setLayout(ZvMessages::LAYOUT_OVERLAID);
        const auto request = stream->getDesiredConfiguration();
        EXPECT_EQ(c.expected, request.m_layout) << c.title;
        EXPECT_EQ(c.expectedWidth, request.m_width) << c.title;
        EXPECT_TRUE(request.m_audio) << c.title;
        EXPECT_EQ(0x5E, request.m_stream.bytes[0]) << c.title;
    }
}

TEST_F(MediaStreams, ConfigurationsCompareSizeAndLayoutOnlyWithVideo)
{
    using Configuration = MediaStream::StreamConfiguration;
    const Configuration base = {true, false, 640, 360, ZvMessages::LAYOUT_OVERLAID, false};
    Configuration wider = base;
    wider.width = 1280;
    EXPECT_TRUE(base == wider) << "video off: size ignored";
    Configuration withVideo = base;
    withVideo.video = true;
    Configuration widerWithVideo = wider;
    widerWithVideo.video = true;
    EXPECT_FALSE(withVideo == widerWithVideo);
    Configuration board = base;
    board.whiteboard = true;
    EXPECT_FALSE(base == board);

    modeltest::Probe* owner = newProbe();
    MediaStream* stream = newStream(owner, 0, false);
    EXPECT_FALSE(stream->streamNeedsReconfigure());
    stream->resize(1280, 720);
    EXPECT_FALSE(stream->streamNeedsReconfigure()) << "only the size changed, video off";
    stream->setMedia(false, true, false);
    EXPECT_TRUE(stream->streamNeedsReconfigure());
    stream->setRequestedConfiguration(stream->getDesired());
    EXPECT_FALSE(stream->streamNeedsReconfigure());

    // The owner's media session hears of the streams that need it.
    fakemodelmedia::FakeMediaSession session;
    owner->setMediaSession(&session);
    owner->serverAdvertisedStreams(advertisement(0xA1, {1, 2}));
    modeltest::drainObject(owner);
    owner->reconfigureStreams();
    EXPECT_TRUE(session.calls().empty()) << "nothing desired, nothing to request";
    struct First : MediaStreamListEnumerator
    {
        void stream(MediaStream* s) override
        {
            if (!found)
                found = s;
        }
        MediaStream* found = nullptr;
    } first;
    owner->enumerateMediaStreams(&first);
    first.found->setMedia(true, true, false);
    first.found->resize(640, 360);
    owner->reconfigureStreams();
    EXPECT_EQ(std::vector<std::string>{"configureMedia 1"}, session.calls());
    owner->reconfigureStreams();
    EXPECT_EQ(1u, session.calls().size());
    owner->setMediaSession(nullptr);
}

TEST_F(MediaStreams, AnnotationRequestsGoThroughTheOwnersSession)
{
    modeltest::Probe* owner = newProbe();
    MediaStream* plain = newStream(owner, 0, false);
    EXPECT_EQ(ClientCore::Media::BITMAPIFIER_FORMAT_YUV420, plain->getBitmapifierFormat());
    EXPECT_EQ(0u, plain->getSession());
    EXPECT_EQ(ZvMessages::LAYOUT_NONE, plain->getCurrentDisplayedLayout());
    EXPECT_TRUE(plain->requestAnnotation(false)) << "no change";
    EXPECT_FALSE(plain->requestAnnotation(true)) << "not annotatable";
    EXPECT_FALSE(plain->annotationRequested());

    MediaStream* annotatable = newStream(owner, 0, true);
    EXPECT_FALSE(annotatable->requestAnnotation(true)) << "no media session";
    fakemodelmedia::FakeMediaSession session;
    owner->setMediaSession(&session);
    // The failed request was still stored: withdrawing it reaches the session.
    EXPECT_TRUE(annotatable->annotationRequested());
    EXPECT_TRUE(annotatable->requestAnnotation(false));
    EXPECT_TRUE(annotatable->requestAnnotation(true));
    EXPECT_EQ((std::vector<std::string>{"backchannel 5e stop", "backchannel 5e annotate"}),
              session.calls());
    // The session refuses a fifth far-end stream: the request is not reported as made.
    session.m_backchannelAccepted = false;
    EXPECT_FALSE(newStream(owner, 0, true)->requestAnnotation(true));
    session.m_backchannelAccepted = true;
    annotatable->serverBackchannelRequest(true, false);
    EXPECT_TRUE(annotatable->annotationActive());
    annotatable->serverBackchannelRequest(false, false);
    EXPECT_FALSE(annotatable->annotationActive());
    EXPECT_FALSE(annotatable->annotationRequested()) << "a withdrawal clears the request";
    owner->setMediaSession(nullptr);
}

TEST_F(MediaStreams, MediaObjectsAreBorrowedAndAlwaysGivenBack)
{
    fakemodelmedia::factory().provideObjects(true);
    modeltest::Probe* owner = newProbe();
    MediaStream* stream = newStream(owner, 0, true);
    whiteboard::PenEvent pen = whiteboard::PointEvent{1.0f, 2.0f};
    EXPECT_FALSE(stream->annotate(pen, 1)) << "no session, no annotation";
    stream->setSession(0x0101);
    stream->setSession(0x0202);
    stream->setBitmapifierFormat(ClientCore::Media::BITMAPIFIER_FORMAT_RGB32);
    EXPECT_EQ(nullptr, stream->getRxVideoSurface(5, 64, 48));
    stream->renderWhiteboard(nullptr, 5);
    const unsigned char bytes[3] = {1, 2, 3};
    stream->sendBackchannelMessage(bytes, 3);
    EXPECT_FALSE(stream->annotate(pen, 1)) << "annotation not active";
    stream->serverBackchannelRequest(true, false);
    EXPECT_TRUE(stream->annotate(pen, 1));
    stream->setSession(0);
    EXPECT_EQ((std::vector<std::string>{"display 257 on 1", "display 257 off 1", "display 514 on 1",
                                        "display 514 on 0", "surface 514", "render 514",
                                        "backchannel 514 3", "annotate 514", "display 514 off 0"}),
              fakemodelmedia::factory().mediaCalls());
    EXPECT_EQ(0, fakemodelmedia::factory().outstandingGets());
}

TEST_F(ServerObjects, MuteStatusesAreReadFromTheMediaSide)
{
    EXPECT_EQ(MUTE_STATE_UNMUTED, m_user->audioMuted());
    EXPECT_EQ(MUTE_STATE_UNMUTED, m_user->videoMuted());
    m_user->muteAudioSource(true);
    EXPECT_EQ(std::vector<int>{USER_MODELS_EVENT_AUDIO_MUTE_CHANGED},
              modeltest::drainHubEvents(&m_user));
    m_user->muteVideo(true);
    EXPECT_EQ(std::vector<int>{USER_MODELS_EVENT_VIDEO_MUTE_CHANGED},
              modeltest::drainHubEvents(&m_user));
    EXPECT_EQ(MUTE_STATE_MUTED, m_user->audioMuted());
    EXPECT_EQ(MUTE_STATE_MUTED, m_user->videoMuted());
    m_user->muteAudioSource(true);
    EXPECT_TRUE(modeltest::drainHubEvents(&m_user).empty()) << "no change, no event";
    m_user->muteAudioSource(false);
    m_user->muteVideo(false);
    modeltest::drainHubEvents(&m_user);
    EXPECT_EQ(MUTE_STATE_UNMUTED, m_user->audioMuted());
}

} // namespace
