#include "clients/pc/ui/call/call_quality_bar.h"

#include "client_core/models/participant_list.h"
#include "client_core/zv_control/turn_diagnostics.h"
#include "clients/pc/models/diagnostics_support.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/call.h"
#include "clients/pc/ui/settings/call_settings.h"
#include "clients/pc/ui/settings/diagnostics.h"
#include "clients/pc/ui/startup/call_view_holder.h"
#include "clients/pc/ui/startup/main_window_access.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "common/zv_timer/zv_timer.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimerEvent>

#include <algorithm>
#include <cassert>

namespace PcClient {
namespace Ui {

// The message tables.

WarningText warnings[ClientCore::Media::WARNING_MAX] = {
    {0, QString(), QString(), 10000}, {0, QString(), QString(), 10000},
    {0, QString(), QString(), 10000}, {0, QString(), QString(), 0},
    {0, QString(), QString(), 0},     {0, QString(), QString(), 0},
    {1, QString(), QString(), 0},     {2, QString(), QString(), 0},
    {0, QString(), QString(), 0},     {0, QString(), QString(), 10000},
    {0, QString(), QString(), 10000}, {0, QString(), QString(), 10000},
    {0, QString(), QString(), 10000}, {0, QString(), QString(), 0},
    {0, QString(), QString(), 0},     {0, QString(), QString(), 10000},
    {0, QString(), QString(), 10000}, {0, QString(), QString(), 10000},
    {0, QString(), QString(), 0},     {1, QString(), QString(), 0},
    {0, QString(), QString(), 0},     {0, QString(), QString(), 0},
    {2, QString(), QString(), 0},     {0, QString(), QString(), 0},
    {0, QString(), QString(), 0},     {0, QString(), QString(), 0},
};

WarningText warningsRemote[QUALITY_MESSAGE_REMOTE_TYPE_COUNT] = {
    {0, QString(), QString(), 100000}, {0, QString(), QString(), 10000},
    {0, QString(), QString(), 10000},  {0, QString(), QString(), 10000},
    {0, QString(), QString(), 10000},
};

namespace {

const char* const warningKeys[ClientCore::Media::WARNING_MAX] = {
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar", "lan_notifications_warning_camera_muted"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar",
                      "lan_notifications_warning_camera_low_frame_rate"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar", "lan_notifications_warning_camera_no_device"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar", "lan_notifications_warning_camera_device_failed"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar", "lan_notifications_warning_camera_run_failed"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar", "lan_notifications_warning_display_failed"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar", "lan_notifications_warning_display_stopped"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar", "lan_notifications_warning_audio_device_failed"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar", "lan_notifications_warning_microphone_echo"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar", "lan_notifications_warning_microphone_no_device"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar", "lan_notifications_warning_microphone_too_loud"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar", "lan_notifications_warning_microphone_muted"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar",
                      "lan_notifications_warning_microphone_low_volume"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar",
                      "lan_notifications_warning_microphone_device_failed"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar", "lan_notifications_warning_speakers_loss"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar", "lan_notifications_warning_speakers_no_device"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar", "lan_notifications_warning_speakers_muted"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar", "lan_notifications_warning_speakers_low_volume"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar",
                      "lan_notifications_warning_speakers_device_failed"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar", "lan_notifications_warning_speakers_stopped"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar", "lan_notifications_warning_system_low_cpu"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar", "lan_notifications_warning_network_packet_loss"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar", "lan_notifications_warning_network_no_packets"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar", "lan_notifications_warning_network_high_delay"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar",
                      "lan_notifications_warning_network_decryption_failure"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar", "lan_notifications_warning_network_jitter"),
};

const char* const remoteKeys[QUALITY_MESSAGE_REMOTE_TYPE_COUNT] = {
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar", "lan_notifications_lost_connection"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar",
                      "lan_notifications_warning_microphone_remotely_blocked"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar",
                      "lan_notifications_warning_microphone_remotely_unblocked"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar",
                      "lan_notifications_warning_camera_remotely_blocked"),
    QT_TRANSLATE_NOOP("PcClient::Ui::QualityBar",
                      "lan_notifications_warning_camera_remotely_unblocked"),
};

// The highest severity a shown warning has; reports come from the media framework (in remote
// camera mode from another process), so larger values are taken as this.
const uint32_t MAX_SEVERITY = 3;
const int REFRESH_INTERVAL_MS = 1000;

std::function<uint64_t()>& clock()
{
    static std::function<uint64_t()> current;
    return current;
}

uint64_t expiryAfter(uint64_t now, int displayTime)
{
    return displayTime == 0 ? QualityMessagesLists::NEVER : now + uint64_t(displayTime);
}

QualityMessagesLists::CallSituation readCallSituation()
{
    QualityMessagesLists::CallSituation situation = {false, true, false, false, false};
    CallView* view = getCallView();
    if (!view)
        return situation;
    situation.m_callView = true;
    unsigned participants = 0;
    if (PcClient::Models::Call* call = view->call()) {
        if (ClientCore::Models::ParticipantList* list = call->getParticipantList())
            participants = list->enumerateParticipants(nullptr);
    }
    situation.m_alone = participants < 2;
    situation.m_doingAudio = view->isDoingAudio();
    situation.m_videoOrAudio = view->hasRequestedVideo() || situation.m_doingAudio;
    situation.m_showingVideoDisplay = showingVideoDisplay();
    return situation;
}

// The answer to one upload. Its own object rather than the bar, so that a bar destroyed while
// the answer is outstanding is never touched; it deletes itself after the answer.
class UploadAnswer : public ZvControlMessages::DiagnosticsResponseHandler
{
public:
    explicit UploadAnswer(QualityBar* bar) : m_bar(bar) {}

    void dataReceived(const char*, unsigned long) override {}

    // XMPP receive thread: only the recorded condition is read here; the bar hears on the main
    // thread, if it still exists.
    void gotResponse() override
    {
        const bool sent =
            condition() == ::Xmpp::ERROR_CONDITION_NONE && errorType() == ::Xmpp::ERROR_TYPE_NONE;
        QPointer<QualityBar> bar = m_bar;
        if (QCoreApplication* application = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                application,
                [bar, sent] {
                    if (bar) {
                        EventDiagnosticsServerResponse event(sent);
                        QCoreApplication::sendEvent(bar, &event);
                    }
                },
                Qt::QueuedConnection);
        }
        delete this;
    }

private:
    QPointer<QualityBar> m_bar;
};

} // namespace

void fillWarningText(ClientCore::Media::WARNING_TYPE type, WarningText* entry)
{
    if (int(type) < 0 || type >= ClientCore::Media::WARNING_MAX || !entry)
        return;
    entry->m_text = QualityBar::tr(warningKeys[type]);
}

void fillRemoteWarningText(QUALITY_MESSAGE_REMOTE_TYPE type, WarningText* entry)
{
    if (int(type) < 0 || type >= QUALITY_MESSAGE_REMOTE_TYPE_COUNT || !entry)
        return;
    entry->m_text = QualityBar::tr(remoteKeys[type]);
}

bool QualityMessage::operator==(const QualityMessage& other) const
{
    return m_valid == other.m_valid && m_kind == other.m_kind && m_code == other.m_code &&
           (m_kind == KIND_LOCAL || m_kind == KIND_REMOTE);
}

// QualityMessagesLists.

QualityMessagesLists::QualityMessagesLists(QWidget* parent)
    : QObject(parent), m_displayBroken(false), m_refreshTimer(0), m_situation(readCallSituation)
{
    ClientCore::Media::MediaDiagnostics current = {};
    if (MediaSettingsObject* settings = getMediaSettingsObject()) {
        settings->getDiagnostics(&current);
        connect(settings, &MediaSettingsObject::signalDiagnostics, this,
                &QualityMessagesLists::diagnosticsReceived);
    }
    diagnostics(&current);
}

QualityMessagesLists::~QualityMessagesLists()
{
    qDeleteAll(m_warnings);
}

void QualityMessagesLists::setClock(std::function<uint64_t()> clockFunction)
{
    clock() = std::move(clockFunction);
}

void QualityMessagesLists::setSituationReader(std::function<CallSituation()> reader)
{
    m_situation = reader ? std::move(reader) : std::function<CallSituation()>(readCallSituation);
}

uint64_t QualityMessagesLists::now()
{
    return clock() ? clock()() : zv_timer_now();
}

bool QualityMessagesLists::hasMessage() const
{
    if (m_warnings.isEmpty())
        return false;
    const CallQualityWarning* top = m_warnings.first();
    return top->m_expiry > now() && top->m_severity > 1;
}

int QualityMessagesLists::qualityWarningIndex(const QualityMessage& message) const
{
    for (int i = 0; i < m_warnings.size(); ++i) {
        const QualityMessage& listed = m_warnings[i]->m_message;
        if (listed.m_kind == message.m_kind && listed.m_code == message.m_code)
            return i;
    }
    return -1;
}

const QualityMessagesLists::CallQualityWarning*
QualityMessagesLists::warningOf(const QualityMessage& message) const
{
    const int index = qualityWarningIndex(message);
    return index < 0 ? nullptr : m_warnings[index];
}

void QualityMessagesLists::assertWarningSeverity(QualityMessage message)
{
    // Severities are bounded when a report is read, and a warning exists only with one.
    const CallQualityWarning* warning = warningOf(message);
    assert(warning && warning->m_severity >= 1 && warning->m_severity <= MAX_SEVERITY);
    (void)warning;
}

bool QualityMessagesLists::lessThanAt(const CallQualityWarning& a, const CallQualityWarning& b,
                                      uint64_t now)
{
    const bool aCurrent = a.m_expiry > now;
    const bool bCurrent = b.m_expiry > now;
    if (aCurrent != bCurrent)
        return aCurrent;
    auto priority = [](const CallQualityWarning& w) {
        const int code = w.m_message.m_code;
        return code >= 0 && code < ClientCore::Media::WARNING_MAX ? warnings[code].m_priority : 0;
    };
    if (priority(a) != priority(b))
        return priority(a) > priority(b);
    return a.m_severity > b.m_severity;
}

bool QualityMessagesLists::callQualityWarningLessThan(const CallQualityWarning& a,
                                                      const CallQualityWarning& b)
{
    return lessThanAt(a, b, now());
}

QList<QualityMessage> QualityMessagesLists::getMessageList()
{
    // One time for the whole sort, so that the order stays consistent while it runs.
    const uint64_t at = now();
    std::stable_sort(m_warnings.begin(), m_warnings.end(),
                     [at](const CallQualityWarning* a, const CallQualityWarning* b) {
                         return lessThanAt(*a, *b, at);
                     });
    QList<QualityMessage> messages;
    for (const CallQualityWarning* warning : m_warnings)
        messages.append(warning->m_message);
    return messages;
}

bool QualityMessagesLists::applies(int type, const CallSituation& s)
{
    using namespace ClientCore::Media;
    switch (type) {
    case WARNING_TYPE_NETWORK_PACKET_LOSS:
    case WARNING_TYPE_NETWORK_NO_PACKETS:
    case WARNING_TYPE_NETWORK_HIGH_DELAY:
    case WARNING_TYPE_NETWORK_JITTER:
        return s.m_callView && !s.m_alone && s.m_videoOrAudio;
    case WARNING_TYPE_SPEAKERS_LOSS:
    case WARNING_TYPE_SPEAKERS_MUTED:
    case WARNING_TYPE_SPEAKERS_LOW_VOLUME:
        return s.m_callView && s.m_doingAudio && !s.m_alone;
    case WARNING_TYPE_DISPLAY_FAILED:
    case WARNING_TYPE_DISPLAY_STOPPED:
        return s.m_callView && s.m_showingVideoDisplay && !s.m_alone;
    default:
        return true;
    }
}

void QualityMessagesLists::diagnostics(
    const ClientCore::Media::MediaDiagnostics* currentDiagnostics)
{
    using namespace ClientCore::Media;
    uint32_t levels[WARNING_MAX] = {};
    if (currentDiagnostics) {
        for (int i = 0; i < WARNING_MAX; ++i)
            levels[i] = std::min(currentDiagnostics->m_levels[i], MAX_SEVERITY);
    }
    if (m_displayBroken)
        levels[WARNING_TYPE_DISPLAY_FAILED] = MAX_SEVERITY;

    // Remote messages are kept by every report while they are current (connection lost until it
    // is cleared), whatever local warnings stand before them in the list; while one is there no
    // new local warning starts.
    const uint64_t at = now();
    bool remoteCurrent = false;
    for (CallQualityWarning* warning : m_warnings) {
        warning->m_kept = false;
        if (warning->m_message.m_kind != QualityMessage::KIND_REMOTE)
            continue;
        if (warning->m_message.m_code == QUALITY_MESSAGE_REMOTE_TYPE_CONNECTION_LOST ||
            warning->m_expiry > at) {
            warning->m_kept = true;
            remoteCurrent = true;
        }
    }

    const CallSituation situation = m_situation();
    for (int type = 0; type < WARNING_MAX; ++type) {
        if (!applies(type, situation))
            continue;
        const int index = qualityWarningIndex(QualityMessage::local(type));
        if (index >= 0 && levels[type] != 0) {
            m_warnings[index]->m_kept = true;
            m_warnings[index]->m_severity = levels[type];
        } else if (index < 0 && !remoteCurrent && levels[type] != 0) {
            m_warnings.append(new CallQualityWarning{true, QualityMessage::local(type),
                                                     expiryAfter(at, warnings[type].m_displayTime),
                                                     levels[type]});
            Q_EMIT signalRefreshMessageList();
        }
        followTimer();
    }

    for (int i = m_warnings.size() - 1; i >= 0; --i) {
        if (!m_warnings[i]->m_kept)
            deleteWarning(i);
    }
}

void QualityMessagesLists::diagnosticsReceived(
    const ClientCore::Media::MediaDiagnostics& currentDiagnostics)
{
    diagnostics(&currentDiagnostics);
}

void QualityMessagesLists::deleteWarning(int index)
{
    delete m_warnings.takeAt(index);
    Q_EMIT signalRefreshMessageList();
}

void QualityMessagesLists::followTimer()
{
    const bool showing = hasMessage();
    if (showing && m_refreshTimer == 0) {
        m_refreshTimer = startTimer(REFRESH_INTERVAL_MS, Qt::CoarseTimer);
    } else if (!showing && m_refreshTimer != 0) {
        killTimer(m_refreshTimer);
        m_refreshTimer = 0;
    }
}

void QualityMessagesLists::setConnectionLost(bool lost)
{
    const int index =
        qualityWarningIndex(QualityMessage::remote(QUALITY_MESSAGE_REMOTE_TYPE_CONNECTION_LOST));
    if (lost && index < 0) {
        m_warnings.append(new CallQualityWarning{
            true, QualityMessage::remote(QUALITY_MESSAGE_REMOTE_TYPE_CONNECTION_LOST),
            expiryAfter(now(),
                        warningsRemote[QUALITY_MESSAGE_REMOTE_TYPE_CONNECTION_LOST].m_displayTime),
            MAX_SEVERITY});
    } else if (!lost && index >= 0) {
        delete m_warnings.takeAt(index);
    }
    followTimer();
    Q_EMIT signalRefreshMessageList();
}

void QualityMessagesLists::addRemote(int code)
{
    // A message already listed keeps its first expiry.
    if (qualityWarningIndex(QualityMessage::remote(code)) < 0) {
        m_warnings.append(new CallQualityWarning{
            true, QualityMessage::remote(code),
            expiryAfter(now(), warningsRemote[code].m_displayTime), MAX_SEVERITY});
        if (m_refreshTimer == 0)
            m_refreshTimer = startTimer(REFRESH_INTERVAL_MS, Qt::CoarseTimer);
    }
    if (!hasMessage() && m_refreshTimer != 0) {
        killTimer(m_refreshTimer);
        m_refreshTimer = 0;
    }
    Q_EMIT signalRefreshMessageList();
}

void QualityMessagesLists::setAudioBlocked(bool isBlocked)
{
    addRemote(isBlocked ? QUALITY_MESSAGE_REMOTE_TYPE_MICROPHONE_BLOCKED
                        : QUALITY_MESSAGE_REMOTE_TYPE_MICROPHONE_UNBLOCKED);
}

void QualityMessagesLists::setVideoBlocked(bool isBlocked)
{
    addRemote(isBlocked ? QUALITY_MESSAGE_REMOTE_TYPE_CAMERA_BLOCKED
                        : QUALITY_MESSAGE_REMOTE_TYPE_CAMERA_UNBLOCKED);
}

void QualityMessagesLists::displayBroken(bool broken)
{
    m_displayBroken = broken;
    Q_EMIT signalRefreshMessageList();
}

void QualityMessagesLists::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_refreshTimer)
        Q_EMIT signalRefreshMessageList();
    else
        QObject::timerEvent(event);
}

// EventDiagnosticsServerResponse.

EventDiagnosticsServerResponse::EventDiagnosticsServerResponse(bool sent)
    : QEvent(eventType()), m_sent(sent)
{
}

QEvent::Type EventDiagnosticsServerResponse::eventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// QualityBar.

QualityBar::QualityBar(bool inCall, QualityMessagesLists* lists, QWidget* parent)
    : SolidBackgroundWidget(parent, Qt::WindowStaysOnTopHint), m_lists(lists),
      m_label(new QLabel(this)), m_sendButton(new QPushButton(this)), m_inCall(inCall)
{
    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 5, 8, 5);
    layout->setSpacing(8);
    layout->addStretch(2);
    layout->addWidget(m_label, 2, Qt::AlignCenter);
    m_sendButton->setText(tr("lan_notifications_send_diagnostics"));
    layout->addWidget(m_sendButton, 0, Qt::AlignCenter);
    layout->addStretch(2);
    setObjectName(inCall ? "qualityBarInCall" : "qualityBarManagementView");

    connect(m_sendButton, &QPushButton::clicked, this, &QualityBar::sendDiagnosticsClicked);
    connect(m_lists, &QualityMessagesLists::signalRefreshMessageList, this,
            &QualityBar::refreshWarningList);
    connect(this, &QualityBar::signalDisplayBroken, m_lists, &QualityMessagesLists::displayBroken);
}

bool QualityBar::hasMessage() const
{
    return m_lists->hasMessage();
}

void QualityBar::setConnectionLost(bool lost)
{
    m_lists->setConnectionLost(lost);
}

void QualityBar::refreshWarningList()
{
    const QList<QualityMessage> messages = m_lists->getMessageList();
    if (messages.isEmpty()) {
        m_label->setText("Everything is great!");
    } else if (messages.first().m_kind == QualityMessage::KIND_LOCAL) {
        const QualityMessage& top = messages.first();
        m_sendButton->show();
        m_lists->assertWarningSeverity(top);
        assert(top.m_code >= 0 && top.m_code < ClientCore::Media::WARNING_MAX);
        WarningText& entry = warnings[top.m_code];
        fillWarningText(ClientCore::Media::WARNING_TYPE(top.m_code), &entry);
        m_label->setText(entry.m_text + QString(" (%1)").arg(top.m_code));
    } else {
        const QualityMessage& top = messages.first();
        m_sendButton->hide();
        if (top.m_code >= 0 && top.m_code < QUALITY_MESSAGE_REMOTE_TYPE_COUNT) {
            WarningText& entry = warningsRemote[top.m_code];
            fillRemoteWarningText(QUALITY_MESSAGE_REMOTE_TYPE(top.m_code), &entry);
            m_label->setText(entry.m_text);
        }
    }
    Q_EMIT messageStatusChanged(m_lists->hasMessage());
}

QSize QualityBar::sizeHint() const
{
    const QSize hint = layout()->sizeHint();
    int width = hint.width();
    if (m_sendButton->isVisibleTo(this))
        width += m_sendButton->sizeHint().width();
    return QSize(std::max(150, std::min(350, width)), std::max(32, std::min(64, hint.height())));
}

bool QualityBar::event(QEvent* event)
{
    if (event->type() == EventDiagnosticsServerResponse::eventType()) {
        const bool sent = static_cast<EventDiagnosticsServerResponse*>(event)->sent();
        m_sendButton->setText(sent ? tr("lan_notifications_sent_diagnostics")
                                   : tr("lan_diagnostics_send_failed"));
        return true;
    }
    return SolidBackgroundWidget::event(event);
}

void QualityBar::sendDiagnosticsClicked()
{
    m_sendButton->setText(tr("lan_notifications_sending_diagnostics"));
    UploadAnswer* answer = new UploadAnswer(this);
    const int id = PcClient::Models::requestServerDiagnostics(answer);
    if (id == 0) {
        delete answer; // never started: no answer will come
        m_sendButton->setText(tr("lan_diagnostics_send_failed"));
        return;
    }
    // From here the answer owns itself. The dump goes out escaped, in pieces of at most 1400
    // bytes (a longer single text alone), and is kept nowhere else.
    DiagnosticsDumpWriter writer(nullptr, [id](const char* text, unsigned length) {
        PcClient::Models::sendDiagnosticsText(id, text, length);
    });
    writeDiagnosticsDump(&writer);
    PcClient::Models::endServerDiagnosticsRequest(id);
}

} // namespace Ui
} // namespace PcClient
