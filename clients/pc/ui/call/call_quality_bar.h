// The call quality messages and the bars that show them.
//
// QualityMessagesLists keeps the current problems of the call's media and connection: local
// warnings from the media engine's diagnostics reports (one per warning type, with a severity
// and a lifetime) and remote messages (connection lost, microphone or camera blocked or
// unblocked by someone else). QualityBar shows the most important one and offers a button that
// uploads a diagnostics dump to the server.
//
// How to use:
// 1. The main window makes one QualityMessagesLists and two QualityBars over it (in the call,
//    on the home screen), shows a bar by its messageStatusChanged(bool), relays the display's
//    broken state to signalDisplayBroken, and calls setConnectionLost as the connection goes
//    and comes back. When it shows a call it connects the remote block signals to
//    setAudioBlocked / setVideoBlocked.
// 2. The lists read the media settings object's diagnostics themselves.
// Everything runs on the Qt main thread; only the server's answer to an upload arrives on the
// XMPP receive thread, and it reaches a bar as a queued call.
#pragma once

#include "client_core/media/client_core_media_status_reports.h"
#include "clients/pc/ui/widgets/widgets.h"

#include <QEvent>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;

namespace ClientCore {
namespace Media {

// The conditions a diagnostics report rates, indexing MediaDiagnostics::m_levels.
enum WARNING_TYPE {
    WARNING_TYPE_CAMERA_MUTED = 0,
    WARNING_TYPE_CAMERA_LOW_FRAME_RATE = 1,
    WARNING_TYPE_CAMERA_NO_DEVICE = 2,
    WARNING_TYPE_CAMERA_DEVICE_FAILED = 3,
    WARNING_TYPE_CAMERA_RUN_FAILED = 4,
    WARNING_TYPE_DISPLAY_FAILED = 5,
    WARNING_TYPE_DISPLAY_STOPPED = 6,
    WARNING_TYPE_AUDIO_DEVICE_FAILED = 7,
    WARNING_TYPE_MICROPHONE_ECHO = 8,
    WARNING_TYPE_MICROPHONE_NO_DEVICE = 9,
    WARNING_TYPE_MICROPHONE_TOO_LOUD = 10,
    WARNING_TYPE_MICROPHONE_MUTED = 11,
    WARNING_TYPE_MICROPHONE_LOW_VOLUME = 12,
    WARNING_TYPE_MICROPHONE_DEVICE_FAILED = 13,
    WARNING_TYPE_SPEAKERS_LOSS = 14,
    WARNING_TYPE_SPEAKERS_NO_DEVICE = 15,
    WARNING_TYPE_SPEAKERS_MUTED = 16,
    WARNING_TYPE_SPEAKERS_LOW_VOLUME = 17,
    WARNING_TYPE_SPEAKERS_DEVICE_FAILED = 18,
    WARNING_TYPE_SPEAKERS_STOPPED = 19,
    WARNING_TYPE_SYSTEM_LOW_CPU = 20,
    WARNING_TYPE_NETWORK_PACKET_LOSS = 21,
    WARNING_TYPE_NETWORK_NO_PACKETS = 22,
    WARNING_TYPE_NETWORK_HIGH_DELAY = 23,
    WARNING_TYPE_NETWORK_DECRYPTION_FAILURE = 24,
    WARNING_TYPE_NETWORK_JITTER = 25,
    WARNING_MAX = MEDIA_DIAGNOSTICS_LEVELS
};

} // namespace Media
} // namespace ClientCore

namespace PcClient {
namespace Ui {

enum QUALITY_MESSAGE_REMOTE_TYPE {
    QUALITY_MESSAGE_REMOTE_TYPE_CONNECTION_LOST = 0,
    QUALITY_MESSAGE_REMOTE_TYPE_MICROPHONE_BLOCKED = 1,
    QUALITY_MESSAGE_REMOTE_TYPE_MICROPHONE_UNBLOCKED = 2,
    QUALITY_MESSAGE_REMOTE_TYPE_CAMERA_BLOCKED = 3,
    QUALITY_MESSAGE_REMOTE_TYPE_CAMERA_UNBLOCKED = 4,
    QUALITY_MESSAGE_REMOTE_TYPE_COUNT = 5
};

// One entry of the message tables; the text is filled from the translation before it is shown.
struct WarningText
{
    int m_priority;
    QString m_text;
    QString m_secondText; // never filled
    int m_displayTime;    // milliseconds; 0 = unlimited
};

// By ClientCore::Media::WARNING_TYPE and by QUALITY_MESSAGE_REMOTE_TYPE.
extern WarningText warnings[ClientCore::Media::WARNING_MAX];
extern WarningText warningsRemote[QUALITY_MESSAGE_REMOTE_TYPE_COUNT];

// Set the entry's text to its key's translation; an out-of-range type changes nothing.
void fillWarningText(ClientCore::Media::WARNING_TYPE type, WarningText* entry);
void fillRemoteWarningText(QUALITY_MESSAGE_REMOTE_TYPE type, WarningText* entry);

struct QualityMessage
{
    enum KIND { KIND_LOCAL = 0, KIND_REMOTE = 1 };

    bool m_valid = false; // true for every real message
    int m_kind = KIND_LOCAL;
    int m_code = 0; // a WARNING_TYPE for local warnings, a QUALITY_MESSAGE_REMOTE_TYPE for remote

    static QualityMessage local(int code) { return QualityMessage{true, KIND_LOCAL, code}; }
    static QualityMessage remote(int code) { return QualityMessage{true, KIND_REMOTE, code}; }
    bool operator==(const QualityMessage& other) const;
};

class QualityMessagesLists : public QObject
{
    Q_OBJECT
public:
    struct CallQualityWarning
    {
        bool m_kept;
        QualityMessage m_message;
        uint64_t m_expiry; // zv_timer_now() milliseconds; all ones = never
        uint32_t m_severity;
    };

    // What a report's warnings depend on in the shown call.
    struct CallSituation
    {
        bool m_callView;            // a call is shown
        bool m_alone;               // no call view, or fewer than two participants
        bool m_videoOrAudio;        // the call view has requested video or is doing audio
        bool m_doingAudio;          // the call view is doing audio
        bool m_showingVideoDisplay; // the main window shows the video display
    };

    static constexpr uint64_t NEVER = ~uint64_t(0);

    explicit QualityMessagesLists(QWidget* parent);
    ~QualityMessagesLists() override;

    bool hasMessage() const;
    // Sorts the warnings and returns their messages in that order.
    QList<QualityMessage> getMessageList();
    void setConnectionLost(bool lost);
    // The index of the first warning with the same kind and code, or -1.
    int qualityWarningIndex(const QualityMessage& message) const;
    // The warning of that message's severity must be 1 to 3 (an internal error otherwise).
    void assertWarningSeverity(QualityMessage message);
    // True when a goes before b: current first, then higher priority, then higher severity.
    static bool callQualityWarningLessThan(const CallQualityWarning& a,
                                           const CallQualityWarning& b);

    // The warning of that message, or null (for looking at expiry and severity).
    const CallQualityWarning* warningOf(const QualityMessage& message) const;
    // The clock of every list (zv_timer_now by default); a null function restores it.
    static void setClock(std::function<uint64_t()> clock);
    // What decides which warnings apply (the main window's call view by default).
    void setSituationReader(std::function<CallSituation()> reader);

Q_SIGNALS:
    void signalRefreshMessageList();

public Q_SLOTS:
    void displayBroken(bool broken);
    void setAudioBlocked(bool isBlocked);
    void setVideoBlocked(bool isBlocked);
    void diagnostics(const ClientCore::Media::MediaDiagnostics* currentDiagnostics);

protected:
    void timerEvent(QTimerEvent* event) override;

private Q_SLOTS:
    void diagnosticsReceived(const ClientCore::Media::MediaDiagnostics& currentDiagnostics);

private:
    static uint64_t now();
    static bool lessThanAt(const CallQualityWarning& a, const CallQualityWarning& b, uint64_t now);
    static bool applies(int type, const CallSituation& situation);
    void addRemote(int code);
    void followTimer();
    void deleteWarning(int index);

    bool m_displayBroken;
    QList<CallQualityWarning*> m_warnings; // owned
    int m_refreshTimer;                    // 0 = none
    std::function<CallSituation()> m_situation;
};

class QualityBar : public SolidBackgroundWidget
{
    Q_OBJECT
public:
    QualityBar(bool inCall, QualityMessagesLists* lists, QWidget* parent);

    bool hasMessage() const;
    void setConnectionLost(bool lost);
    QSize sizeHint() const override;
    bool event(QEvent* event) override;

    QualityMessagesLists* lists() const { return m_lists; }
    QLabel* messageLabel() const { return m_label; }
    QPushButton* sendButton() const { return m_sendButton; }
    bool inCall() const { return m_inCall; }

Q_SIGNALS:
    void messageStatusChanged(bool hasMessage);
    void signalDisplayBroken(bool broken);

public Q_SLOTS:
    void sendDiagnosticsClicked();
    void refreshWarningList();

private:
    QualityMessagesLists* m_lists;
    QLabel* m_label;
    QPushButton* m_sendButton;
    bool m_inCall;
};

// Delivered to a bar when the server's handling of its upload has ended.
class EventDiagnosticsServerResponse : public QEvent
{
public:
    explicit EventDiagnosticsServerResponse(bool sent);
    static QEvent::Type eventType();
    // True when the server answered with a result; false after an error answer or none.
    bool sent() const { return m_sent; }

private:
    bool m_sent;
};

} // namespace Ui
} // namespace PcClient
