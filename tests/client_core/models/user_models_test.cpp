// The hub's own bookkeeping on a hub without a connection: the URI and invitation-type
// classification, the standing models, and NoMoreModelsEvent after a connection loss.
#include "client_core/models/contact.h"
#include "client_core/models/contact_method_type.h"
#include "client_core/models/meetroom.h"
#include "common/text_utils/text_writer.h"
#include "tests/client_core/models/support/hub_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ClientCore::Models;
using ZvManagementClientMessages::INVITATION_TYPE;

namespace {

TEST(ContactMethodType, TypeFromUri)
{
    struct Case
    {
        const char* uri;
        bool matched;
        CONTACT_METHOD_TYPE type;
        const char* rest; // where the pointer is left
    };
    const Case cases[] = {
        {"sip:alice@example.com", true, CONTACT_METHOD_TYPE_SIP, "alice@example.com"},
        {"xmpp:bob@example.com", true, CONTACT_METHOD_TYPE_XMPP, "bob@example.com"},
        {"phone:+4412345", true, CONTACT_METHOD_TYPE_PHONE, "+4412345"},
        {"mailto:carol@example.com", true, CONTACT_METHOD_TYPE_EMAIL, "carol@example.com"},
        {"SIP:alice@example.com", false, CONTACT_METHOD_TYPE_UNKNOWN, "SIP:alice@example.com"},
        {"sips:alice@example.com", false, CONTACT_METHOD_TYPE_UNKNOWN, "sips:alice@example.com"},
        {"", false, CONTACT_METHOD_TYPE_UNKNOWN, ""},
        {"sip:", true, CONTACT_METHOD_TYPE_SIP, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const char* uri = c.uri;
        CONTACT_METHOD_TYPE type = CONTACT_METHOD_TYPE_MEETING;
        EXPECT_EQ(c.matched, typeFromUri(&uri, &type));
        EXPECT_EQ(c.type, type);
        EXPECT_STREQ(c.rest, uri);
    }
}

TEST(ContactMethodType, InvitationTypeMaps)
{
    struct Case
    {
        int invitation;
        CONTACT_METHOD_TYPE type;
    };
    const Case fromInvitation[] = {
        {0, CONTACT_METHOD_TYPE_UNKNOWN},  {1, CONTACT_METHOD_TYPE_XMPP},
        {2, CONTACT_METHOD_TYPE_SIP},      {3, CONTACT_METHOD_TYPE_PHONE},
        {4, CONTACT_METHOD_TYPE_EMAIL},    {5, CONTACT_METHOD_TYPE_UNKNOWN},
        {-1, CONTACT_METHOD_TYPE_UNKNOWN},
    };
    for (const Case& c : fromInvitation)
        EXPECT_EQ(c.type, typeFromInvitationType(static_cast<INVITATION_TYPE>(c.invitation)))
            << c.invitation;
    for (int type = 0; type <= 4; ++type)
        EXPECT_EQ(type, invitationTypeFromType(static_cast<CONTACT_METHOD_TYPE>(type)));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(invitationTypeFromType(CONTACT_METHOD_TYPE_MEETING), "0");
}

class UserModelsTest : public modeltest::HubFixture
{
protected:
    MeetRoom* makeSessionModel()
    {
        ZvGuid guid;
        zv_guid_generate(&guid);
        m_user->deletingObject();
        MeetRoom* meetroom = m_user->findOrCreateMeetroomByGuid({this, __FILE__, __LINE__}, &guid);
        m_user->doneDeletingObject();
        return meetroom;
    }
    void release(Model* model)
    {
        m_user->deletingObject();
        model->signalRelease(this, __FILE__, __LINE__);
        m_user->doneDeletingObject();
    }
};

TEST_F(UserModelsTest, StandingModelsAndAccessors)
{
    ASSERT_NE(nullptr, m_user->getSelfContact());
    EXPECT_EQ("Me", m_user->getSelfContact()->getDisplayName());
    EXPECT_TRUE(m_user->getSelfContact()->isLocal());
    EXPECT_TRUE(m_user->getServerContact()->isServer());
    // Without the generic mode the endpoint list is the SIP endpoint list.
    EXPECT_EQ(m_user->getSipEndpointList(), m_user->getEndpointList());
    EXPECT_NE(m_user->getResourceList(), m_user->getSipEndpointList());
    EXPECT_TRUE(m_user->allModelsDestroyed());
    EXPECT_EQ(MUTE_STATE_UNMUTED, m_user->audioMuted());
    char address[256] = "x";
    m_user->getManagementServerAddress(address, sizeof(address));
    EXPECT_STREQ("", address);
    ZvManagementClientMessages::UserProfile profile;
    m_user->getUserProfile(&profile);
    EXPECT_TRUE(profile.m_canChat);
    EXPECT_TRUE(profile.m_canCreateMeetroom);
}

class StringWriter : public TextWriter
{
public:
    void newText(const char* text, unsigned length) override { m_text.append(text, length); }
    std::string m_text;
};

TEST_F(UserModelsTest, DebugDumpNamesTheHubStateAndEveryModel)
{
    StringWriter writer;
    writeDebug(&writer);
    const char* lines[] = {"Unprocessed events 0\n",         "Canary: 0x12345678\n",
                           "Audio mute status:unmuted\n",    "Management server: \n",
                           "Currently logged in clients:\n", ": Contact\n",
                           ": ServerObjectList\n",           ": ActivityList\n"};
    for (const char* line : lines)
        EXPECT_NE(std::string::npos, writer.m_text.find(line)) << line << writer.m_text;
}

TEST_F(UserModelsTest, ConnectionLossReportsNoMoreModelsOnceTheLastSessionModelGoes)
{
    MeetRoom* meetroom = makeSessionModel();
    m_user->xmppConnectionDown(::Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_TRUE(modeltest::drainHubEvents(&m_user).empty());
    EXPECT_TRUE(m_user->connectionLost());

    release(meetroom);
    EXPECT_EQ(2, modeltest::deletePendingModels(m_user)); // the meetroom and its message board
    std::vector<int> types = modeltest::drainHubEvents(&m_user);
    ASSERT_EQ(1u, types.size());
    EXPECT_EQ(USER_MODELS_EVENT_NO_MORE_MODELS, types[0]);
    EXPECT_TRUE(m_user->allModelsDestroyed());

    // A second model going does not report again.
    MeetRoom* another = makeSessionModel();
    release(another);
    EXPECT_EQ(2, modeltest::deletePendingModels(m_user));
    EXPECT_TRUE(modeltest::drainHubEvents(&m_user).empty());
}

TEST_F(UserModelsTest, MuteNotificationsReachTheHub)
{
    fakemodelmedia::factory().m_audioMuted = false;
    ClientCore::Media::muteAudioSource(true);
    std::vector<int> types = modeltest::drainHubEvents(&m_user);
    ASSERT_EQ(1u, types.size());
    EXPECT_EQ(USER_MODELS_EVENT_AUDIO_MUTE_CHANGED, types[0]);
    EXPECT_EQ(MUTE_STATE_MUTED, m_user->audioMuted());
    ClientCore::Media::muteAudioSource(false);
    modeltest::drainHubEvents(&m_user);
    EXPECT_EQ(MUTE_STATE_UNMUTED, m_user->audioMuted());
}

} // namespace
