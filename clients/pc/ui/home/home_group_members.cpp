// A meetroom's member list: members and the people in its call merged into one entry per
// contact; an entry goes when both its membership and its participation are gone.
#include "clients/pc/ui/home/home_group_members.h"

#include "clients/pc/ui/home/home_internal.h"

#include <QMouseEvent>

namespace PcClient {
namespace Ui {

namespace {

Models::Contact* contactOf(ClientCore::Models::CallParticipation* participation)
{
    return participation ? static_cast<Models::Contact*>(participation->getContact()) : nullptr;
}

Models::Contact* contactOf(ClientCore::Models::MeetRoomParticipant* member)
{
    return member ? static_cast<Models::Contact*>(member->getContact()) : nullptr;
}

// The meetroom's name as a window title's %1 (plain text).
QString meetroomTitleName(const Models::Meetroom* meetroom)
{
    char name[256] = {};
    meetroom->getDisplayName(name, sizeof(name));
    return textFromCore(name, sizeof(name));
}

} // namespace

bool confirmMeetroomChange(const Models::Meetroom* meetroom, const QString& title,
                           const QString& body, const QString& cancel, const QString& accept)
{
    OrvikDialogBox box(QString(title).arg(meetroomTitleName(meetroom)), body, cancel, accept,
                       OrvikDialogBox::ACCEPT_BUTTON_COLOUR_RED, nullptr);
    return box.exec() == 1;
}

// ---- Entries -------------------------------------------------------------------------------

GroupMemberListEntry::GroupMemberListEntry(Models::MeetroomMember* member,
                                           Models::Meetroom* meetroom, QWidget* parent)
    : MemberListEntry(contactOf(member), nullptr, parent), m_member(member),
      m_participation(nullptr), m_meetroom(meetroom), m_lateContact(nullptr)
{
    refreshHighlight();
    refreshDisplayName();
    connect(member, &Models::MeetroomMember::signalInformationChanged, this,
            &GroupMemberListEntry::refreshDisplayName);
}

GroupMemberListEntry::GroupMemberListEntry(Models::CallParticipation* participation,
                                           QWidget* parent)
    : MemberListEntry(contactOf(participation), nullptr, parent), m_member(nullptr),
      m_participation(participation), m_meetroom(nullptr), m_lateContact(nullptr)
{
    refreshHighlight();
    refreshDisplayName();
    connect(participation, &Models::CallParticipation::signalInformationChanged, this,
            &GroupMemberListEntry::participationInfoChanged);
}

GroupMemberListEntry::GroupMemberListEntry(Models::Contact* contact,
                                           ClientCore::Models::ContactMethod* method,
                                           QWidget* parent)
    : MemberListEntry(contact, method, parent), m_member(nullptr), m_participation(nullptr),
      m_meetroom(nullptr), m_lateContact(nullptr)
{
}

GroupMemberListEntry::~GroupMemberListEntry() = default;

void GroupMemberListEntry::setMember(Models::MeetroomMember* member)
{
    if (m_member)
        disconnect(m_member, nullptr, this, nullptr);
    m_member = member;
    refreshHighlight();
    refreshDisplayName();
    if (member)
        connect(member, &Models::MeetroomMember::signalInformationChanged, this,
                &GroupMemberListEntry::refreshDisplayName);
}

void GroupMemberListEntry::setParticipation(Models::CallParticipation* participation)
{
    if (m_participation)
        disconnect(m_participation, nullptr, this, nullptr);
    m_participation = participation;
    refreshHighlight();
    refreshDisplayName();
    if (participation)
        connect(participation, &Models::CallParticipation::signalInformationChanged, this,
                &GroupMemberListEntry::participationInfoChanged);
}

bool GroupMemberListEntry::inCall() const
{
    return m_participation && m_participation->isInCall();
}

void GroupMemberListEntry::refreshHighlight()
{
    setHighlighted(inCall());
}

void GroupMemberListEntry::participationInfoChanged()
{
    if (!getContact() && m_participation)
        takeContact(contactOf(m_participation));
    refreshDisplayName();
}

QString GroupMemberListEntry::getDisplayName()
{
    char name[256] = {};
    if (m_participation)
        m_participation->getDisplayName(name, sizeof(name));
    else if (m_member)
        m_member->getDisplayName(name, sizeof(name));
    else
        return MemberListEntry::getDisplayName();
    return labelTextFromCore(name, sizeof(name));
}

bool GroupMemberListEntry::compare(MemberListEntry* other)
{
    GroupMemberListEntry* entry = qobject_cast<GroupMemberListEntry*>(other);
    const bool otherInCall = entry && entry->inCall();
    if (inCall() != otherInCall)
        return inCall();
    return getDisplayName().toLower() < other->getDisplayName().toLower();
}

QString GroupMemberListEntry::popupTitle() const
{
    return m_member ? tr("lan_participant_list_detail_member")
                    : tr("lan_participant_list_detail_guest");
}

void GroupMemberListEntry::showContactPopupWindow()
{
    if (!getContact())
        return;
    HomeScreenContactPopupWindow* popup =
        new HomeScreenContactPopupWindow(getContact(), popupTitle(), nullptr);
    connect(popup, &HomeScreenContactPopupWindow::popupClosing, this,
            qOverload<>(&GroupMemberListEntry::refreshHighlight));
    popup->move(mapToGlobal(QPoint(0, 32)));
    popup->exec();
    delete popup;
}

bool GroupMemberListEntry::shouldRemoveContact() const
{
    if (!getContact() || !getContact()->isLocal() || !m_meetroom)
        return true;
    if (!m_meetroom->canLeaveMeetRoom())
        return false;
    return confirmMeetroomChange(m_meetroom, tr("lan_meetrooms_confirm_leave_title"),
                                 tr("lan_meetrooms_confirm_leave_body"), tr("lan_button_cancel"),
                                 tr("lan_meetrooms_confirm_leave_button"));
}

void GroupMemberListEntry::mousePressEvent(QMouseEvent* event)
{
    // The user's own entry in a meetroom they may not leave offers nothing.
    if (isEditable() && getContact() && getContact()->isLocal() && m_meetroom &&
        !m_meetroom->canLeaveMeetRoom()) {
        event->ignore();
        return;
    }
    MemberListEntry::mousePressEvent(event);
}

// ---- The list ------------------------------------------------------------------------------

GroupMemberList::GroupMemberList(Models::Meetroom* meetroom, bool showCall, bool editable,
                                 QWidget* popupParent, QWidget* parent)
    : HomeScreenMemberListWidget(true, editable, popupParent, parent), m_meetroom(meetroom)
{
    setLayoutEnabled(false);
    if (meetroom) {
        meetroom->enumerateParticipants(this);
        connect(meetroom, &Models::Meetroom::signalMemberAdded, this,
                &GroupMemberList::memberAdded);
        connect(meetroom, &Models::Meetroom::signalMemberRemoved, this,
                &GroupMemberList::memberRemoved);
        ClientCore::Models::Call* call = meetroom->getCall();
        if (showCall && call && call->getParticipantList()) {
            Models::ParticipantList* list =
                static_cast<Models::ParticipantList*>(call->getParticipantList());
            list->enumerateParticipants(this);
            list->enumerateInvitedParticipants(this);
            connect(list, &Models::ParticipantList::signalParticipantAdded, this,
                    &GroupMemberList::participantAdded);
            connect(list, &Models::ParticipantList::signalInvitedParticipantAdded, this,
                    &GroupMemberList::participantAdded);
            connect(list, &Models::ParticipantList::signalParticipantRemoved, this,
                    &GroupMemberList::participantRemoved);
            connect(list, &Models::ParticipantList::signalInvitedParticipantRemoved, this,
                    &GroupMemberList::participantRemoved);
            connect(list, &Models::ParticipantList::signalParticipantJoined, this,
                    &GroupMemberList::refreshParticipant);
            connect(list, &Models::ParticipantList::signalParticipantLeft, this,
                    &GroupMemberList::refreshParticipant);
            connect(list, &Models::ParticipantList::signalParticipantDuplicate, this,
                    &GroupMemberList::participantDuplicate);
        }
    }
    setLayoutEnabled(true);
}

MemberListEntry* GroupMemberList::createEntry(Models::Contact* contact,
                                              ClientCore::Models::ContactMethod* method)
{
    return new GroupMemberListEntry(contact, method, scrollingWidget());
}

void GroupMemberList::participant(ClientCore::Models::MeetRoomParticipant* participant)
{
    memberAdded(static_cast<Models::MeetroomMember*>(participant));
}

void GroupMemberList::participant(ClientCore::Models::CallParticipation* participation)
{
    participantAdded(static_cast<Models::CallParticipation*>(participation));
}

GroupMemberListEntry* GroupMemberList::entryOfContact(Models::Contact* contact) const
{
    if (!contact)
        return nullptr;
    for (MemberListEntry* entry : entries())
        if (entry->getContact() == contact)
            return qobject_cast<GroupMemberListEntry*>(entry);
    return nullptr;
}

void GroupMemberList::dropEntry(GroupMemberListEntry* entry)
{
    removeEntry(entry);
    entry->hide();
    entry->deleteLater();
}

void GroupMemberList::memberAdded(Models::MeetroomMember* member)
{
    if (!member)
        return;
    if (GroupMemberListEntry* entry = entryOfContact(contactOf(member))) {
        entry->setMember(member);
        return;
    }
    addEntry(new GroupMemberListEntry(member, m_meetroom, scrollingWidget()));
}

void GroupMemberList::memberRemoved(Models::MeetroomMember* member)
{
    for (MemberListEntry* base : entries()) {
        GroupMemberListEntry* entry = qobject_cast<GroupMemberListEntry*>(base);
        if (!entry || entry->getMember() != member)
            continue;
        entry->setMember(nullptr);
        if (!entry->getParticipation())
            dropEntry(entry);
        return;
    }
}

void GroupMemberList::participantAdded(Models::CallParticipation* participant)
{
    if (!participant)
        return;
    for (MemberListEntry* base : entries()) {
        GroupMemberListEntry* entry = qobject_cast<GroupMemberListEntry*>(base);
        if (entry && entry->getParticipation() == participant)
            return;
    }
    if (GroupMemberListEntry* entry = entryOfContact(contactOf(participant))) {
        entry->setParticipation(participant);
        moveEntries();
        return;
    }
    addEntry(new GroupMemberListEntry(participant, scrollingWidget()));
}

void GroupMemberList::participantRemoved(Models::CallParticipation* participant)
{
    for (MemberListEntry* base : entries()) {
        GroupMemberListEntry* entry = qobject_cast<GroupMemberListEntry*>(base);
        if (!entry || entry->getParticipation() != participant)
            continue;
        entry->setParticipation(nullptr);
        if (!entry->getMember())
            dropEntry(entry);
        moveEntries();
        return;
    }
}

void GroupMemberList::participantDuplicate(Models::CallParticipation* duplicateParticipant,
                                           Models::CallParticipation* existingParticipant)
{
    for (MemberListEntry* base : entries()) {
        GroupMemberListEntry* entry = qobject_cast<GroupMemberListEntry*>(base);
        if (entry && entry->getParticipation() == duplicateParticipant) {
            entry->setParticipation(existingParticipant);
            return;
        }
    }
}

void GroupMemberList::refreshParticipant(Models::CallParticipation* participant)
{
    if (GroupMemberListEntry* entry = entryOfContact(contactOf(participant)))
        entry->refreshHighlight();
    moveEntries();
}

} // namespace Ui
} // namespace PcClient
