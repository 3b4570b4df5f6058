// The contact list over the in-memory connection: the requests and where they go, contacts
// announced from the user's contacts node, retractions, purges and connection losses.
#include "client_core/zv_control/contact_list.h"

#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "tests/client_core/zv_control/control_test_support.h"

namespace {

using namespace controltest;
using namespace ClientCore::ZvControl;
using namespace ZvManagementClientMessages;

const char* const SERVER = "mgmt.example.com";
const std::string NODE = "http://orvik.net/protocol/client/contacts";
const std::string EVENT = "http://jabber.org/protocol/pubsub#event";
const std::string MC = "xmlns='http://orvik.net/protocol/management_client'";
const std::string A = "0a000000-0000-0000-0000-000000000000";
const std::string B = "0b000000-0000-0000-0000-000000000000";
const std::string C = "0c000000-0000-0000-0000-000000000000";

std::string guidText(const ZvGuid* guid)
{
    char text[ZV_GUID_STRING_SIZE];
    zv_guid_to_string(text, guid);
    return text;
}

class Recorder : public ContactListEventHandler
{
public:
    void contactAdded(const Contact* contact) override
    {
        add("added " + guidText(&contact->m_guid).substr(0, 2) + " " + contact->m_display);
    }
    void contactRemoved(const ZvGuid* guid) override
    {
        add("removed " + guidText(guid).substr(0, 2));
    }
    void add(const std::string& line) { m_events += (m_events.empty() ? "" : "; ") + line; }
    std::string m_events;
};

// The caller's handler of an add: the IQ's own response handler.
class AddAnswer : public AddContactResponseHandler
{
public:
    void gotResponse() override
    {
        AddContactResponse response = AddContactResponse();
        const Xmpp::ERROR_CONDITION condition = getResponse(&response);
        m_line = condition ? "failure " + std::to_string(condition)
                           : "added " + guidText(&response.m_guid);
    }
    std::string m_line;
};

class ContactListTest : public ControlFixture
{
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        m_list = createContactList(&m_recorder, m_connection);
        sent(); // the past items request
    }
    void TearDown() override
    {
        delete m_list;
        ControlFixture::TearDown();
    }
    void item(const std::string& id, const std::string& display,
              const std::string& from = "user@example.com")
    {
        m_connection->receive("<message from='" + from + "'><event xmlns='" + EVENT +
                              "'><items node='" + NODE + "'><item id='" + id + "'><contact " + MC +
                              " guid='" + id + "'><name><first>F</first><last>L</last>" +
                              "<display>" + display + "</display></name></contact></item>" +
                              "</items></event></message>");
    }
    void events(const std::string& inner)
    {
        m_connection->receive("<message from='user@example.com'><event xmlns='" + EVENT + "'>" +
                              inner + "</event></message>");
    }
    Recorder m_recorder;
    ContactListInterface* m_list = nullptr;
};

TEST_F(ContactListTest, RequestsGoToTheServerAddress)
{
    AddContactRequest add = AddContactRequest();
    zv_string_copy(add.m_display, sizeof(add.m_display), "Ann & Co");
    add.m_methodCount = 1;
    add.m_methods[0].m_type = INVITATION_TYPE_XMPP;
    zv_string_copy(add.m_methods[0].m_value, sizeof(add.m_methods[0].m_value), "ann@example.com");
    ModifyContactRequest modify = ModifyContactRequest();
    ASSERT_TRUE(zv_guid_from_string(&modify.m_guid, A.c_str()));
    modify.m_contact = add;
    AddAnswer answerHandler;

    // Without a server address nothing is sent.
    EXPECT_FALSE(m_list->addContact(&add, &answerHandler));
    EXPECT_FALSE(m_list->modifyContact(&modify));
    EXPECT_FALSE(m_list->removeContact(&modify.m_guid));
    EXPECT_TRUE(sent().empty());

    m_list->setServerAddress(SERVER);
    ASSERT_TRUE(m_list->addContact(&add, &answerHandler));
    SentIq iq = sentOne();
    EXPECT_EQ(SERVER, iq.m_to);
    EXPECT_EQ("set", iq.m_type);
    EXPECT_EQ(16u, iq.m_id.size());
    EXPECT_TRUE(iq.has("<display>Ann &amp; Co</display>")) << iq.m_payload;
    EXPECT_TRUE(iq.has("<method type=\"xmpp\" label=\"\">ann@example.com</method>"))
        << iq.m_payload;
    answer(iq, "<addingContact " + MC + " guid='" + B + "'/>");
    EXPECT_EQ("added " + B, answerHandler.m_line);
    ASSERT_TRUE(m_list->addContact(&add, &answerHandler));
    answerError(sentOne(), "not-allowed");
    EXPECT_EQ("failure 12", answerHandler.m_line);

    // Modify and remove are sent without a handler; their answers go nowhere.
    ASSERT_TRUE(m_list->modifyContact(&modify));
    iq = sentOne();
    EXPECT_EQ("set", iq.m_type);
    EXPECT_TRUE(iq.has("<modifyContact xmlns=\"http://orvik.net/protocol/management_client\" "
                       "guid=\"" +
                       A + "\"><contact>"))
        << iq.m_payload;
    answer(iq);
    ASSERT_TRUE(m_list->removeContact(&modify.m_guid));
    iq = sentOne();
    EXPECT_TRUE(iq.has("<removeContact xmlns=\"http://orvik.net/protocol/management_client\" "
                       "guid=\"" +
                       A + "\"/>"))
        << iq.m_payload;
    answerError(iq, "item-not-found");
    EXPECT_EQ("", m_recorder.m_events);

    // The address is cut to 127 characters.
    const std::string longServer(200, 's');
    m_list->setServerAddress(longServer.c_str());
    ASSERT_TRUE(m_list->removeContact(&modify.m_guid));
    EXPECT_EQ(std::string(127, 's'), sentOne().m_to);

    // A send that fails is reported only by the result.
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_FALSE(m_list->addContact(&add, &answerHandler));
    EXPECT_FALSE(m_list->removeContact(&modify.m_guid));
}

TEST_F(ContactListTest, ContactsFollowTheNode)
{
    // Published, published again (changed), retracted; a retraction of a contact never
    // announced still reaches the models.
    item(B, "Bea");
    item(A, "Ann");
    item(B, "Bea Smith");
    events("<items node='" + NODE + "'><retract id='" + A + "'/><retract id='" + C + "'/></items>");
    EXPECT_EQ("added 0b Bea; added 0a Ann; added 0b Bea Smith; removed 0a; removed 0c",
              m_recorder.m_events);

    // Items of another publisher are not the user's contacts.
    m_recorder.m_events.clear();
    item(C, "Intruder", "mallory@example.com");
    EXPECT_EQ("", m_recorder.m_events);

    // A purge removes every announced contact in GUID order and leaves the list empty.
    item(C, "Cy");
    item(A, "Ann");
    m_recorder.m_events.clear();
    events("<purge node='" + NODE + "'/>");
    EXPECT_EQ("removed 0a; removed 0b; removed 0c", m_recorder.m_events);
    m_recorder.m_events.clear();
    events("<purge node='" + NODE + "'/>");
    EXPECT_EQ("", m_recorder.m_events);
}

TEST_F(ContactListTest, OnlyARequestedDisconnectEndsTheList)
{
    item(C, "Cy");
    item(A, "Ann");
    m_recorder.m_events.clear();
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_EQ("", m_recorder.m_events);
    m_connection->goReady();
    item(B, "Bea");
    m_recorder.m_events.clear();
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_NONE);
    EXPECT_EQ("removed 0a; removed 0b; removed 0c", m_recorder.m_events);
}

} // namespace
