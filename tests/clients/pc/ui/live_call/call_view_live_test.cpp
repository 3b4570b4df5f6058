// test-labels: network
// The call view in a live call over the test conferencing server's relaying mix hall, with the
// desktop's real models and media side: what the hall records of each join mode and of the
// display's size; a keypad digit as a telephone event that tshark reads at a sink leg; the leave
// options as the server's participations make them; the user's other clients taking over and
// giving back; a session lost after connecting (and one refused before); the layout picker,
// the user's choices and the separate presentation window.
#include "live_call_fixture.h"

#include "clients/pc/ui/call/call_layout.h"
#include "clients/pc/ui/call/call_lobby.h"
#include "clients/pc/ui/call/keypad.h"
#include "clients/pc/ui/call/video_display.h"
#include "protocols/zv_media_messages/media_stream_layout.h"
#include "tests/client_core/media/rtp_session_test_network.h"
#include "tests/clients/pc/ui/ui_test_support.h"
#include "tests/support/udp_rtp_sink.h"

#include <QDialog>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <string>
#include <vector>

namespace {

using namespace livecall;
using ZvTestServer::XmlElement;

// The media a stream element names ("audio video whiteboard" in the element's order).
std::string mediaOf(const XmlElement& stream)
{
    std::string kinds;
    if (const XmlElement* media = stream.child("media"))
        for (const XmlElement& kind : media->m_children)
            kinds += (kinds.empty() ? "" : " ") + kind.m_name;
    return kinds;
}

// The payload type of the first payload-type element named `name` under the element (-1: none).
int payloadTypeNamed(const XmlElement& element, const std::string& name)
{
    if (element.m_name == "payload-type" && element.attribute("name") == name)
        return std::stoi(element.attribute("id"));
    for (const XmlElement& child : element.m_children) {
        const int found = payloadTypeNamed(child, name);
        if (found >= 0)
            return found;
    }
    return -1;
}

// The display size of the first stream configured in a configuration or selection request ("" when
// none).
std::string configuredSize(const XmlElement& element)
{
    if (element.m_name == "displaySize")
        return element.attribute("width") + "x" + element.attribute("height");
    for (const XmlElement& child : element.m_children) {
        const std::string found = configuredSize(child);
        if (!found.empty())
            return found;
    }
    return std::string();
}

// One selected stream: which of the hall's streams, its media, layout and display size.
struct Selected
{
    std::string stream; // "main", "extended" or the GUID
    std::string media;
    std::string layout;
    std::string size;
};

class CallViewLive : public LiveCallFixture
{
protected:
    // The streams of the hall's newest selection from this call.
    std::vector<Selected> lastSelection() const
    {
        std::vector<ZvTestServer::ReceivedRequest> all = hallRequests("streamSelection");
        std::vector<Selected> out;
        if (all.empty())
            return out;
        for (const XmlElement& stream : all.back().m_payload.m_children) {
            Selected s;
            const std::string guid = stream.attribute("guid");
            s.stream = guid == s_hall->mainStream()       ? "main"
                       : guid == s_hall->extendedStream() ? "extended"
                                                          : guid;
            s.media = mediaOf(stream);
            if (const XmlElement* configuration = stream.child("configuration")) {
                if (const XmlElement* layout = configuration->child("layout"))
                    s.layout = layout->attribute("type");
                if (const XmlElement* size = configuration->child("displaySize"))
                    s.size = size->attribute("width") + "x" + size->attribute("height");
            }
            out.push_back(s);
        }
        return out;
    }
    // The media of this client's newest advertisement ("" when it offers none).
    std::string advertised() const
    {
        std::vector<ZvTestServer::ReceivedRequest> all = hallRequests("streamAdvertisement");
        std::string kinds;
        if (!all.empty())
            for (const XmlElement& stream : all.back().m_payload.m_children)
                kinds += (kinds.empty() ? "" : " ") + mediaOf(stream);
        return kinds;
    }
    // Waits until the newest selection asks for video on exactly these streams ("main" or
    // "extended", a space and the layout; in any order).
    bool waitForVideo(std::vector<std::string> expected)
    {
        std::sort(expected.begin(), expected.end());
        return waitForSelection([&](const std::vector<Selected>& selection) {
            std::vector<std::string> video;
            for (const Selected& s : selection)
                if (s.media.find("video") != std::string::npos)
                    video.push_back(s.stream + " " + s.layout);
            std::sort(video.begin(), video.end());
            return video == expected;
        });
    }
    // Joins with the hall's leg in sink mode handing our RTP to the sink; `payloadType` is what
    // our offer gave the codec of that name.
    bool joinWithSink(unsigned char tag, zvtest::UdpRtpSink& sink, const std::string& codec,
                      int* payloadType)
    {
        if (sink.m_port == 0)
            return false;
        ZvTestServer::MixHallMediaScript script = relaying();
        script.m_relay = false;
        script.m_mode = MediaPeer::MODE_SINK;
        script.m_sinkRtpPort = sink.m_port;
        if (!join(tag, false, script))
            return false;
        std::vector<ZvTestServer::ReceivedRequest> offers = hallRequests("sessionOffer");
        *payloadType = offers.empty() ? -1 : payloadTypeNamed(offers.back().m_payload, codec);
        EXPECT_GE(*payloadType, 0) << (offers.empty() ? "" : offers.back().m_payload.toXml());
        return *payloadType >= 0;
    }
    bool waitForSelection(const std::function<bool(const std::vector<Selected>&)>& condition)
    {
        return uitest::runUntil([&] { return condition(lastSelection()); },
                                std::chrono::milliseconds(20000));
    }
};

TEST_F(CallViewLive, JoinModesAsTheHallRecordsThem)
{
    // Mode 2: our audio and video go out, and the main stream is asked for with the layout the
    // view chose and the main display's size, which follows the display.
    ASSERT_TRUE(join(0x31, false));
    ASSERT_TRUE(waitForSelection([](const std::vector<Selected>& s) { return !s.empty(); }));
    std::vector<Selected> selection = lastSelection();
    ASSERT_EQ(1u, selection.size());
    EXPECT_EQ("main", selection[0].stream);
    EXPECT_NE(std::string::npos, selection[0].media.find("video"));
    EXPECT_NE(std::string::npos, selection[0].media.find("audio"));
    ASSERT_NE(nullptr, view()->mainStream().stream);
    EXPECT_EQ(ZvMessages::layoutName(view()->mainStream().layout), selection[0].layout);
    EXPECT_NE(std::string::npos, selection[0].size.find_first_of("123456789")) << selection[0].size;
    // The display's later sizes reach the hall as configurations of the stream, or with the
    // selection itself when one is waiting to go out at that moment.
    auto* display = m_window->findChild<PcClient::Ui::VideoDisplayWindow*>();
    ASSERT_NE(nullptr, display);
    display->resizeEvent(320, 180);
    auto sizesSent = [&] {
        std::string sizes;
        for (const ZvTestServer::ReceivedRequest& r : hallRequests("streamConfiguration"))
            sizes += " configuration " + configuredSize(r.m_payload);
        for (const ZvTestServer::ReceivedRequest& r : hallRequests("streamSelection"))
            sizes += " selection " + configuredSize(r.m_payload);
        return sizes;
    };
    // Any of them: the window system may size the display again after this one.
    EXPECT_TRUE(uitest::runUntil([&] { return sizesSent().find(" 320x180") != std::string::npos; },
                                 std::chrono::milliseconds(20000)))
        << sizesSent();
    EXPECT_EQ("audio video", advertised());
    TearDown();

    // Mode 1, someone presenting: only the presentation is asked for, nothing of ours offered.
    ZvTestServer::MixHallMediaScript presenting = relaying();
    presenting.m_presenting = true;
    SetUp();
    ASSERT_TRUE(join(0x32, true, presenting));
    ASSERT_TRUE(waitForSelection([](const std::vector<Selected>& s) {
        return s.size() == 1 && s[0].stream == "extended";
    })) << hallRequests("streamSelection").back().m_payload.toXml();
    selection = lastSelection();
    EXPECT_EQ("Presentation", selection[0].layout);
    EXPECT_EQ(std::string::npos, selection[0].media.find("audio"));
    EXPECT_EQ("", advertised());
}

// A key of the in-call keypad goes out as a telephone event on our audio: the hall's leg (sink
// mode) hands the RTP over unprotected, and tshark reads event 5 there.
TEST_F(CallViewLive, KeypadDigitLeavesAsATelephoneEvent)
{
    if (!zvtest::haveProgram("tshark"))
        GTEST_SKIP() << "tshark is not installed";
    zvtest::UdpRtpSink sink(rtptest::kFirstAddress);
    int eventType = -1;
    ASSERT_TRUE(joinWithSink(0x33, sink, "telephone-event", &eventType));
    // Our audio flows once the hall asked for it.
    ASSERT_TRUE(uitest::runUntil(
        [&] {
            sink.poll();
            return !sink.m_packets.empty();
        },
        std::chrono::milliseconds(20000)));

    PcClient::Ui::KeypadButton* five = nullptr;
    for (PcClient::Ui::KeypadButton* key : m_window->findChildren<PcClient::Ui::KeypadButton*>())
        if (key->key() == '5')
            five = key;
    ASSERT_NE(nullptr, five);
    ASSERT_TRUE(five->isEnabled());
    five->click();
    ASSERT_TRUE(uitest::runUntil(
        [&] {
            sink.poll();
            return zvtest::endedTelephoneEvents(sink.m_packets, unsigned(eventType)).count(5) == 1;
        },
        std::chrono::milliseconds(20000)));
    std::vector<std::string> events;
    std::string output;
    ASSERT_TRUE(zvtest::tsharkTelephoneEvents(sink, unsigned(eventType), &events, &output))
        << output;
    EXPECT_EQ(std::vector<std::string>{"5"}, events) << output;
}

// With annotation granted by the hall on its main stream, the call view's test stroke leaves as
// whiteboard RTP (the payload type our offer gave the whiteboard codec) at the hall's sink leg.
// The stream may open with the model's drawing so far, an empty bundle ("[]"); the stroke is a
// bundle of path messages.
TEST_F(CallViewLive, AnnotationStrokeLeavesAsWhiteboardRtp)
{
    zvtest::UdpRtpSink sink(rtptest::kFirstAddress);
    int boardType = -1;
    ASSERT_TRUE(joinWithSink(0x39, sink, "orvik-whiteboard", &boardType));

    PcClient::Models::MediaStream* stream = nullptr;
    ASSERT_TRUE(uitest::runUntil([&] { return (stream = view()->mainStream().stream) != nullptr; },
                                 std::chrono::milliseconds(20000)));
    view()->requestAnnotation(stream);
    ASSERT_TRUE(s_hall->pushBackChannelSelection(ownJid(), callGuid(), s_hall->mainStream(), 4));
    ASSERT_TRUE(uitest::runUntil([&] { return stream->annotationActive(); },
                                 std::chrono::milliseconds(20000)));
    auto strokePackets = [&] {
        sink.poll();
        const std::string pathMessage = "-path\"";
        return std::count_if(
            sink.m_packets.begin(), sink.m_packets.end(), [&](const std::vector<uint8_t>& packet) {
                return packet.size() > 12 && (packet[1] & 0x7f) == boardType &&
                       std::search(packet.begin(), packet.end(), pathMessage.begin(),
                                   pathMessage.end()) != packet.end();
            });
    };
    ASSERT_EQ(0, strokePackets());
    view()->fakeAnnotation(stream);
    EXPECT_TRUE(
        uitest::runUntil([&] { return strokePackets() > 0; }, std::chrono::milliseconds(20000)))
        << sink.m_packets.size() << " packets, none of payload type " << boardType
        << " with a path";
}

// The leave options follow what the server says of the call: leaving alone gives no dialog;
// the right to end it and another client of the user in the call each add an option; the
// disconnect option stops this computer taking part (its hall leg ends) without the
// option-clicked signal, with microphone and camera unmuted.
TEST_F(CallViewLive, LeaveOptionsFollowTheServersParticipations)
{
    namespace Pc = PcClient::Models;
    using PcClient::Ui::CallLeaveDialog;
    ASSERT_TRUE(join(0x34, false));
    bool ends = true;
    EXPECT_EQ(nullptr, view()->getLeaveOptions(&ends));
    EXPECT_EQ(m_call->leaveWillEndConference(), ends);

    auto description = [](PcClient::Ui::AudioChooserButton* option) {
        QLabel* label = option ? option->findChild<QLabel*>("description") : nullptr;
        return label ? label->text().toStdString() : std::string("none");
    };
    ASSERT_TRUE(grantEnd());
    std::unique_ptr<CallLeaveDialog> dialog(view()->getLeaveOptions(&ends));
    ASSERT_NE(nullptr, dialog);
    EXPECT_FALSE(ends);
    EXPECT_EQ("lan_leave_call_options_owner_info", description(dialog->leaveOption()));
    EXPECT_EQ("lan_leave_call_options_end_many", description(dialog->endOption()));
    EXPECT_EQ(nullptr, dialog->disconnectOption());

    // Another computer of the user joins without audio and video: it can carry on alone.
    SecondClient second;
    std::string error;
    ASSERT_TRUE(second.signIn(s_server->port(), &error)) << error;
    ASSERT_TRUE(second.participate(activeGuid(), false, false, false));
    ASSERT_TRUE(uitest::runUntil([&] { return m_call->otherClientInCall(); },
                                 std::chrono::milliseconds(10000)));
    dialog.reset(view()->getLeaveOptions(&ends));
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ("lan_leave_call_options_disconnect_info_others",
              description(dialog->disconnectOption()));
    ASSERT_NE(nullptr, dialog->leaveOption());
    ASSERT_NE(nullptr, dialog->endOption());

    Pc::muteAudio(true);
    Pc::muteVideo(true);
    QSignalSpy clicked(view(), &PcClient::Ui::CallView::callLeaveDialogOptionClicked);
    const std::string leg = callGuid();
    ASSERT_NE(nullptr, s_hall->leg(leg));
    dialog->disconnectOption()->click();
    EXPECT_EQ(0, clicked.count());
    EXPECT_EQ(Pc::PARTICIPATION_MODE_NONE, view()->isInConference());
    EXPECT_EQ(ClientCore::Models::MUTE_STATE_UNMUTED, Pc::audioMuted());
    EXPECT_EQ(ClientCore::Models::MUTE_STATE_UNMUTED, Pc::videoMuted());
    EXPECT_TRUE(uitest::runUntil([&] { return s_hall->leg(leg) == nullptr; },
                                 std::chrono::milliseconds(20000)));
    // The call itself goes on.
    EXPECT_EQ(m_call, Pc::getActiveCall(nullptr));
}

// Other clients of the user: a phone with audio takes over the audio, and its leaving gives it
// back, while another participant's phone leaving changes nothing; a computer with audio and
// video sends this computer home, its media session ended.
TEST_F(CallViewLive, OwnOtherClientsTakeOverAndGiveBack)
{
    namespace Pc = PcClient::Models;
    ASSERT_TRUE(join(0x35, false));
    ASSERT_TRUE(uitest::runUntil([&] { return advertised() == "audio video"; },
                                 std::chrono::milliseconds(20000)));
    SecondClient second;
    std::string error;
    ASSERT_TRUE(second.signIn(s_server->port(), &error)) << error;
    const ZvGuid active = activeGuid();

    // Another user's phone first (as a client of the user publishes it), then the user's own.
    ASSERT_TRUE(second.participate(active, true, true, false, "other@localhost/phone"));
    ASSERT_TRUE(second.participate(active, true, true, false));
    EXPECT_TRUE(
        uitest::runUntil([&] { return advertised() == "video"; }, std::chrono::milliseconds(20000)))
        << advertised();
    QSignalSpy removed(m_call, &Pc::Call::signalCallParticipationRemoved);
    QSignalSpy changed(view(), &PcClient::Ui::CallView::localParticipationChanged);
    second.withdraw(); // the other user's phone
    ASSERT_TRUE(
        uitest::runUntil([&] { return removed.count() == 1; }, std::chrono::milliseconds(10000)));
    EXPECT_EQ(0, changed.count());
    second.withdraw(); // the user's phone: the audio comes back
    EXPECT_TRUE(uitest::runUntil([&] { return advertised() == "audio video"; },
                                 std::chrono::milliseconds(20000)))
        << advertised();

    // A computer of the user with audio and video: this one goes home.
    const std::string leg = callGuid();
    ASSERT_TRUE(second.participate(active, false, true, true));
    EXPECT_TRUE(uitest::runUntil(
        [&] { return m_window->currentScreen() == PcClient::Ui::MainWindow::SCREEN_STATE_HOME; },
        std::chrono::milliseconds(20000)));
    EXPECT_EQ(Pc::PARTICIPATION_MODE_NONE, view()->isInConference());
    EXPECT_TRUE(uitest::runUntil([&] { return s_hall->leg(leg) == nullptr; },
                                 std::chrono::milliseconds(20000)));
}

// A session failing after it connected leaves the call (the call is no longer the active one,
// so nothing offers a way back into it) and asks for the failure dialog; one that fails before
// connecting (the hall refuses the offer) is left to the models' retry.
TEST_F(CallViewLive, ASessionLostAfterConnectingAsksForTheFailureDialog)
{
    ZvTestServer::MixHallMediaScript refusing = relaying();
    refusing.m_offerReply = ZvTestServer::Reply::error(Xmpp::ERROR_CONDITION_NOT_ACCEPTABLE);
    ASSERT_TRUE(join(0x37, false, refusing, false));
    {
        QSignalSpy dialog(view(), &PcClient::Ui::CallView::showSessionFailedDialog);
        ASSERT_TRUE(uitest::runUntil([&] { return m_sessionFailures > 0; },
                                     std::chrono::milliseconds(20000)));
        EXPECT_EQ(0, dialog.count());
        EXPECT_EQ(PcClient::Models::PARTICIPATION_MODE_JOIN_ALTERNATE, view()->isInConference());
    }
    TearDown();
    SetUp();

    ASSERT_TRUE(join(0x36, false));
    QSignalSpy failed(view(), &PcClient::Ui::CallView::showSessionFailedDialog);
    // The failure dialog is the diagnostics window, run modally.
    uitest::DialogAnswerer answerer("PcClient::Ui::DiagnosticsWindow", QDialog::Rejected);
    ASSERT_TRUE(s_hall->pushMediaFailure(ownJid(), callGuid()));
    EXPECT_TRUE(
        uitest::runUntil([&] { return failed.count() == 1; }, std::chrono::milliseconds(20000)));
    // The view goes with the call once the call is no longer the active one.
    if (view()) {
        EXPECT_EQ(PcClient::Models::PARTICIPATION_MODE_NONE, view()->isInConference());
    }
    EXPECT_EQ(PcClient::Ui::MainWindow::SCREEN_STATE_HOME, m_window->currentScreen());
    EXPECT_TRUE(uitest::runUntil([&] { return answerer.answered() == 1; }));
    EXPECT_TRUE(
        uitest::runUntil([&] { return PcClient::Models::getActiveCall(nullptr) == nullptr; },
                         std::chrono::milliseconds(20000)));
}

// Inside a call where someone presents: the layout picker offers what the hall's streams carry
// (the menu's picker no presentation layouts); a choice reaches the hall, audio only mutes the
// camera and the next layout unmutes it; popping the presentation out asks for both streams and
// opens the separate window, closing the window asks for one again.
TEST_F(CallViewLive, LayoutPickerChoicesAndTheSeparatePresentation)
{
    namespace Pc = PcClient::Models;
    using ZvMessages::Layout;
    ZvTestServer::MixHallMediaScript presenting = relaying();
    presenting.m_presenting = true;
    ASSERT_TRUE(join(0x38, false, presenting));
    std::unique_ptr<PcClient::Ui::CallLayoutPicker> picker(
        view()->createLayoutPicker(false, nullptr));
    std::unique_ptr<PcClient::Ui::CallLayoutPicker> inMenu(
        view()->createLayoutPicker(true, nullptr));
    auto enabled = [](const PcClient::Ui::CallLayoutPicker& p) {
        std::string on;
        for (PcClient::Ui::VideoStreamButton* button : p.buttons())
            on += button->isEnabled() ? "1" : "0";
        return on;
    };
    // The buttons: All equal, Overlaid, Speaker only, audio only, Presentation, Combined. The
    // hall's main stream carries layouts 1 and 2, its extended stream the presentation.
    ASSERT_TRUE(uitest::runUntil([&] { return enabled(*picker) == "101110"; },
                                 std::chrono::milliseconds(20000)))
        << enabled(*picker);
    EXPECT_EQ("101100", enabled(*inMenu));
    // Automatically the presentation is shown.
    ASSERT_TRUE(waitForVideo({"extended Presentation"}))
        << hallRequests("streamSelection").back().m_payload.toXml();

    // The user's choice of Speaker only reaches the hall.
    picker->buttons()[2]->click();
    EXPECT_TRUE(waitForVideo({"main Speaker only"}))
        << hallRequests("streamSelection").back().m_payload.toXml();
    // Audio only mutes the camera; a layout afterwards unmutes it.
    ASSERT_EQ(ClientCore::Models::MUTE_STATE_UNMUTED, Pc::videoMuted());
    picker->buttons()[3]->click();
    EXPECT_TRUE(
        uitest::runUntil([] { return Pc::videoMuted() == ClientCore::Models::MUTE_STATE_MUTED; }));
    EXPECT_TRUE(waitForVideo({})) << hallRequests("streamSelection").back().m_payload.toXml();
    picker->buttons()[0]->click();
    EXPECT_TRUE(uitest::runUntil(
        [] { return Pc::videoMuted() == ClientCore::Models::MUTE_STATE_UNMUTED; }));

    // Popped out: the people and the presentation in a window of its own.
    view()->separateStreams(true);
    ASSERT_NE(nullptr, view()->presentationWindow());
    EXPECT_TRUE(waitForVideo({"main All equal", "extended Presentation"}))
        << hallRequests("streamSelection").back().m_payload.toXml();
    EXPECT_EQ("101100", enabled(*picker)) << "no presentation layouts while popped out";
    view()->presentationWindow()->close();
    EXPECT_EQ(nullptr, view()->presentationWindow());
    EXPECT_TRUE(waitForVideo({"extended Presentation"}))
        << hallRequests("streamSelection").back().m_payload.toXml();
}

} // namespace
