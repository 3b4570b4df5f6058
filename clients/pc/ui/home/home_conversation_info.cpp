// A call's pane: its header (picture, name, invite and join buttons, participants) and its
// message board.
#include "clients/pc/ui/home/home_conversations.h"

#include "clients/pc/ui/call_setup/invitation.h"
#include "clients/pc/ui/chat/call_message_board.h"
#include "clients/pc/ui/home/home_groups.h"
#include "clients/pc/ui/home/home_internal.h"
#include "clients/pc/ui/startup/call_starter.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/xmpp/pc_xmpp.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace PcClient {
namespace Ui {

namespace {

Models::Contact* participationContact(const Models::CallParticipation* participation)
{
    return static_cast<Models::Contact*>(participation->getContact());
}

} // namespace

// ---- Member entries ------------------------------------------------------------------------

ConversationMemberListEntry::ConversationMemberListEntry(Models::CallParticipation* participation,
                                                         Models::ParticipantList* list,
                                                         QWidget* parent)
    : MemberListEntry(participationContact(participation), nullptr, parent),
      m_participation(participation), m_list(list)
{
    refreshHighlight();
    // A guest's contact may come later with the participation's information.
    connect(participation, &Models::CallParticipation::signalInformationChanged, this,
            &ConversationMemberListEntry::participationInfoChanged);
    refreshDisplayName();
}

void ConversationMemberListEntry::refreshHighlight()
{
    Models::Contact* contact = getContact();
    setHighlighted(contact && m_list && m_list->isInCall(contact));
}

QString ConversationMemberListEntry::getDisplayName()
{
    char name[256] = {};
    m_participation->getDisplayName(name, sizeof(name));
    return labelTextFromCore(name, sizeof(name));
}

void ConversationMemberListEntry::participationInfoChanged()
{
    if (!getContact())
        if (Models::Contact* contact = participationContact(m_participation)) {
            takeContact(contact);
            refreshHighlight();
        }
    refreshDisplayName();
}

// ---- Member list ---------------------------------------------------------------------------

ConversationMemberList::ConversationMemberList(Models::Call* call, bool editable, QWidget* parent)
    : HomeScreenMemberListWidget(false, editable, parent, nullptr), m_list(nullptr)
{
    if (call)
        m_list = static_cast<Models::ParticipantList*>(call->getParticipantList());
    if (!m_list)
        return;
    setLayoutEnabled(false);
    m_list->enumerateParticipants(this);
    m_list->enumerateInvitedParticipants(this);
    setLayoutEnabled(true);
    connect(m_list, &Models::ParticipantList::signalParticipantAdded, this,
            &ConversationMemberList::participantAdded);
    connect(m_list, &Models::ParticipantList::signalInvitedParticipantAdded, this,
            &ConversationMemberList::participantAdded);
    connect(m_list, &Models::ParticipantList::signalParticipantRemoved, this,
            &ConversationMemberList::participantRemoved);
    connect(m_list, &Models::ParticipantList::signalInvitedParticipantRemoved, this,
            &ConversationMemberList::participantRemoved);
    connect(m_list, &Models::ParticipantList::signalParticipantJoined, this,
            &ConversationMemberList::refreshParticipants);
    connect(m_list, &Models::ParticipantList::signalParticipantLeft, this,
            &ConversationMemberList::refreshParticipants);
}

void ConversationMemberList::participant(ClientCore::Models::CallParticipation* participation)
{
    participantAdded(static_cast<Models::CallParticipation*>(participation));
}

void ConversationMemberList::participantAdded(Models::CallParticipation* participant)
{
    if (participant)
        addEntry(new ConversationMemberListEntry(participant, m_list));
}

void ConversationMemberList::participantRemoved(Models::CallParticipation* participant)
{
    for (MemberListEntry* entry : entries()) {
        ConversationMemberListEntry* member = static_cast<ConversationMemberListEntry*>(entry);
        if (member->getParticipant() == participant) {
            removeEntry(member);
            member->deleteLater();
            return;
        }
    }
}

void ConversationMemberList::refreshParticipants()
{
    for (MemberListEntry* entry : entries())
        entry->refreshHighlight();
}

// ---- Header --------------------------------------------------------------------------------

ConversationHeader::ConversationHeader(Models::Call* call, QWidget* parent)
    : QWidget(parent), m_call(call), m_invitationPanel(nullptr)
{
    QVBoxLayout* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QHBoxLayout* top = new QHBoxLayout();
    top->setContentsMargins(8, 11, 8, 11);
    top->setSpacing(8);
    outer->addLayout(top);

    m_picture = new QLabel(this);
    m_title = richTextLabel(this);
    m_title->setObjectName("titleLabel");
    if (call) {
        m_picture->setPixmap(call->getPicture(QSize(42, 42)));
        char name[256] = {};
        call->getDisplayName(name, sizeof(name));
        m_title->setText(labelTextFromCore(name, sizeof(name)));
    }
    top->addWidget(m_picture);
    top->addWidget(m_title);
    top->addStretch(1);

    m_inviteButton = new QPushButton(tr("lan_meetrooms_button_invite"), this);
    m_inviteButton->setCheckable(true);
    m_inviteButton->setToolTip(tr("lan_meetrooms_view_meetroom_details"));
    m_inviteButton->setObjectName("inviteEdit");
    m_inviteButton->setMinimumSize(64, 32);
    top->addWidget(m_inviteButton);
    if (call) {
        connect(call, &Models::Call::signalInfoChanged, this, &ConversationHeader::infoChanged);
        applyInvitationRule(true);
    } else {
        m_inviteButton->hide();
    }

    m_callButton = new HomeScreenCallButton(false, false, this);
    m_callButton->setObjectName("callButton");
    connect(m_callButton, qOverload<Models::CallParameters>(&HomeScreenCallButton::callPressed),
            this, &ConversationHeader::joinCallPressed);
    m_callButton->setCall(call);
    top->addWidget(m_callButton);

    outer->addWidget(makeHomePaneLine(this));
    m_memberList = new ConversationMemberList(call, false, this);
    outer->addWidget(m_memberList);

    xmppConnectionState(Xmpp::isConnected());
    connect(eventCannon, &UiEventCannon::xmppConnected, this, &ConversationHeader::xmppConnected);
    connect(eventCannon, &UiEventCannon::xmppDisconnected, this,
            &ConversationHeader::xmppDisconnected);
}

void ConversationHeader::applyInvitationRule(bool atConstruction)
{
    ZvManagementClientMessages::ConferenceInfo info;
    info.clear();
    m_call->getConferenceInfo(&info);
    if (!conferenceInvitationOffered(info)) {
        m_inviteButton->hide();
        if (m_invitationPanel) {
            m_inviteButton->setMenu(nullptr);
            delete m_invitationPanel;
            m_invitationPanel = nullptr;
        }
        return;
    }
    m_inviteButton->setVisible(!atConstruction || m_call->canModifyParticipants());
    if (m_invitationPanel)
        return;
    m_invitationPanel = new InvitationPanel(m_call, this);
    connect(m_invitationPanel, &QMenu::aboutToShow, this,
            &ConversationHeader::invitationPanelShown);
    connect(m_invitationPanel, &InvitationPanel::enableButton, this,
            &ConversationHeader::enableInviteButton);
    m_inviteButton->setMenu(m_invitationPanel);
    m_inviteButton->setEnabled(m_invitationPanel->inviteButtonCanBeEnabled());
}

void ConversationHeader::enableInviteButton()
{
    m_inviteButton->setEnabled(true);
}

void ConversationHeader::invitationPanelShown()
{
    if (m_invitationPanel)
        m_invitationPanel->move(mapToGlobal(QPoint(0, 40)));
}

void ConversationHeader::joinCallPressed(Models::CallParameters resource)
{
    if (m_call)
        joinCall(m_call, resource);
}

void ConversationHeader::infoChanged()
{
    applyInvitationRule(false);
}

void ConversationHeader::xmppConnectionState(bool connected)
{
    m_callButton->setEnabled(connected);
}

void ConversationHeader::xmppConnected()
{
    xmppConnectionState(true);
}

void ConversationHeader::xmppDisconnected()
{
    xmppConnectionState(false);
}

// ---- Pane ----------------------------------------------------------------------------------

ConversationInfo::ConversationInfo(Models::Call* call, QWidget* parent)
    : SolidBackgroundWidget(parent), m_call(call), m_board(nullptr)
{
    m_call->reference(this, __FILE__, __LINE__);
    setObjectName("HomeScreenInfoPane");
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_header = new ConversationHeader(call, this);
    layout->addWidget(m_header);
    layout->addWidget(makeHomePaneLine(this));
    m_board = new CallMessageBoard(static_cast<Models::MessageBoard*>(call->getMessageBoard()),
                                   false, this);
    layout->addWidget(m_board, 1);
}

ConversationInfo::~ConversationInfo()
{
    // The children go first: they read the call while they are taken down.
    delete m_board;
    delete m_header;
    m_call->release(this, __FILE__, __LINE__);
}

void ConversationInfo::scheduleDestroy()
{
    deleteLater();
}

} // namespace Ui
} // namespace PcClient
