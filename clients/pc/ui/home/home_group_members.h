// A meetroom's member list (GroupMemberList): the meetroom's members and the people in its call,
// merged into one entry per contact (GroupMemberListEntry). The meetroom's pane and its editor
// both show one.
#pragma once

#include "client_core/models/meetroom.h"
#include "client_core/models/participant_list.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/home/home_member_list.h"

#include <QString>
#include <QWidget>

class QMouseEvent;

namespace PcClient {
namespace Ui {

// Runs the red confirmation about a meetroom; %1 of the title is the meetroom's name. True when
// the user accepted.
bool confirmMeetroomChange(const Models::Meetroom* meetroom, const QString& title,
                           const QString& body, const QString& cancel, const QString& accept);

// One person of a meetroom's list: a member, a participant of its call, or both.
class GroupMemberListEntry : public MemberListEntry
{
    Q_OBJECT
public:
    GroupMemberListEntry(Models::MeetroomMember* member, Models::Meetroom* meetroom,
                         QWidget* parent);
    GroupMemberListEntry(Models::CallParticipation* participation, QWidget* parent);
    GroupMemberListEntry(Models::Contact* contact, ClientCore::Models::ContactMethod* method,
                         QWidget* parent);
    ~GroupMemberListEntry() override;

    bool shouldRemoveContact() const override;
    QString getDisplayName() override;
    void showContactPopupWindow() override;
    bool compare(MemberListEntry* other) override;

    Models::MeetroomMember* getMember() const { return m_member; }
    Models::CallParticipation* getParticipation() const { return m_participation; }
    void setMember(Models::MeetroomMember* member);
    void setParticipation(Models::CallParticipation* participation);
    // True while the entry has a participation that is in the call.
    bool inCall() const;
    // The title the contact pop-up gets (member or guest).
    QString popupTitle() const;

public Q_SLOTS:
    void refreshHighlight() override;

private Q_SLOTS:
    void participationInfoChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    Models::MeetroomMember* m_member;
    Models::CallParticipation* m_participation;
    Models::Meetroom* m_meetroom;
    // The participation's contact, referenced by the entry when it took it later.
    Models::Contact* m_lateContact;
};

class GroupMemberList : public HomeScreenMemberListWidget,
                        private ClientCore::Models::MeetRoomParticipantsEnumerator,
                        private ClientCore::Models::ParticipantListEnumerator
{
    Q_OBJECT
public:
    GroupMemberList(Models::Meetroom* meetroom, bool showCall, bool editable, QWidget* popupParent,
                    QWidget* parent);

    MemberListEntry* createEntry(Models::Contact* contact,
                                 ClientCore::Models::ContactMethod* method) override;

private Q_SLOTS:
    void memberAdded(Models::MeetroomMember* member);
    void memberRemoved(Models::MeetroomMember* member);
    void participantAdded(Models::CallParticipation* participant);
    void participantRemoved(Models::CallParticipation* participant);
    void participantDuplicate(Models::CallParticipation* duplicateParticipant,
                              Models::CallParticipation* existingParticipant);
    void refreshParticipant(Models::CallParticipation* participant);

private:
    void participant(ClientCore::Models::MeetRoomParticipant* participant) override;
    void participant(ClientCore::Models::CallParticipation* participation) override;
    GroupMemberListEntry* entryOfContact(Models::Contact* contact) const;
    // Takes the entry out of the list and deletes it on return to the event loop.
    void dropEntry(GroupMemberListEntry* entry);

    Models::Meetroom* m_meetroom;
};

} // namespace Ui
} // namespace PcClient
