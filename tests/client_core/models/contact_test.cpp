// The contact model on a hub without a connection: the shown name, the primary method, search
// and address matching, the directory and contact-list updates as before/after method lists,
// roster presence and removal through processEvent, the generated picture parameters and the
// user picture.
#include "client_core/models/contact.h"

#include "client_core/models/contact_list.h"
#include "client_core/models/user_picture.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_string.h"
#include "protocols/zv_management_client_messages/contact_messages.h"
#include "protocols/zv_management_client_messages/directory_messages.h"
#include "tests/client_core/models/support/contact_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace ClientCore::Models;
using ZvManagementClientMessages::DirectoryServiceRecord;

namespace {

class ContactTest : public modeltest::ContactFixture
{
};

using modeltest::directoryRecord;
using modeltest::listEntry;
using modeltest::Method;
using modeltest::methodsOf;
using modeltest::RosterEntry;

const uint32_t ROSTER = CONTACT_METHOD_SOURCE_ROSTER;
const uint32_t LIST = CONTACT_METHOD_SOURCE_CONTACT_LIST;
const uint32_t DIRECTORY = CONTACT_METHOD_SOURCE_DIRECTORY;

TEST_F(ContactTest, DisplayNameRulesInOrder)
{
    ClientCore::Branding::BrandingData branding;
    branding.mangling.reverse = {{"/corp\\.example/example.com/", false}};
    m_user->setBrandingOptions(branding);
    struct Case
    {
        const char* title;
        const char* first;
        const char* last;
        const char* display;
        std::vector<Method> methods;
        const char* expected;
    };
    const Case cases[] = {
        {"display name", "Ann", "Example", "The Boss", {{1, "a@x", ROSTER, ""}}, "The Boss"},
        {"first only", "Ann", "", "", {{1, "a@x", ROSTER, ""}}, "Ann "},
        {"last only", "", "Example", "", {}, " Example"},
        {"escaped and mangled address",
         "",
         "",
         "",
         {{3, "+44", ROSTER, ""}, {1, "ann\\20smith@corp.example", ROSTER, ""}},
         "ann smith@example.com"},
        {"no methods", "", "", "", {}, "Contact"},
        {"primary method", "", "", "", {{3, "+44", ROSTER, ""}, {2, "s@sip", ROSTER, ""}}, "s@sip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Contact* contact = make(c.methods);
        setNames(contact, c.first, c.last, c.display);
        EXPECT_EQ(c.expected, shownName(contact));
    }
    // Cut to the buffer and terminated.
    EXPECT_EQ("Con", shownName(make(), 4));
}

TEST_F(ContactTest, PrimaryMethodIsTheSmallestNonZeroTypeEarliestFirst)
{
    struct Case
    {
        std::vector<int> types;
        int expected; // index, -1 for none
    };
    const Case cases[] = {
        {{}, -1},       {{0}, 0},    {{0, 0}, 0}, {{0, 3}, 1},       {{3, 0}, 0},
        {{4, 2, 2}, 1}, {{5, 1}, 1}, {{5, 4}, 1}, {{3, 1, 0, 1}, 1},
    };
    for (const Case& c : cases) {
        std::vector<Method> methods;
        for (size_t i = 0; i < c.types.size(); ++i)
            methods.push_back({c.types[i], "a" + std::to_string(i), ROSTER, ""});
        Contact* contact = make(methods);
        ContactMethod* primary = contact->getContactMethod();
        if (c.expected < 0) {
            EXPECT_EQ(nullptr, primary);
            continue;
        }
        ASSERT_NE(nullptr, primary);
        EXPECT_EQ("a" + std::to_string(c.expected), primary->getAddress())
            << ::testing::PrintToString(c.types);
    }
}

TEST_F(ContactTest, SearchTextMatchesWordStartsNamesAndAddresses)
{
    ClientCore::Branding::BrandingData branding;
    branding.mangling.forward = {{"/^xyz/ann.s/", true}, {"/^qqq/ann/", false}};
    m_user->setBrandingOptions(branding);
    Contact* contact = make({{1, "ann.smith@corp.example", ROSTER, ""}, {3, "+44123", ROSTER, ""}});
    setNames(contact, "Anna", "Smith", "Ann Marie Example");
    ASSERT_EQ("Engineer", contact->getJobTitle());
    struct Case
    {
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"", true},
        {"ann", true},
        {"MARIE", true},
        {"arie", false},
        {"anna", true},
        {"SMI", true},
        {"engineer", false},
        {"example ltd", false},
        {"+441", true},
        {"123", false},
        {"xyz", true},
        {"qqq", false},
        {"ann.smith@corp.example.org", false},
        {"Ann Marie Example!", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.matches, contact->matchesSearchString(c.text)) << c.text;
}

TEST_F(ContactTest, ContactMethodMatchesTheWholeAddressIgnoringCase)
{
    Contact* contact = make({{1, "Bob@Example.com", ROSTER, ""},
                             {2, "bob@sip.example", ROSTER, ""},
                             {3, "123", ROSTER, ""}});
    struct Case
    {
        int type;
        const char* address;
        unsigned long length;
        int expected; // index of the method found, -1 for none
    };
    const Case cases[] = {
        {1, "bob@example.com", 0, 0},
        {0, "BOB@SIP.EXAMPLE", 0, 1},
        {2, "bob@example.com", 0, -1},
        {1, "bob@example.co", 0, -1},
        {1, "bob@example.comX", 15, 0},
        {3, "1234", 3, 2},
        {0, "12", 0, -1},
        {4, "123", 0, -1},
    };
    const std::vector<Method> methods = methodsOf(contact);
    m_user->deletingObject();
    for (const Case& c : cases) {
        ContactMethod* found = nullptr;
        const bool matched = contact->matchesContactMethod(static_cast<CONTACT_METHOD_TYPE>(c.type),
                                                           c.address, c.length, &found);
        EXPECT_EQ(c.expected >= 0, matched) << c.address;
        if (c.expected >= 0 && found) {
            EXPECT_EQ(methods[c.expected].address, found->getAddress());
        }
    }
    m_user->doneDeletingObject();
    DirectoryServiceRecord record = directoryRecord();
    zv_string_copy(record.m_jid, sizeof(record.m_jid), "BOB@example.COM");
    EXPECT_TRUE(contact->matchesDirectoryRecord(&record));
    zv_string_copy(record.m_jid, sizeof(record.m_jid), "bob@sip.example");
    EXPECT_FALSE(contact->matchesDirectoryRecord(&record));
}

TEST_F(ContactTest, DirectoryUpdateSetsAndClearsTheDirectorySource)
{
    ZvGuid kept, added;
    zv_guid_generate(&kept);
    zv_guid_generate(&added);
    struct Case
    {
        const char* title;
        std::vector<Method> before;
        std::vector<std::pair<std::string, std::string>> fields; // record field, value
        std::vector<Method> after;
    };
    const Case cases[] = {
        {"every address, in the record's order",
         {},
         {{"jid", "a@x"}, {"sip", "a@sip"}, {"email", "a@mail"}, {"mobile", "07"}, {"phone", "01"}},
         {{1, "a@x", DIRECTORY, "Orvik"},
          {3, "01", DIRECTORY, "Phone"},
          {3, "07", DIRECTORY, "Mobile"},
          {4, "a@mail", DIRECTORY, "Email"},
          {2, "a@sip", DIRECTORY, "Sip"}}},
        {"sources kept, directory-only methods re-appended",
         {{1, "a@x", ROSTER, ""}, {3, "01", DIRECTORY, "Phone"}, {4, "E@x", LIST, "Work"}},
         {{"jid", "A@X"}, {"phone", "01"}, {"email", "e@x"}},
         {{1, "a@x", ROSTER | DIRECTORY, ""},
          {4, "E@x", LIST | DIRECTORY, "Work"},
          {3, "01", DIRECTORY, "Phone"}}},
        {"an address the record no longer has loses the bit",
         {{3, "01", DIRECTORY | LIST, "Phone"}, {2, "old@sip", DIRECTORY, "Sip"}},
         {},
         {{3, "01", LIST, "Phone"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Contact* contact = make(c.before);
        DirectoryServiceRecord record = directoryRecord();
        for (const auto& field : c.fields) {
            char* out = field.first == "jid"     ? record.m_jid
                        : field.first == "sip"   ? record.m_sip
                        : field.first == "email" ? record.m_email
                        : field.first == "phone" ? record.m_phone
                                                 : record.m_mobile;
            zv_string_copy(out, 100, field.second.c_str());
        }
        m_user->deletingObject();
        contact->update(&record);
        m_user->doneDeletingObject();
        EXPECT_EQ(c.after, methodsOf(contact));
    }

    // Meetings are matched by their GUID; the names are replaced, the job title is not.
    Contact* contact = make();
    setNames(contact, "Old", "Name", "Old Name");
    m_user->deletingObject();
    DirectoryServiceRecord record = directoryRecord();
    zv_string_copy(record.m_key, sizeof(record.m_key), "key-1");
    zv_string_copy(record.m_firstName, sizeof(record.m_firstName), "Ann");
    record.m_conferenceCount = 1;
    record.m_conferences[0].m_guid = kept;
    zv_string_copy(record.m_conferences[0].m_uri, 100, "meet@old");
    contact->update(&record);
    // The meeting address gains a second source, so the next update keeps the method.
    Contact* found =
        m_user->findOrCreateContact({this, __FILE__, __LINE__}, CONTACT_METHOD_TYPE_MEETING,
                                    "MEET@old", 0, LIST, nullptr, nullptr);
    EXPECT_EQ(contact, found);
    found->signalRelease(this, __FILE__, __LINE__);
    record.m_conferenceCount = 2;
    zv_string_copy(record.m_conferences[0].m_uri, 100, "meet@renamed");
    record.m_conferences[1].m_guid = added;
    zv_string_copy(record.m_conferences[1].m_uri, 100, "meet@new");
    contact->update(&record);
    m_user->doneDeletingObject();
    EXPECT_EQ((std::vector<Method>{{5, "meet@old", LIST | DIRECTORY, "Meeting"},
                                   {5, "meet@new", DIRECTORY, "Meeting"}}),
              methodsOf(contact));
    ContactMethod* meeting = contact->getContactMethod(CONTACT_METHOD_TYPE_MEETING, &added);
    ASSERT_NE(nullptr, meeting);
    EXPECT_EQ("meet@new", meeting->getAddress());
    EXPECT_EQ("key-1", contact->getDirectoryKey());
    EXPECT_EQ("Ann", contact->getFirstName());
    EXPECT_EQ("", contact->getLastName());
    EXPECT_EQ("", contact->getDisplayName());
    EXPECT_EQ("Engineer", contact->getJobTitle());
}

TEST_F(ContactTest, ContactListEntryRewritesTheMethodList)
{
    std::vector<Method> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back({3, std::to_string(i), 0, "n"});
    std::vector<Method> eight;
    for (int i = 0; i < 8; ++i)
        eight.push_back({3, std::to_string(i), LIST, "n"});
    struct Case
    {
        const char* title;
        std::vector<Method> before;
        std::vector<Method> entry; // source unused
        std::vector<Method> after;
    };
    const Case cases[] = {
        {"existing address takes the label, new one appended",
         {{1, "a@x", ROSTER, ""}},
         {{1, "A@X", 0, "Work"}, {3, "01", 0, "Mobile"}},
         {{1, "a@x", ROSTER, "Work"}, {3, "01", LIST, "Mobile"}}},
        {"methods the entry lacks lose the contact-list source",
         {{3, "01", LIST, "Home"}, {4, "e@x", LIST | DIRECTORY, "Email"}},
         {},
         {{4, "e@x", DIRECTORY, "Email"}}},
        {"unknown invitation types keep type 0", {}, {{7, "x", 0, "?"}}, {{0, "x", LIST, "?"}}},
        {"at most eight methods", {}, ten, eight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Contact* contact = make(c.before);
        std::vector<Method> given(c.entry.begin(),
                                  c.entry.begin() + std::min<size_t>(c.entry.size(), 8));
        ZvManagementClientMessages::Contact entry = listEntry("Ann", "Example", "", given);
        entry.m_methodCount = static_cast<uint32_t>(c.entry.size());
        m_user->deletingObject();
        contact->updateSynchronous(&entry);
        m_user->doneDeletingObject();
        EXPECT_EQ(c.after, methodsOf(contact));
        EXPECT_EQ(1u, contact->getFavouriteListGuids().count(entry.m_guid));
        EXPECT_EQ("Example Ltd", contact->getOrganisation());
    }

    // The pending GUID of an add request is cleared by the entry that carries it.
    Contact* contact = make();
    ZvManagementClientMessages::Contact entry = listEntry("A", "B", "");
    contact->setPendingGuid(&entry.m_guid);
    m_user->deletingObject();
    contact->update(&entry); // receive side: at once the GUID, the rest through the event
    m_user->doneDeletingObject();
    EXPECT_TRUE(zv_guid_null(contact->getPendingGuid()));
    EXPECT_TRUE(contact->shouldBeOnContactList());
    EXPECT_EQ("", contact->getFirstName());
    EXPECT_EQ(std::vector<int>{ContactEvent::EVENT_TYPE_CONTACT_LIST_CHANGED}, process(contact));
    EXPECT_EQ("A", contact->getFirstName());
    modeltest::applyQueuedEvents(m_user->getContactList());
    EXPECT_TRUE(m_user->getContactList()->contains(contact));
}

TEST_F(ContactTest, RosterPresenceMapsAndRepeatsAreSwallowed)
{
    const PRESENCE_STATUS expected[] = {PRESENCE_STATUS_OFFLINE, PRESENCE_STATUS_ONLINE,
                                        PRESENCE_STATUS_ONLINE,  PRESENCE_STATUS_BUSY,
                                        PRESENCE_STATUS_ONLINE,  PRESENCE_STATUS_ONLINE};
    for (int state = 0; state <= 5; ++state)
        EXPECT_EQ(expected[state],
                  presenceStatusFromState(static_cast<::Xmpp::PRESENCE_STATE>(state)))
            << state;
    EXPECT_EQ(PRESENCE_STATUS_UNKNOWN,
              presenceStatusFromState(static_cast<::Xmpp::PRESENCE_STATE>(9)));

    Contact* contact = make({{1, "Bob@x", LIST, ""}, {1, "other@x", LIST, ""}});
    const RosterEntry available("bob@x", ::Xmpp::PRESENCE_STATE_AVAILABLE, ::Xmpp::CLIENT_TYPE_PC);
    const RosterEntry chatty("bob@x", ::Xmpp::PRESENCE_STATE_CHAT, ::Xmpp::CLIENT_TYPE_PC);
    const RosterEntry busy("bob@x", ::Xmpp::PRESENCE_STATE_DND, ::Xmpp::CLIENT_TYPE_PC);
    m_user->deletingObject();
    contact->update(&available);
    contact->update(&chatty); // online again on the same client type: nothing for the UI
    contact->update(&busy);
    m_user->doneDeletingObject();
    EXPECT_TRUE(contact->isOnRoster());
    EXPECT_EQ((std::vector<Method>{{1, "Bob@x", LIST | ROSTER, ""}, {1, "other@x", LIST, ""}}),
              methodsOf(contact));
    EXPECT_EQ(PRESENCE_STATUS_UNKNOWN, contact->getPresence());
    ContactEvent* first = contact->processEvent();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(PRESENCE_STATUS_ONLINE, contact->getPresence());
    EXPECT_EQ(::Xmpp::CLIENT_TYPE_PC, contact->getClientType());
    m_user->deletingObject();
    delete first;
    m_user->doneDeletingObject();
    ContactEvent* second = contact->processEvent();
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(PRESENCE_STATUS_BUSY, second->getPresence());
    EXPECT_EQ(PRESENCE_STATUS_BUSY, contact->getPresence());
    m_user->deletingObject();
    delete second;
    m_user->doneDeletingObject();
    EXPECT_EQ(nullptr, contact->processEvent());
}

TEST_F(ContactTest, RosterAndListRemovalsDropSourcesAndLeaveTheContactList)
{
    Contact* contact = make({{1, "bob@x", ROSTER, ""}, {1, "BOB@X", ROSTER | LIST, ""}});
    const RosterEntry online("bob@x", ::Xmpp::PRESENCE_STATE_AVAILABLE, ::Xmpp::CLIENT_TYPE_PC);
    const RosterEntry unnamed("", ::Xmpp::PRESENCE_STATE_NONE, ::Xmpp::CLIENT_TYPE_UNKNOWN);
    ZvManagementClientMessages::Contact entry = listEntry("Bob", "", "");
    m_user->deletingObject();
    contact->update(&online);
    contact->update(&entry);
    // Removing the list entry while on the roster keeps the contact listed.
    contact->removeContact(&entry.m_guid);
    // Server data without a JID names nothing: dropped with a logged line.
    contact->remove(&unnamed);
    m_user->doneDeletingObject();
    process(contact);
    modeltest::applyQueuedEvents(m_user->getContactList());
    EXPECT_TRUE(contact->getFavouriteListGuids().empty());
    EXPECT_TRUE(contact->isOnRoster());
    EXPECT_TRUE(m_user->getContactList()->contains(contact));

    m_user->deletingObject();
    contact->remove(&online);
    m_user->doneDeletingObject();
    EXPECT_EQ(std::vector<int>{ContactEvent::EVENT_TYPE_CONTACT_LIST_CHANGED}, process(contact));
    // The first method left without a source is deleted and ends the walk.
    EXPECT_FALSE(contact->isOnRoster());
    EXPECT_EQ((std::vector<Method>{{1, "BOB@X", ROSTER, ""}}), methodsOf(contact));
    modeltest::applyQueuedEvents(m_user->getContactList());
    EXPECT_FALSE(m_user->getContactList()->contains(contact));
}

TEST_F(ContactTest, SubscriptionRequestOfAStrangerIsLeftToTheUser)
{
    Contact* contact = make({{1, "stranger@x", LIST, ""}});
    m_user->deletingObject();
    contact->subscriptionRequested();
    m_user->doneDeletingObject();
    EXPECT_FALSE(contact->getRequestedOurSubscription());
    EXPECT_EQ(std::vector<int>{ContactEvent::EVENT_TYPE_SUBSCRIPTION_REQUEST}, process(contact));
    EXPECT_TRUE(contact->getRequestedOurSubscription());
}

TEST_F(ContactTest, InitialsColourAndPhoneIcon)
{
    struct Case
    {
        const char* address;
        const char* first;
        const char* last;
        const char* initials;
    };
    const Case cases[] = {
        {"john.smith@example.com", nullptr, nullptr, "JS"},
        {"a.b.c.d@x", nullptr, nullptr, "ABC"},
        {"x", "ann marie example", nullptr, "AME"},
        {"x", "Ann (Sales)", nullptr, "A"},
        {"x", "(Sales) ann", nullptr, "SA"},
        {"x", "ann  bob", nullptr, "A B"},
        {"ann@b.c", nullptr, nullptr, "A"},
        {"x",
         "\xC3\xA9lan \xC3\xBC"
         "ber",
         nullptr, "\xC3\xA9\xC3\xBC"},
        {"x",
         "zo\xC3\xAB.\xC3\x96"
         "d",
         nullptr, "Z\xC3\x96"},
        {"x", "ann", "bob", "ab"},
        {"x", "\xC3\xA9mile", "zola", "\xC3\xA9z"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        UserPictureParameters parameters;
        Contact::generateUserPictureParameters(&parameters, c.address, c.first, c.last);
        EXPECT_STREQ(c.initials, parameters.initials) << (c.first ? c.first : c.address);
        EXPECT_FALSE(parameters.phoneIcon);
        EXPECT_EQ(0xFFFFFFFFu, parameters.textColour);
    }

    struct ColourCase
    {
        const char* address;
        const char* first;
        const char* last;
        uint32_t colour;
    };
    const ColourCase colours[] = {
        {"ab", "zz", "yy", 0xFFFF7133},         // 0x61 ^ 0x62 = 3; the names do not count
        {"abcd", nullptr, nullptr, 0xFF00D6A2}, // 4
        {"", "zz", "yy", 0xFF04C9EF},           // an empty address gives entry 0
        {nullptr, "a", "b", 0xFFFF7133},        // no address: first and then last
        {nullptr, nullptr, nullptr, 0xFF04C9EF},
    };
    for (const ColourCase& c : colours) {
        UserPictureParameters parameters;
        Contact::generateUserPictureParameters(&parameters, c.address, c.first, c.last);
        EXPECT_EQ(c.colour, parameters.backgroundColour) << (c.address ? c.address : "null");
    }

    // The contact's colour follows its XMPP, else SIP, else e-mail, else primary address.
    Contact* both = make({{2, "ab", ROSTER, ""}, {1, "q@x", ROSTER, ""}});
    Contact* same = make({{1, "q@x", ROSTER, ""}});
    setNames(same, "Some", "Body", "");
    EXPECT_EQ(both->getUserPictureParameters()->backgroundColour,
              same->getUserPictureParameters()->backgroundColour);
    EXPECT_EQ(0xFF04C9EFu, make()->getUserPictureParameters()->backgroundColour);

    struct IconCase
    {
        const char* title;
        std::vector<Method> methods;
        const char* name; // display name, or null
        bool phoneIcon;
    };
    const IconCase icons[] = {
        {"phone number, no name", {{3, "+44 20", ROSTER, ""}}, nullptr, true},
        {"phone number named after itself", {{3, "+44", ROSTER, ""}}, "+44", true},
        {"phone number with a name", {{3, "+44", ROSTER, ""}}, "Ann", false},
        {"digits of unknown type", {{0, "12#*", ROSTER, ""}}, nullptr, true},
        {"letters of unknown type", {{0, "12a", ROSTER, ""}}, nullptr, false},
        {"phone behind an address", {{3, "1", ROSTER, ""}, {4, "a@x", ROSTER, ""}}, nullptr, false},
        {"no method", {}, nullptr, false},
    };
    for (const IconCase& c : icons) {
        Contact* contact = make(c.methods);
        if (c.name)
            setNames(contact, "", "", c.name);
        EXPECT_EQ(c.phoneIcon, contact->getUserPictureParameters()->phoneIcon) << c.title;
    }

    struct RecordCase
    {
        const char* title;
        const char* display;
        const char* jid;
        const char* phone;
        const char* mobile;
        bool phoneIcon;
        const char* initials;
    };
    const RecordCase records[] = {
        {"name and phone", "Ann Example", "", "0123", "", true, "AE"},
        {"name and mobile", "Ann", "", "", "07", true, "A"},
        {"name and address", "Ann", "ann@x", "0123", "", false, "A"},
        {"phone only", "", "", "0123", "", false, "0"},
    };
    for (const RecordCase& c : records) {
        DirectoryServiceRecord record = directoryRecord();
        zv_string_copy(record.m_displayName, 100, c.display);
        zv_string_copy(record.m_jid, 100, c.jid);
        zv_string_copy(record.m_phone, 100, c.phone);
        zv_string_copy(record.m_mobile, 100, c.mobile);
        UserPictureParameters parameters;
        Contact::generateUserPictureParameters(&parameters, &record);
        EXPECT_EQ(c.phoneIcon, parameters.phoneIcon) << c.title;
        EXPECT_STREQ(c.initials, parameters.initials) << c.title;
    }
}

TEST_F(ContactTest, PictureChangesClearTheCachedPictures)
{
    Contact* contact = make({{1, "ann@x", ROSTER, ""}});
    EXPECT_STREQ("A", contact->getUserPictureParameters()->initials);
    setNames(contact, "Bob", "Cole", "");
    EXPECT_STREQ("BC", contact->getUserPictureParameters()->initials);
    contact->clearCachedPictures();
    EXPECT_STREQ("", contact->getUserPictureParameters()->initials);
    m_user->deletingObject();
    contact->updateUserPicture();
    m_user->doneDeletingObject();
    EXPECT_STREQ("BC", contact->getUserPictureParameters()->initials);

    char text[4096];
    TextBuffer<char> writer(text, sizeof(text));
    contact->writeDebug(&writer);
    const std::string dump(writer.getBuffer(), writer.getLength());
    EXPECT_NE(std::string::npos, dump.find("  Name: Bob Cole\n")) << dump;
    EXPECT_NE(std::string::npos, dump.find("  xmpp:ann@x from source 8\n")) << dump;
    EXPECT_NE(std::string::npos, dump.find("  Using initials BC for user picture\n")) << dump;
}

TEST_F(ContactTest, HubFindsContactsByAddressAndCreatesThemForValidAddressesOnly)
{
    m_user->deletingObject();
    EXPECT_EQ(nullptr, m_user->createContact({this, __FILE__, __LINE__}, CONTACT_METHOD_TYPE_XMPP,
                                             "not a jid", 0, LIST, nullptr));
    EXPECT_EQ(nullptr, m_user->createContact({this, __FILE__, __LINE__}, CONTACT_METHOD_TYPE_XMPP,
                                             "bob@x/resource", 0, LIST, nullptr));
    // Made with a display name: the caller holds the contact, with its only reference.
    ContactMethod* method = nullptr;
    Contact* bob = m_user->findOrCreateContact({this, __FILE__, __LINE__}, CONTACT_METHOD_TYPE_XMPP,
                                               "bob@x", 0, ROSTER, &method, "Bob");
    ASSERT_NE(nullptr, bob);
    EXPECT_EQ(1, bob->getCoreReferenceCount());
    EXPECT_EQ(1, modeltest::desktopReferences(bob));
    ASSERT_NE(nullptr, method);
    EXPECT_EQ("Bob", bob->getDisplayName());
    EXPECT_STREQ("B", bob->getUserPictureParameters()->initials);
    // Found again (any letter case, counted length): the source joins, no name event for a
    // named contact.
    Contact* again =
        m_user->findOrCreateContact({this, __FILE__, __LINE__}, CONTACT_METHOD_TYPE_XMPP,
                                    "BOB@Xtra", 5, LIST, nullptr, "Robert");
    EXPECT_EQ(bob, again);
    again->signalRelease(this, __FILE__, __LINE__);
    bob->signalRelease(this, __FILE__, __LINE__);
    EXPECT_EQ(0u, bob->getEventCount());
    m_user->doneDeletingObject();
    EXPECT_EQ((std::vector<Method>{{1, "bob@x", ROSTER | LIST, ""}}), methodsOf(bob));
    EXPECT_EQ(bob, m_user->findContactByJid("Bob@X"));
    EXPECT_EQ(nullptr, m_user->findContactByJid("bob@y"));

    // A nameless contact found with a name learns it through an event.
    Contact* nameless = make({{3, "0123", ROSTER, ""}});
    m_user->deletingObject();
    Contact* found = m_user->findOrCreateContact(
        {this, __FILE__, __LINE__}, CONTACT_METHOD_TYPE_PHONE, "0123", 0, LIST, nullptr, "Carol");
    EXPECT_EQ(nameless, found);
    found->signalRelease(this, __FILE__, __LINE__);
    m_user->doneDeletingObject();
    EXPECT_EQ(std::vector<int>{ContactEvent::EVENT_TYPE_DISPLAY_NAME_CHANGED}, process(nameless));
    EXPECT_EQ("Carol", shownName(nameless));
    EXPECT_FALSE(nameless->getUserPictureParameters()->phoneIcon);
}

TEST_F(ContactTest, WhatTheUserCanDoWithAContact)
{
    struct Case
    {
        const char* title;
        Contact* contact;
        bool canCall;
        bool canChat;
        bool canJoinMeetRoom;
    };
    Contact* guest = make({{1, "g@x", LIST, ""}});
    guest->setGuest(true);
    const Case cases[] = {
        {"chat address", make({{1, "a@x", LIST, ""}}), true, true, true},
        {"phone only", make({{3, "01", LIST, ""}}), true, false, false},
        {"unknown address", make({{0, "x", LIST, ""}}), true, false, false},
        {"e-mail and meeting", make({{4, "e@x", LIST, ""}, {5, "m", LIST, ""}}), false, false,
         false},
        {"guest", guest, false, false, false},
        {"self", m_user->getSelfContact(), false, false, true},
        {"server", m_user->getServerContact(), false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.canCall, c.contact->canCall()) << c.title;
        EXPECT_EQ(c.canChat, c.contact->canChat()) << c.title;
        EXPECT_EQ(c.canJoinMeetRoom, c.contact->canJoinMeetRoom()) << c.title;
    }
    EXPECT_EQ(2u, cases[3].contact->enumerateContactMethods(nullptr));
    EXPECT_EQ(0u, cases[3].contact->enumerateCallableContactMethods(nullptr));
}

TEST(UserPicture, SquareFromParametersAndCopiedBytes)
{
    UserPictureParameters parameters = {};
    parameters.backgroundColour = 0xFF30D557;
    UserPicture square(&parameters);
    EXPECT_EQ(UserPicture::PICTURE_TYPE_RAW, square.getType());
    unsigned char* data = nullptr;
    unsigned long length = 0;
    square.getData(&data, &length);
    ASSERT_EQ(8448ul, length);
    unsigned width = 0, height = 0, rowLength = 0;
    square.getMetaData(&width, &height, &rowLength);
    EXPECT_EQ(44u, width);
    EXPECT_EQ(44u, height);
    EXPECT_EQ(48u, rowLength);
    for (unsigned row = 0; row < 44; ++row)
        for (unsigned column = 0; column < 44; ++column) {
            uint32_t pixel;
            std::memcpy(&pixel, data + 4 * (48 * row + column), 4);
            ASSERT_EQ(0xFF30D557u, pixel) << row << "," << column;
        }

    unsigned char bytes[3] = {1, 2, 3};
    UserPicture encoded(UserPicture::PICTURE_TYPE_PNG, bytes, sizeof(bytes));
    bytes[0] = 9;
    encoded.getData(&data, &length);
    EXPECT_EQ(3ul, length);
    EXPECT_EQ(1, data[0]);
    encoded.getMetaData(&width, &height, &rowLength);
    EXPECT_EQ(0u, width + height + rowLength);
    EXPECT_EQ(UserPicture::PICTURE_TYPE_PNG, encoded.getType());
}

} // namespace
