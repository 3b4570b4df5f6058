// Handlers of the answers to the pairing requests: round trips, hostile strings, answers of the
// wrong form.
#include "protocols/zv_namespace.h"
#include "protocols/zv_tavrin_messages/tavrin_response_handlers.h"
#include "tests/protocols/zv_messages_common/response_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace ZvTavrinMessages;
using zvmsgtest::answer;
using zvmsgtest::captureOutput;
using zvmsgtest::guidOf;
using zvmsgtest::writeWith;
using zvmsgtest::xmllintAccepts;

const std::string NT = ZV_NAMESPACE_TAVRIN;
const std::string GUID = "0123abcd-4567-89ab-cdef-0123456789ab";
const Xmpp::ERROR_CONDITION OK = Xmpp::ERROR_CONDITION_NONE;
const Xmpp::ERROR_CONDITION BAD_FORM = Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED;

bool sameGuid(const ZvGuid& a, const ZvGuid& b)
{
    return std::memcmp(a.bytes, b.bytes, sizeof(a.bytes)) == 0;
}

template <typename Response> std::string written(const Response& response)
{
    return writeWith([&](TextBuffer<char>* out) { writeResponse(out, &response); });
}

TEST(TavrinResponseHandlers, AnswersRoundTripWithHostileStrings)
{
    std::vector<std::pair<std::string, std::string>> jids = {{"tv@devices.example.com", ""}};
    for (const zvmsgtest::HostileString& s : zvmsgtest::hostileStrings()) {
        jids.push_back({s.written, s.readBack});
    }
    for (const auto& jid : jids) {
        const std::string& expected = jid.second.empty() ? jid.first : jid.second;
        CreatePairingSessionResponse create{guidOf(1), jid.first, guidOf(2)}, createRead{};
        std::string xml = written(create);
        ASSERT_TRUE(xmllintAccepts(xml)) << xml;
        ASSERT_EQ(answer<ResponseHandler<CreatePairingSessionResponse>>(xml, &createRead), OK)
            << xml;
        EXPECT_TRUE(sameGuid(createRead.m_pairing, create.m_pairing));
        EXPECT_TRUE(sameGuid(createRead.m_meetroom, create.m_meetroom));
        EXPECT_EQ(createRead.m_jid, expected);

        GetPairingSessionResponse get{jid.first, guidOf(3), guidOf(4)}, getRead{};
        xml = written(get);
        ASSERT_TRUE(xmllintAccepts(xml)) << xml;
        ASSERT_EQ(answer<ResponseHandler<GetPairingSessionResponse>>(xml, &getRead), OK) << xml;
        EXPECT_TRUE(sameGuid(getRead.m_pairing, get.m_pairing));
        EXPECT_TRUE(sameGuid(getRead.m_meetroom, get.m_meetroom));
        EXPECT_EQ(getRead.m_jid, expected);

        for (const std::string& name : {std::string(), jid.first}) {
            TavrinLookupResponse lookup{jid.first, name}, lookupRead{};
            xml = written(lookup);
            ASSERT_TRUE(xmllintAccepts(xml)) << xml;
            EXPECT_EQ(xml.find("name=") == std::string::npos, name.empty()) << xml;
            ASSERT_EQ(answer<ResponseHandler<TavrinLookupResponse>>(xml, &lookupRead), OK) << xml;
            EXPECT_EQ(lookupRead.m_jid, expected);
            EXPECT_EQ(lookupRead.m_name, name.empty() ? "" : expected);
        }
    }

    // The empty answers: one empty element each, and any result is read as success.
    EXPECT_EQ(written(DestroyPairingSessionResponse()),
              "<destroyPairingSessionResponse xmlns=\"" + NT + "\"/>");
    EXPECT_EQ(written(JoinPairingSessionResponse()),
              "<joinPairingSessionResponse xmlns=\"" + NT + "\"/>");
    EXPECT_EQ(written(LeavePairingSessionResponse()),
              "<leavePairingSessionResponse xmlns=\"" + NT + "\"/>");
    DestroyPairingSessionResponse destroy;
    EXPECT_EQ(answer<ResponseHandler<DestroyPairingSessionResponse>>("", &destroy), OK);
    JoinPairingSessionResponse join;
    EXPECT_EQ(answer<ResponseHandler<JoinPairingSessionResponse>>(written(join), &join), OK);
    LeavePairingSessionResponse leave;
    EXPECT_EQ(answer<ResponseHandler<LeavePairingSessionResponse>>("<other/>", &leave), OK);
}

TEST(TavrinResponseHandlers, AnswersOfTheWrongFormFailWithCondition2)
{
    const std::string g = "'" + GUID + "'";
    struct Case
    {
        const char* title;
        std::function<Xmpp::ERROR_CONDITION(const std::string&)> answerWith;
        std::string xml;
        Xmpp::ERROR_CONDITION condition;
        std::string diagnostic;
    };
    auto create = [](const std::string& xml) {
        CreatePairingSessionResponse r;
        return answer<ResponseHandler<CreatePairingSessionResponse>>(xml, &r);
    };
    auto get = [](const std::string& xml) {
        GetPairingSessionResponse r;
        return answer<ResponseHandler<GetPairingSessionResponse>>(xml, &r);
    };
    auto lookup = [](const std::string& xml) {
        TavrinLookupResponse r;
        return answer<ResponseHandler<TavrinLookupResponse>>(xml, &r);
    };
    const Case cases[] = {
        {"create without meetroom", create,
         "<pairTavrinResponse xmlns='" + NT + "' jid='j' pairing=" + g + "/>", BAD_FORM,
         "Missing or invalid required attribute in create pairing session response\n"},
        {"create with an empty jid", create,
         "<pairTavrinResponse xmlns='" + NT + "' jid='' pairing=" + g + " meetroom=" + g + "/>",
         BAD_FORM, "Missing or invalid required attribute in create pairing session response\n"},
        {"create: unknown attribute skipped", create,
         "<pairTavrinResponse xmlns='" + NT + "' jid='j' pairing=" + g + " meetroom=" + g +
             " x='y'/>",
         OK, "Unknown attribute x in create pairing session response\n"},
        {"create: foreign element", create,
         "<pairTavrin xmlns='" + NT + "' jid='j' pairing=" + g + " meetroom=" + g + "/>", BAD_FORM,
         "Unexpected element when parsing CreatePairingSessionResponse\n"},
        {"create: empty result", create, "", BAD_FORM,
         "Unexpected element when parsing CreatePairingSessionResponse\n"},
        {"get: malformed pairing", get,
         "<getPairingSessionResponse xmlns='" + NT + "' jid='j' pairing='p' meetroom=" + g + "/>",
         BAD_FORM,
         "Invalid guid p in get pairing session response\n"
         "Missing or invalid required attribute in get pairing session response\n"},
        {"get: foreign namespace", get,
         "<getPairingSessionResponse xmlns='x' jid='j' pairing=" + g + " meetroom=" + g + "/>",
         BAD_FORM, "Unexpected element when parsing GetPairingSessionResponse\n"},
        {"lookup: no jid", lookup, "<tavrinLookupResponse xmlns='" + NT + "' name='n' uid='1'/>",
         BAD_FORM,
         "Unknown attribute uid in tavrin lookup response\n"
         "Missing or invalid required attribute in tavrin lookup response\n"},
    };
    for (const Case& c : cases) {
        Xmpp::ERROR_CONDITION condition;
        std::string printed = captureOutput([&] { condition = c.answerWith(c.xml); });
        EXPECT_EQ(condition, c.condition) << c.title;
        EXPECT_EQ(printed, c.diagnostic) << c.title;
    }

    // An error answer keeps its own condition.
    zvmsgtest::EndedHandler<ResponseHandler<CreatePairingSessionResponse>> handler;
    handler.errorReceived(nullptr, Xmpp::ERROR_TYPE_CANCEL, Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND,
                          "");
    handler.payloadComplete();
    CreatePairingSessionResponse response;
    EXPECT_EQ(handler.getResponse(&response), Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
}

} // namespace
