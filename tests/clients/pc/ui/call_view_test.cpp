// The call view's parts over the desktop's real models (made locally, not signed in): stream
// picking and finding as tables of stream lists, the layout picker's buttons before the call is
// in call and across endpoint changes, the leave options and their dialog, the keypad's keys,
// hint and presses, and the popup menu's entries.
#include "client_core/zv_control/participant_list.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/call.h"
#include "clients/pc/ui/call/call_layout.h"
#include "clients/pc/ui/call/call_lobby.h"
#include "clients/pc/ui/call/call_menus.h"
#include "clients/pc/ui/call/keypad.h"
#include "hub_models_fixture.h"
#include "tests/client_core/models/support/server_object_support.h"
#include "ui_test_support.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
#include <QSignalSpy>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace PcClient::Ui;
namespace Pc = PcClient::Models;
namespace Core = ClientCore::Models;
using ZvMessages::Layout;

// One stream of a table: its layout set and whether it has video.
struct StreamShape
{
    uint32_t layouts;
    bool video = true;
};

uint32_t bits(std::initializer_list<int> layouts)
{
    uint32_t set = 0;
    for (int layout : layouts)
        set |= 1u << layout;
    return set;
}

class CallViewTest : public uitest::HubModelsTest
{
protected:
    Pc::MediaStream* makeStream(const StreamShape& shape)
    {
        ZvMediaMessagesV2::MediaStreamDetails descriptor;
        std::memset(&descriptor, 0, sizeof(descriptor));
        descriptor.m_video = shape.video;
        descriptor.m_audio = true;
        descriptor.m_layouts = shape.layouts;
        Core::MediaStream::CreateAttributes attributes = {nullptr, nullptr, &descriptor};
        modeltest::HubLock lock(hub());
        Core::MediaStream* stream =
            Core::createMediaStream(hub(), {this, __FILE__, __LINE__}, &attributes);
        m_coreKept.push_back(stream);
        return dynamic_cast<Pc::MediaStream*>(stream);
    }
    std::vector<Pc::MediaStream*> makeStreams(const std::vector<StreamShape>& shapes)
    {
        std::vector<Pc::MediaStream*> streams;
        for (const StreamShape& shape : shapes)
            streams.push_back(makeStream(shape));
        return streams;
    }
    Pc::SipEndpoint* makeEndpoint(const char* uri, Core::SIP_ENDPOINT_TYPE type)
    {
        Pc::SipEndpoint* endpoint =
            Pc::createEndpoint({this, __FILE__, __LINE__}, "Room", uri, type);
        if (endpoint)
            m_kept.push_back(endpoint);
        return endpoint;
    }
};

template <typename Enumerator>
void run(Enumerator* enumerator, const std::vector<Pc::MediaStream*>& streams)
{
    for (Pc::MediaStream* stream : streams)
        enumerator->stream(stream);
}

TEST_F(CallViewTest, StreamPickingTable)
{
    const Pc::PARTICIPATION_MODE both = Pc::PARTICIPATION_MODE_JOIN_ALTERNATE;
    const Pc::PARTICIPATION_MODE presentationOnly = Pc::PARTICIPATION_MODE_JOIN;
    struct Case
    {
        const char* title;
        std::vector<StreamShape> streams;
        int preferred;
        bool userChoice;
        bool separate;
        Pc::PARTICIPATION_MODE mode;
        int expectedStream; // index, -1 for none
        int expectedLayout;
    };
    const std::vector<Case> cases = {
        {"a user choice stays on the first matching stream",
         {{bits({2, 3})}, {bits({2})}, {bits({2, 6})}},
         2,
         true,
         false,
         both,
         0,
         2},
        {"a user choice not offered falls back to the automatic pick",
         {{bits({1})}},
         3,
         true,
         false,
         both,
         0,
         1},
        {"audio only picks nothing", {{bits({1, 5})}, {bits({6})}}, 0, true, false, both, -1, 0},
        {"Combined beats Presentation", {{bits({5})}, {bits({6})}}, 0, false, false, both, 1, 6},
        {"Presentation does not replace Combined",
         {{bits({5, 6})}, {bits({5})}},
         0,
         false,
         false,
         both,
         0,
         6},
        {"a presentation beats people", {{bits({5})}, {bits({1, 3})}}, 0, false, false, both, 0, 5},
        {"shown separately, people are picked",
         {{bits({5, 6})}, {bits({1})}},
         0,
         false,
         true,
         both,
         1,
         1},
        {"among people the last stream wins",
         {{bits({3})}, {bits({2})}},
         0,
         false,
         false,
         both,
         1,
         2},
        {"Overlaid before All equal before Speaker only",
         {{bits({1, 2, 3})}},
         0,
         false,
         false,
         both,
         0,
         3},
        {"mode 1 picks Presentation for Combined",
         {{bits({1})}, {bits({6})}},
         0,
         false,
         false,
         presentationOnly,
         1,
         5},
        {"mode 1 picks no people", {{bits({1, 2, 3})}}, 0, false, false, presentationOnly, -1, 0},
        {"no streams", {}, 0, false, false, both, -1, 0},
    };
    for (const Case& c : cases) {
        std::vector<Pc::MediaStream*> streams = makeStreams(c.streams);
        StreamPicker picker(Layout(c.preferred), c.userChoice, c.separate, c.mode);
        run(&picker, streams);
        Pc::MediaStream* expected = c.expectedStream < 0 ? nullptr : streams[c.expectedStream];
        EXPECT_EQ(expected, picker.getStream()) << c.title;
        EXPECT_EQ(Layout(c.expectedLayout), picker.getLayout()) << c.title;
    }

    struct Better
    {
        int a;
        int b;
        bool better;
    };
    const Better better[] = {{1, 6, false}, {6, 6, false}, {5, 5, true}, {1, 5, false},
                             {6, 5, false}, {1, 2, true},  {5, 1, true}};
    for (const Better& b : better)
        EXPECT_EQ(b.better, StreamPicker::isLayoutBetter(Layout(b.a), Layout(b.b)))
            << b.a << " over " << b.b;
}

TEST_F(CallViewTest, StreamFinderTakesTheLastMatchAndSkipsTheExcluded)
{
    std::vector<Pc::MediaStream*> s =
        makeStreams({{bits({5})}, {bits({5, 6})}, {bits({5}), false}, {bits({1})}});
    struct Case
    {
        int wanted;
        int excluded;
        int expected;
    };
    const Case cases[] = {{5, -1, 1}, {5, 1, 0}, {6, -1, 1}, {6, 1, -1}, {1, -1, 3}, {2, -1, -1}};
    for (const Case& c : cases) {
        StreamFinder finder(Layout(c.wanted), c.excluded < 0 ? nullptr : s[c.excluded]);
        run(&finder, s);
        EXPECT_EQ(c.expected < 0 ? nullptr : s[c.expected], finder.m_found)
            << c.wanted << " without " << c.excluded;
        EXPECT_EQ(Layout(c.expected < 0 ? 0 : c.wanted), finder.m_foundLayout);
    }
}

TEST_F(CallViewTest, LayoutPickerBeforeInCallAndAcrossEndpoints)
{
    ZvControlMessages::ConferenceParticipationParameters parameters = {};
    Pc::Call* call = makeCall(parameters, 0x10);
    ASSERT_NE(nullptr, call);
    ASSERT_NE(Core::Call::CALL_STATE_IN_CALL, call->getCallState());
    // The seven icons' pictures are in the compiled-in bundles, each in three states.
    for (const char* name : {"presentation", "speakerlarge", "allequal", "automatic", "speakeronly",
                             "presentationvideo", "audioonly"})
        for (const char* state : {"normal", "active", "disabled"})
            EXPECT_FALSE(QPixmap(QString(":/layout-%1-%2.png").arg(name, state)).isNull())
                << name << " " << state;
    CallView::loadIcons();
    CallView view(call, nullptr);
    std::unique_ptr<CallLayoutPicker> picker(view.createLayoutPicker(false, nullptr));
    EXPECT_FALSE(picker->buttons()[0]->icon().isNull());
    EXPECT_EQ(QSize(64, 44), picker->buttons()[0]->iconSize());
    ASSERT_EQ(6, picker->buttons().size());
    const Layout order[] = {Layout(1), Layout(3), Layout(2), Layout(0), Layout(5), Layout(6)};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(order[i], picker->buttons()[i]->layout());
        EXPECT_FALSE(picker->buttons()[i]->isEnabled()) << "before the in-call state";
        EXPECT_TRUE(picker->buttons()[i]->isCheckable());
    }
    EXPECT_EQ(VideoStreamButton::tr("lan_layout_all_equal"), picker->buttons()[0]->text());
    ASSERT_NE(nullptr, picker->hint());
    EXPECT_EQ(270, picker->width());
    EXPECT_GE(picker->sizeHint().height(), 328);

    // The layout in use is checked alone.
    picker->streamSet(nullptr, Layout(2));
    for (VideoStreamButton* button : picker->buttons())
        EXPECT_EQ(button->layout() == Layout(2), button->isChecked());

    // A new endpoint asks for All equal; replacing it reports Combined then All equal; going
    // without one reports Combined.
    Pc::SipEndpoint* first = makeEndpoint("sip:first@example.com", 1);
    Pc::SipEndpoint* second = makeEndpoint("sip:second@example.com", 2);
    ASSERT_TRUE(first && second);
    std::vector<int> picked;
    QObject::connect(picker.get(), &CallLayoutPicker::streamPicked,
                     [&](Layout layout) { picked.push_back(int(layout)); });
    Pc::ModelEventHandler* handler = Pc::getEventHandler();
    Q_EMIT handler->signalActiveEndpointChanged(first, false);
    Q_EMIT handler->signalActiveEndpointChanged(second, false);
    Q_EMIT handler->signalActiveEndpointChanged(nullptr, false);
    EXPECT_EQ((std::vector<int>{1, 6, 1, 6}), picked);

    // A menu picker has no hint and closes its menu after a choice.
    std::unique_ptr<CallLayoutPicker> inMenu(view.createLayoutPicker(true, nullptr));
    EXPECT_EQ(nullptr, inMenu->hint());
    QSignalSpy closed(inMenu.get(), &CallLayoutPicker::closeWidget);
    Q_EMIT inMenu->buttons()[1]->streamChosen(Layout(3));
    EXPECT_EQ(1, closed.count());
}

TEST_F(CallViewTest, LeaveOptionsWithOneActionGiveNoDialog)
{
    struct Case
    {
        bool willEnd;
        bool endsConference;
    };
    const Case cases[] = {{false, false}, {true, true}};
    unsigned char id = 0x20;
    for (const Case& c : cases) {
        ZvControlMessages::ConferenceParticipationParameters parameters = {};
        parameters.m_disconnectWillEndConference = c.willEnd;
        Pc::Call* call = makeCall(parameters, id);
        id += 2;
        ASSERT_NE(nullptr, call);
        CallView view(call, nullptr);
        bool ends = !c.endsConference;
        EXPECT_EQ(nullptr, view.getLeaveOptions(&ends)) << c.willEnd;
        EXPECT_EQ(c.endsConference, ends) << c.willEnd;

        // Leaving stops taking part first, with microphone and camera on again.
        std::vector<std::string> seen;
        QObject::connect(&view, &CallView::localParticipationChanged,
                         [&](Pc::PARTICIPATION_MODE mode, bool video, bool audio) {
                             seen.push_back(std::to_string(mode) + std::to_string(video) +
                                            std::to_string(audio));
                         });
        view.leave();
        EXPECT_EQ(std::vector<std::string>{"000"}, seen);
        EXPECT_EQ(Pc::PARTICIPATION_MODE_NONE, view.isInConference());
    }
}

// The user took another call: a failure the old call's session reports afterwards must not stop
// taking part (that would end the media of the call that is active now and send the user home)
// nor tell of a lost session.
TEST_F(CallViewTest, SessionLostOfACallThatIsNoLongerActiveChangesNothing)
{
    ZvControlMessages::ConferenceParticipationParameters parameters = {};
    Pc::Call* call = makeCall(parameters, 0x30);
    ASSERT_NE(nullptr, call);
    ASSERT_NE(call, Pc::getActiveCall(nullptr));
    CallView view(call, nullptr);
    QSignalSpy told(&view, &CallView::showSessionFailedDialog);
    QSignalSpy participation(&view, &CallView::localParticipationChanged);
    Q_EMIT call->signalSessionConnected();
    Q_EMIT call->signalSessionFailed();
    EXPECT_EQ(0, told.count());
    EXPECT_EQ(0, participation.count());
}

TEST_F(CallViewTest, LeaveDialogOptionsAndSignals)
{
    struct Case
    {
        bool showLeave, isMeetroom, showEnd, showDisconnect;
        const char* leaveDescription; // null: no leave option
    };
    const Case cases[] = {
        {true, false, true, false, "lan_leave_call_options_owner_info"},
        {true, true, true, true, "lan_leave_call_options_owner_info"},
        {true, true, false, true, "lan_leave_call_options_can_rejoin"},
        {true, false, false, false, "lan_leave_call_options_cant_rejoin"},
        {false, false, true, true, nullptr},
    };
    for (const Case& c : cases) {
        CallLeaveDialog dialog(3, c.showLeave, c.isMeetroom, c.showEnd, c.showDisconnect, nullptr);
        EXPECT_EQ(c.showLeave, dialog.leaveOption() != nullptr);
        EXPECT_EQ(c.showEnd, dialog.endOption() != nullptr);
        EXPECT_EQ(c.showDisconnect, dialog.disconnectOption() != nullptr);
        if (c.leaveDescription) {
            auto* description = dialog.leaveOption()->findChild<QLabel*>("description");
            ASSERT_NE(nullptr, description);
            EXPECT_EQ(CallLeaveDialog::tr(c.leaveDescription), description->text());
            EXPECT_EQ("leaveButton", dialog.leaveOption()->objectName());
        }
        if (c.showEnd) {
            EXPECT_EQ("endButtonCall", dialog.endOption()->objectName());
        }
    }

    // Leave and end are followed by the option-clicked signal; disconnect is not.
    CallLeaveDialog dialog(2, true, false, true, true, nullptr);
    std::vector<std::string> seen;
    QObject::connect(&dialog, &CallLeaveDialog::leavePressed, [&] { seen.push_back("leave"); });
    QObject::connect(&dialog, &CallLeaveDialog::endPressed, [&] { seen.push_back("end"); });
    QObject::connect(&dialog, &CallLeaveDialog::disconnectPressed,
                     [&] { seen.push_back("disconnect"); });
    QObject::connect(&dialog, &CallLeaveDialog::callLeaveDialogOptionClicked,
                     [&] { seen.push_back("clicked"); });
    QObject::connect(&dialog, &MagicMenuWidget::trigger, [&] { seen.push_back("trigger"); });
    dialog.leaveOption()->click();
    dialog.disconnectOption()->click();
    dialog.endOption()->click();
    EXPECT_EQ((std::vector<std::string>{"leave", "clicked", "trigger", "disconnect", "trigger",
                                        "end", "clicked", "trigger"}),
              seen);
}

TEST_F(CallViewTest, LeaveButtonWithoutACallView)
{
    CallLeaveButton button(nullptr);
    EXPECT_EQ(CallLeaveButton::tr("lan_leave_call_button_cancel"), button.leaveButton()->text());
    EXPECT_EQ("endCallMenu", button.optionsMenu()->objectName());
    button.callChanged();
    EXPECT_TRUE(button.optionsButton()->isHidden());
    EXPECT_EQ(nullptr, button.optionsButton()->menu());
    button.updateLeaveButtonText();
    EXPECT_EQ(CallLeaveButton::tr("lan_leave_call_button_cancel"), button.leaveButton()->text());
    EXPECT_FALSE(button.isMenuOpen());
    QSignalSpy clicked(&button, &CallLeaveButton::endCallClicked);
    button.leaveButton()->click();
    EXPECT_EQ(1, clicked.count());
}

TEST_F(CallViewTest, KeypadKeysHintAndPresses)
{
    Keypad keypad(nullptr);
    QList<KeypadButton*> keys = keypad.findChildren<KeypadButton*>();
    ASSERT_EQ(12, keys.size());
    struct Key
    {
        char key;
        int sound;
        const char* subtext;
    };
    const Key table[] = {{'1', 8, ""},      {'2', 9, "ABC"},  {'3', 10, "DEF"},  {'4', 11, "GHI"},
                         {'5', 12, "JKL"},  {'6', 13, "MNO"}, {'7', 14, "PQRS"}, {'8', 15, "TUV"},
                         {'9', 16, "WXYZ"}, {'*', 18, ""},    {'0', 7, "+"},     {'#', 17, ""}};
    for (const Key& k : table) {
        KeypadButton* button = nullptr;
        for (KeypadButton* key : keys)
            if (key->key() == k.key)
                button = key;
        ASSERT_NE(nullptr, button) << k.key;
        EXPECT_EQ(k.sound, int(button->sound())) << k.key;
        EXPECT_EQ(QString(k.subtext), button->subtext()) << k.key;
        EXPECT_EQ(QSize(48, 48), button->size());
        EXPECT_TRUE(button->isEnabled());
    }
    EXPECT_EQ(Keypad::tr("lan_in_call_dtmf_available_hint"), keypad.hint()->text());
    std::string pressed;
    QObject::connect(&keypad, &Keypad::keyPressed, [&](char key) { pressed += key; });
    for (KeypadButton* key : keys)
        if (key->key() == '5' || key->key() == '#')
            key->click();
    EXPECT_EQ(2u, pressed.size());
    EXPECT_NE(std::string::npos, pressed.find('5'));

    // An endpoint disables every key and the hint names its kind.
    struct Endpoint
    {
        const char* uri;
        Core::SIP_ENDPOINT_TYPE type;
        const char* hint;
    };
    const Endpoint endpoints[] = {
        {"sip:phone@example.com", 0, "lan_in_call_dtmf_unavailable_hint_phone_connected"},
        {"sip:room@example.com", 1, "lan_in_call_dtmf_unavailable_hint_videosystem_connected"},
    };
    Pc::ModelEventHandler* handler = Pc::getEventHandler();
    for (const Endpoint& e : endpoints) {
        Pc::SipEndpoint* endpoint = makeEndpoint(e.uri, e.type);
        ASSERT_NE(nullptr, endpoint);
        Q_EMIT handler->signalActiveEndpointChanged(endpoint, false);
        for (KeypadButton* key : keys)
            EXPECT_FALSE(key->isEnabled()) << key->key();
        EXPECT_EQ(Keypad::tr(e.hint), keypad.hint()->text());
    }
    Q_EMIT handler->signalActiveEndpointChanged(nullptr, false);
    for (KeypadButton* key : keys)
        EXPECT_TRUE(key->isEnabled()) << key->key();
    EXPECT_EQ(Keypad::tr("lan_in_call_dtmf_available_hint"), keypad.hint()->text());
}

// The texts of the menu's entry rows (the title excluded), with "(off)" after a disabled one.
std::vector<std::string> entryTexts(QMenu* menu)
{
    std::vector<std::string> texts;
    for (QAction* action : menu->actions()) {
        auto* row = qobject_cast<QWidgetAction*>(action);
        if (!row)
            continue;
        auto* entry = qobject_cast<ListDialogItem*>(row->defaultWidget());
        if (!entry)
            continue;
        texts.push_back(entry->getText().toStdString() + (entry->isEnabled() ? "" : "(off)"));
    }
    return texts;
}

TEST_F(CallViewTest, PopupMenuEntries)
{
    const std::string popin = PopupMenu::tr("lan_calls_popup_button_popin").toStdString();
    const std::string zoom = PopupMenu::tr("lan_calls_popup_zoom").toStdString();
    Pc::MediaStream* plain = makeStream({bits({5, 6})});
    ZvMediaMessagesV2::MediaStreamDetails annotatable;
    std::memset(&annotatable, 0, sizeof(annotatable));
    annotatable.m_video = true;
    annotatable.m_layouts = bits({5});
    annotatable.m_annotatable = true;
    Pc::MediaStream* canAnnotate = makeStream({bits({5})});
    canAnnotate->setDescriptor(annotatable);
    struct Case
    {
        bool windowExists;
        uint32_t paneFlags;
        bool zoomable;
        Pc::MediaStream* stream;
        std::vector<std::string> entries;
    };
    const std::vector<Case> cases = {
        {true, 0, true, plain, {popin, zoom}},
        {true, 0x10, false, plain, {popin, zoom + "(off)"}},
        // No call allows a separate presentation: no pop-out entry.
        {false, 0x10, true, plain, {zoom}},
        {false, 0x10, false, canAnnotate, {zoom + "(off)", "Request annotation"}},
    };
    for (const Case& c : cases) {
        client_side_compose_lookup_result pane = {};
        pane.kind = 1;
        pane.pane_flags = c.paneFlags;
        pane.zoomable = c.zoomable;
        PopupMenu menu(c.windowExists, nullptr, c.stream, &pane, QPoint(5, 6), nullptr);
        EXPECT_EQ(c.entries, entryTexts(&menu));
        EXPECT_EQ(176, menu.width());
    }

    // An entry reports the click position; pop-in asks to end the separate window.
    client_side_compose_lookup_result pane = {};
    pane.zoomable = true;
    PopupMenu menu(true, nullptr, plain, &pane, QPoint(7, 8), nullptr);
    std::vector<std::string> seen;
    QObject::connect(&menu, &PopupMenu::separateStreams,
                     [&](bool popout) { seen.push_back(popout ? "out" : "in"); });
    QObject::connect(&menu, &PopupMenu::zoomPresentation, [&](QPoint at) {
        seen.push_back("zoom " + std::to_string(at.x()) + "," + std::to_string(at.y()));
    });
    for (QAction* action : menu.actions())
        if (auto* row = qobject_cast<QWidgetAction*>(action))
            if (auto* entry = qobject_cast<PopupMenuEntry*>(row->defaultWidget()))
                Q_EMIT entry->entryPressed(QPoint(7, 8));
    EXPECT_EQ((std::vector<std::string>{"in", "zoom 7,8"}), seen);
}

// A participant as the server's participant list reports it.
class FakeEntry : public ClientCore::ZvControl::ParticipantListEntryInterface
{
public:
    bool getName(char* out, unsigned long size) const override
    {
        std::snprintf(out, size, "%s", m_name.c_str());
        return true;
    }
    void getGuid(ZvGuid* out) const override { *out = m_guid; }
    bool getUri(char* out, unsigned long size) const override
    {
        std::snprintf(out, size, "sip:%s@example.com", m_name.c_str());
        return true;
    }
    bool getJid(char* out, unsigned long) const override
    {
        out[0] = 0;
        return false;
    }
    bool isGuest() const override { return true; }
    bool isSpeaking() const override { return false; }
    bool isPresenting() const override { return false; }
    bool isFocused() const override { return false; }
    bool isMuted() const override { return m_muted; }
    bool isAudioRemotelyBlocked() const override { return m_audioBlocked; }
    bool isVideoRemotelyBlocked() const override { return m_videoBlocked; }
    bool isBadAudio() const override { return false; }
    bool isRecording() const override { return false; }
    bool isAudioOnly() const override { return false; }
    ZvManagementClientMessages::PARTICIPANT_STATE getState() const override
    {
        return ZvManagementClientMessages::PARTICIPANT_STATE_CONNECTED;
    }
    int isEncrypted() const override { return 0; }

    std::string m_name;
    ZvGuid m_guid = {};
    bool m_muted = false;
    bool m_audioBlocked = false;
    bool m_videoBlocked = false;
};

TEST_F(CallViewTest, ParticipantMenuEntriesByStateAndPermission)
{
    const std::string blockAudio =
        ParticipantMenu::tr("lan_participant_list_mute_audio").toStdString();
    const std::string unblockAudio =
        ParticipantMenu::tr("lan_participant_list_unmute_audio").toStdString();
    const std::string blockVideo =
        ParticipantMenu::tr("lan_participant_list_mute_video").toStdString();
    const std::string unblockVideo =
        ParticipantMenu::tr("lan_participant_list_unmute_video").toStdString();
    const std::string remove =
        ParticipantMenu::tr("lan_participant_list_button_remove").toStdString();
    const std::string muted =
        ParticipantMenu::tr("lan_participant_list_is_audio_muted").toStdString();
    struct Case
    {
        const char* title;
        bool muted, audioBlocked, videoBlocked;
        bool canRemove, canBlockAudio, canBlockVideo;
        std::vector<std::string> entries; // {"none"}: no menu without a title
    };
    const std::vector<Case> cases = {
        {"all permitted", false, false, false, true, true, true, {blockAudio, blockVideo, remove}},
        {"muted itself", true, false, false, false, true, false, {muted, blockAudio}},
        {"blocked and muted: no muted line",
         true,
         true,
         false,
         false,
         true,
         true,
         {unblockAudio, blockVideo}},
        {"video blocked", false, false, true, false, false, true, {unblockVideo}},
        {"muted, nothing permitted", true, false, false, false, false, false, {"none"}},
    };
    unsigned char id = 0x40;
    for (const Case& c : cases) {
        ZvControlMessages::ConferenceParticipationParameters parameters = {};
        parameters.m_canAddRemoveParticipants = c.canRemove;
        parameters.m_canAudioMuteOthers = c.canBlockAudio;
        parameters.m_canVideoMuteOthers = c.canBlockVideo;
        Pc::Call* call = makeCall(parameters, id);
        ASSERT_NE(nullptr, call);
        auto* list = static_cast<Pc::ParticipantList*>(call->getParticipantList());
        ASSERT_NE(nullptr, list) << c.title;
        FakeEntry entry;
        entry.m_name = "Ann <b>";
        entry.m_guid = modeltest::guidOf(id + 0x80);
        entry.m_muted = c.muted;
        entry.m_audioBlocked = c.audioBlocked;
        entry.m_videoBlocked = c.videoBlocked;
        id += 2;
        list->participantAdded(&entry);
        deliver();
        auto* participant =
            static_cast<Pc::CallParticipation*>(list->findParticipant(&entry.m_guid));
        ASSERT_NE(nullptr, participant) << c.title;
        CallView view(call, nullptr);
        std::unique_ptr<ParticipantMenu> untitled(view.getParticipantMenu(participant, false));
        if (c.entries == std::vector<std::string>{"none"}) {
            EXPECT_EQ(nullptr, untitled) << c.title;
        } else {
            ASSERT_NE(nullptr, untitled) << c.title;
            EXPECT_EQ(c.entries, entryTexts(untitled.get())) << c.title;
        }
        // With a title the menu always exists and names the participant, escaped.
        std::unique_ptr<ParticipantMenu> titled(view.getParticipantMenu(participant, true));
        ASSERT_NE(nullptr, titled) << c.title;
        auto* title = titled->findChild<TitleWidget*>("titleMagicMenu");
        ASSERT_NE(nullptr, title);
        auto* label = title->findChild<QLabel*>();
        ASSERT_NE(nullptr, label);
        EXPECT_TRUE(label->text().contains("&lt;b&gt;")) << label->text().toStdString();
        EXPECT_EQ(240, titled->minimumWidth());

        // Each entry reports its participant and closes the menu.
        std::vector<Pc::CallParticipation*> reported;
        QObject::connect(titled.get(), &ParticipantMenu::audioMuteParticipant,
                         [&](Pc::CallParticipation* p) { reported.push_back(p); });
        for (QAction* action : titled->actions())
            if (auto* row = qobject_cast<QWidgetAction*>(action))
                if (auto* item = qobject_cast<ListDialogItem*>(row->defaultWidget()))
                    if (item->getText().toStdString() == blockAudio ||
                        item->getText().toStdString() == unblockAudio)
                        item->click();
        EXPECT_EQ(c.canBlockAudio ? 1u : 0u, reported.size()) << c.title;
        list->participantRemoved(&entry);
        deliver();
    }
}

TEST_F(CallViewTest, BlockingNoticesAndOtherParticipantsPhones)
{
    // A block the call learnt just now is announced; without a block, nothing.
    struct Case
    {
        bool audio;
        bool video;
    };
    const Case cases[] = {{true, false}, {false, true}, {false, false}};
    unsigned char id = 0x70;
    for (const Case& c : cases) {
        Pc::Call* call = makeCall({}, id);
        ASSERT_NE(nullptr, call);
        // The hall's new participation parameters, as the device list reports them.
        modeltest::FakeDeviceEntry device;
        device.m_active = modeltest::guidOf(id);
        device.m_instance = modeltest::guidOf(id + 1);
        device.m_parameters.m_mutedAudioRx = c.audio;
        device.m_parameters.m_mutedVideoRx = c.video;
        id += 2;
        {
            modeltest::HubLock lock(hub());
            call->updateDeviceList(&device, true);
        }
        deliver();
        std::vector<std::string> seen;
        // The constructor's notices come before any connection can be made; a change of the
        // call's information applies the same rule.
        CallView* view = new CallView(call, nullptr);
        QObject::connect(view, &CallView::audioBlockStatusChanged,
                         [&](bool blocked) { seen.push_back(blocked ? "audio on" : "audio off"); });
        QObject::connect(view, &CallView::videoBlockStatusChanged,
                         [&](bool blocked) { seen.push_back(blocked ? "video on" : "video off"); });
        Q_EMIT call->signalInfoChanged();
        std::vector<std::string> expected;
        if (c.audio)
            expected.push_back("audio on");
        if (c.video)
            expected.push_back("video on");
        EXPECT_EQ(expected, seen) << c.audio << c.video;

        // Taking part with video, the audio with a phone: another participant's phone leaving
        // gives this computer nothing back.
        view->joinConference(Pc::PARTICIPATION_MODE_JOIN_ALTERNATE);
        view->chooseStreamsAutomatically();
        EXPECT_TRUE(view->isDoingAudio() && view->isDoingVideo());
        view->doAudio(false);
        Q_EMIT call->signalCallParticipationRemoved("someone@example.com/phone", true, true, false,
                                                    false);
        EXPECT_FALSE(view->isDoingAudio());
        EXPECT_TRUE(view->isDoingVideo());
        // A participation the call does not know is not another own client.
        Q_EMIT call->signalCallParticipationAdded("someone@example.com/desk", false, true, true,
                                                  false);
        EXPECT_TRUE(view->isDoingVideo());
        EXPECT_EQ(Pc::PARTICIPATION_MODE_JOIN_ALTERNATE, view->isInConference());
        delete view;
    }
}

} // namespace
