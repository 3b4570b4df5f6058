#include "clients/pc/ui/home/home.h"

#include "clients/pc/ui/home/home_contacts.h"
#include "clients/pc/ui/home/home_conversations.h"
#include "clients/pc/ui/home/home_group_editor.h"
#include "clients/pc/ui/home/home_groups.h"
#include "clients/pc/ui/home/home_member_list.h"
#include "clients/pc/ui/home/home_new_call.h"
#include "clients/pc/ui/home/home_window.h"

#include <QHBoxLayout>
#include <QStackedLayout>

namespace PcClient {
namespace Ui {

BlankHomeScreenPane::BlankHomeScreenPane(QWidget* parent) : SolidBackgroundWidget(parent)
{
    setObjectName("HomeScreenInfoPane");
}

void BlankHomeScreenPane::scheduleDestroy()
{
    deleteLater();
}

QHBoxLayout* makeHomeScreenPageLayout(QWidget* page, HomeScreenPaneSlot* slot)
{
    QHBoxLayout* layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    replaceHomeScreenPane(layout, slot, static_cast<QWidget*>(nullptr), nullptr, false);
    return layout;
}

void replaceHomeScreenPane(QBoxLayout* layout, HomeScreenPaneSlot* slot, QWidget* widget,
                           HomeScreenInfoPane* pane, bool keepOld)
{
    if (!widget) {
        BlankHomeScreenPane* blank = new BlankHomeScreenPane(layout->parentWidget());
        widget = blank;
        pane = blank;
    }
    layout->addWidget(widget, 1);
    if (slot->widget) {
        layout->removeWidget(slot->widget);
        // Deleted on return to the event loop: its own signal handlers may still be running.
        if (!keepOld)
            slot->pane->scheduleDestroy();
        else
            slot->widget->hide();
    }
    slot->widget = widget;
    slot->pane = pane;
}

HomeScreen::HomeScreen(HomeScreenWindow* window)
    : QWidget(window->homeScreenParent()), m_window(window)
{
    m_stack = new QStackedLayout();
    setLayout(m_stack);
    m_newCall = new NewCallScreen(window->homeScreenParent(), this);
    m_stack->addWidget(m_newCall);
    m_conversations = new ConversationsScreen(this);
    connect(m_conversations, &ConversationsScreen::badgeChanged, this,
            &HomeScreen::activityBadgeChanged);
    m_stack->addWidget(m_conversations);
    m_contacts = new ContactsScreen(this);
    m_stack->addWidget(m_contacts);
    m_groups = new GroupsScreen(this);
    m_stack->addWidget(m_groups);
    connect(m_newCall, &NewCallScreen::newCallDiscarded, this,
            &HomeScreen::chooseActivityOrNewCall);
}

HOME_SCREEN_TAB HomeScreen::currentTab() const
{
    return HOME_SCREEN_TAB(m_stack->currentIndex());
}

void HomeScreen::screenChosen(HOME_SCREEN_TAB tab)
{
    m_stack->setCurrentIndex(tab);
}

bool HomeScreen::isContactVisible(Models::Contact* contact)
{
    switch (m_stack->currentIndex()) {
    case HOME_SCREEN_TAB_PEOPLE:
        return m_contacts->isContactVisible(contact);
    case HOME_SCREEN_TAB_ACTIVITY:
        return m_conversations->isContactVisible(contact);
    default:
        return false;
    }
}

bool HomeScreen::isMessageBoardVisible(Models::MessageBoard* board)
{
    switch (m_stack->currentIndex()) {
    case HOME_SCREEN_TAB_GROUPS:
        return m_groups->isMessageBoardVisible(board);
    case HOME_SCREEN_TAB_ACTIVITY:
        return m_conversations->isMessageBoardVisible(board);
    default:
        return false;
    }
}

void HomeScreen::showContact(Models::Contact* contact)
{
    m_window->pressActivityTab();
    m_conversations->showContact(contact);
}

void HomeScreen::showMessageBoard(Models::MessageBoard* board)
{
    m_window->pressActivityTab();
    m_conversations->showMessageBoard(board);
}

void HomeScreen::showTopMostActivity()
{
    m_conversations->showTopMostActivity();
}

void HomeScreen::chooseActivityOrNewCall()
{
    // An automatic choice: choosing the tab clears the window's flag, which is put back.
    const bool flag = m_window->showActivityOnFirstItem();
    if (m_conversations->hasAnyItems())
        m_window->pressActivityTab();
    else
        m_window->pressNewCallTab();
    m_window->setShowActivityOnFirstItem(flag);
}

void initHome()
{
    MemberListEdit::init();
    GroupEditor::init();
}

} // namespace Ui
} // namespace PcClient
