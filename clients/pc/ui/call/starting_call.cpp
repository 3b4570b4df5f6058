// The starting-call window: see the header. Names from the models go into labels escaped; the
// window's own connections to a held call are cut whenever it lets go of that call.
#include "clients/pc/ui/call/starting_call.h"

#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/ui/call/call.h"
#include "clients/pc/ui/call/participant_list.h"
#include "clients/pc/ui/home/home_group_editor.h"
#include "clients/pc/ui/startup/call_starter.h"
#include "clients/pc/ui/startup/call_view_holder.h"
#include "clients/pc/ui/startup/main_window_access.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <cstring>

namespace PcClient {
namespace Ui {

namespace {

void loadFrames(const char* pattern, QPixmap* frames, int count)
{
    const bool x2 = qGuiApp->devicePixelRatio() == 2.0;
    for (int i = 0; i < count; ++i) {
        QString name = QString::fromLatin1(pattern).arg(i + 1);
        if (x2)
            name.replace(QLatin1String(".png"), QLatin1String("@2x.png"));
        frames[i] = QPixmap(name);
        if (x2)
            frames[i].setDevicePixelRatio(2.0);
    }
}

QString callDisplayName(const ClientCore::Models::Call* call)
{
    char buffer[256] = {};
    call->getDisplayName(buffer, sizeof(buffer));
    return labelTextFromCore(buffer, sizeof(buffer));
}

QString participationName(const ClientCore::Models::CallParticipation* participation)
{
    char buffer[256] = {};
    participation->getDisplayName(buffer, sizeof(buffer));
    return labelTextFromCore(buffer, sizeof(buffer));
}

bool guidIsZero(const ZvGuid& guid)
{
    static const ZvGuid zero = {};
    return std::memcmp(&guid, &zero, sizeof(ZvGuid)) == 0;
}

} // namespace

StartingCallWindow::StartingCallWindow(QWidget* parent)
    : SolidBackgroundWidget(parent), m_currentFrames(FRAMES_NONE), m_frameCounter(0),
      m_frameIndex(-1), m_frameTimer(0), m_ringingShown(false), m_cursorOverridden(false),
      m_byNumericId(false), m_call(nullptr), m_participantList(nullptr), m_callWasActive(false),
      m_participationCount(0), m_endpoint(nullptr), m_presentationOnly(false),
      m_presentSource(nullptr)
{
    std::memset(&m_lookupResult, 0, sizeof(m_lookupResult));
    std::memset(m_participations, 0, sizeof(m_participations));

    m_nameLabel = richTextLabel(this);
    m_nameLabel->setObjectName("nameLabel");
    m_pages = new QStackedLayout;

    auto* progress = new QWidget(this);
    auto* progressBox = new QVBoxLayout(progress);
    progressBox->setSpacing(24);
    progressBox->setContentsMargins(0, 24, 0, 0);
    m_iconLabel = new QLabel(progress);
    m_stateLabel = new QLabel(progress);
    m_stateLabel->setObjectName("stateLabel");
    progressBox->addWidget(m_iconLabel, 0, Qt::AlignHCenter);
    progressBox->addWidget(m_stateLabel, 0, Qt::AlignHCenter);
    progressBox->addStretch(1);

    auto* passcode = new QWidget(this);
    auto* passcodeBox = new QVBoxLayout(passcode);
    passcodeBox->setContentsMargins(0, 40, 0, 0);
    passcodeBox->setSpacing(0);
    m_passcodeEdit = new QLineEdit(passcode);
    m_passcodeEdit->setPlaceholderText(tr("lan_starting_call_type_passcode"));
    m_passcodeEdit->setValidator(new PassCodeValidator(m_passcodeEdit));
    m_passcodeEdit->setAlignment(Qt::AlignCenter);
    m_passcodeEdit->setFixedSize(280, 32);
    m_continueButton = new QPushButton(tr("lan_button_continue"), passcode);
    m_continueButton->setObjectName("settingsButton");
    m_continueButton->setFixedSize(280, 32);
    m_failureLabel = new QLabel(QStringLiteral("This passcode isn't correct."), passcode);
    m_failureLabel->setObjectName("failureLabel");
    m_failureLabel->hide();
    passcodeBox->addWidget(m_passcodeEdit);
    passcodeBox->addSpacing(8);
    passcodeBox->addWidget(m_continueButton);
    passcodeBox->addSpacing(40);
    passcodeBox->addWidget(m_failureLabel, 0, Qt::AlignHCenter);
    passcodeBox->addStretch(0);

    m_pages->addWidget(progress);
    m_pages->addWidget(passcode);
    m_pages->setCurrentIndex(0);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    column->addWidget(m_nameLabel, 0, Qt::AlignHCenter);
    column->addLayout(m_pages);
    column->addStretch(1);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(0);
    row->addStretch(1);
    row->addLayout(column);
    row->addStretch(1);

    loadFrames(":/ringing-0%1.png", m_ringingFrames, 4);
    loadFrames(":/preloader-in-call-000%1.png", m_connectingFrames, 9);

    connect(m_passcodeEdit, &QLineEdit::returnPressed, this, &StartingCallWindow::passCodeEntered);
    connect(m_passcodeEdit, &QLineEdit::textEdited, this, &StartingCallWindow::textEntered);
    connect(m_continueButton, &QPushButton::clicked, this, &StartingCallWindow::passCodeEntered);
    Models::ModelEventHandler* handler = Models::getEventHandler();
    connect(handler, &Models::ModelEventHandler::signalActiveEndpointChanged, this,
            &StartingCallWindow::activeEndpointChanged);
    connect(handler, &Models::ModelEventHandler::signalActiveCallChanged, this,
            &StartingCallWindow::activeCallChanged);
    if (eventCannon)
        connect(eventCannon, &UiEventCannon::xmppDisconnected, this,
                &StartingCallWindow::xmppDisconnected);
    // The call list tells when the server has let go of a call.
    connect(Models::getCallList(), &Models::CallList::signalCallRemoved, this,
            &StartingCallWindow::callDestroyed);
}

StartingCallWindow::~StartingCallWindow()
{
    clear();
}

int StartingCallWindow::currentPage() const
{
    return m_pages->currentIndex();
}

QString StartingCallWindow::nameText() const
{
    return m_nameLabel->text();
}

QString StartingCallWindow::stateText() const
{
    return m_stateLabel->text();
}

bool StartingCallWindow::failureShown() const
{
    return !m_failureLabel->isHidden();
}

// Animation

void StartingCallWindow::showFrame()
{
    if (m_currentFrames == FRAMES_CONNECTING)
        m_iconLabel->setPixmap(m_connectingFrames[m_frameIndex]);
    else if (m_currentFrames == FRAMES_RINGING)
        m_iconLabel->setPixmap(m_ringingFrames[m_frameIndex]);
}

void StartingCallWindow::showConnectingIcon()
{
    if (m_frameTimer)
        killTimer(m_frameTimer);
    m_currentFrames = FRAMES_CONNECTING;
    m_frameIndex = 0;
    showFrame();
    m_frameCounter = 0;
    m_frameTimer = startTimer(125);
}

void StartingCallWindow::showRingingIcon()
{
    if (m_frameTimer)
        killTimer(m_frameTimer);
    m_currentFrames = FRAMES_RINGING;
    m_frameIndex = 0;
    showFrame();
    m_frameCounter = 0;
    m_frameTimer = startTimer(250);
}

void StartingCallWindow::showNoIcon()
{
    if (m_frameTimer)
        killTimer(m_frameTimer);
    m_frameTimer = 0;
    m_currentFrames = FRAMES_NONE;
    m_frameIndex = -1;
    m_iconLabel->setPixmap(QPixmap());
}

void StartingCallWindow::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_frameTimer || m_frameTimer == 0)
        return;
    unsigned c = unsigned(m_frameCounter) + 1;
    m_frameCounter = uint8_t(c);
    if (m_currentFrames == FRAMES_CONNECTING) {
        if (c >= 9) {
            m_frameCounter = 0;
            c = 0;
        }
        m_frameIndex = int(c);
    } else if (m_currentFrames == FRAMES_RINGING) {
        // Each frame shows for two ticks, the first only once per cycle.
        if ((c & 1) && c / 2 >= 3)
            m_frameCounter = 0;
        m_frameIndex = int(c / 2 > 3 ? 3 : c / 2);
    } else {
        return;
    }
    showFrame();
}

// Cursor

void StartingCallWindow::pushWaitCursor()
{
    if (m_cursorOverridden)
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_cursorOverridden = true;
}

void StartingCallWindow::popWaitCursor()
{
    if (!m_cursorOverridden)
        return;
    QGuiApplication::restoreOverrideCursor();
    m_cursorOverridden = false;
}

// Taking calls over

void StartingCallWindow::takeParameters(const Models::CallParameters& parameters)
{
    if (parameters.m_endpoint != m_endpoint) {
        if (m_endpoint)
            m_endpoint->release(this, __FILE__, __LINE__);
        m_endpoint = parameters.m_endpoint;
        if (m_endpoint)
            m_endpoint->reference(this, __FILE__, __LINE__);
    }
    m_presentationOnly = parameters.m_presentationOnly;
    m_presentSource = parameters.m_localVideoSource;
    m_lastParameters = parameters;
}

void StartingCallWindow::connectCall(bool released, bool lookupKnown, bool authentication)
{
    Q_UNUSED(released); // the call list's removal reaches callDestroyed for every held call
    // By name: the back button belongs to the main window.
    if (QWidget* window = getMainWindowWidget())
        connect(window, SIGNAL(backButtonPressed()), this, SLOT(cancelButtonPressed()),
                Qt::UniqueConnection);
    m_call->reference(this, __FILE__, __LINE__);
    connect(m_call, &Models::Call::signalStateChanged, this, &StartingCallWindow::callStateChanged);
    connect(m_call, &Models::Call::signalOutgoingStateChanged, this,
            &StartingCallWindow::callOutgoingStateChanged);
    if (lookupKnown)
        connect(m_call, &Models::Call::signalConferenceLookupAlreadyKnown, this,
                &StartingCallWindow::callLookupAlreadyKnown);
    if (authentication)
        connect(m_call, &Models::Call::signalAuthenticationFailure, this,
                &StartingCallWindow::callAuthenticationFailure);
}

void StartingCallWindow::takeParticipantList()
{
    m_callWasActive = Models::getActiveCall(nullptr) == m_call;
    auto* list = static_cast<Models::ParticipantList*>(m_call->getParticipantList());
    m_participantList = list;
    if (list) {
        connect(list, &Models::ParticipantList::signalParticipantDuplicate, this,
                &StartingCallWindow::participantDuplicate);
        connect(list, &Models::ParticipantList::signalParticipantRemoved, this,
                &StartingCallWindow::participantDestroyed);
        connect(list, &Models::ParticipantList::signalInvitedParticipantRemoved, this,
                &StartingCallWindow::participantDestroyed);
    }
}

void StartingCallWindow::startCall(Models::Call* call, const Models::CallParameters& parameters,
                                   ClientCore::Models::CallParticipation** participations,
                                   unsigned count)
{
    if (m_call || m_endpoint)
        cancel(); // a call that failed before it became active is still held
    Models::setActiveCall(nullptr);
    pushWaitCursor();
    m_call = call;
    takeParameters(parameters);
    connectCall(true, false, false);
    takeParticipantList();
    m_participationCount = 0;
    for (unsigned i = 0; i < count && m_participationCount < kMaxParticipations; ++i) {
        auto* participation = dynamic_cast<Models::CallParticipation*>(participations[i]);
        if (!participation)
            continue;
        participation->reference(this, __FILE__, __LINE__);
        m_participations[m_participationCount++] = participation;
    }
    m_pages->setCurrentIndex(0);
    deviceStep();
}

void StartingCallWindow::joinCall(Models::Call* call, const Models::CallParameters& parameters)
{
    if (call == m_call && parameters.m_endpoint == m_endpoint && m_call)
        return;
    if (m_call)
        cancel();
    if (call != Models::getActiveCall(nullptr))
        Models::setActiveCall(nullptr);
    pushWaitCursor();
    m_call = call;
    takeParameters(parameters);
    m_participationCount = 0;
    connectCall(false, true, false);
    takeParticipantList();
    m_pages->setCurrentIndex(0);
    deviceStep();
}

void StartingCallWindow::joinCall(
    const ZvManagementClientMessages::ConferenceUriLookupResultRequest* result, const QString& uri,
    const QString& passcode, const Models::CallParameters& parameters)
{
    if (m_call)
        cancel(); // the passcode belongs to the new conference, never to a held call
    takeLookup(result);
    m_address = uri;
    m_byNumericId = false;
    takeParameters(parameters);
    m_participationCount = 0;
    m_passcodeEdit->setText(passcode);
    passCodeEntered();
}

void StartingCallWindow::joinCallByNumericId(
    const ZvManagementClientMessages::ConferenceUriLookupResultRequest* result, const QString& uri,
    const QString& passcode, const Models::CallParameters& parameters)
{
    if (m_call)
        cancel();
    takeLookup(result);
    m_address = uri;
    m_byNumericId = true;
    takeParameters(parameters);
    m_participationCount = 0;
    m_passcodeEdit->setText(passcode);
    passCodeEntered();
}

void StartingCallWindow::takeLookup(
    const ZvManagementClientMessages::ConferenceUriLookupResultRequest* result)
{
    if (result)
        m_lookupResult = *result;
    else
        std::memset(&m_lookupResult, 0, sizeof(m_lookupResult));
}

void StartingCallWindow::joinCall(const ZvGuid* guid, const Models::CallParameters& parameters)
{
    if (m_call)
        cancel();
    std::memset(&m_lookupResult, 0, sizeof(m_lookupResult));
    m_lookupResult.m_configuredGuid = *guid;
    m_address.clear();
    m_byNumericId = false;
    takeParameters(parameters);
    m_participationCount = 0;
    passCodeEntered();
}

void StartingCallWindow::passCodeEntered()
{
    m_pages->setCurrentIndex(0);
    pushWaitCursor();
    const QByteArray passcode = m_passcodeEdit->text().toLatin1();
    if (m_call) {
        m_call->providePasscode(passcode.constData());
    } else {
        const QByteArray address = m_address.toLatin1();
        m_call = m_byNumericId
                     ? Models::joinConferenceByNumericId(&m_lookupResult.m_configuredGuid,
                                                         address.constData(), passcode.constData())
                     : Models::joinConference(&m_lookupResult.m_configuredGuid, address.constData(),
                                              passcode.constData());
        if (!m_call) {
            popWaitCursor();
            m_stateLabel->setText(tr("lan_starting_call_unable_to_start"));
            return;
        }
        connectCall(true, true, true);
        takeParticipantList();
    }
    deviceStep();
}

void StartingCallWindow::deviceStep()
{
    if (m_endpoint == Models::getActiveEndpoint(nullptr)) {
        if (!m_endpoint || m_endpoint->connected())
            proceed();
        else
            waitForEndpointToConnect();
    } else {
        connectEndpoint();
    }
}

QString StartingCallWindow::endpointName() const
{
    if (!m_endpoint)
        return QString();
    char buffer[256] = {};
    m_endpoint->ClientCore::Models::SipEndpoint::getDisplayName(buffer, sizeof(buffer));
    return labelTextFromCore(buffer, sizeof(buffer));
}

void StartingCallWindow::connectEndpoint()
{
    if (m_endpoint) {
        CallView* view = getCallView();
        if (view && view->call() != m_call)
            view->leave(false);
    }
    m_nameLabel->setText(endpointName());
    showConnectingIcon();
    m_stateLabel->setText(tr("lan_starting_call_connecting_participants"));
    Models::setActiveEndpoint(m_endpoint);
}

void StartingCallWindow::waitForEndpointToConnect()
{
    m_nameLabel->setText(endpointName());
    showRingingIcon();
    m_stateLabel->setText(tr("lan_starting_call_ringing_device"));
    m_stateLabel->show();
    if (m_endpoint)
        connect(m_endpoint, &Models::SipEndpoint::signalConnectionStatusChanged, this,
                &StartingCallWindow::endpointConnectionStatusChange, Qt::UniqueConnection);
}

void StartingCallWindow::connectSingleParticipation()
{
    connect(m_participations[0], &Models::CallParticipation::signalDisconnectReason, this,
            &StartingCallWindow::participantDisconnectReason, Qt::UniqueConnection);
}

void StartingCallWindow::disconnectSingleParticipation()
{
    if (m_participationCount == 1 && m_participations[0])
        disconnect(m_participations[0], nullptr, this, nullptr);
}

void StartingCallWindow::showCallView()
{
    Q_EMIT callViewScreenWanted();
    if (m_presentSource)
        Models::presentStream(m_presentSource);
    clear();
}

void StartingCallWindow::proceed()
{
    if (CallStarter* starter = callStarter())
        starter->joinCallLocally(m_call, m_presentationOnly);
    connect(m_call, &Models::Call::signalActivateFailed, this,
            &StartingCallWindow::callActivateFailed, Qt::UniqueConnection);
    m_call->start();
    const unsigned n = m_participationCount;
    if (n == 1) {
        connectSingleParticipation();
        m_nameLabel->setText(participationName(m_participations[0]));
        showConnectingIcon();
        m_stateLabel->setText(tr("lan_starting_call_connecting_participants"));
    } else if (n == 0) {
        if (guidIsZero(m_lookupResult.m_configuredGuid))
            m_nameLabel->setText(callDisplayName(m_call));
        else
            m_nameLabel->setText(
                labelTextFromCore(m_lookupResult.m_name, sizeof(m_lookupResult.m_name)));
        showConnectingIcon();
        m_stateLabel->setText(tr("lan_starting_call_connecting_participants"));
        if (m_call->mediaSessionConnected()) {
            showCallView();
            return;
        }
        connect(m_call, &Models::Call::signalSessionConnected, this,
                &StartingCallWindow::callSessionConnected, Qt::UniqueConnection);
        connect(m_call, &Models::Call::signalSessionFailed, this,
                &StartingCallWindow::callSessionFailed, Qt::UniqueConnection);
    } else {
        QStringList names;
        for (unsigned i = 0; i < n && i < 3; ++i)
            names << participationName(m_participations[i]);
        QString text = names.join(QStringLiteral(", "));
        if (n > 3)
            text += QStringLiteral(" + %1").arg(n - 3);
        m_nameLabel->setText(text);
        showConnectingIcon();
        m_stateLabel->setText(tr("lan_starting_call_ringing"));
    }
    update();
}

void StartingCallWindow::setConnectingServer(const QString& server)
{
    m_nameLabel->setText(tr("lan_starting_call_connecting_to_server").arg(labelText(server)));
    showConnectingIcon();
}

void StartingCallWindow::showPasscodeEntry()
{
    m_passcodeEdit->clear();
    m_continueButton->setEnabled(false);
    m_pages->setCurrentIndex(1);
}

// Ending

void StartingCallWindow::cancel()
{
    if (!m_call)
        return;
    switch (m_call->getCallState()) {
    case ClientCore::Models::Call::CALL_STATE_ACTIVE:
    case ClientCore::Models::Call::CALL_STATE_INVITED:
    case ClientCore::Models::Call::CALL_STATE_IN_CALL:
    case ClientCore::Models::Call::CALL_STATE_ON_HOLD:
        if (m_participationCount)
            m_call->end();
        else
            m_call->leave(false);
        break;
    case ClientCore::Models::Call::CALL_STATE_CREATING:
        m_call->ClientCore::Models::Call::cancel();
        break;
    default:
        break;
    }
    if (m_endpoint)
        Models::setActiveEndpoint(nullptr);
    clear();
}

void StartingCallWindow::clear()
{
    if (QWidget* window = getMainWindowWidget())
        disconnect(window, SIGNAL(backButtonPressed()), this, SLOT(cancelButtonPressed()));
    popWaitCursor();
    if (m_participantList)
        disconnect(m_participantList, nullptr, this, nullptr);
    if (m_call) {
        disconnect(m_call, nullptr, this, nullptr);
        m_call->release(this, __FILE__, __LINE__);
    }
    if (m_endpoint) {
        disconnect(m_endpoint, nullptr, this, nullptr);
        m_endpoint->release(this, __FILE__, __LINE__);
    }
    disconnectSingleParticipation();
    for (unsigned i = 0; i < m_participationCount; ++i)
        m_participations[i]->release(this, __FILE__, __LINE__);
    if (m_frameTimer)
        killTimer(m_frameTimer);
    m_frameTimer = 0;
    m_endpoint = nullptr;
    m_participantList = nullptr;
    m_call = nullptr;
    m_participationCount = 0;
    m_ringingShown = false;
    m_passcodeEdit->clear();
    m_passcodeEdit->setModified(false);
    m_failureLabel->hide();
    std::memset(&m_lookupResult, 0, sizeof(m_lookupResult));
}

// Slots

void StartingCallWindow::cancelButtonPressed()
{
    cancel();
    showHomeScreen();
}

void StartingCallWindow::textEntered(QString text)
{
    m_continueButton->setEnabled(!text.isEmpty());
    m_failureLabel->hide();
}

void StartingCallWindow::activeEndpointChanged(Models::SipEndpoint* endpoint, bool)
{
    if (endpoint == m_endpoint && m_call) {
        if (!endpoint || endpoint->connected())
            proceed();
        else
            waitForEndpointToConnect();
    } else if (!endpoint) {
        if (m_endpoint) {
            cancel();
            showHomeScreen();
        } else if (m_call &&
                   m_call->getCallState() == ClientCore::Models::Call::CALL_STATE_CREATING) {
            m_call->ClientCore::Models::Call::cancel();
        }
    }
}

void StartingCallWindow::activeCallChanged(Models::Call* call, bool)
{
    if (!m_call)
        return;
    if (call == m_call) {
        m_callWasActive = true;
    } else if (m_callWasActive) {
        showNoIcon();
        // The invitee's reason may arrive before the call stops being active (a decline ends
        // the invitation, then the call): it stays, as it says why the call did not connect.
        const bool ended = m_call->getCallState() == ClientCore::Models::Call::CALL_STATE_ENDED;
        if (!showDisconnectReason())
            m_stateLabel->setText(ended ? tr("lan_starting_call_no_reply") : QString());
        popWaitCursor();
    }
}

void StartingCallWindow::xmppDisconnected()
{
    clear();
}

void StartingCallWindow::endpointConnectionStatusChange(bool connected)
{
    if (!connected)
        return;
    if (m_endpoint)
        disconnect(m_endpoint, &Models::SipEndpoint::signalConnectionStatusChanged, this,
                   &StartingCallWindow::endpointConnectionStatusChange);
    if (m_pages->currentIndex() == 1) {
        showNoIcon();
    } else if (m_call) {
        proceed();
    }
}

void StartingCallWindow::callStateChanged(ClientCore::Models::Call::CALL_STATE state)
{
    if (state == ClientCore::Models::Call::CALL_STATE_INACTIVE) {
        Models::setActiveCall(m_call);
    } else if (state == ClientCore::Models::Call::CALL_STATE_FAILED_TO_CREATE) {
        showNoIcon();
        popWaitCursor();
        m_stateLabel->setText(tr("lan_starting_call_no_longer_exists"));
        m_stateLabel->show();
    }
}

void StartingCallWindow::callOutgoingStateChanged(ClientCore::Models::OUTGOING_CALL_STATE state)
{
    if (state == ClientCore::Models::OUTGOING_CALL_STATE_RINGING) {
        m_ringingShown = true;
        showRingingIcon();
        m_stateLabel->setText(tr("lan_starting_call_ringing"));
    } else if (state == ClientCore::Models::OUTGOING_CALL_STATE_CONNECTED) {
        if (m_participationCount != 1 || m_participations[0]->isInCall()) {
            showCallView();
        } else {
            m_stateLabel->setText(tr("lan_starting_call_unable_to_connect"));
            m_call->end();
        }
    }
}

void StartingCallWindow::callActivateFailed()
{
    m_stateLabel->setText(tr("lan_starting_call_unable_to_start"));
    popWaitCursor();
    showNoIcon();
}

void StartingCallWindow::callSessionConnected()
{
    // A join hands over with the chosen source presented, like the other ways to the call view.
    if (m_participationCount == 0)
        showCallView();
}

void StartingCallWindow::callSessionFailed()
{
    popWaitCursor();
    showNoIcon();
    m_stateLabel->setText(tr("lan_starting_call_unable_to_connect"));
}

void StartingCallWindow::callDestroyed(Models::Call* call)
{
    if (!m_call || call != m_call)
        return;
    if (m_participationCount == 0) {
        if (m_ringingShown)
            showNoIcon();
        m_stateLabel->setText(tr("lan_starting_call_unable_to_connect"));
    }
}

void StartingCallWindow::callLookupAlreadyKnown(Models::Call* call)
{
    const bool presentationOnly = m_presentationOnly;
    clear();
    Models::CallParameters parameters;
    parameters.m_endpoint = Models::getActiveEndpoint(nullptr);
    parameters.m_presentationOnly = presentationOnly;
    joinCall(call, parameters);
}

void StartingCallWindow::callAuthenticationFailure()
{
    popWaitCursor();
    const bool typed = m_passcodeEdit->isModified();
    showPasscodeEntry();
    m_failureLabel->setVisible(typed);
}

void StartingCallWindow::participantDuplicate(Models::CallParticipation* duplicateParticipant,
                                              Models::CallParticipation* existingParticipant)
{
    for (unsigned i = 0; i < m_participationCount; ++i) {
        if (m_participations[i] != duplicateParticipant)
            continue;
        disconnect(duplicateParticipant, nullptr, this, nullptr);
        duplicateParticipant->release(this, __FILE__, __LINE__);
        existingParticipant->reference(this, __FILE__, __LINE__);
        m_participations[i] = existingParticipant;
        if (m_participationCount == 1)
            connectSingleParticipation();
        return;
    }
}

void StartingCallWindow::participantDestroyed(Models::CallParticipation* participant)
{
    if (m_participationCount != 1 || participant != m_participations[0])
        return;
    ZvManagementClientMessages::DisconnectedCallInfoResponse info;
    if (!participant->getDisconnectInfo(&info))
        participant->requestDisconnectInfo();
    else
        participantDisconnectReason();
}

void StartingCallWindow::participantDisconnectReason()
{
    showDisconnectReason();
}

bool StartingCallWindow::showDisconnectReason()
{
    if (m_participationCount != 1)
        return false;
    ZvManagementClientMessages::DisconnectedCallInfoResponse info;
    if (!m_participations[0]->getDisconnectInfo(&info))
        return false;
    m_stateLabel->setText(disconnectReasonToString(&info));
    return true;
}

} // namespace Ui
} // namespace PcClient
