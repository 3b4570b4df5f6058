// The home screen: the four pages the signed-in user sees outside a call (new call,
// conversations, contacts, meetrooms), one on view at a time, and what every page's right-hand
// pane shares.
//
// How to use (UI thread):
// 1. initHome() once at UI start, after the UI event types are registered.
// 2. The main window (a HomeScreenWindow) makes one HomeScreen(window) after its home menu bar
//    and connects the menu bar's homeScreenTabChosen to screenChosen; the screen opens on the
//    new-call page.
// 3. A page shows one pane (a HomeScreenInfoPane); it swaps panes with replaceHomeScreenPane,
//    which deletes a replaced pane only on return to the event loop.
#pragma once

#include "clients/pc/ui/home/home_pane.h"
#include "clients/pc/ui/home/home_tab.h"
#include "clients/pc/ui/widgets/widgets.h"

#include <QWidget>

class QBoxLayout;
class QHBoxLayout;
class QStackedLayout;

namespace PcClient {
namespace Models {
class MessageBoard;
} // namespace Models

namespace Ui {

class ContactsScreen;
class ConversationsScreen;
class GroupsScreen;
class HomeScreenWindow;
class NewCallScreen;

class HomeScreen : public QWidget
{
    Q_OBJECT
public:
    explicit HomeScreen(HomeScreenWindow* window);

    bool isContactVisible(Models::Contact* contact);
    void showContact(Models::Contact* contact);
    bool isMessageBoardVisible(Models::MessageBoard* board);
    void showMessageBoard(Models::MessageBoard* board);
    void showTopMostActivity();

    HOME_SCREEN_TAB currentTab() const;
    NewCallScreen* newCallScreen() const { return m_newCall; }
    ConversationsScreen* conversationsScreen() const { return m_conversations; }
    ContactsScreen* contactsScreen() const { return m_contacts; }
    GroupsScreen* groupsScreen() const { return m_groups; }

Q_SIGNALS:
    void activityBadgeChanged(int value);

public Q_SLOTS:
    void screenChosen(HOME_SCREEN_TAB tab);
    void chooseActivityOrNewCall();

private:
    HomeScreenWindow* m_window;
    QStackedLayout* m_stack;
    NewCallScreen* m_newCall;
    ConversationsScreen* m_conversations;
    ContactsScreen* m_contacts;
    GroupsScreen* m_groups;
};

// Once at UI start: the event types that the home screens' look-ups post back.
void initHome();

} // namespace Ui
} // namespace PcClient

Q_DECLARE_METATYPE(PcClient::Ui::HOME_SCREEN_TAB)
