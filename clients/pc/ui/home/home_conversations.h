// The home screen's conversations page: the activity list on the left (upcoming, current and
// recent entries, newest first in each section) and one pane on the right for what the user
// chose: a call's pane (ConversationInfo), an entry's pane with its call history
// (ActivityListItemInfo), a contact or meetroom pane, their editors, or the blank pane.
//
// How it works (UI thread):
// - ConversationsList follows the activity list's signals. After every addition, and after the
//   checked entry went, it chooses an entry by itself when none is checked: the active call's,
//   else the first current, upcoming, recent one. Section titles show only while two or more
//   sections hold rows that match the search text. The badge is the sum of the rows' badges.
// - ConversationsScreen replaces its pane on each choice, keeping a pane that already shows the
//   chosen object (an entry's pane is kept for its own entry even over an editor).
#pragma once

#include "client_core/models/activity_list.h"
#include "client_core/models/participant_list.h"
#include "client_core/models/recent_call.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/chat/chat_window.h"
#include "clients/pc/ui/home/home_list.h"
#include "clients/pc/ui/home/home_member_list.h"
#include "clients/pc/ui/home/home_pane.h"

#include <QList>
#include <QWidget>

#include <vector>

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace PcClient {
namespace Ui {

class CallMessageBoard;
class HomeScreenCallButton;
class InvitationPanel;

// ---- The list ------------------------------------------------------------------------------

class ConversationsList : public HomeScreenList, private ClientCore::Models::ActivityListEnumerator
{
    Q_OBJECT
public:
    explicit ConversationsList(QWidget* parent);

    // Chooses an entry when none is checked (see the file comment).
    void chooseConversation();
    // The first current or recent row of the contact / of the call or meetroom whose board this
    // is: clears the search, clicks it, true. False (nothing changed) when there is none.
    bool chooseConversation(Models::Contact* contact);
    bool chooseConversation(Models::MessageBoard* board);
    int getBadgeValue() const;
    bool hasAnyItems() const;
    // Clicks the first current row, else the first recent one.
    void showTopMostActivity();
    void insertButtonInUpcoming(HomeScreenListButton* button);
    void insertButtonInCurrent(HomeScreenListButton* button);
    void insertButtonInRecent(HomeScreenListButton* button);
    void refreshLabels();

    // For the page and tests: a section's rows (1 upcoming, 2 current, 3 recent) and title.
    const QList<HomeScreenListButton*>& rows(int section) const;
    QLabel* title(int section) const;
    QLabel* noResultsLabel() const { return m_noResults; }
    QLabel* noCallsLabel() const { return m_noCalls; }
    HomeScreenListButton* rowOf(Models::ActivityListItem* item) const;

Q_SIGNALS:
    void contactChosen(Models::Contact* contact);
    // Null asks the page for the blank pane.
    void conversationChosen(Models::Call* call);
    void meetroomChosen(Models::Meetroom* meetroom);
    void activityItemChosen(Models::ActivityListItem* activityItem);
    void badgesChanged(int value);

public Q_SLOTS:
    void itemAdded(Models::ActivityListItem* item,
                   ClientCore::Models::ACTIVITY_LIST_POSITION position);
    void itemRemoved(Models::ActivityListItem* item,
                     ClientCore::Models::ACTIVITY_LIST_POSITION position);
    void itemMoved(Models::ActivityListItem* item,
                   ClientCore::Models::ACTIVITY_LIST_POSITION oldPosition,
                   ClientCore::Models::ACTIVITY_LIST_POSITION newPosition);
    void itemPromoted(Models::ActivityListItem* item);
    void conversationClicked(Models::Call* call);
    void conversationClicked(Models::Contact* contact);
    void conversationClicked(Models::Meetroom* meetroom);
    void conversationClicked(Models::ActivityListItem* activityItem);
    void buttonBadgeChanged();
    void buttonTimestampChanged(HomeScreenListButton* button);
    void searchStringEntered(QString searchString) override;

private:
    struct Section
    {
        QLabel* title = nullptr;
        QVBoxLayout* layout = nullptr;
        QList<HomeScreenListButton*> buttons;
    };

    bool item(ClientCore::Models::ActivityListItem* item) override;
    // Null for a position outside 1 to 3.
    Section* sectionOf(int position);
    void insertButton(Section* section, HomeScreenListButton* button);
    // Takes the row of the item out of the section (not deleted); null when it is not there.
    HomeScreenListButton* takeButton(Section* section, Models::ActivityListItem* item);
    // Checks in the current and recent sections the clicked row when it matches, else the first
    // row that matches; unchecks every other row (upcoming ones included).
    template <typename Match> void checkFirst(Match match);
    template <typename Match> HomeScreenListButton* findCurrentOrRecent(Match match) const;

    Section m_sections[3];
    QLabel* m_noResults;
    QLabel* m_noCalls;
    int m_enumerating;
};

// ---- The page ------------------------------------------------------------------------------

class ConversationsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit ConversationsScreen(QWidget* parent);

    // The pane on view shows the contact, or the call or meetroom whose board this is.
    bool isContactVisible(Models::Contact* contact) const;
    bool isMessageBoardVisible(Models::MessageBoard* board) const;
    // False when the contact has no current or recent entry (nothing changes then).
    bool showContact(Models::Contact* contact);
    bool showMessageBoard(Models::MessageBoard* board);
    void showTopMostActivity();
    bool hasAnyItems() const;
    HomeScreenInfoPane* currentPane() const { return m_pane.pane; }
    QWidget* currentPaneWidget() const { return m_pane.widget; }
    ConversationsList* list() const { return m_list; }

Q_SIGNALS:
    // The number for the menu bar's activity badge.
    void badgeChanged(int value);

public Q_SLOTS:
    void conversationChosen(Models::Call* call);
    void contactChosen(Models::Contact* contact);
    void meetroomChosen(Models::Meetroom* meetroom);
    void activityItemChosen(Models::ActivityListItem* item);
    void groupEdited(Models::Meetroom* group);
    void contactEdited(Models::Contact* contact);

private:
    template <typename Pane> void showPane(Pane* pane);

    HomeScreenPaneSlot m_pane;
    QHBoxLayout* m_layout;
    ConversationsList* m_list;
};

// ---- An activity-list entry's pane ---------------------------------------------------------

// Picture, title and members of the entry's newest recent call as it was when the pane was
// built; the call button calls those people again in a new call, or rejoins the conference of
// that call when it listed nobody.
class ActivityListItemHeader : public QWidget,
                               private ClientCore::Models::RecentCallEnumerator,
                               private MemberListEnumerator
{
    Q_OBJECT
public:
    ActivityListItemHeader(Models::ActivityListItem* item, QWidget* parent);

    QLabel* pictureLabel() const { return m_picture; }
    QLabel* titleLabel() const { return m_title; }
    HomeScreenCallButton* callButton() const { return m_callButton; }
    // Null when the newest recent call listed nobody.
    HomeScreenMemberListWidget* memberList() const { return m_memberList; }

public Q_SLOTS:
    void joinCallPressed(Models::CallParameters callParameters);
    void xmppConnected();
    void xmppDisconnected();

private:
    void participant(const ClientCore::Models::RecentCallParticipant* participant) override;
    void member(Models::Contact* contact, const ClientCore::Models::ContactMethod* method) override;
    void xmppConnectionState(bool connected);
    void startCall(const Models::CallParameters& parameters);
    void rejoin(const Models::CallParameters& parameters);

    Models::ActivityListItem* m_item;
    QLabel* m_picture;
    QLabel* m_title;
    HomeScreenCallButton* m_callButton;
    HomeScreenMemberListWidget* m_memberList;
    // Only while a start runs.
    Models::Call* m_call;
    std::vector<ClientCore::Models::CallParticipation*> m_participations;
};

// The entry's recent calls as two chat lines each (start and end), in time order; read-only.
class ActivityListItemChatWindow : public ChatWindow,
                                   private ClientCore::Models::ActivityListItemRecentCallEnumerator
{
    Q_OBJECT
public:
    ActivityListItemChatWindow(Models::ActivityListItem* item, QWidget* parent);
    ~ActivityListItemChatWindow() override;

    // Sends nothing.
    bool sendMessage(const QString& text) override;

public Q_SLOTS:
    void recentAdded(Models::RecentCall* recent);

private:
    void recent(ClientCore::Models::RecentCall* recent) override;
    void insertLine(long time, QWidget* content);
};

class ActivityListItemInfo : public SolidBackgroundWidget, public HomeScreenInfoPane
{
    Q_OBJECT
public:
    ActivityListItemInfo(Models::ActivityListItem* item, QWidget* parent);
    ~ActivityListItemInfo() override;

    void scheduleDestroy() override;
    Models::ActivityListItem* getActivityItem() const override { return m_item; }
    ActivityListItemHeader* header() const { return m_header; }
    ActivityListItemChatWindow* chatWindow() const { return m_chat; }

private:
    Models::ActivityListItem* m_item;
    ActivityListItemHeader* m_header;
    ActivityListItemChatWindow* m_chat;
};

// ---- A call's pane -------------------------------------------------------------------------

// One participant of the call, highlighted while their contact is in the call.
class ConversationMemberListEntry : public MemberListEntry
{
    Q_OBJECT
public:
    ConversationMemberListEntry(Models::CallParticipation* participation,
                                Models::ParticipantList* list, QWidget* parent = nullptr);

    Models::CallParticipation* getParticipant() const { return m_participation; }
    QString getDisplayName() override;

public Q_SLOTS:
    void refreshHighlight() override;

private Q_SLOTS:
    void participationInfoChanged();

private:
    Models::CallParticipation* m_participation;
    Models::ParticipantList* m_list;
};

class ConversationMemberList : public HomeScreenMemberListWidget,
                               private ClientCore::Models::ParticipantListEnumerator
{
    Q_OBJECT
public:
    ConversationMemberList(Models::Call* call, bool editable, QWidget* parent);

public Q_SLOTS:
    void participantAdded(Models::CallParticipation* participant);
    void participantRemoved(Models::CallParticipation* participant);
    void refreshParticipants();

private:
    void participant(ClientCore::Models::CallParticipation* participation) override;

    Models::ParticipantList* m_list;
};

class ConversationHeader : public QWidget
{
    Q_OBJECT
public:
    ConversationHeader(Models::Call* call, QWidget* parent);

    QLabel* pictureLabel() const { return m_picture; }
    QLabel* titleLabel() const { return m_title; }
    QPushButton* inviteButton() const { return m_inviteButton; }
    InvitationPanel* invitationPanel() const { return m_invitationPanel; }
    HomeScreenCallButton* callButton() const { return m_callButton; }
    ConversationMemberList* memberList() const { return m_memberList; }

public Q_SLOTS:
    void enableInviteButton();
    void invitationPanelShown();
    void joinCallPressed(Models::CallParameters resource);
    void infoChanged();
    void xmppConnected();
    void xmppDisconnected();

private:
    // The invite button and panel as the call's conference allows: at construction the offered
    // button shows only when the user may change the participants; later it shows whenever
    // offered.
    void applyInvitationRule(bool atConstruction);
    void xmppConnectionState(bool connected);

    Models::Call* m_call;
    QLabel* m_picture;
    QLabel* m_title;
    QPushButton* m_inviteButton;
    InvitationPanel* m_invitationPanel;
    HomeScreenCallButton* m_callButton;
    ConversationMemberList* m_memberList;
};

class ConversationInfo : public SolidBackgroundWidget, public HomeScreenInfoPane
{
    Q_OBJECT
public:
    ConversationInfo(Models::Call* call, QWidget* parent);
    ~ConversationInfo() override;

    void scheduleDestroy() override;
    Models::Call* getCall() const override { return m_call; }
    ConversationHeader* header() const { return m_header; }
    CallMessageBoard* messageBoard() const { return m_board; }

private:
    Models::Call* m_call;
    ConversationHeader* m_header;
    CallMessageBoard* m_board;
};

} // namespace Ui
} // namespace PcClient
