// The call view: the controller of the call the main window shows. It decides how this computer
// takes part (participation mode, own audio and video), which of the call's received streams are
// asked for in which layout, plays the call sounds, keeps the separate presentation window and
// builds the leave options and the participant and pane menus.
//
// How to use:
// 1. The main window makes one view when a call becomes the active call and deletes it (later)
//    when another call becomes active or the call leaves the in-call and on-hold states.
// 2. joinConference(mode) then chooseStreamsAutomatically() start taking part; the view follows
//    the call, the active endpoint and the user's own other clients from then on.
// 3. createLayoutPicker, getParticipantMenu and getLeaveOptions hand out widgets the caller owns.
// Everything runs on the UI thread.
#pragma once

#include "clients/pc/models/call_bridges.h"
#include "clients/pc/models/endpoint_bridges.h"

#include "client_core/models/server_object.h"

#include <QList>
#include <QObject>
#include <QPoint>

#include <cstdint>

class QMouseEvent;
class QWidget;
struct client_side_compose_lookup_result;

namespace PcClient {
namespace Ui {

class CallLayoutPicker;
class CallLeaveDialog;
class ParticipantMenu;
class PopupMenu;
class SeparatePresentationWindow;

class CallView : public QObject, public ClientCore::Models::MediaStreamListEnumerator
{
    Q_OBJECT
public:
    // One stream this computer asks the server for.
    struct ChosenStream
    {
        Models::MediaStream* stream = nullptr;
        bool audio = false;
        bool video = false;
        bool whiteboard = false;
        ZvMessages::Layout layout = ZvMessages::Layout(0);
    };

    CallView(PcClient::Models::Call* call, QWidget* parent);
    ~CallView() override;

    // Loads the seven layout icons (once, at UI start).
    static void loadIcons();

    // The desktop call model the view shows.
    PcClient::Models::Call* call();
    // 0 none, 1 taking part without this computer's audio and video, 2 with them.
    Models::PARTICIPATION_MODE isInConference() const;
    void joinConference(Models::PARTICIPATION_MODE mode);
    void chooseStreamsAutomatically();
    // The stream of the first (second) chosen entry that asks for video, or null.
    PcClient::Models::MediaStream* getVideoStream();
    PcClient::Models::MediaStream* getSecondaryVideoStream();
    bool hasRequestedVideo();
    // The main stream and its layout as last chosen.
    const ChosenStream& mainStream() const { return m_mainStream; }
    const QList<ChosenStream>& chosenStreams() const { return m_chosenStreams; }
    // A layout picker connected to the view; the caller owns it.
    CallLayoutPicker* createLayoutPicker(bool inMenu, QWidget* parent);
    void hold();
    // Null when there is one way to leave (*leaveEndsConference tells whether leaving ends the
    // conference); else the dialog of the options (flag false), owned by the caller.
    CallLeaveDialog* getLeaveOptions(bool* leaveEndsConference);
    void doVideo(bool on);
    bool isDoingVideo();
    void doAudio(bool on);
    bool isDoingAudio();
    // Null when the call allows nothing on the participant and no title is wanted; owned by the
    // caller.
    ParticipantMenu* getParticipantMenu(Models::CallParticipation* participant,
                                        bool withTitle) const;
    void highlightParticipant(Models::CallParticipation* participant, bool highlight);
    void remoteVideoStreamChosen(bool main, ZvMessages::Layout layout, bool extended);
    SeparatePresentationWindow* presentationWindow() const { return m_presentationWindow; }

    // MediaStreamListEnumerator: the construction's look for a contributing endpoint.
    void stream(ClientCore::Models::MediaStream* stream) override;

Q_SIGNALS:
    void backPressed();
    void callLeaveDialogOptionClicked();
    void layoutChanged(Models::MediaStream* stream, ZvMessages::Layout layout);
    void participantHighlighted(Models::CallParticipation* participant);
    void leaveOptionsChanged();
    void audioBlockStatusChanged(bool isBlocked);
    void videoBlockStatusChanged(bool isBlocked);
    void localParticipationChanged(Models::PARTICIPATION_MODE participating, bool video,
                                   bool audio);
    void showSessionFailedDialog();
    void presentationStreamDestroyed();
    void displayHidden();
    void videoAvailable(bool video);
    void highlightPane(uint32_t paneId);
    void clearHighlightPane();
    void presentationWindowActive(bool active);

public Q_SLOTS:
    void chooseVideoStream();
    void dtmfPressed(char key);
    // Stops this computer taking part, then leaves the call with the flag.
    void leave(bool maintainSlaveEndpoint);
    void leave();
    // Ends the conference for everybody.
    void end();
    // Ends this computer's part only; the call is not left.
    void stopParticipating();
    void videoStreamChosenByUser(ZvMessages::Layout layout);
    void separateStreams(bool popout);
    void stopSeparateStreams();
    void requestAnnotation(Models::MediaStream* stream);
    // Draws a fixed test stroke on the stream's annotation layer.
    void fakeAnnotation(Models::MediaStream* stream);
    void displayPaneMouseOver(uint32_t uid, bool content);
    void displayPaneMouseOut(uint32_t uid, bool content);
    void displayPaneClicked(QMouseEvent* event, Models::MediaStream* stream,
                            const client_side_compose_lookup_result* paneInfo);

private Q_SLOTS:
    void stateChanged(ClientCore::Models::Call::CALL_STATE state,
                      ClientCore::Models::Call::CALL_STATE oldState);
    void callParticipationAdded(QString clientJid, bool phone, bool audio, bool video,
                                bool presentation);
    void callParticipationRemoved(QString clientJid, bool phone, bool audio, bool video,
                                  bool presentation);
    void mediaStreamsChanged();
    void
    connectionCreated(Models::SipEndpoint* sink,
                      const ZvManagementClientMessages::ResourceConnectionParameters* parameters);
    void connectionDestroyed(Models::SipEndpoint* sink);
    void sessionFailed();
    void sessionConnected();
    void outgoingStateChanged(ClientCore::Models::OUTGOING_CALL_STATE state,
                              ClientCore::Models::OUTGOING_CALL_STATE oldState);
    void callInfoChanged();
    void focusChanged(Models::CallParticipation* focusedParticipant);
    void endpointConnectionStatusChanged(bool connected);
    void removePressed(Models::CallParticipation* participant);
    void focusPressed(Models::CallParticipation* participant, bool checked);
    void audioMutePressed(Models::CallParticipation* participant);
    void videoMutePressed(Models::CallParticipation* participant);
    void participantMenuDestroyed();
    void videoSourceAdded();
    void videoSourceRemoved();
    void activeEndpointChanged(Models::SipEndpoint* endpoint, bool setLocally);
    void activeCallChanged(Models::Call* call, bool setLocally);

private:
    void setCallState(ClientCore::Models::Call::CALL_STATE state);
    void processChosenVideoStream();
    void localVideoStreamChosen(const QList<ChosenStream>& list);
    void announceBlocking();
    void leaveCommon();
    void stopRingback();
    bool isActiveCall() const;
    void openPresentationWindow(Models::MediaStream* stream);
    void closePresentationWindow();
    void deletePresentationWindow();
    // Routes the popup menu's zoom to the display that shows the presentation.
    void connectZoom(PopupMenu* menu);
    // The active endpoint's connection parameters when the call reports it as contributing.
    bool endpointContributes(ZvManagementClientMessages::ResourceConnectionParameters* out) const;

    PcClient::Models::Call* m_call;
    int m_ringbackLoop;
    Models::PARTICIPATION_MODE m_participationMode;
    bool m_doingAudio;
    bool m_doingVideo;
    bool m_sessionConnected;
    Models::CallParticipation* m_highlightedParticipant;
    Models::CallParticipation* m_hoveredParticipant;
    int m_openParticipantMenus;
    bool m_userChoseLayout;
    bool m_presentationAtChoice;
    ZvMessages::Layout m_userLayout;
    bool m_videoMutedForAudioOnly;
    ChosenStream m_mainStream;
    QList<ChosenStream> m_chosenStreams;
    SeparatePresentationWindow* m_presentationWindow;
    bool m_separateStreams;
};

} // namespace Ui
} // namespace PcClient
