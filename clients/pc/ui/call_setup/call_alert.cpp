// The incoming-call alerts: see the header. Names go into labels escaped; window titles are plain
// text and take names unchanged.
#include "clients/pc/ui/call_setup/call_alert.h"

#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/ui/call_setup/teleconferencing_equipment.h"
#include "clients/pc/ui/startup/call_starter.h"
#include "clients/pc/ui/startup/main_window_access.h"
#include "clients/pc/ui/startup/sounds.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace PcClient {
namespace Ui {

namespace {

// Call type 2 is a meeting the user is asked to join rather than a call ringing.
const uint32_t kMeetingCallType = 2;

QString callName(const ClientCore::Models::Call* call, bool* present = nullptr)
{
    char buffer[256] = {};
    const bool has = call->getDisplayName(buffer, sizeof(buffer)) && buffer[0];
    if (present)
        *present = has;
    return textFromCore(buffer, sizeof(buffer));
}

} // namespace

// Answer button

CallAlertAnswerButton::CallAlertAnswerButton(const QString& text, QWidget* parent)
    : QPushButton(parent)
{
    setObjectName("callAlertAnswer");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    setFixedSize(138, 32);
    m_answer = new QPushButton(text, this);
    m_answer->setFixedHeight(32);
    connect(m_answer, &QPushButton::clicked, this,
            static_cast<void (CallAlertAnswerButton::*)()>(&CallAlertAnswerButton::answerPressed));
    m_method = new QPushButton(this);
    m_method->setIcon(QIcon(":/action-call-arrow.png"));
    m_method->setIconSize(QSize(32, 32));
    m_method->setFixedSize(32, 32);
    m_method->setObjectName("methodButton");
    // Both buttons show no text of their own to a screen reader: the pair is named by the
    // answer's text, the side button by what it offers.
    setAccessibleName(text);
    m_method->setAccessibleName(tr("lan_incoming_call_button_answer_on_device"));
    auto* menu = new QMenu(m_method);
    auto* action = new QWidgetAction(menu);
    auto* devices = new ConnectDeviceTopPanel(false, true, menu);
    action->setDefaultWidget(devices);
    menu->addAction(action);
    m_method->setMenu(menu);
    connect(devices, &ConnectDeviceTopPanel::resourceChosen, this,
            &CallAlertAnswerButton::resourceChosen);
    row->addWidget(m_answer, 1);
    row->addWidget(m_method);

    refreshButtons();
    connect(Models::getEventHandler(), &Models::ModelEventHandler::signalActiveEndpointChanged,
            this, &CallAlertAnswerButton::refreshButtons);
    if (Models::SipEndpointList* list = Models::getEndpointList()) {
        connect(list, &Models::SipEndpointList::signalResourceAdded, this,
                &CallAlertAnswerButton::refreshButtons);
        connect(list, &Models::SipEndpointList::signalResourceRemoved, this,
                &CallAlertAnswerButton::refreshButtons);
    }
}

void CallAlertAnswerButton::refreshButtons()
{
    const bool device = Models::getActiveEndpoint(nullptr) != nullptr;
    m_method->setVisible(!device);
    m_answer->setObjectName(device ? "refreshNotMethod" : "refreshWithMethod");
    m_answer->setStyleSheet(QString());
}

void CallAlertAnswerButton::answerPressed()
{
    Models::CallParameters parameters;
    parameters.m_endpoint = Models::getActiveEndpoint(nullptr);
    Q_EMIT answerPressed(parameters);
}

void CallAlertAnswerButton::resourceChosen(const Models::CallParameters& callParameters)
{
    Q_EMIT answerPressed(callParameters);
    if (m_method->menu())
        m_method->menu()->hide();
}

// One alert

CallAlert::CallAlert(Models::Call* call, QWidget* parent)
    : SolidBackgroundWidget(parent), m_viewMode(VIEW_MODE_NONE), m_call(call), m_ringLoop(0),
      m_layout(nullptr), m_nameLabel(nullptr)
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_call->reference(this, __FILE__, __LINE__);
    connect(m_call, &Models::Call::signalStateChanged, this, &CallAlert::callStateChanged);
    connect(m_call, &Models::Call::signalInfoChanged, this, &CallAlert::callInfoChanged);

    char inviter[256] = {};
    m_call->getInviterName(inviter, sizeof(inviter));
    m_inviterLabel = richTextLabel(this, labelTextFromCore(inviter, sizeof(inviter)));
    m_inviterLabel->setObjectName("inviterLabel");
    bool named = false;
    const QString name = callName(m_call, &named);
    if (named) {
        m_nameLabel = richTextLabel(this, labelText(name));
        m_nameLabel->setObjectName("callNameLabel");
    }

    const bool meeting = m_call->callType() == kMeetingCallType;
    m_buttons = new QWidget(this);
    auto* row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    m_decline = new QPushButton(meeting ? tr("lan_incoming_call_button_later")
                                        : tr("lan_incoming_call_button_decline"),
                                m_buttons);
    m_decline->setFixedSize(138, 32);
    m_decline->setObjectName("redButton");
    connect(m_decline, &QPushButton::clicked, this, &CallAlert::rejectPressed);
    m_answer = new CallAlertAnswerButton(meeting ? tr("lan_incoming_call_button_join_now")
                                                 : tr("lan_incoming_call_button_answer"),
                                         m_buttons);
    connect(m_answer,
            static_cast<void (CallAlertAnswerButton::*)(const Models::CallParameters&)>(
                &CallAlertAnswerButton::answerPressed),
            this, &CallAlert::acceptPressed);
    row->addWidget(m_decline);
    row->addWidget(m_answer);
    row->addStretch(1);

    m_ringLoop = loopSound(SOUND_RESOURCE_RING);
    m_call->ringing();
}

CallAlert::~CallAlert()
{
    m_call->release(this, __FILE__, __LINE__);
    stopLoop(m_ringLoop);
}

void CallAlert::setViewMode(VIEW_MODE mode)
{
    if (mode == m_viewMode)
        return;
    m_viewMode = mode;
    delete m_layout;
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 10);
    m_layout->addStretch(1);
    m_inviterLabel->setStyleSheet(QString());
    if (m_nameLabel) {
        m_nameLabel->setStyleSheet(QString());
        auto* labels = new QVBoxLayout;
        labels->addWidget(m_inviterLabel, 0, Qt::AlignHCenter);
        labels->addWidget(m_nameLabel, 0, Qt::AlignHCenter);
        m_layout->addLayout(labels);
    } else {
        m_layout->addWidget(m_inviterLabel, 0, Qt::AlignHCenter);
    }
    m_layout->addStretch(1);
    m_layout->addWidget(m_buttons);
    static const char* const names[] = {"", "viewModeFull", "viewModeSmall", "viewModeSmallest"};
    setFixedHeight(mode == VIEW_MODE_SMALLEST ? 48 : 112);
    setMinimumWidth(300);
    setObjectName(names[mode]);
    setStyleSheet(QString());
    const bool smallest = mode == VIEW_MODE_SMALLEST;
    if (m_nameLabel)
        m_nameLabel->setVisible(!smallest);
    m_buttons->setVisible(!smallest);
}

void CallAlert::mousePressEvent(QMouseEvent* event)
{
    Q_EMIT mousePressed(this);
    SolidBackgroundWidget::mousePressEvent(event);
}

void CallAlert::rejectPressed()
{
    setEnabled(false);
    m_call->ignore();
}

void CallAlert::acceptPressed(const Models::CallParameters& callParameters)
{
    showHomeScreen();
    joinCall(m_call, callParameters);
    setEnabled(false);
}

void CallAlert::callStateChanged(ClientCore::Models::Call::CALL_STATE state,
                                 ClientCore::Models::Call::CALL_STATE)
{
    if (state != ClientCore::Models::Call::CALL_STATE_INVITED)
        close();
}

void CallAlert::callInfoChanged()
{
    setWindowTitle(callName(m_call));
    if (!m_call->shouldAlertUser())
        close();
}

// The box

CallAlertBox::CallAlertBox(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* box = new QVBoxLayout(this);
    box->setSpacing(10);
    box->setContentsMargins(0, 10, 0, 0);
    auto* title = new QLabel(tr("lan_incoming_call_window_title"), this);
    title->setObjectName("titleBar");
    box->addWidget(title, 0, Qt::AlignHCenter);
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setWidgetResizable(true);
    auto* content = new QWidget(m_scrollArea);
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    m_list->addStretch(1);
    m_scrollArea->setWidget(content);
    box->addWidget(m_scrollArea, 1);

    Models::ModelEventHandler* handler = Models::getEventHandler();
    connect(handler, &Models::ModelEventHandler::signalActiveCallChanged, this,
            &CallAlertBox::activeCallChanged);
    connect(handler, &Models::ModelEventHandler::signalActiveEndpointChanged, this, &QWidget::hide);
    adjustSize();
    hide();
}

CallAlertBox::~CallAlertBox()
{
    // The alerts die with the box's children, after the box itself is gone.
    for (CallAlert* alert : m_alerts)
        disconnect(alert, nullptr, this, nullptr);
}

QList<CallAlert*> CallAlertBox::alerts() const
{
    QList<CallAlert*> out;
    for (int i = 0; i < m_list->count(); ++i)
        if (auto* alert = qobject_cast<CallAlert*>(m_list->itemAt(i)->widget()))
            out << alert;
    return out;
}

void CallAlertBox::addCall(Models::Call* call)
{
    if (!call || m_alerts.contains(call))
        return;
    auto* alert = new CallAlert(call, m_scrollArea->widget());
    if (!m_alerts.isEmpty()) {
        for (CallAlert* other : m_alerts)
            other->setViewMode(CallAlert::VIEW_MODE_SMALLEST);
        alert->setViewMode(CallAlert::VIEW_MODE_SMALL);
    } else {
        alert->setViewMode(CallAlert::VIEW_MODE_FULL);
    }
    connect(alert, &QObject::destroyed, this, &CallAlertBox::callAlertClosed);
    connect(alert, &CallAlert::mousePressed, this, &CallAlertBox::callAlertClicked);
    m_alerts.insert(call, alert);
    m_list->insertWidget(m_list->count() - 1, alert);
    adjustSize();

    QWidget* window = getMainWindowWidget();
    if (window && window->isVisible() && !window->isMinimized()) {
        move(window->x() + (window->width() - width()) / 2,
             window->y() + (window->height() - height()) / 2);
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    setWindowTitle(m_alerts.size() == 1 ? callName(call) : tr("lan_incoming_call_window_title"));
    show();
    // Shown again for a later call, the box keeps its old place in the stack of windows, which
    // the main window may have risen above since (a desktop without a window manager keeps no
    // window on top): each call brings it to the front.
    raise();
}

QSize CallAlertBox::sizeHint() const
{
    const int count = m_alerts.size();
    int height;
    if (count <= 1)
        height = 156;
    else if (count > 3)
        height = 252;
    else
        height = qMax(count * 48 + 108, qMin(m_scrollArea->sizeHint().height(), 156));
    return QSize(304, height);
}

void CallAlertBox::adjustSize()
{
    if (!m_alerts.isEmpty())
        setFixedSize(sizeHint());
}

void CallAlertBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragPosition = event->globalPos() - frameGeometry().topLeft();
        event->accept();
    }
}

void CallAlertBox::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton) {
        move(event->globalPos() - m_dragPosition);
        event->accept();
    }
}

void CallAlertBox::activeCallChanged(Models::Call* call)
{
    if (call) {
        for (auto it = m_alerts.begin(); it != m_alerts.end(); ++it) {
            if (it.key() == call)
                continue;
            it.value()->setEnabled(false);
            it.key()->ignore();
        }
    }
    adjustSize();
}

void CallAlertBox::callAlertClosed(QObject* alert)
{
    for (auto it = m_alerts.begin(); it != m_alerts.end(); ++it) {
        if (static_cast<QObject*>(it.value()) == alert) {
            m_alerts.erase(it);
            break;
        }
    }
    if (m_alerts.size() == 1) {
        CallAlert* last = m_alerts.begin().value();
        setWindowTitle(callName(last->getCall()));
        last->setViewMode(CallAlert::VIEW_MODE_FULL);
    } else if (m_alerts.size() > 1) {
        // The hash's last entry: its iterators only go forward (their decrement is deprecated).
        CallAlert* last = nullptr;
        for (CallAlert* each : m_alerts)
            last = each;
        last->setViewMode(CallAlert::VIEW_MODE_SMALL);
    } else {
        hide();
    }
    adjustSize();
}

void CallAlertBox::callAlertClicked(CallAlert* alert)
{
    if (m_alerts.size() <= 1)
        return;
    for (CallAlert* other : m_alerts)
        other->setViewMode(other == alert ? CallAlert::VIEW_MODE_SMALL
                                          : CallAlert::VIEW_MODE_SMALLEST);
    m_scrollArea->ensureWidgetVisible(alert, 50, 50);
}

} // namespace Ui
} // namespace PcClient
