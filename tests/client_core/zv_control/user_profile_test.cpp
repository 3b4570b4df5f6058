// The user-profile receiver over the in-memory connection: items on the user's own node, the
// defaults for permissions an item does not carry, items that are not a profile, the "+notify"
// feature and the registration following suspend.
#include "client_core/zv_control/user_profile.h"

#include "protocols/xmpp/service_discovery.h"
#include "tests/client_core/zv_control/control_test_support.h"

namespace {

using namespace controltest;
using namespace ClientCore::ZvControl;

const std::string NODE = "http://orvik.net/protocol/management/user_profile";
const std::string EVENT = "http://jabber.org/protocol/pubsub#event";

class ProfileRecorder : public UserProfileEventHandler
{
public:
    void userProfileReceived(const ZvManagementClientMessages::UserProfile* p) override
    {
        std::string line;
        line += p->m_canCreateMeetroom ? "M" : "m";
        line += p->m_canCreateCall ? "C" : "c";
        line += p->m_canUseExternalDevices ? "D" : "d";
        line += p->m_canCallPhones ? "P" : "p";
        line += p->m_canChat ? "T" : "t";
        m_events += (m_events.empty() ? "" : " ") + line;
    }
    std::string m_events;
};

class UserProfile : public ControlFixture
{
protected:
    void item(const std::string& payload, const std::string& from = "user@example.com")
    {
        m_connection->receive("<message from='" + from + "'><event xmlns='" + EVENT +
                              "'><items node='" + NODE + "'><item id='current'>" + payload +
                              "</item></items></event></message>");
    }
    std::string features()
    {
        struct Collect : Xmpp::ServiceDiscoveryInterface
        {
            void node(const char* feature, void* context) const override
            {
                *static_cast<std::string*>(context) += std::string(feature) + " ";
            }
        } collect;
        std::string out;
        static_cast<ZvUserProfileReceiver*>(m_profile)->getFeatures(&collect, &out);
        return out;
    }
    ProfileRecorder m_recorder;
    UserProfileInterface* m_profile = nullptr;
};

TEST_F(UserProfile, ItemsBecomeProfilesWithDefaults)
{
    m_profile = createUserProfile(&m_recorder, m_connection);
    const std::string ns = "xmlns='http://orvik.net/protocol/management_client'";
    struct Case
    {
        const char* title;
        std::string payload;
        const char* from;
        const char* expected; // the new events
    };
    const Case cases[] = {
        {"empty permissions: all allowed", "<userProfile " + ns + "><permissions/></userProfile>",
         "user@example.com", "MCDPT"},
        {"some denied, the rest allowed",
         "<userProfile " + ns +
             "><permissions><canCreateMeetroom enabled='false'/><canChat enabled='false'/>"
             "<canCallPhones enabled='true'/></permissions></userProfile>",
         "user@example.com", "mCDPt"},
        {"not a profile: nothing", "<other xmlns='urn:x'/>", "user@example.com", ""},
        {"another publisher: nothing", "<userProfile " + ns + "><permissions/></userProfile>",
         "intruder@example.com", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_recorder.m_events.clear();
        item(c.payload, c.from);
        EXPECT_EQ(c.expected, m_recorder.m_events);
    }
    m_profile->suspend(true);
    delete m_profile;
}

TEST_F(UserProfile, SuspendDropsTheRegistrationAndTheNotifyFeature)
{
    m_profile = createUserProfile(&m_recorder, m_connection);
    EXPECT_EQ(NODE + "+notify ", features());
    m_profile->suspend(true);
    EXPECT_EQ("", features());
    item("<userProfile xmlns='http://orvik.net/protocol/management_client'/>");
    EXPECT_EQ("", m_recorder.m_events);
    m_profile->suspend(false);
    EXPECT_EQ(NODE + "+notify ", features());
    item("<userProfile xmlns='http://orvik.net/protocol/management_client'/>");
    EXPECT_EQ("MCDPT", m_recorder.m_events);
    m_profile->suspend(true);
    delete m_profile;
}

} // namespace
