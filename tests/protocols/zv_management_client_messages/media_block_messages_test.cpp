// Media-block, recording and presenting requests: round trips, exact wire forms, action words,
// refusals, truncated documents.
#include "protocols/zv_management_client_messages/media_block_messages.h"
#include "protocols/zv_namespace.h"
#include "tests/protocols/zv_management_client_messages/conference_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace ZvManagementClientMessages;
using conftest::guidOf;
using conftest::guidText;
using zvmsgtest::captureOutput;
using zvmsgtest::parse;
using zvmsgtest::writeRecord;

typedef ParticipantMediaBlockRequest Block;

const std::string NS = ZV_NAMESPACE_MANAGEMENT_CLIENT;

TEST(MediaBlockMessages, RequestsRoundTrip)
{
    // Every action in each of the two places.
    const Block::Action pairs[][2] = {{Block::ACTION_NOTHING, Block::ACTION_MUTE},
                                      {Block::ACTION_MUTE, Block::ACTION_UNMUTE},
                                      {Block::ACTION_UNMUTE, Block::ACTION_NOTHING}};
    for (const auto& pair : pairs) {
        ParticipantRxMediaBlockOtherRequest other{};
        other.m_conferenceGuid = guidOf(1);
        other.m_audio = pair[0];
        other.m_video = pair[1];
        other.m_participantGuid = guidOf(2);
        conftest::expectRoundTrip<ParticipantRxMediaBlockOtherRequestReader>(
            writeParticipantRxMediaBlockOtherRequest, other, "other");
        ParticipantRxMediaBlockSelfRequest self{};
        static_cast<Block&>(self) = other;
        conftest::expectRoundTrip<ParticipantRxMediaBlockSelfRequestReader>(
            writeParticipantRxMediaBlockSelfRequest, self, "self");
        ParticipantRxMediaBlockAllExceptSelfRequest all{};
        static_cast<Block&>(all) = other;
        conftest::expectRoundTrip<ParticipantRxMediaBlockAllExceptSelfRequestReader>(
            writeParticipantRxMediaBlockAllExceptSelfRequest, all, "all except self");
    }
    conftest::expectRoundTrip<StartRecordingRequestReader>(
        writeStartRecordingRequest, StartRecordingRequest{guidOf(3)}, "start recording");
    conftest::expectRoundTrip<StopRecordingRequestReader>(
        writeStopRecordingRequest, StopRecordingRequest{guidOf(4)}, "stop recording");
    conftest::expectRoundTrip<PresentWhiteboardRequestReader>(
        writePresentWhiteboardRequest, PresentWhiteboardRequest{guidOf(5), guidOf(6)}, "present");
    conftest::expectRoundTrip<StopPresentingWhiteboardRequestReader>(
        writeStopPresentingWhiteboardRequest, StopPresentingWhiteboardRequest{guidOf(7), guidOf(8)},
        "stop presenting");
}

TEST(MediaBlockMessages, ExactWireForms)
{
    const std::string g1 = guidText(1), g2 = guidText(2);
    ParticipantRxMediaBlockOtherRequest other{};
    other.m_conferenceGuid = guidOf(1);
    other.m_audio = Block::ACTION_MUTE;
    other.m_video = Block::Action(5); // outside the table: "nothing"
    other.m_participantGuid = guidOf(2);
    ParticipantRxMediaBlockSelfRequest self{};
    self.m_conferenceGuid = guidOf(1);
    self.m_video = Block::ACTION_UNMUTE;
    struct Case
    {
        const char* title;
        std::string written;
        std::string expected;
    } cases[] = {
        {"other", writeRecord(writeParticipantRxMediaBlockOtherRequest, other),
         "<participantRxMediaBlockOther xmlns=\"" + NS + "\" participantGuid=\"" + g2 +
             "\" conferenceGuid=\"" + g1 + "\" audio=\"mute\" video=\"nothing\"/>"},
        {"self", writeRecord(writeParticipantRxMediaBlockSelfRequest, self),
         "<participantRxMediaBlockSelf xmlns=\"" + NS + "\" conferenceGuid=\"" + g1 +
             "\" audio=\"nothing\" video=\"unmute\"/>"},
        {"start recording", writeRecord(writeStartRecordingRequest, {guidOf(1)}),
         "<startRecording xmlns=\"" + NS + "\" instanceGuid=\"" + g1 + "\"/>"},
        {"recording", writeRecord(writeStartRecordingResponse, StartRecordingResponse{}),
         "<recording xmlns=\"" + NS + "\" />"},
        {"stopping", writeRecord(writeStopRecordingResponse, StopRecordingResponse{}),
         "<stopping xmlns=\"" + NS + "\" />"},
        {"present", writeRecord(writePresentWhiteboardRequest, {guidOf(1), guidOf(2)}),
         "<presentWhiteboard xmlns=\"" + NS + "\" instanceGuid=\"" + g1 + "\" whiteboardGuid=\"" +
             g2 + "\" />"},
        {"presenting", writeRecord(writePresentWhiteboardResponse, PresentWhiteboardResponse{}),
         "<presenting xmlns=\"" + NS + "\" />"},
        {"stopping presenting",
         writeRecord(writeStopPresentingWhiteboardResponse, StopPresentingWhiteboardResponse{}),
         "<stoppingPresenting xmlns=\"" + NS + "\" />"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.written, c.expected) << c.title;
        EXPECT_TRUE(zvmsgtest::xmllintAccepts(c.written)) << c.title;
    }
}

TEST(MediaBlockMessages, ActionWordsIgnoreCase)
{
    struct Case
    {
        const char* word;
        Block::Action action;
    } cases[] = {
        {"mute", Block::ACTION_MUTE},       {"MUTE", Block::ACTION_MUTE},
        {"uNmUtE", Block::ACTION_UNMUTE},   {"unmute", Block::ACTION_UNMUTE},
        {"nothing", Block::ACTION_NOTHING}, {"muted", Block::ACTION_NOTHING},
        {"", Block::ACTION_NOTHING},        {"mut", Block::ACTION_NOTHING},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Block::action_from_string(c.word, unsigned(std::strlen(c.word))), c.action)
            << c.word;
        ParticipantRxMediaBlockSelfRequestReader reader;
        parse(&reader, "<participantRxMediaBlockSelf xmlns='" + NS + "' conferenceGuid='" +
                           guidText(1) + "' audio='" + c.word + "' video='" + c.word + "'/>");
        ParticipantRxMediaBlockSelfRequest read{};
        ASSERT_TRUE(reader.getRequest(&read)) << c.word;
        EXPECT_EQ(read.m_audio, c.action) << c.word;
        EXPECT_EQ(read.m_video, c.action) << c.word;
    }
    EXPECT_STREQ(Block::action_to_string(Block::Action(5)), "nothing");
    EXPECT_STREQ(Block::action_to_string(Block::Action(-1)), "nothing");
}

TEST(MediaBlockMessages, RequestReadersRefuseBadMessages)
{
    const std::string g = guidText(1);
    using conftest::expectRequestRefusals;
    expectRequestRefusals<ParticipantRxMediaBlockOtherRequestReader,
                          ParticipantRxMediaBlockOtherRequest>({
        {"no attributes", "<participantRxMediaBlockOther xmlns='" + NS + "'/>",
         "Missing participantGuid in participantRxMediaBlockOther message\n"
         "Missing conferenceGuid in participantRxMediaBlockOther message\n"},
        {"participant guid that does not parse",
         "<participantRxMediaBlockOther xmlns='" + NS + "' participantGuid='x' conferenceGuid='" +
             g + "' mode='a'/>",
         "Unknown attribute mode in participantRxMediaBlockOther request\n"},
        {"foreign root", "<participantRxMediaBlockSelf xmlns='" + NS + "'/>",
         "Unexpected element when parsing participantRxMediaBlockOther request\n"},
    });
    expectRequestRefusals<ParticipantRxMediaBlockSelfRequestReader,
                          ParticipantRxMediaBlockSelfRequest>({
        {"no conference",
         "<participantRxMediaBlockSelf xmlns='" + NS + "' participantGuid='" + g + "'/>",
         "Unknown attribute participantGuid in participantRxMediaBlockSelf request\n"
         "Missing conferenceGuid in participantRxMediaBlockSelf message\n"},
        {"foreign root", "<participantRxMediaBlockself xmlns='" + NS + "'/>",
         "Unexpected element when parsing participantRxMediaBlockSelf request\n"},
    });
    expectRequestRefusals<ParticipantRxMediaBlockAllExceptSelfRequestReader,
                          ParticipantRxMediaBlockAllExceptSelfRequest>({
        {"bad conference",
         "<participantRxMediaBlockAllExceptSelf xmlns='" + NS + "' conferenceGuid='" + g.substr(1) +
             "'/>",
         ""},
        {"foreign root", "<x/>",
         "Unexpected element when parsing participantRxMediaBlockAllExceptSelf request\n"},
    });
    // The recording and presenting readers refuse a foreign root without a word.
    expectRequestRefusals<StartRecordingRequestReader, StartRecordingRequest>({
        {"missing guid", "<startRecording xmlns='" + NS + "' guid='" + g + "'/>",
         "Unknown attribute guid in start recording request\n"},
        {"foreign root", "<stopRecording xmlns='" + NS + "' instanceGuid='" + g + "'/>", ""},
    });
    expectRequestRefusals<StopRecordingRequestReader, StopRecordingRequest>({
        {"bad guid", "<stopRecording xmlns='" + NS + "' instanceGuid='1' x='2'/>",
         "Unknown attribute x in stop recording request\n"},
        {"foreign root", "<startRecording xmlns='" + NS + "' instanceGuid='" + g + "'/>", ""},
    });
    expectRequestRefusals<PresentWhiteboardRequestReader, PresentWhiteboardRequest>({
        {"missing whiteboard",
         "<presentWhiteboard xmlns='" + NS + "' instanceGuid='" + g + "' board='" + g + "'/>",
         "Unknown attribute board in present whiteboard request\n"},
        {"foreign root", "<presentWhiteboard instanceGuid='" + g + "' whiteboardGuid='" + g + "'/>",
         ""},
    });
    expectRequestRefusals<StopPresentingWhiteboardRequestReader, StopPresentingWhiteboardRequest>({
        {"missing instance",
         "<stopPresentingWhiteboard xmlns='" + NS + "' whiteboardGuid='" + g + "' y='1'/>",
         "Unknown attribute y in stop presenting whiteboard request\n"},
    });
}

TEST(MediaBlockMessages, TruncatedRequestsYieldNothing)
{
    ParticipantRxMediaBlockOtherRequest other{};
    other.m_conferenceGuid = guidOf(1);
    other.m_participantGuid = guidOf(2);
    std::string xml = writeRecord(writeParticipantRxMediaBlockOtherRequest, other);
    captureOutput([&] {
        zvmsgtest::sweepPrefixes<ParticipantRxMediaBlockOtherRequestReader>(
            xml, [] { return new ParticipantRxMediaBlockOtherRequestReader(); },
            [](ParticipantRxMediaBlockOtherRequestReader* reader, size_t length) {
                ParticipantRxMediaBlockOtherRequest read{};
                EXPECT_FALSE(reader->getRequest(&read)) << "prefix " << length;
            });
    });
}

} // namespace
