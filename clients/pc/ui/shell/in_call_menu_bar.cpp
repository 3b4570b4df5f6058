// The in-call menu bar (declared with the other bars in menu_bar.h).
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/ui/call/call.h"
#include "clients/pc/ui/call/call_lobby.h"
#include "clients/pc/ui/shell/menu_bar.h"
#include "clients/pc/ui/startup/call_view_holder.h"

namespace PcClient {
namespace Ui {

namespace {

// Counts the messages of a board that are not marked seen.
class UnreadMessageCounter : public ClientCore::Models::MessageBoardEnumerator
{
public:
    void message(const ClientCore::Models::MessageBoardMessage* message) override
    {
        if (!message->getSeen())
            ++m_count;
    }
    int m_count = 0;
};

ToolbarButton* makePanelToggle(const char* icon, const QString& toolTip, TOOLBAR_BUTTON kind,
                               QWidget* parent)
{
    ToolbarButton* button = new ToolbarButton(icon, toolTip, kind, true, false, parent);
    button->setIconSize(QSize(32, 32));
    button->configure(true, false, false, false);
    return button;
}

} // namespace

InCallMenuBar::InCallMenuBar(QWidget* parent)
    : MainWindowMenuBar(false, parent), m_call(nullptr), m_board(nullptr), m_activityBadgeValue(0),
      m_unreadMessages(0), m_participants(0)
{
    setCentreLayoutSpacing(6);

    m_backButton = new BackButton(tr("lan_toolbar_back"), this);
    connect(m_backButton, &QAbstractButton::clicked, this, &InCallMenuBar::backPressed);
    addLeftWidget(m_backButton);
    if (m_debugButton)
        addLeftWidget(m_debugButton);

    m_muteButton->setMinimumWidth(56);
    m_muteButton->configure(false, true, false, false);
    addCentreWidget(m_muteButton);

    m_fullscreenButton =
        new ToolbarButton(":/call-controls-fullscreen", tr("lan_toolbar_fullscreen"),
                          TOOLBAR_BUTTON_PLAIN, true, false, this);
    m_fullscreenButton->setMinimumWidth(56);
    m_fullscreenButton->configure(false, true, false, false);
    m_fullscreenButton->hide();
    connect(m_fullscreenButton, &QAbstractButton::clicked, this, &InCallMenuBar::fullscreenPressed);
    addCentreWidget(m_fullscreenButton);

    m_shareButton->setMinimumWidth(104);
    addCentreWidget(m_shareButton);

    m_recordButton =
        new ToolbarButton(":/call-controls-record", tr("lan_toolbar_start_recording_tooltip"),
                          TOOLBAR_BUTTON_RECORD, true, false, this);
    m_recordButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_recordButton->setObjectName("greyToolbarButton");
    m_recordButton->hide();
    connect(m_recordButton, &QAbstractButton::clicked, this, &InCallMenuBar::startRecordingClicked);
    addCentreWidget(m_recordButton);

    m_leaveButton = new CallLeaveButton(this);
    m_leaveButton->setMinimumWidth(104);
    m_leaveButton->setObjectName("redToolbarButton");
    connect(m_leaveButton, &CallLeaveButton::endCallClicked, this, &InCallMenuBar::endCallClicked);
    connect(this, &InCallMenuBar::updateLeaveButtonText, m_leaveButton,
            &CallLeaveButton::updateLeaveButtonText);
    connect(this, &InCallMenuBar::leaveOptionsChanged, m_leaveButton,
            &CallLeaveButton::callChanged);
    addCentreWidget(m_leaveButton);

    m_recordingIndicator =
        new ToolbarButton(":/call-controls-record", tr("lan_toolbar_recording_tooltip"),
                          TOOLBAR_BUTTON_RECORDING, true, false, this);
    m_recordingIndicator->setChecked(true);
    m_recordingIndicator->configure(true, false, false, false);
    m_recordingIndicator->hide();
    addRightWidget(m_recordingIndicator);

    m_participantsButton =
        makePanelToggle(":/topbar-participants", tr("lan_toolbar_participant_list_tooltip"),
                        TOOLBAR_BUTTON_PARTICIPANTS, this);
    m_chatButton = makePanelToggle(":/topbar-chat", tr("lan_toolbar_chat_tooltip"),
                                   TOOLBAR_BUTTON_MESSAGE_BOARD, this);
    m_chatButton->hide();
    m_moreSettingsButton = makePanelToggle(":/topbar-more", tr("lan_toolbar_more_settings_tooltip"),
                                           TOOLBAR_BUTTON_CONTROL_CENTRE, this);
    for (ToolbarButton* button : {m_participantsButton, m_chatButton, m_moreSettingsButton})
        connect(button, &ToolbarButton::buttonClicked, this, &InCallMenuBar::toolbarButtonPressed);
    m_connectDeviceButton->setToolTip(tr("lan_toolbar_audio_video_tooltip"));
    m_connectDeviceButton->configure(true, false, false, false);
    m_settingsButton->setToolTip(tr("lan_toolbar_settings_tooltip"));
    addRightWidget(m_participantsButton);
    addRightWidget(m_chatButton);
    addRightWidget(m_connectDeviceButton);
    addRightWidget(m_settingsButton);
    addRightWidget(m_moreSettingsButton);

    Models::ModelEventHandler* handler = Models::getEventHandler();
    connect(handler, &Models::ModelEventHandler::signalActiveEndpointChanged, this,
            &InCallMenuBar::activeEndpointChanged);
    connect(handler, &Models::ModelEventHandler::signalActiveCallChanged, this,
            &InCallMenuBar::activeCallChanged);
}

InCallMenuBar::~InCallMenuBar()
{
    if (m_call)
        m_call->release(this, __FILE__, __LINE__);
    if (m_board)
        m_board->release(this, __FILE__, __LINE__);
}

ToolbarButton* InCallMenuBar::toggleButton(TOOLBAR_BUTTON kind) const
{
    switch (kind) {
    case TOOLBAR_BUTTON_PARTICIPANTS:
        return m_participantsButton;
    case TOOLBAR_BUTTON_MESSAGE_BOARD:
        return m_chatButton;
    case TOOLBAR_BUTTON_CONNECT_DEVICE:
        return m_connectDeviceButton;
    case TOOLBAR_BUTTON_USER_MENU:
        return m_settingsButton;
    case TOOLBAR_BUTTON_CONTROL_CENTRE:
        return m_moreSettingsButton;
    default:
        return nullptr;
    }
}

void InCallMenuBar::toolbarButtonPressed(TOOLBAR_BUTTON button, bool checked)
{
    ToolbarButton* pressed = toggleButton(button);
    if (!pressed)
        return;
    for (int kind = TOOLBAR_BUTTON_PARTICIPANTS; kind <= TOOLBAR_BUTTON_CONTROL_CENTRE; ++kind) {
        ToolbarButton* other = toggleButton(TOOLBAR_BUTTON(kind));
        other->setChecked(other == pressed ? checked : false);
    }
    switch (button) {
    case TOOLBAR_BUTTON_PARTICIPANTS:
        Q_EMIT participantsButtonPressed(checked);
        break;
    case TOOLBAR_BUTTON_MESSAGE_BOARD:
        Q_EMIT messageBoardButtonPressed(checked);
        break;
    case TOOLBAR_BUTTON_CONNECT_DEVICE:
        Q_EMIT connectDevicePressed(checked);
        break;
    case TOOLBAR_BUTTON_USER_MENU:
        Q_EMIT userMenuPressed(checked);
        break;
    default:
        Q_EMIT controlCentrePressed(checked);
        break;
    }
}

void InCallMenuBar::setFullscreenChecked(bool checked)
{
    m_fullscreenButton->setToolTip(checked ? tr("lan_toolbar_exit_fullscreen")
                                           : tr("lan_toolbar_fullscreen"));
    m_fullscreenButton->setChecked(checked);
}

void InCallMenuBar::setShowingConnectingScreen(bool showing)
{
    for (ToolbarButton* button : {m_shareButton, m_participantsButton, m_chatButton,
                                  m_connectDeviceButton, m_settingsButton, m_moreSettingsButton})
        button->setEnabled(!showing);
}

void InCallMenuBar::showControlCentreWithMessageBoard()
{
    if (!m_moreSettingsButton->isChecked())
        m_moreSettingsButton->setChecked(true);
    Q_EMIT controlCentrePressed(true);
}

bool InCallMenuBar::showingMenu() const
{
    return m_shareMenu->isVisible() || m_leaveButton->isMenuOpen();
}

void InCallMenuBar::updateEndCallIcon()
{
    Q_EMIT leaveOptionsChanged();
}

void InCallMenuBar::setGuestMode(bool guest)
{
    m_backButton->setVisible(!guest);
}

void InCallMenuBar::activityBadgeValueChanged(int value)
{
    m_activityBadgeValue = value;
    updateBadges();
}

void InCallMenuBar::participantsNumberChanged(int count)
{
    m_participants = count;
    updateBadges();
}

void InCallMenuBar::updateBadges()
{
    if (m_activityBadgeValue == m_unreadMessages)
        m_backButton->hideBadge();
    else
        m_backButton->showBadge(m_activityBadgeValue - m_unreadMessages);
    if (m_unreadMessages != 0)
        m_chatButton->showBadge(m_unreadMessages);
    else
        m_chatButton->hideBadge();
    if (m_participants > 0)
        m_participantsButton->showBadge(m_participants);
    else
        m_participantsButton->hideBadge();
    Q_EMIT leaveOptionsChanged();
}

void InCallMenuBar::endCallClicked()
{
    if (CallView* view = getCallView())
        view->leave(false);
    Q_EMIT backPressed();
}

void InCallMenuBar::activeCallChanged(Models::Call* call, bool locally)
{
    const bool another = call != m_call;
    if (m_call) {
        disconnect(m_call, nullptr, this, nullptr);
        m_call->release(this, __FILE__, __LINE__);
    }
    m_call = call;
    if (m_call) {
        m_call->reference(this, __FILE__, __LINE__);
        connect(m_call, &Models::Call::signalInfoChanged, this,
                &InCallMenuBar::refreshMessageBoardAvailable);
        connect(m_call, &Models::Call::signalStateChanged, this,
                &InCallMenuBar::refreshMessageBoardAvailable);
    } else if (locally) {
        m_muteButton->hide();
    }
    // Another call's side panel starts closed: no toggle stays checked from the call before,
    // however that one ended.
    if (another || !call)
        for (int kind = TOOLBAR_BUTTON_PARTICIPANTS; kind <= TOOLBAR_BUTTON_CONTROL_CENTRE; ++kind)
            toggleButton(TOOLBAR_BUTTON(kind))->setChecked(false);
}

void InCallMenuBar::activeEndpointChanged(Models::SipEndpoint* endpoint, bool)
{
    m_muteButton->setVisible(endpoint == nullptr && !m_presentation);
    MainWindowMenuBar::activeEndpointChanged(endpoint, false);
}

void InCallMenuBar::startRecordingClicked()
{
    if (!m_call)
        return;
    // The buttons take their final state when the call reports the change.
    if (m_call->beingRecorded()) {
        m_recordButton->setChecked(true);
        m_call->stopRecording();
    } else {
        m_recordButton->setChecked(false);
        m_call->startRecording();
    }
}

void InCallMenuBar::setMessageBoard(Models::MessageBoard* board)
{
    if (board == m_board)
        return;
    if (m_board) {
        disconnect(m_board, nullptr, this, nullptr);
        m_board->release(this, __FILE__, __LINE__);
    }
    m_board = board;
    if (m_board) {
        m_board->reference(this, __FILE__, __LINE__);
        connect(m_board,
                qOverload<int64_t, bool, Models::Contact*, QString>(
                    &Models::MessageBoard::signalMessage),
                this, [this](int64_t timestamp, bool seen, Models::Contact*, QString) {
                    messageReceived(timestamp, seen);
                });
        connect(m_board,
                qOverload<const ZvGuid*, uint64_t, int64_t, bool, Models::Contact*, QString>(
                    &Models::MessageBoard::signalMessage),
                this,
                [this](const ZvGuid* guid, uint64_t index, int64_t timestamp, bool seen,
                       Models::Contact*,
                       QString) { messageReceived(guid, index, timestamp, seen); });
        connect(m_board, &Models::MessageBoard::signalMessageRangeDeleted, this,
                &InCallMenuBar::messagesDeleted);
        connect(m_board, &Models::MessageBoard::signalLastReadChanged, this,
                &InCallMenuBar::lastReadChanged);
        lastReadChanged();
    } else {
        m_unreadMessages = 0;
        updateBadges();
    }
    refreshMessageBoardAvailable();
}

void InCallMenuBar::messageReceived(int64_t, bool seen)
{
    if (seen || m_chatButton->isChecked())
        return;
    ++m_unreadMessages;
    updateBadges();
}

void InCallMenuBar::messageReceived(const ZvGuid*, uint64_t, int64_t timestamp, bool seen)
{
    messageReceived(timestamp, seen);
}

void InCallMenuBar::messagesDeleted()
{
    m_unreadMessages = 0;
    updateBadges();
}

void InCallMenuBar::lastReadChanged()
{
    UnreadMessageCounter counter;
    if (m_board)
        m_board->enumerateMessagesNewestToOldest(&counter);
    m_unreadMessages = counter.m_count;
    updateBadges();
}

void InCallMenuBar::refreshMessageBoardAvailable()
{
    m_chatButton->setVisible(m_board && m_board->isActive());
    const bool recorded = m_call && m_call->beingRecorded();
    const bool control = m_call && m_call->canControlRecording();
    m_recordingIndicator->setVisible(recorded && !control);
    m_recordButton->setVisible(m_call && control);
    if (recorded) {
        m_recordButton->setText(tr("lan_toolbar_stop_recording"));
        m_recordButton->setToolTip(tr("lan_toolbar_stop_recording_tooltip"));
    } else {
        m_recordButton->setText(tr("lan_toolbar_start_recording"));
        m_recordButton->setToolTip(tr("lan_toolbar_start_recording_tooltip"));
    }
    m_recordButton->setChecked(recorded);
}

} // namespace Ui
} // namespace PcClient
