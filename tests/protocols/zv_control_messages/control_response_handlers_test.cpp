// The answers of the control set: the resource query's stream details, the empty answers and the
// diagnostics text.
#include "protocols/zv_control_messages/control_response_handlers.h"
#include "protocols/zv_control_messages/diagnostics_messages.h"
#include "protocols/zv_control_messages/resource_query_messages.h"
#include "protocols/zv_namespace.h"
#include "tests/protocols/zv_messages_common/response_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace ZvControlMessages;
using zvmsgtest::answer;
using zvmsgtest::writeRecord;
using zvmsgtest::writeWith;
using zvmsgtest::xmllintAccepts;

const std::string NS = ZV_NAMESPACE_CONTROL;

ZvGuid guidOf(unsigned char seed)
{
    ZvGuid guid{};
    for (unsigned char& byte : guid.bytes) {
        byte = seed++;
    }
    return guid;
}

ZvMessages::MediaStreamDetails stream(unsigned char seed, bool muxId, uint32_t layouts)
{
    ZvMessages::MediaStreamDetails d{};
    d.m_streamGuid = guidOf(seed);
    d.m_controlMuxIdPresent = muxId;
    d.m_controlMuxId = muxId ? 1000u + seed : 0;
    d.m_layouts = layouts;
    return d;
}

bool operator==(const ZvMessages::MediaStreamDetails& a, const ZvMessages::MediaStreamDetails& b)
{
    return zv_guids_equal(&a.m_streamGuid, &b.m_streamGuid) &&
           a.m_controlMuxIdPresent == b.m_controlMuxIdPresent &&
           a.m_controlMuxId == b.m_controlMuxId && a.m_layouts == b.m_layouts;
}

bool operator==(const ResourceQueryResponse& a, const ResourceQueryResponse& b)
{
    return zv_guids_equal(&a.m_version, &b.m_version) && a.m_mainAudio == b.m_mainAudio &&
           a.m_mainVideo == b.m_mainVideo && a.m_extendedVideo == b.m_extendedVideo;
}

TEST(ControlResponseHandlers, ResourceQueryAnswerRoundTrips)
{
    ResourceQueryResponse none{};
    none.m_version = guidOf(1);
    ResourceQueryResponse all = none;
    all.m_mainAudio = stream(20, true, 0);
    all.m_mainVideo = stream(40, false, ZvMessages::LAYOUT_SET_NAMED);
    all.m_extendedVideo = stream(60, true, 1u << ZvMessages::LAYOUT_PRESENTATION);
    ResourceQueryResponse videoOnly = none;
    videoOnly.m_mainVideo =
        stream(80, true, (1u << ZvMessages::LAYOUT_STACKED) | (1u << ZvMessages::LAYOUT_ALL_EQUAL));
    for (const ResourceQueryResponse& response : {none, all, videoOnly}) {
        std::string xml = writeRecord(writeResourceQueryResponse, response);
        EXPECT_TRUE(xmllintAccepts(xml)) << xml;
        ResourceQueryResponse read{};
        EXPECT_EQ(answer<ResourceQueryResponseHandler>(xml, &read), Xmpp::ERROR_CONDITION_NONE);
        EXPECT_TRUE(read == response) << xml;
    }
    // Main video is written before main audio.
    std::string xml = writeRecord(writeResourceQueryResponse, all);
    EXPECT_LT(xml.find("mainVideo"), xml.find("mainAudio")) << xml;
    EXPECT_LT(xml.find("mainAudio"), xml.find("extendedVideo")) << xml;
}

TEST(ControlResponseHandlers, ResourceQueryAnswerReadingRules)
{
    std::string g = "00112233-4455-6677-8899-aabbccddeeff";
    std::string xml = "<resourceInfo xmlns='" + NS +
                      "' version='bad'>"
                      "<layout type='Stacked'/>" // outside any media
                      "<media type='mainAudio' guid='" +
                      g +
                      "' controlMuxId='x1'>"
                      "<layout type='Combined'/><layout type='combined'/></media>"
                      "<layout type='Overlaid'/>" // after the media ended
                      "<media type='sideVideo' guid='" +
                      g +
                      "'><layout type='Stacked'/></media>"
                      "<media type='mainVideo' guid='nope' controlMuxId='7'/>"
                      "</resourceInfo>";
    ResourceQueryResponse read{};
    EXPECT_EQ(answer<ResourceQueryResponseHandler>(xml, &read), Xmpp::ERROR_CONDITION_NONE);
    EXPECT_TRUE(zv_guid_null(&read.m_version));
    EXPECT_FALSE(read.m_mainAudio.m_controlMuxIdPresent);
    EXPECT_EQ(read.m_mainAudio.m_layouts, 1u << ZvMessages::LAYOUT_COMBINED);
    EXPECT_TRUE(zv_guid_null(&read.m_mainVideo.m_streamGuid)) << "a bad GUID is an absent slot";
    EXPECT_TRUE(read.m_mainVideo.m_controlMuxIdPresent);
    EXPECT_TRUE(zv_guid_null(&read.m_extendedVideo.m_streamGuid));
    EXPECT_EQ(read.m_extendedVideo.m_layouts, 0u);
}

// The diagnostics window's side: records the text and the end of the exchange.
class DiagnosticsWindow : public DiagnosticsResponseHandler
{
public:
    void dataReceived(const char* text, unsigned long length) override
    {
        m_text.append(text, length);
    }
    void gotResponse() override { m_text += "<end>"; }
    std::string m_text;
};

TEST(ControlResponseHandlers, DiagnosticsAnswerTextAndFailures)
{
    std::string xml = writeWith([](TextBuffer<char>* out) {
        writeDiagnosticsResponseHeader(out);
        const char text[] = "queue depth > 3 ]]> ok";
        writeDiagnosticsData(out, text, sizeof(text) - 1);
        writeDiagnosticsResponseFooter(out);
    });
    DiagnosticsWindow window;
    window.resultReceived(nullptr);
    ASSERT_TRUE(zvmsgtest::parse(&window, xml)) << xml;
    EXPECT_EQ(window.m_text, "queue depth > 3 ]]> ok<end>");

    DiagnosticsWindow timedOut;
    timedOut.noResponse(nullptr);
    EXPECT_EQ(timedOut.m_text, "  No response!\n<end>");
    EXPECT_EQ(timedOut.condition(), Xmpp::ERROR_CONDITION_NO_RESPONSE);

    DiagnosticsWindow refused;
    refused.errorReceived(nullptr, Xmpp::ERROR_TYPE_CANCEL, Xmpp::ERROR_CONDITION_FORBIDDEN, "");
    refused.payloadComplete();
    EXPECT_EQ(refused.m_text, "  Error response!\n<end>");
    EXPECT_EQ(refused.condition(), Xmpp::ERROR_CONDITION_FORBIDDEN);
}

TEST(ControlResponseHandlers, EmptyAnswersReportTheirCondition)
{
    ResourceCancelResponse cancel;
    EXPECT_EQ(answer<ResourceCancelResponseHandler>("", &cancel), Xmpp::ERROR_CONDITION_NONE);
    ResourceSetFocusResponse focus;
    EXPECT_EQ(answer<ResourceSetFocusResponseHandler>("<anything xmlns='x'/>", &focus),
              Xmpp::ERROR_CONDITION_NONE);

    zvmsgtest::EndedHandler<ResourceRingingResponseHandler> ringing;
    ringing.errorReceived(nullptr, Xmpp::ERROR_TYPE_CANCEL, Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND,
                          "");
    ringing.payloadComplete();
    ResourceRingingResponse ringingResponse;
    EXPECT_EQ(ringing.getResponse(&ringingResponse), Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
    EXPECT_EQ(ringing.m_calls, 1);
}

} // namespace
