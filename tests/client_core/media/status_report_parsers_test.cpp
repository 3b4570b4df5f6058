// The status-report parsers, fed the texts the media framework's objects send.
#include "client_core/media/client_core_media_status_reports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace ClientCore::Media;

namespace {

struct Case
{
    const char* title;
    std::vector<std::pair<mf_status_t, std::string>> reports; // fed in order into one state
    std::function<void(const ObjectState&)> check;
};

std::unique_ptr<ObjectState> parseAll(const Case& c)
{
    std::unique_ptr<ObjectState> state(new ObjectState());
    for (const auto& report : c.reports)
        parseStatusReport(state.get(), report.first, report.second.c_str());
    return state;
}

std::string cameraWithResolutions(int count)
{
    std::string text = "CameraDeviceEnumeration\nDevice 0/1\nName cam\n";
    for (int i = 0; i < count; ++i)
        text += "Resolution " + std::to_string(640 + i) + ",480,29.97,\n";
    return text;
}

} // namespace

TEST(StatusReportParsers, TableOfReports)
{
    const mf_status_t R = MF_STATUS_REPORT;
    const Case cases[] = {
        {"two decoder reports add their counts, the second's sizes stand",
         {{R, "DecoderReport\nSsrc 1a2b\nPacketsReceived 10\nOctetsReceived 1000\n"
              "DecodedWidth 320\nGapDensity 1.5\n"},
          {R, "DecoderReport\nPacketsReceived 5\nOctetsReceived 24\nDecodedWidth 640\n"
              "ZvMediaControlFeatures abc def\nUnknownKey 9\n"}},
         [](const ObjectState& s) {
             EXPECT_TRUE(s.m_decoder.m_seen);
             EXPECT_EQ(s.m_decoder.m_ssrc, 0x1a2bu);
             EXPECT_EQ(s.m_decoder.m_packetsReceived, 15u);
             EXPECT_EQ(s.m_decoder.m_octetsReceived, 1024u);
             EXPECT_EQ(s.m_decoder.m_decodedWidth, 640u);
             EXPECT_EQ(s.m_decoder.m_gapDensity, 150u);
             EXPECT_STREQ(s.m_decoder.m_mediaControlFeatures, "abc def");
         }},
        {"a number overflowing its field skips the line, the rest is read",
         {{R, "DecoderReport\nPayloadType 300\nPacketsReceived 99999999999\nHighestSeq 7\n"
              "LargestPacketReceived x\nDecodedHeight 240"}},
         [](const ObjectState& s) {
             EXPECT_EQ(s.m_decoder.m_payloadType, 0u);
             EXPECT_EQ(s.m_decoder.m_packetsReceived, 0u);
             EXPECT_EQ(s.m_decoder.m_highestSeq, 7u);
             EXPECT_EQ(s.m_decoder.m_decodedHeight, 0u); // no final line feed: not read
         }},
        {"encoder report: hexadecimal lip-sync points, time stamped",
         {{R, "EncoderReport\nLipSyncRTP deadbeef\nLipSyncNTP 0123456789abcdef\nPacketsSent 3\n"
              "EncoderConsumerWidth 70000\n"}},
         [](const ObjectState& s) {
             EXPECT_NE(s.m_encoder.m_reportTime, 0u);
             EXPECT_EQ(s.m_encoder.m_lipSyncRtp, 0xdeadbeefu);
             EXPECT_EQ(s.m_encoder.m_lipSyncNtp, 0x0123456789abcdefull);
             EXPECT_EQ(s.m_encoder.m_packetsSent, 3u);
             EXPECT_EQ(s.m_encoder.m_encoderConsumerWidth, 0u);
         }},
        {"FIR plea: every line sets the plea",
         {{MF_STATUS_PLEA, "Fir\nPayloadType 96\nSsrc ffffffff\n"}},
         [](const ObjectState& s) {
             EXPECT_TRUE(s.m_fir.m_plea);
             EXPECT_EQ(s.m_fir.m_payloadType, 96u);
             EXPECT_EQ(s.m_fir.m_ssrc, 0xffffffffu);
         }},
        {"diagnostics: code 16 level 5 then 17 level 3 leaves level 13 at 5",
         {{R, "MediaDiagnostics\n1f 10 16 5 0 text\n2a 10 17 3 0 text\nno messages\n"}},
         [](const ObjectState& s) {
             EXPECT_TRUE(s.m_diagnostics.m_seen);
             EXPECT_EQ(s.m_diagnostics.m_diagnostics.m_levels[13], 5u);
         }},
        {"diagnostics: code 50 with 100 changes nothing, without it raises level 21",
         {{R, "MediaDiagnostics\n1 0 50 3 100 full\n"}},
         [](const ObjectState& s) { EXPECT_EQ(s.m_diagnostics.m_diagnostics.m_levels[21], 0u); }},
        {"diagnostics: code 50 with another value, and a level without its space",
         {{R, "MediaDiagnostics\n1 0 50 2 99 some\n1 0 30 3\n"}},
         [](const ObjectState& s) {
             EXPECT_EQ(s.m_diagnostics.m_diagnostics.m_levels[21], 2u);
             EXPECT_EQ(s.m_diagnostics.m_diagnostics.m_levels[0], 0u);
         }},
        {"a full camera ignores a 33rd resolution",
         {{R, cameraWithResolutions(33)}},
         [](const ObjectState& s) {
             ASSERT_EQ(s.m_cameras.m_count, 1u);
             EXPECT_EQ(s.m_cameras.m_cameras[0].m_resolutionCount, 32u);
             EXPECT_EQ(s.m_cameras.m_cameras[0].m_resolutions[31].m_width, 671u);
             EXPECT_EQ(s.m_cameras.m_cameras[0].m_resolutions[0].m_frameRate10, 299u);
             EXPECT_TRUE(s.m_cameras.m_firstSeen);
             EXPECT_TRUE(s.m_cameras.m_lastSeen);
         }},
        {"camera enumeration split over two reports; a fifth camera is ignored",
         {{R, "CameraDeviceEnumeration\nDevice 0/5\nName a\nFriendlyName A\nName b\nName c\n"},
          {R, "CameraDeviceEnumeration\nDevice 3/5\nName d\nName e\nFriendlyName E\n"
              "Resolution 1,1,1,\nDevice 4/5\n"}},
         [](const ObjectState& s) {
             EXPECT_TRUE(s.m_cameras.m_firstSeen);
             EXPECT_TRUE(s.m_cameras.m_lastSeen);
             ASSERT_EQ(s.m_cameras.m_count, 4u);
             EXPECT_STREQ(s.m_cameras.m_cameras[0].m_friendlyName, "A");
             EXPECT_STREQ(s.m_cameras.m_cameras[3].m_name, "d");
             EXPECT_STREQ(s.m_cameras.m_cameras[3].m_friendlyName, "");
             EXPECT_EQ(s.m_cameras.m_cameras[3].m_resolutionCount, 0u);
         }},
        {"audio devices: default marks, GUID cut at 127 bytes",
         {{R, "AudioIODeviceEnumeration\nDevice 0/2\nName Speakers\nGuid " + std::string(200, 'g') +
                  "\nPlayback 2*\nCapture 0\nName Mic\nCapture 1*\nPlayback 0*\n"}},
         [](const ObjectState& s) {
             ASSERT_EQ(s.m_audioDevices.m_count, 2u);
             EXPECT_EQ(strlen(s.m_audioDevices.m_devices[0].m_guid), 127u);
             EXPECT_TRUE(s.m_audioDevices.m_devices[0].m_playbackDefault);
             EXPECT_FALSE(s.m_audioDevices.m_devices[0].m_captureDefault);
             EXPECT_TRUE(s.m_audioDevices.m_devices[1].m_captureDefault);
             EXPECT_FALSE(s.m_audioDevices.m_devices[1].m_playbackDefault);
             EXPECT_FALSE(s.m_audioDevices.m_lastSeen);
         }},
        {"audio I/O and microphone level",
         {{R, "AudioIOReport\nMicVolume 200\nMicMuted 1\n"},
          {R, "MicrophoneLevel\nCurrLevel -20.5\nPeakLevel -3\nFloorLevel nope\n"}},
         [](const ObjectState& s) {
             EXPECT_TRUE(s.m_audioIo.m_seen);
             EXPECT_TRUE(s.m_audioIo.m_micMuted);
             EXPECT_EQ(s.m_audioIo.m_micVolume, 200u);
             EXPECT_TRUE(s.m_microphoneLevel.m_seen);
             EXPECT_DOUBLE_EQ(s.m_microphoneLevel.m_current, -20.5);
             EXPECT_DOUBLE_EQ(s.m_microphoneLevel.m_peak, -3);
         }},
        {"compose pane location",
         {{R, "ComposePaneLocationReport\nComposeSurfaceWidth 1280\nPaneSurfaceX 10\n"}},
         [](const ObjectState& s) {
             EXPECT_TRUE(s.m_composePane.m_seen);
             EXPECT_EQ(s.m_composePane.m_composeSurfaceWidth, 1280u);
             EXPECT_EQ(s.m_composePane.m_paneSurfaceX, 10u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        c.check(*parseAll(c));
    }
}

TEST(StatusReportParsers, OtherKindsAndNamesAreNotParsed)
{
    std::unique_ptr<ObjectState> state(new ObjectState());
    EXPECT_FALSE(parseStatusReport(state.get(), MF_STATUS_REPORT, "SomethingElse\nA 1\n"));
    EXPECT_FALSE(parseStatusReport(state.get(), MF_STATUS_INFO, "DecoderReport\nSsrc 1\n"));
    EXPECT_FALSE(parseStatusReport(state.get(), MF_STATUS_PLEA, "Other\n"));
    EXPECT_FALSE(parseStatusReport(state.get(), MF_STATUS_REPORT, "MediaDebug\nanything\n"));
    EXPECT_TRUE(parseStatusReport(state.get(), MF_STATUS_REPORT, "DecoderReport"));
    EXPECT_EQ(state->m_decoder.m_ssrc, 0u);
}
