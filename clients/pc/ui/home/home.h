// The home screen: the four pages the signed-in user sees outside a call (new call,
// conversations, contacts, meetrooms), one on view at a time, and what every page's right-hand
// pane shares.
//
// How to use (UI thread):
// 1. initHome() once at UI start, after the UI event types are registered.
// 2. The main window makes one HomeScreen(window) after its home menu bar: the menu bar's
//    homeScreenTabChosen chooses the page; the screen opens on the new-call page.
// 3. A page shows one pane (a HomeScreenInfoPane); it swaps panes with replaceHomeScreenPane,
//    which deletes a replaced pane only on return to the event loop.
#pragma once

#include "clients/pc/ui/home/home_tab.h"
#include "clients/pc/ui/widgets/widgets.h"

#include <QWidget>

class QBoxLayout;
class QHBoxLayout;
class QStackedLayout;

namespace PcClient {
namespace Models {
class ActivityListItem;
class Call;
class Contact;
class Meetroom;
class MessageBoard;
} // namespace Models

namespace Ui {

class ContactsScreen;
class ConversationsScreen;
class GroupsScreen;
class MainWindow;
class NewCallScreen;

// What every right-hand pane answers about what it shows. A pane derives from its widget class
// first and from this second. The queries return the bridge the pane was built for, or null,
// and reference nothing.
class HomeScreenInfoPane
{
public:
    virtual ~HomeScreenInfoPane() = default;
    // Deletion on return to the event loop (QObject::deleteLater on the pane).
    virtual void scheduleDestroy() = 0;
    // True for a pane that edits or creates an object.
    virtual bool isEditor() const { return false; }
    virtual Models::Meetroom* getMeetroom() const { return nullptr; }
    virtual Models::Call* getCall() const { return nullptr; }
    virtual Models::Contact* getContact() const { return nullptr; }
    virtual Models::ActivityListItem* getActivityItem() const { return nullptr; }
};

// The pane shown while nothing is chosen.
class BlankHomeScreenPane : public SolidBackgroundWidget, public HomeScreenInfoPane
{
    Q_OBJECT
public:
    explicit BlankHomeScreenPane(QWidget* parent);
    void scheduleDestroy() override;
};

// A page's current pane: the widget in the page's layout and its pane interface (the same
// object).
struct HomeScreenPaneSlot
{
    QWidget* widget = nullptr;
    HomeScreenInfoPane* pane = nullptr;
};

// Puts a new pane in place of the slot's one: a BlankHomeScreenPane when widget is null. The
// new pane goes into the layout with stretch 1, the old one leaves the layout and is scheduled
// for deletion unless keepOld (an editor the page keeps for reuse). The caller has already
// checked that the old pane does not show the object.
// The layout every page shares: a row without margins or spacing, holding a blank pane to begin
// with (in slot).
QHBoxLayout* makeHomeScreenPageLayout(QWidget* page, HomeScreenPaneSlot* slot);

template <typename Pane>
void replaceHomeScreenPane(QBoxLayout* layout, HomeScreenPaneSlot* slot, Pane* pane,
                           bool keepOld = false);
void replaceHomeScreenPane(QBoxLayout* layout, HomeScreenPaneSlot* slot, QWidget* widget,
                           HomeScreenInfoPane* pane, bool keepOld);

template <typename Pane>
void replaceHomeScreenPane(QBoxLayout* layout, HomeScreenPaneSlot* slot, Pane* pane, bool keepOld)
{
    replaceHomeScreenPane(layout, slot, static_cast<QWidget*>(pane),
                          static_cast<HomeScreenInfoPane*>(pane), keepOld);
}

class HomeScreen : public QWidget
{
    Q_OBJECT
public:
    // The window's home menu bar must exist: its tab signal chooses the page.
    explicit HomeScreen(MainWindow* window);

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
    MainWindow* m_window;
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
