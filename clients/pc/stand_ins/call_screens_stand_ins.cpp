// The call-setup, messaging and in-call screens that are not built yet: each constructor prints
// one "not built yet" line, and every operation records what it was asked (stand_in_calls.h)
// and otherwise does nothing: empty panels, no calls, no messages.
#include "clients/pc/models/call_bridges.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/stand_ins/stand_in_calls.h"
#include "common/zv_random/zv_guid.h"
#include "clients/pc/ui/pc_client_ui_call.h"
#include "clients/pc/ui/pc_client_ui_call_alert.h"
#include "clients/pc/ui/pc_client_ui_call_lobby.h"
#include "clients/pc/ui/pc_client_ui_call_message_board.h"
#include "clients/pc/ui/pc_client_ui_call_quality_bar.h"
#include "clients/pc/ui/pc_client_ui_call_settings.h"
#include "clients/pc/ui/pc_client_ui_chat_window.h"
#include "clients/pc/ui/pc_client_ui_control_centre.h"
#include "clients/pc/ui/pc_client_ui_invitation.h"
#include "clients/pc/ui/pc_client_ui_minibar.h"
#include "clients/pc/ui/pc_client_ui_starting_call.h"
#include "clients/pc/ui/pc_client_ui_teleconferencing_equipment.h"
#include "clients/pc/ui/pc_client_ui_user_menu.h"
#include "clients/pc/ui/pc_client_ui_video_display.h"

#include <QVBoxLayout>

#include <cstdio>

namespace PcClient {

namespace StandIns {

std::vector<std::string>& calls()
{
    static std::vector<std::string> asked;
    return asked;
}

} // namespace StandIns

namespace Ui {

namespace {

void notBuiltYet(const char* what)
{
    printf("%s: not built yet\n", what);
    fflush(stdout);
}

void asked(const std::string& what)
{
    StandIns::calls().push_back(what);
}

const char* flag(bool value)
{
    return value ? "true" : "false";
}

} // namespace

// Starting-call window.

StartingCallWindow::StartingCallWindow(QWidget* parent) : QWidget(parent)
{
    notBuiltYet("The starting-call window");
}

void StartingCallWindow::clear()
{
    asked("StartingCallWindow::clear");
}

void StartingCallWindow::cancel()
{
    asked("StartingCallWindow::cancel");
}

void StartingCallWindow::joinCall(PcClient::Models::Call*, const PcClient::Models::CallParameters&)
{
    asked("StartingCallWindow::joinCall(call)");
}

void StartingCallWindow::joinCall(const ZvGuid* guid,
                                  const PcClient::Models::CallParameters& parameters)
{
    char text[ZV_GUID_STRING_SIZE];
    zv_guid_to_string(text, guid);
    asked(std::string("StartingCallWindow::joinCall(") + text + ", mode " +
          (parameters.m_presentationOnly ? "1" : "0") + ")");
}

void StartingCallWindow::joinCall(
    const ZvManagementClientMessages::ConferenceUriLookupResultRequest*, const QString& uri,
    const QString& passcode, const PcClient::Models::CallParameters&)
{
    asked("StartingCallWindow::joinCall(" + uri.toStdString() + ", " + passcode.toStdString() +
          ")");
}

void StartingCallWindow::joinCallByNumericId(
    const ZvManagementClientMessages::ConferenceUriLookupResultRequest*, const QString& uri,
    const QString& passcode, const PcClient::Models::CallParameters&)
{
    asked("StartingCallWindow::joinCallByNumericId(" + uri.toStdString() + ", " +
          passcode.toStdString() + ")");
}

void StartingCallWindow::startCall(PcClient::Models::Call*, const PcClient::Models::CallParameters&,
                                   ClientCore::Models::CallParticipation**, unsigned count)
{
    asked("StartingCallWindow::startCall(" + std::to_string(count) + ")");
}

void StartingCallWindow::setConnectingServer(const QString& server)
{
    asked("StartingCallWindow::setConnectingServer(" + server.toStdString() + ")");
}

// Side bar.

// Its one page so far is the user menu.
SidebarWidget::SidebarWidget(bool inCall, QWidget* parent) : QWidget(parent), m_opened(false)
{
    notBuiltYet("The side bar");
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new UserMenu(inCall, this));
}

bool SidebarWidget::wasOpened()
{
    return m_opened;
}

void SidebarWidget::setIsOpened(bool opened)
{
    m_opened = opened;
}

int SidebarWidget::getNumParticipants()
{
    return 0;
}

bool SidebarWidget::showingMessageBoard()
{
    return false;
}

void SidebarWidget::participantsButtonPressed(bool checked)
{
    asked(std::string("SidebarWidget::participantsButtonPressed(") + flag(checked) + ")");
}

void SidebarWidget::messageBoardButtonPressed(bool checked)
{
    asked(std::string("SidebarWidget::messageBoardButtonPressed(") + flag(checked) + ")");
}

void SidebarWidget::connectDeviceButtonPressed(bool checked)
{
    asked(std::string("SidebarWidget::connectDeviceButtonPressed(") + flag(checked) + ")");
}

void SidebarWidget::userMenuButtonPressed(bool checked)
{
    asked(std::string("SidebarWidget::userMenuButtonPressed(") + flag(checked) + ")");
}

void SidebarWidget::controlCentreButtonPressed(bool checked)
{
    asked(std::string("SidebarWidget::controlCentreButtonPressed(") + flag(checked) + ")");
}

// Chat views.

DisplayedMessage::DisplayedMessage(PcClient::Models::Contact* sender, long time, QWidget* content,
                                   const ZvGuid*, unsigned long long)
    : m_sender(sender), m_time(time), m_content(content)
{
}

ChatWindow::ChatWindow(bool canSend, bool sidebar, bool clickableSenders, QWidget* parent)
    : QWidget(parent), m_canSend(canSend), m_sidebar(sidebar), m_clickableSenders(clickableSenders)
{
    notBuiltYet("The chat view");
}

void ChatWindow::requestOlderMessage(unsigned) const {}

PcClient::Models::Meetroom* ChatWindow::getMeetroom() const
{
    return nullptr;
}

QList<DisplayedMessage*>::iterator ChatWindow::insertMessage(DisplayedMessage* message, bool* atEnd)
{
    asked("ChatWindow::insertMessage");
    if (atEnd)
        *atEnd = true;
    m_messages.append(message);
    return m_messages.end() - 1;
}

void ChatWindow::recalculateHeaders(QList<DisplayedMessage*>::iterator) {}

void ChatWindow::setCanSend(bool canSend)
{
    m_canSend = canSend;
    asked(std::string("ChatWindow::setCanSend(") + flag(canSend) + ")");
}

QWidget* ChatWindow::writeCallStart(bool incoming)
{
    asked(std::string("ChatWindow::writeCallStart(") + flag(incoming) + ")");
    return new QWidget();
}

QWidget* ChatWindow::writeCallEnd(long long seconds)
{
    asked("ChatWindow::writeCallEnd(" + std::to_string(seconds) + ")");
    return new QWidget();
}

ContactChatWindow::ContactChatWindow(PcClient::Models::Contact* contact, QWidget* parent)
    : ChatWindow(true, false, false, parent), m_contact(contact)
{
}

bool ContactChatWindow::sendMessage(const QString& text)
{
    asked("ContactChatWindow::sendMessage(" + text.toStdString() + ")");
    return false;
}

CallMessageBoard::CallMessageBoard(PcClient::Models::MessageBoard* board, bool sidebar,
                                   QWidget* parent)
    : ChatWindow(true, sidebar, !sidebar, parent), m_board(board)
{
}

bool CallMessageBoard::sendMessage(const QString& text)
{
    asked("CallMessageBoard::sendMessage(" + text.toStdString() + ")");
    return false;
}

// Alerts and quality bar.

CallAlertBox::CallAlertBox(QWidget* parent) : QWidget(parent)
{
    notBuiltYet("The call alerts");
}

void CallAlertBox::addCall(PcClient::Models::Call*)
{
    asked("CallAlertBox::addCall");
}

QualityMessagesLists::QualityMessagesLists(QWidget* parent) : QWidget(parent)
{
    notBuiltYet("The quality messages");
}

namespace {

// The one message the stand-in knows: the connection is lost.
bool g_connectionLostMessage = false;

} // namespace

bool QualityMessagesLists::hasMessage()
{
    return g_connectionLostMessage;
}

void QualityMessagesLists::setConnectionLost(bool lost)
{
    g_connectionLostMessage = lost;
    asked(std::string("QualityMessagesLists::setConnectionLost(") + flag(lost) + ")");
}

void QualityMessagesLists::setAudioBlocked(bool blocked)
{
    asked(std::string("QualityMessagesLists::setAudioBlocked(") + flag(blocked) + ")");
}

void QualityMessagesLists::setVideoBlocked(bool blocked)
{
    asked(std::string("QualityMessagesLists::setVideoBlocked(") + flag(blocked) + ")");
}

QualityBar::QualityBar(bool, QualityMessagesLists*, QWidget* parent) : QWidget(parent)
{
    notBuiltYet("The quality bar");
}

// The connect-device and share panels: empty.

ConnectDeviceTopPanel::ConnectDeviceTopPanel(bool shareSourceChoice, bool devicesListOnly,
                                             QWidget* parent)
    : MagicMenuWidget(parent)
{
    notBuiltYet("The connect-device panel");
    asked(std::string("ConnectDeviceTopPanel(") + flag(shareSourceChoice) + ", " +
          flag(devicesListOnly) + ")");
}

ShareApplicationTopPanel::ShareApplicationTopPanel(QWidget* parent) : MagicMenuWidget(parent)
{
    notBuiltYet("The share panel");
}

} // namespace Ui
} // namespace PcClient
