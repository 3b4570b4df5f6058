// A meetroom's pane: its header (picture with the call's head count, name, address, invite,
// edit and join buttons), its people and its message board.
#include "clients/pc/ui/home/home_groups.h"

#include "clients/pc/ui/call_setup/invitation.h"
#include "clients/pc/ui/chat/call_message_board.h"
#include "clients/pc/ui/home/home_internal.h"
#include "clients/pc/ui/startup/call_starter.h"
#include "clients/pc/ui/startup/main_window_access.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/xmpp/pc_xmpp.h"

#include <QColor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace PcClient {
namespace Ui {

namespace {

QFrame* makeLine(QWidget* parent)
{
    QFrame* line = new QFrame(parent);
    line->setObjectName("line");
    line->setFrameShape(QFrame::HLine);
    return line;
}

QPixmap headerPicture(Models::Meetroom* meetroom)
{
    return meetroom->getPictureWithParticipantCount(QColor("White"), QColor(0, 0, 0, 128));
}

QString meetroomName(const Models::Meetroom* meetroom)
{
    char name[256] = {};
    meetroom->getDisplayName(name, sizeof(name));
    return textFromCore(name, sizeof(name));
}

ZvManagementClientMessages::ConferenceInfo conferenceOf(const ClientCore::Models::Call* call)
{
    ZvManagementClientMessages::ConferenceInfo info;
    info.clear();
    if (call)
        call->getConferenceInfo(&info);
    return info;
}

} // namespace

// ---- Header --------------------------------------------------------------------------------

GroupHeader::GroupHeader(Models::Meetroom* meetroom, QWidget* parent)
    : QWidget(parent), m_meetroom(meetroom), m_uri(nullptr), m_invitationPanel(nullptr)
{
    QVBoxLayout* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QHBoxLayout* top = new QHBoxLayout();
    top->setContentsMargins(8, 3, 8, 6);
    top->setSpacing(8);
    outer->addLayout(top);

    m_picture = new QLabel(this);
    m_picture->setPixmap(headerPicture(meetroom));
    top->addWidget(m_picture);
    // A long name ends in an ellipsis where the header is narrow (a side panel open beside it).
    m_title = new ElidingLabel(this);
    m_title->setName(meetroomName(meetroom));
    m_title->setObjectName("titleLabel");
    Models::Call* call = static_cast<Models::Call*>(meetroom->getCall());
    if (call) {
        const ZvManagementClientMessages::ConferenceInfo info = conferenceOf(call);
        QVBoxLayout* titles = new QVBoxLayout();
        titles->setContentsMargins(0, 8, 0, 0);
        titles->setSpacing(0);
        titles->addStretch(1);
        titles->addWidget(m_title);
        // The server's address text is shown as it stands, never as markup.
        m_uri = new QLabel(this);
        m_uri->setTextFormat(Qt::PlainText);
        m_uri->setObjectName("subLabel");
        m_uri->setText(textFromCore(info.m_uri, sizeof(info.m_uri)));
        m_uri->setVisible(info.m_uri[0] != 0);
        titles->addWidget(m_uri);
        titles->addStretch(1);
        top->addLayout(titles);
    } else {
        top->addWidget(m_title);
    }
    top->addStretch(1);
    QHBoxLayout* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 8, 0, 0);
    top->addLayout(buttons);

    m_inviteButton = new QPushButton(tr("lan_meetrooms_button_invite"), this);
    m_inviteButton->setToolTip(tr("lan_meetrooms_view_meetroom_details"));
    m_inviteButton->setObjectName("inviteEdit");
    m_inviteButton->setMinimumSize(64, 32);
    m_inviteButton->setCheckable(true);
    buttons->addWidget(m_inviteButton);
    m_editButton = new QPushButton(tr("lan_meetrooms_button_edit"), this);
    m_editButton->setToolTip(tr("lan_meetrooms_edit_meetroom_details"));
    m_editButton->setObjectName("inviteEdit");
    m_editButton->setMinimumSize(64, 32);
    m_editButton->setCheckable(true);
    m_editButton->setVisible(meetroom->canMakeAnyChanges());
    connect(m_editButton, &QPushButton::clicked, this, &GroupHeader::editPressed);
    buttons->addWidget(m_editButton);
    m_callButton = new HomeScreenCallButton(false, false, this);
    connect(m_callButton, qOverload<Models::CallParameters>(&HomeScreenCallButton::callPressed),
            this, &GroupHeader::joinCallPressed);
    buttons->addWidget(m_callButton);

    outer->addWidget(makeLine(this));
    m_memberList = new GroupMemberList(meetroom, true, false, getMainWindowWidget(), this);
    outer->addWidget(m_memberList);

    connect(meetroom, &Models::Meetroom::signalInfoChanged, this, &GroupHeader::infoChanged);
    connect(meetroom, &Models::Meetroom::signalCallAdded, this, &GroupHeader::callAdded);
    if (call) {
        connect(call, &Models::Call::signalInfoChanged, this, &GroupHeader::infoChanged);
        if (Models::ParticipantList* list =
                static_cast<Models::ParticipantList*>(call->getParticipantList())) {
            connect(list, &Models::ParticipantList::signalParticipantAdded, this,
                    &GroupHeader::updateParticipantCount);
            connect(list, &Models::ParticipantList::signalParticipantRemoved, this,
                    &GroupHeader::updateParticipantCount);
            connect(list, &Models::ParticipantList::signalParticipantJoined, this,
                    &GroupHeader::updateParticipantCount);
            connect(list, &Models::ParticipantList::signalParticipantLeft, this,
                    &GroupHeader::updateParticipantCount);
        }
        m_callButton->setCall(call);
        applyInvitationRule(call);
    }
    xmppConnectionState(Xmpp::isConnected());
    connect(eventCannon, &UiEventCannon::xmppConnected, this, &GroupHeader::xmppConnected);
    connect(eventCannon, &UiEventCannon::xmppDisconnected, this, &GroupHeader::xmppDisconnected);
    infoChanged();
}

void GroupHeader::infoChanged()
{
    m_title->setName(meetroomName(m_meetroom));
    m_editButton->setVisible(m_meetroom->canMakeAnyChanges());
    m_picture->setPixmap(headerPicture(m_meetroom));
    Models::Call* call = static_cast<Models::Call*>(m_meetroom->getCall());
    if (!call)
        return;
    const ZvManagementClientMessages::ConferenceInfo info = conferenceOf(call);
    if (m_uri) {
        if (!info.m_uri[0])
            m_uri->hide();
        else
            m_uri->setText(textFromCore(info.m_uri, sizeof(info.m_uri)));
    }
    applyInvitationRule(call);
}

void GroupHeader::applyInvitationRule(Models::Call* call)
{
    if (!conferenceInvitationOffered(conferenceOf(call))) {
        m_inviteButton->hide();
        if (m_invitationPanel) {
            m_inviteButton->setMenu(nullptr);
            delete m_invitationPanel;
            m_invitationPanel = nullptr;
        }
        return;
    }
    m_inviteButton->show();
    if (m_invitationPanel)
        return;
    m_invitationPanel = new InvitationPanel(call, this);
    connect(m_invitationPanel, &QMenu::aboutToShow, this, &GroupHeader::invitationPanelShown);
    connect(m_invitationPanel, &InvitationPanel::enableButton, this,
            &GroupHeader::enableInviteButton);
    m_inviteButton->setMenu(m_invitationPanel);
    m_inviteButton->setEnabled(m_invitationPanel->inviteButtonCanBeEnabled());
}

void GroupHeader::invitationPanelShown()
{
    if (m_invitationPanel)
        m_invitationPanel->move(mapToGlobal(QPoint(0, 40)));
}

void GroupHeader::enableInviteButton()
{
    m_inviteButton->setEnabled(true);
}

void GroupHeader::editPressed()
{
    Q_EMIT groupEdited(m_meetroom);
}

void GroupHeader::joinCallPressed(Models::CallParameters callParameters)
{
    // The meetroom's call at the moment of the press: the button is not told of later calls.
    Models::Call* call = static_cast<Models::Call*>(m_meetroom->getCall());
    if (call)
        joinCall(call, callParameters);
}

void GroupHeader::callAdded(Models::Call* call)
{
    if (!call)
        return;
    connect(call, &Models::Call::signalInfoChanged, this, &GroupHeader::infoChanged,
            Qt::UniqueConnection);
    if (Models::ParticipantList* list =
            static_cast<Models::ParticipantList*>(call->getParticipantList())) {
        connect(list, &Models::ParticipantList::signalParticipantJoined, this,
                &GroupHeader::updateParticipantCount, Qt::UniqueConnection);
        connect(list, &Models::ParticipantList::signalParticipantLeft, this,
                &GroupHeader::updateParticipantCount, Qt::UniqueConnection);
    }
    updateParticipantCount();
}

void GroupHeader::updateParticipantCount()
{
    m_picture->setPixmap(headerPicture(m_meetroom));
}

void GroupHeader::xmppConnectionState(bool connected)
{
    m_editButton->setEnabled(connected);
    m_callButton->setEnabled(connected);
}

void GroupHeader::xmppConnected()
{
    xmppConnectionState(true);
}

void GroupHeader::xmppDisconnected()
{
    xmppConnectionState(false);
}

// ---- Pane ----------------------------------------------------------------------------------

GroupInfo::GroupInfo(Models::Meetroom* meetroom, QWidget* parent)
    : SolidBackgroundWidget(parent), m_meetroom(meetroom), m_board(nullptr), m_listening(false)
{
    m_meetroom->reference(this, __FILE__, __LINE__);
    setObjectName("HomeScreenInfoPane");
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_header = new GroupHeader(meetroom, this);
    connect(m_header, &GroupHeader::groupEdited, this, &GroupInfo::groupEdited);
    m_layout->addWidget(m_header);
    m_layout->addWidget(makeLine(this));
    ClientCore::Models::MessageBoard* board = meetroom->getMessageBoard();
    if (board && board->isActive())
        addBoard();
    else
        m_layout->addStretch(1);
}

GroupInfo::~GroupInfo()
{
    m_meetroom->release(this, __FILE__, __LINE__);
}

void GroupInfo::scheduleDestroy()
{
    deleteLater();
}

void GroupInfo::addBoard()
{
    m_board = new CallMessageBoard(
        static_cast<Models::MessageBoard*>(m_meetroom->getMessageBoard()), false, this);
    m_layout->addWidget(m_board, 1);
    // From the first board on, the pane follows the board's state.
    if (!m_listening) {
        m_listening = true;
        connect(m_meetroom, &Models::Meetroom::signalInfoChanged, this, &GroupInfo::infoChanged);
    }
}

void GroupInfo::infoChanged()
{
    if (!m_meetroom)
        return;
    ClientCore::Models::MessageBoard* board = m_meetroom->getMessageBoard();
    const bool active = board && board->isActive();
    if (active && m_board) {
        m_board->setCanSend(board->canSend());
    } else if (active) {
        addBoard();
    } else if (m_board) {
        delete m_board;
        m_board = nullptr;
        m_layout->addStretch(0);
    }
}

} // namespace Ui
} // namespace PcClient
