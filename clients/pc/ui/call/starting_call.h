// The starting-call screen: the stretch between the user's decision to call or join and the call
// view. It starts an outgoing call whose participants were invited, or joins a call (existing, by
// conference lookup, by numeric id or by GUID), asks for a passcode when the server wants one,
// brings the chosen device into play first, animates connecting and ringing, and hands over to
// the call view once the call is up.
//
// How to use (UI thread): the main window makes the one instance and calls one start or join
// operation per call; cancel() abandons it, clear() resets the window whenever the main window
// leaves the starting-call screen. A start or join that finds a call still held (one that failed
// before it became active) cancels that call first.
#pragma once

#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/widgets/widgets.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QTimerEvent;
struct ZvGuid;

namespace ClientCore {
namespace Models {
class CallParticipation;
}
} // namespace ClientCore

namespace PcClient {
namespace Ui {

class StartingCallWindow : public SolidBackgroundWidget
{
    Q_OBJECT
public:
    enum FRAMES { FRAMES_NONE = 0, FRAMES_CONNECTING = 1, FRAMES_RINGING = 2 };
    static const unsigned kMaxParticipations = 100;

    explicit StartingCallWindow(QWidget* parent);
    ~StartingCallWindow() override;

    void clear();
    void cancel();
    void joinCall(PcClient::Models::Call* call, const PcClient::Models::CallParameters& parameters);
    void joinCall(const ZvGuid* guid, const PcClient::Models::CallParameters& parameters);
    // Joins the conference by the record's configuredGuid, the address and the passcode;
    // failures are reported on the starting-call screen.
    void joinCall(const ZvManagementClientMessages::ConferenceUriLookupResultRequest* result,
                  const QString& uri, const QString& passcode,
                  const PcClient::Models::CallParameters& parameters);
    void
    joinCallByNumericId(const ZvManagementClientMessages::ConferenceUriLookupResultRequest* result,
                        const QString& uri, const QString& passcode,
                        const PcClient::Models::CallParameters& parameters);
    void startCall(PcClient::Models::Call* call, const PcClient::Models::CallParameters& parameters,
                   ClientCore::Models::CallParticipation** participations, unsigned count);
    void setConnectingServer(const QString& server);

    // What the window shows and holds, for the tests.
    FRAMES currentFrames() const { return m_currentFrames; }
    int frameIndex() const { return m_frameIndex; }
    int frameTimerId() const { return m_frameTimer; }
    int currentPage() const;
    PcClient::Models::Call* heldCall() const { return m_call; }
    unsigned participationCount() const { return m_participationCount; }
    QString nameText() const;
    QString stateText() const;
    bool failureShown() const;
    QLineEdit* passcodeEdit() const { return m_passcodeEdit; }
    QPushButton* continueButton() const { return m_continueButton; }
    const QString& address() const { return m_address; }
    bool joinsByNumericId() const { return m_byNumericId; }
    const PcClient::Models::CallParameters& lastParameters() const { return m_lastParameters; }

Q_SIGNALS:
    // The call has started here: the main window shows its call view.
    void callViewScreenWanted();

protected:
    void timerEvent(QTimerEvent* event) override;

private Q_SLOTS:
    void cancelButtonPressed();
    void passCodeEntered();
    void textEntered(QString text);
    void activeEndpointChanged(Models::SipEndpoint* endpoint, bool setLocally);
    void activeCallChanged(Models::Call* call, bool setLocally);
    void xmppDisconnected();
    void endpointConnectionStatusChange(bool connected);
    void callStateChanged(ClientCore::Models::Call::CALL_STATE state);
    void callOutgoingStateChanged(ClientCore::Models::OUTGOING_CALL_STATE state);
    void callActivateFailed();
    void callSessionConnected();
    void callSessionFailed();
    void callDestroyed(Models::Call* call);
    void callLookupAlreadyKnown(Models::Call* call);
    void callAuthenticationFailure();
    void participantDuplicate(Models::CallParticipation* duplicateParticipant,
                              Models::CallParticipation* existingParticipant);
    void participantDestroyed(Models::CallParticipation* participant);
    void participantDisconnectReason();

private:
    void takeLookup(const ZvManagementClientMessages::ConferenceUriLookupResultRequest* result);
    void takeParameters(const PcClient::Models::CallParameters& parameters);
    void connectCall(bool released, bool lookupKnown, bool authentication);
    void takeParticipantList();
    void deviceStep();
    void proceed();
    void connectEndpoint();
    void waitForEndpointToConnect();
    void showNoIcon();
    void showConnectingIcon();
    void showRingingIcon();
    void showFrame();
    void showPasscodeEntry();
    void showCallView();
    void pushWaitCursor();
    void popWaitCursor();
    void connectSingleParticipation();
    void disconnectSingleParticipation();
    // The single invitee's disconnect reason, when known, as the state text.
    bool showDisconnectReason();
    QString endpointName() const;

    QPixmap m_ringingFrames[4];
    QPixmap m_connectingFrames[9];
    FRAMES m_currentFrames;
    uint8_t m_frameCounter;
    int m_frameIndex;
    int m_frameTimer;
    QStackedLayout* m_pages;
    QLabel* m_nameLabel;
    QLabel* m_iconLabel;
    QLabel* m_stateLabel;
    QLabel* m_failureLabel;
    QLineEdit* m_passcodeEdit;
    QPushButton* m_continueButton;
    bool m_ringingShown;
    bool m_cursorOverridden;
    ZvManagementClientMessages::ConferenceUriLookupResultRequest m_lookupResult;
    QString m_address;
    bool m_byNumericId;
    PcClient::Models::Call* m_call;
    QObject* m_participantList;
    bool m_callWasActive;
    PcClient::Models::CallParticipation* m_participations[kMaxParticipations];
    unsigned m_participationCount;
    PcClient::Models::SipEndpoint* m_endpoint;
    bool m_presentationOnly;
    PcClient::Models::LocalVideoSource* m_presentSource;
    PcClient::Models::CallParameters m_lastParameters;
};

} // namespace Ui
} // namespace PcClient
