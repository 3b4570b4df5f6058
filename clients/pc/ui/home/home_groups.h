// The home screen's meetrooms page: the list of the user's meetrooms on the left and one pane on
// the right (a meetroom's pane, the meetroom editor of home_group_editor.h, or the
// blank pane). "Group" stands for a meetroom throughout these classes.
//
// How it works (UI thread):
// - The list keeps one row per meetroom of the meetroom list in title order; choosing a row
//   shows that meetroom's GroupInfo. The add button opens the new-meetroom editor, which
//   outlives pane changes (the list's new-meetroom row brings it back) until the meetroom it
//   created arrives on the meetroom list, creating fails, or the user discards it.
// - A GroupInfo shows a header (picture with the call's head count, name, invite, edit and join
//   buttons), the members merged with the people in the meetroom's call, and the board.
#pragma once

#include "client_core/models/meetroom_list.h"
#include "client_core/models/participant_list.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/home/home_group_members.h"
#include "clients/pc/ui/home/home_list.h"
#include "clients/pc/ui/home/home_pane.h"
#include "clients/pc/ui/widgets/widgets.h"

#include <QList>
#include <QWidget>

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QShowEvent;
class QVBoxLayout;

namespace ZvManagementClientMessages {
struct ConferenceInfo;
}

namespace PcClient {
namespace Ui {

class CallMessageBoard;
class GroupEditor;
class HomeScreenCallButton;
class InvitationPanel;

// Whether a conference may be shared by invitation: it has an address, a dial-in number with
// its numeric id, or a web link, and the brand does not forbid e-mail invitations.
bool conferenceInvitationOffered(const ZvManagementClientMessages::ConferenceInfo& info);

class GroupsList : public HomeScreenList, private ClientCore::Models::MeetRoomListEnumerator
{
    Q_OBJECT
public:
    GroupsList(bool disallowCreate, QWidget* parent);

    // Chooses the first visible row when no row is checked.
    void chooseGroup();
    // Shows or hides the new-meetroom heading and row, then checks the row (on) or chooses a
    // meetroom (off).
    void setNewGroupState(bool on);
    void insertButton(HomeScreenListButton* button);

    // For the page and tests.
    QList<HomeScreenListButton*> rows() const { return m_rows; }
    HomeScreenListButton* rowOf(Models::Meetroom* meetroom) const;
    HomeScreenNewButton* newGroupRow() const { return m_newGroupRow; }
    Models::Meetroom* pendingGroup() const { return m_pending; }

Q_SIGNALS:
    void groupChosen(Models::Meetroom* meetroom);
    void editNewGroupChosen();

public Q_SLOTS:
    void lookForGroup(Models::Meetroom* meetroom);

private Q_SLOTS:
    void groupAdded(Models::Meetroom* meetroom);
    void groupRemoved(Models::Meetroom* meetroom);
    void userProfileChanged();
    void editNewGroupClicked();
    void groupClicked(Models::Meetroom* meetroom);
    void buttonTextChanged(HomeScreenListButton* button);
    void searchStringEntered(QString searchString) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void meetRoom(ClientCore::Models::MeetRoom* meetroom) override;

    QList<HomeScreenListButton*> m_rows;
    Models::Meetroom* m_pending;
    QLabel* m_newGroupTitle;
    HomeScreenNewButton* m_newGroupRow;
    QLabel* m_groupsTitle;
    QVBoxLayout* m_rowsLayout;
};

class GroupsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit GroupsScreen(QWidget* parent);

    // The pane on view shows the meetroom whose board this is.
    bool isMessageBoardVisible(Models::MessageBoard* board) const;
    HomeScreenInfoPane* currentPane() const { return m_pane.pane; }
    QWidget* currentPaneWidget() const { return m_pane.widget; }
    GroupsList* list() const { return m_list; }
    GroupEditor* newGroupEditor() const { return m_newEditor; }

public Q_SLOTS:
    void newGroupPressed();

private Q_SLOTS:
    void groupChosen(Models::Meetroom* group);
    void groupEdited(Models::Meetroom* group);
    void viewNewGroup();
    void newGroupDiscarded();
    void groupAdded(Models::Meetroom* group);

private:
    bool currentIsNewEditor() const;

    HomeScreenPaneSlot m_pane;
    QHBoxLayout* m_layout;
    GroupsList* m_list;
    GroupEditor* m_newEditor;
};

class GroupHeader : public QWidget
{
    Q_OBJECT
public:
    GroupHeader(Models::Meetroom* meetroom, QWidget* parent);

    QLabel* pictureLabel() const { return m_picture; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* uriLabel() const { return m_uri; }
    QPushButton* inviteButton() const { return m_inviteButton; }
    QPushButton* editButton() const { return m_editButton; }
    HomeScreenCallButton* callButton() const { return m_callButton; }
    InvitationPanel* invitationPanel() const { return m_invitationPanel; }
    GroupMemberList* memberList() const { return m_memberList; }

Q_SIGNALS:
    void groupEdited(Models::Meetroom* contact);

private Q_SLOTS:
    void enableInviteButton();
    void invitationPanelShown();
    void editPressed();
    void joinCallPressed(Models::CallParameters callParameters);
    void infoChanged();
    void callAdded(Models::Call* call);
    void updateParticipantCount();
    void xmppConnected();
    void xmppDisconnected();

private:
    void xmppConnectionState(bool connected);
    void applyInvitationRule(Models::Call* call);

    Models::Meetroom* m_meetroom;
    QLabel* m_picture;
    ElidingLabel* m_title;
    QLabel* m_uri;
    GroupMemberList* m_memberList;
    QPushButton* m_inviteButton;
    QPushButton* m_editButton;
    InvitationPanel* m_invitationPanel;
    HomeScreenCallButton* m_callButton;
};

class GroupInfo : public SolidBackgroundWidget, public HomeScreenInfoPane
{
    Q_OBJECT
public:
    GroupInfo(Models::Meetroom* meetroom, QWidget* parent);
    ~GroupInfo() override;

    void scheduleDestroy() override;
    Models::Meetroom* getMeetroom() const override { return m_meetroom; }
    GroupHeader* header() const { return m_header; }
    CallMessageBoard* messageBoard() const { return m_board; }

Q_SIGNALS:
    void groupEdited(Models::Meetroom* contact);

private Q_SLOTS:
    void infoChanged();

private:
    void addBoard();

    Models::Meetroom* m_meetroom;
    GroupHeader* m_header;
    QVBoxLayout* m_layout;
    CallMessageBoard* m_board;
    bool m_listening;
};

} // namespace Ui
} // namespace PcClient
