// ContactListReceiver through a real stanza core: the user's own contacts node, items,
// retractions, purges, the "+notify" feature, and the items it refuses.
#include "protocols/zv_management_client_messages/contact_list_receiver.h"
#include "tests/protocols/zv_messages_common/receiver_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace zvmsgtest;

const std::string CONTACTS_NODE = ZV_SERVER_NAMESPACE_BASE "/client/contacts";

class Contacts : public ZvManagementClientMessages::ContactListReceiver
{
public:
    using ContactListReceiver::ContactListReceiver;
    void contactAdded(const ZvManagementClientMessages::Contact* contact) override
    {
        m_added.push_back(*contact);
    }
    void contactRemoved(const ZvGuid* guid) override { m_removed.push_back(*guid); }
    void listPurged() override { ++m_purges; }
    std::vector<ZvManagementClientMessages::Contact> m_added;
    std::vector<ZvGuid> m_removed;
    int m_purges = 0;
};

class Features : public Xmpp::ServiceDiscoveryInterface
{
public:
    void node(const char* feature, void*) const override { m_features.push_back(feature); }
    mutable std::vector<std::string> m_features;
};

ZvManagementClientMessages::Contact sampleContact(unsigned char seed)
{
    ZvManagementClientMessages::Contact c{};
    c.m_guid = guidOf(seed);
    set(c.m_first, "Ann");
    set(c.m_last, "Lee");
    set(c.m_display, "Ann <Lee>");
    set(c.m_organisation, "Org & Co");
    c.m_methods[0] = {ZvManagementClientMessages::INVITATION_TYPE_XMPP, "work", "ann@example.com"};
    c.m_methods[1] = {ZvManagementClientMessages::INVITATION_TYPE_PHONE, "mobile \"1\"", "+1 555"};
    c.m_methodCount = 2;
    return c;
}

std::string contactItem(const ZvManagementClientMessages::Contact& c)
{
    return "<item id='" + guidText(c.m_guid) + "'>" + writeWith([&](TextBuffer<char>* out) {
               ZvManagementClientMessages::writeContact(out, &c);
           }) +
           "</item>";
}

TEST_F(ReceiverTest, ContactItemsOfTheUsersOwnNode)
{
    Contacts contacts(m_connection);
    Features features;
    contacts.getFeatures(&features, nullptr);
    EXPECT_EQ(features.m_features, std::vector<std::string>{CONTACTS_NODE + "+notify"});

    ZvManagementClientMessages::Contact first = sampleContact(1), second = sampleContact(2);
    receive(itemsMessage("user@example.com", CONTACTS_NODE, contactItem(first)));
    receive(itemsMessage("", CONTACTS_NODE, contactItem(second)));
    receive(itemsMessage("USER@example.com", CONTACTS_NODE, contactItem(first)));
    ASSERT_EQ(contacts.m_added.size(), 3u);
    EXPECT_TRUE(zvmsgtest::sameRecord(contacts.m_added[0], first));
    EXPECT_TRUE(zvmsgtest::sameRecord(contacts.m_added[1], second));
    EXPECT_TRUE(zvmsgtest::sameRecord(contacts.m_added[2], first)) << "a known contact again";

    receive(itemsMessage("user@example.com", CONTACTS_NODE,
                         "<retract id='" + ITEM_GUID + "'/><retract id='not-a-guid'/>"));
    ASSERT_EQ(contacts.m_removed.size(), 1u);
    EXPECT_EQ(guidText(contacts.m_removed[0]), ITEM_GUID);
    receive("<message from='user@example.com'><event xmlns='" + EVENT_NS + "'><purge node='" +
            CONTACTS_NODE + "'/></event></message>");
    EXPECT_EQ(contacts.m_purges, 1);
}

TEST_F(ReceiverTest, ContactItemReadingRules)
{
    Contacts contacts(m_connection);
    const std::string MC = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    // Two xmpp methods keep the first; the sip method after them takes the second slot.
    std::string body = "<contact xmlns='" + MC + "' guid='" + ITEM_GUID +
                       "'><name><display>Di</display><display>s</display></name>"
                       "<method type='xmpp' label='a'>a@x</method>"
                       "<method type='XMPP' label='b'>b@x</method>"
                       "<method type='SIP' label='c'>sip:c@x</method>"
                       "<method type='fax' label='d'>1</method></contact>";
    receive(itemsMessage("user@example.com", CONTACTS_NODE,
                         "<item id='" + ITEM_GUID + "'>" + body + "</item>"));
    ASSERT_EQ(contacts.m_added.size(), 1u);
    const ZvManagementClientMessages::Contact& c = contacts.m_added[0];
    ASSERT_EQ(c.m_methodCount, 3u);
    EXPECT_STREQ(c.m_methods[0].m_value, "a@x");
    EXPECT_EQ(c.m_methods[1].m_type, ZvManagementClientMessages::INVITATION_TYPE_SIP);
    EXPECT_STREQ(c.m_methods[1].m_value, "sip:c@x");
    EXPECT_EQ(c.m_methods[2].m_type, ZvManagementClientMessages::INVITATION_TYPE_UNKNOWN);
    EXPECT_STREQ(c.m_display, "Dis") << "element text arriving in pieces is joined";

    // Refused items: another publisher (refused by the stack already for a personal node), an
    // item id that is not a guid, an item without a contact element.
    std::string printed = captureOutput([&] {
        receive(
            itemsMessage("user@example.com", CONTACTS_NODE, "<item id='x1'>" + body + "</item>"));
        receive(itemsMessage("user@example.com", CONTACTS_NODE,
                             "<item id='" + ITEM_GUID + "'><person xmlns='" + MC + "'/></item>"));
    });
    EXPECT_EQ(contacts.m_added.size(), 1u);
    EXPECT_NE(printed.find("Ignoring contact item with id x1 (not a contact guid)\n"),
              std::string::npos)
        << printed;
    printed = captureOutput([&] {
        contacts.itemReceived(nullptr, "mallory@example.com", 19, ITEM_GUID.data(),
                              ITEM_GUID.size());
    });
    EXPECT_EQ(printed,
              "Received mallory@example.com's contact list; todo: make sure this doesn't happen\n");
    contacts.elementStart(MC.data(), MC.size(), "contact", 7, nullptr, 0);
    contacts.elementEnd(MC.data(), MC.size(), "contact", 7);
    contacts.payloadComplete();
    EXPECT_EQ(contacts.m_added.size(), 1u) << "the other account's contact is not taken";
}

} // namespace
