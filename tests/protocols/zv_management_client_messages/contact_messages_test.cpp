// Contact messages: add, modify and remove requests, the add answer and contact items; round
// trips, written forms, hostile strings, refusals and reading rules.
#include "protocols/zv_management_client_messages/contact_messages.h"
#include "protocols/zv_management_client_messages/contact_response_handlers.h"
#include "protocols/zv_namespace.h"
#include "tests/protocols/zv_messages_common/response_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace ZvManagementClientMessages;
using zvmsgtest::answer;
using zvmsgtest::captureOutput;
using zvmsgtest::guidOf;
using zvmsgtest::parse;
using zvmsgtest::sameRecord;
using zvmsgtest::set;
using zvmsgtest::writeWith;
using zvmsgtest::xmllintAccepts;

const std::string MC = ZV_NAMESPACE_MANAGEMENT_CLIENT;
const std::string GUID = "0123abcd-4567-89ab-cdef-0123456789ab";

AddContactRequest contactOf(const char* text, unsigned methods)
{
    AddContactRequest r{};
    set(r.m_first, text);
    set(r.m_last, text);
    set(r.m_display, text);
    set(r.m_jobTitle, text);
    set(r.m_organisation, text);
    const INVITATION_TYPE types[] = {INVITATION_TYPE_XMPP, INVITATION_TYPE_SIP,
                                     INVITATION_TYPE_PHONE, INVITATION_TYPE_EMAIL,
                                     INVITATION_TYPE_UNKNOWN};
    for (unsigned i = 0; i < methods; ++i) {
        r.m_methods[i].m_type = i == 0 ? INVITATION_TYPE_XMPP : types[1 + i % 4];
        set(r.m_methods[i].m_label, text);
        set(r.m_methods[i].m_value, text);
    }
    r.m_methodCount = methods;
    return r;
}

Contact itemOf(unsigned char seed, const AddContactRequest& body)
{
    Contact c{};
    c.m_guid = guidOf(seed);
    std::memcpy(c.m_first, body.m_first, sizeof(c.m_first));
    std::memcpy(c.m_last, body.m_last, sizeof(c.m_last));
    std::memcpy(c.m_display, body.m_display, sizeof(c.m_display));
    std::memcpy(c.m_jobTitle, body.m_jobTitle, sizeof(c.m_jobTitle));
    std::memcpy(c.m_organisation, body.m_organisation, sizeof(c.m_organisation));
    std::memcpy(c.m_methods, body.m_methods, sizeof(c.m_methods));
    c.m_methodCount = body.m_methodCount;
    return c;
}

std::string writeAdd(const AddContactRequest& request, bool nested)
{
    return writeWith([&](TextBuffer<char>* out) { writeAddContactRequest(out, &request, nested); });
}

AddContactRequest readAdd(const std::string& xml)
{
    AddContactRequestReader reader;
    EXPECT_TRUE(parse(&reader, xml)) << xml;
    AddContactRequest read{};
    EXPECT_TRUE(reader.getRequest(&read)) << xml;
    return read;
}

TEST(ContactMessages, RequestsRoundTrip)
{
    std::vector<std::pair<AddContactRequest, AddContactRequest>> bodies = {
        {contactOf("", 0), contactOf("", 0)},
        {contactOf("Ann", 1), contactOf("Ann", 1)},
        {contactOf("Bob", 8), contactOf("Bob", 8)},
    };
    for (const zvmsgtest::HostileString& s : zvmsgtest::hostileStrings()) {
        bodies.push_back({contactOf(s.written, 3), contactOf(s.readBack, 3)});
    }
    for (const auto& body : bodies) {
        for (bool nested : {false, true}) {
            std::string xml = writeAdd(body.first, nested);
            ASSERT_TRUE(xmllintAccepts(xml)) << xml;
            EXPECT_TRUE(sameRecord(readAdd(xml), body.second)) << xml;
        }

        ModifyContactRequest modify{guidOf(1), body.first};
        std::string xml =
            writeWith([&](TextBuffer<char>* out) { writeModifyContactRequest(out, &modify); });
        ASSERT_TRUE(xmllintAccepts(xml)) << xml;
        AddContactRequestReader contactReader;
        ModifyContactRequestReader reader(&contactReader);
        ASSERT_TRUE(parse(&reader, xml));
        ModifyContactRequest read{};
        ASSERT_TRUE(reader.getRequest(&read)) << xml;
        EXPECT_TRUE(sameRecord(read, (ModifyContactRequest{guidOf(1), body.second}))) << xml;
    }

    RemoveContactRequest remove{guidOf(2)};
    std::string xml =
        writeWith([&](TextBuffer<char>* out) { writeRemoveContactRequest(out, &remove); });
    ASSERT_TRUE(xmllintAccepts(xml));
    RemoveContactRequestReader removeReader;
    parse(&removeReader, xml);
    RemoveContactRequest removeRead{};
    ASSERT_TRUE(removeReader.getRequest(&removeRead));
    EXPECT_TRUE(sameRecord(remove, removeRead));
}

TEST(ContactMessages, WrittenForms)
{
    AddContactRequest request = contactOf("", 0);
    set(request.m_first, "A");
    request.m_methods[0] = {INVITATION_TYPE(7), "", "x"}; // outside the word table
    request.m_methodCount = 1;
    EXPECT_EQ(writeAdd(request, false),
              "<addContact xmlns=\"" + MC +
                  "\"><name><first>A</first><last></last><display></display></name>"
                  "<organisation></organisation><jobTitle></jobTitle>"
                  "<method type=\"unknown\" label=\"\">x</method></addContact>");
    Contact item = itemOf(1, request);
    std::string xml = writeWith([&](TextBuffer<char>* out) { writeContact(out, &item); });
    EXPECT_EQ(xml, "<contact xmlns=\"" + MC +
                       "\" guid=\"11121314-1516-1718-191a-1b1c1d1e1f20\"><name><first>A</first>"
                       "<last></last><display></display></name>"
                       "<method type=\"unknown\" label=\"\">x</method></contact>")
        << "the item leaves out an empty organisation and job title";
    set(item.m_jobTitle, "J");
    set(item.m_organisation, "O");
    xml = writeWith([&](TextBuffer<char>* out) { writeContact(out, &item); });
    EXPECT_LT(xml.find("<jobTitle>"), xml.find("<organisation>")) << xml;
    EXPECT_EQ(writeWith([&](TextBuffer<char>* out) {
                  ModifyContactResponse m;
                  RemoveContactResponse r;
                  writeModifyContactResponse(out, &m);
                  writeRemoveContactResponse(out, &r);
              }),
              "");
}

TEST(ContactMessages, ReadingRules)
{
    // Nine methods keep the first eight; type words ignore case; unknown words read 0.
    std::string methods;
    const char* words[] = {"SIP", "fax", "Phone", "email", "xmpp", "xmpp", "unknown", "sip", "sip"};
    for (int i = 0; i < 9; ++i) {
        methods += std::string("<method type='") + words[i] + "' label='l" + std::to_string(i) +
                   "'>v" + std::to_string(i) + "</method>";
    }
    std::string printed;
    AddContactRequest read{};
    printed = captureOutput([&] {
        read = readAdd("<addContact xmlns='" + MC + "'><jobTitle>J</jobTitle><name><display>Dis" +
                       "</display><first>F</first><extra><first>no</first></extra></name>" +
                       methods + "<organisation>O</organisation></addContact>");
    });
    EXPECT_EQ(printed, "Ignoring contact method beyond the 8 of a contact\n");
    ASSERT_EQ(read.m_methodCount, 8u);
    EXPECT_EQ(read.m_methods[0].m_type, INVITATION_TYPE_SIP);
    EXPECT_EQ(read.m_methods[1].m_type, INVITATION_TYPE_UNKNOWN);
    EXPECT_EQ(read.m_methods[2].m_type, INVITATION_TYPE_PHONE);
    EXPECT_EQ(read.m_methods[5].m_type, INVITATION_TYPE_XMPP) << "the add reader keeps both";
    EXPECT_STREQ(read.m_methods[7].m_value, "v7");
    EXPECT_STREQ(read.m_methods[7].m_label, "l7");
    EXPECT_STREQ(read.m_first, "F") << "an unknown element's children are skipped";
    EXPECT_STREQ(read.m_display, "Dis");
    EXPECT_STREQ(read.m_organisation, "O");
    EXPECT_STREQ(read.m_jobTitle, "J");

    // Text in pieces is joined and cut at the field's size less one.
    AddContactRequest longer = contactOf("", 0);
    std::string display(300, 'd');
    std::string xml = "<contact><name><display>" + display + "</display></name></contact>";
    AddContactRequestReader reader;
    ASSERT_TRUE(parse(&reader, xml, 7));
    reader.getRequest(&longer);
    EXPECT_EQ(std::string(longer.m_display), std::string(255, 'd'));
}

TEST(ContactMessages, ReadersRefuseBadRequests)
{
    struct Case
    {
        const char* title;
        std::string xml;
        std::string diagnostic;
    } modifies[] = {
        {"no guid", "<modifyContact xmlns='" + MC + "'><contact/></modifyContact>",
         "Missing guid in modify contact request\n"},
        {"malformed guid", "<modifyContact xmlns='" + MC + "' guid='g'><contact/></modifyContact>",
         "Invalid guid g in modify contact request\n"},
        {"foreign root", "<modifycontact xmlns='" + MC + "' guid='" + GUID + "'/>",
         "Unexpected element when parsing ModifyContactRequest\n"},
    };
    for (const Case& c : modifies) {
        AddContactRequestReader contactReader;
        ModifyContactRequestReader reader(&contactReader);
        std::string printed = captureOutput([&] { parse(&reader, c.xml); });
        ModifyContactRequest request{};
        EXPECT_FALSE(reader.getRequest(&request)) << c.title;
        EXPECT_EQ(printed, c.diagnostic) << c.title;
    }
    Case removes[] = {
        {"no guid", "<removeContact xmlns='" + MC + "'/>",
         "Missing guid in remove contact request\n"},
        {"malformed guid", "<removeContact xmlns='" + MC + "' guid='" + GUID + "x'/>",
         "Invalid guid " + GUID + "x in remove contact request\n"},
        {"foreign root", "<removeContact xmlns='other' guid='" + GUID + "'/>",
         "Unexpected element when parsing RemoveContactRequest\n"},
    };
    for (const Case& c : removes) {
        RemoveContactRequestReader reader;
        std::string printed = captureOutput([&] { parse(&reader, c.xml); });
        RemoveContactRequest request{guidOf(7)};
        EXPECT_FALSE(reader.getRequest(&request)) << c.title;
        EXPECT_TRUE(sameRecord(request, RemoveContactRequest{guidOf(7)})) << c.title;
        EXPECT_EQ(printed, c.diagnostic) << c.title;
    }
    AddContactRequestReader add;
    std::string printed = captureOutput([&] { parse(&add, "<addContacts xmlns='" + MC + "'/>"); });
    AddContactRequest request{};
    EXPECT_FALSE(add.getRequest(&request));
    EXPECT_EQ(printed, "Unexpected element when parsing AddContactRequest\n");
}

TEST(ContactMessages, AddAnswer)
{
    AddContactResponse written{guidOf(3)}, read{};
    std::string xml =
        writeWith([&](TextBuffer<char>* out) { writeAddContactResponse(out, &written); });
    ASSERT_TRUE(xmllintAccepts(xml));
    EXPECT_EQ(answer<AddContactResponseHandler>(xml, &read), Xmpp::ERROR_CONDITION_NONE);
    EXPECT_TRUE(sameRecord(read, written));
    struct Case
    {
        const char* title;
        std::string xml;
        std::string diagnostic;
    } cases[] = {
        {"no guid", "<addingContact xmlns='" + MC + "'/>",
         "No contact guid in add contact response\n"},
        {"malformed guid", "<addingContact xmlns='" + MC + "' guid='1'/>",
         "Invalid guid 1 in add contact response\nNo contact guid in add contact response\n"},
        {"empty result", "", "No contact guid in add contact response\n"},
    };
    for (const Case& c : cases) {
        AddContactResponse response{};
        Xmpp::ERROR_CONDITION condition;
        std::string printed =
            captureOutput([&] { condition = answer<AddContactResponseHandler>(c.xml, &response); });
        EXPECT_EQ(condition, Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED) << c.title;
        EXPECT_EQ(printed, c.diagnostic) << c.title;
        EXPECT_TRUE(zv_guid_null(&response.m_guid)) << c.title;
    }
    ModifyContactResponse modify;
    EXPECT_EQ(answer<ModifyContactResponseHandler>("", &modify), Xmpp::ERROR_CONDITION_NONE);
    RemoveContactResponse remove;
    EXPECT_EQ(answer<RemoveContactResponseHandler>("", &remove), Xmpp::ERROR_CONDITION_NONE);
}

} // namespace
