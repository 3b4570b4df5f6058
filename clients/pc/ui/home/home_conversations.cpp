// The conversations page and its three-section list.
#include "clients/pc/ui/home/home_conversations.h"

#include "clients/pc/ui/home/home_contact_editor.h"
#include "clients/pc/ui/home/home_contact_info.h"
#include "clients/pc/ui/home/home_group_editor.h"
#include "clients/pc/ui/home/home_groups.h"
#include "clients/pc/ui/startup/main_window_access.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>

namespace PcClient {
namespace Ui {

namespace {

const char* const ACTIVITY_SECTION_TITLES[3] = {
    QT_TRANSLATE_NOOP("PcClient::Ui::ConversationsList", "lan_calls_title_upcoming_calls"),
    QT_TRANSLATE_NOOP("PcClient::Ui::ConversationsList", "lan_calls_title_current_calls"),
    QT_TRANSLATE_NOOP("PcClient::Ui::ConversationsList", "lan_calls_title_recent_calls"),
};

// The activity list's signals follow the server's lists: a position or entry that does not
// fit is noted and dropped, never trusted.
void activitySignalIgnored(const char* what, int position)
{
    printf("Conversations list: %s at position %d ignored\n", what, position);
    fflush(stdout);
}

bool rowShowsBoard(HomeScreenListButton* button, const ClientCore::Models::MessageBoard* board)
{
    if (Models::Call* call = button->getCall())
        if (call->getMessageBoard() == board)
            return true;
    if (Models::Meetroom* meetroom = button->getMeetroom())
        if (meetroom->getMessageBoard() == board)
            return true;
    return false;
}

} // namespace

// ---- The list ------------------------------------------------------------------------------

ConversationsList::ConversationsList(QWidget* parent)
    : HomeScreenList(tr("lan_calls_search_placeholder"), QString(), parent), m_noResults(nullptr),
      m_noCalls(nullptr), m_enumerating(0)
{
    for (int i = 0; i < 3; ++i) {
        Section& section = m_sections[i];
        section.title = new QLabel(tr(ACTIVITY_SECTION_TITLES[i]).toUpper(), this);
        section.title->setObjectName("titleLabel");
        section.title->hide();
        addToScrollLayout(section.title);
        section.layout = new QVBoxLayout();
        section.layout->setSpacing(1);
        addToScrollLayout(section.layout);
    }
    // A search that hides every row, and a list with no rows at all, say so instead of showing
    // an empty column.
    m_noResults = new QLabel(tr("lan_management_view_title_no_results").toUpper(), this);
    m_noResults->setObjectName("titleLabel");
    m_noResults->hide();
    addToScrollLayout(m_noResults);
    m_noCalls = new QLabel(tr("lan_calls_no_calls_in_list"), this);
    m_noCalls->setObjectName("titleLabel");
    m_noCalls->setWordWrap(true);
    addToScrollLayout(m_noCalls);
    Models::ActivityList* list = Models::getActivityList();
    if (!list)
        return;
    m_enumerating = ClientCore::Models::ACTIVITY_LIST_POSITION_UPCOMING;
    list->enumerateUpcomingItems(this);
    m_enumerating = ClientCore::Models::ACTIVITY_LIST_POSITION_CURRENT;
    list->enumerateCurrentItems(this);
    m_enumerating = ClientCore::Models::ACTIVITY_LIST_POSITION_RECENT;
    list->enumerateRecentItems(this);
    m_enumerating = 0;
    connect(list, &Models::ActivityList::signalItemAdded, this, &ConversationsList::itemAdded);
    connect(list, &Models::ActivityList::signalItemRemoved, this, &ConversationsList::itemRemoved);
    connect(list, &Models::ActivityList::signalItemMoved, this, &ConversationsList::itemMoved);
    connect(list, &Models::ActivityList::signalPromoteItem, this, &ConversationsList::itemPromoted);
    refreshLabels();
}

bool ConversationsList::item(ClientCore::Models::ActivityListItem* item)
{
    itemAdded(static_cast<Models::ActivityListItem*>(item),
              ClientCore::Models::ACTIVITY_LIST_POSITION(m_enumerating));
    return true;
}

ConversationsList::Section* ConversationsList::sectionOf(int position)
{
    if (position < ClientCore::Models::ACTIVITY_LIST_POSITION_UPCOMING ||
        position > ClientCore::Models::ACTIVITY_LIST_POSITION_RECENT)
        return nullptr;
    return &m_sections[position - 1];
}

const QList<HomeScreenListButton*>& ConversationsList::rows(int section) const
{
    static const QList<HomeScreenListButton*> none;
    if (section < 1 || section > 3)
        return none;
    return m_sections[section - 1].buttons;
}

QLabel* ConversationsList::title(int section) const
{
    return section >= 1 && section <= 3 ? m_sections[section - 1].title : nullptr;
}

HomeScreenListButton* ConversationsList::rowOf(Models::ActivityListItem* item) const
{
    for (const Section& section : m_sections)
        for (HomeScreenListButton* button : section.buttons)
            if (button->getActivityItem() == item)
                return button;
    return nullptr;
}

void ConversationsList::insertButton(Section* section, HomeScreenListButton* button)
{
    // Newest first; a row as old as others goes below them (order of arrival).
    for (int at = 0; at < section->buttons.size(); ++at) {
        HomeScreenListButton* existing = section->buttons[at];
        if (existing->compareTimestamp(button) > 0) {
            section->layout->insertWidget(section->layout->indexOf(existing), button);
            section->buttons.insert(at, button);
            return;
        }
    }
    section->layout->addWidget(button);
    section->buttons.append(button);
}

void ConversationsList::insertButtonInUpcoming(HomeScreenListButton* button)
{
    insertButton(&m_sections[0], button);
}

void ConversationsList::insertButtonInCurrent(HomeScreenListButton* button)
{
    insertButton(&m_sections[1], button);
}

void ConversationsList::insertButtonInRecent(HomeScreenListButton* button)
{
    insertButton(&m_sections[2], button);
}

HomeScreenListButton* ConversationsList::takeButton(Section* section,
                                                    Models::ActivityListItem* item)
{
    for (int at = 0; at < section->buttons.size(); ++at) {
        HomeScreenListButton* button = section->buttons[at];
        if (button->getActivityItem() == item) {
            section->buttons.removeAt(at);
            section->layout->removeWidget(button);
            return button;
        }
    }
    return nullptr;
}

void ConversationsList::itemAdded(Models::ActivityListItem* item,
                                  ClientCore::Models::ACTIVITY_LIST_POSITION position)
{
    Section* section = sectionOf(position);
    if (!section || !item) {
        activitySignalIgnored("an added entry", position);
        return;
    }
    if (rowOf(item)) {
        activitySignalIgnored("an entry listed already", position);
        return;
    }
    HomeScreenListButton* button = new HomeScreenListButton(item, this);
    connect(button, qOverload<Models::Meetroom*>(&HomeScreenListButton::pressed), this,
            qOverload<Models::Meetroom*>(&ConversationsList::conversationClicked));
    connect(button, qOverload<Models::Call*>(&HomeScreenListButton::pressed), this,
            qOverload<Models::Call*>(&ConversationsList::conversationClicked));
    connect(button, qOverload<Models::Contact*>(&HomeScreenListButton::pressed), this,
            qOverload<Models::Contact*>(&ConversationsList::conversationClicked));
    connect(button, qOverload<Models::ActivityListItem*>(&HomeScreenListButton::pressed), this,
            qOverload<Models::ActivityListItem*>(&ConversationsList::conversationClicked));
    connect(button, &HomeScreenListButton::badgeChanged, this,
            &ConversationsList::buttonBadgeChanged);
    connect(button, &HomeScreenListButton::timestampChanged, this,
            &ConversationsList::buttonTimestampChanged);
    insertButton(section, button);
    button->setVisible(button->matchesSearchString(searchBox()->text()));
    // While the list fills itself nobody hears its choice yet: the page chooses once it listens.
    if (!m_enumerating)
        chooseConversation();
    refreshLabels();
    Q_EMIT badgesChanged(getBadgeValue());
}

void ConversationsList::itemRemoved(Models::ActivityListItem* item,
                                    ClientCore::Models::ACTIVITY_LIST_POSITION position)
{
    Section* section = sectionOf(position);
    HomeScreenListButton* button = section ? takeButton(section, item) : nullptr;
    if (!button) {
        activitySignalIgnored("a removal of an entry not listed there", position);
        return;
    }
    const bool checked = button->isChecked();
    delete button;
    if (checked) {
        Q_EMIT conversationChosen(nullptr);
        chooseConversation();
    }
    refreshLabels();
    Q_EMIT badgesChanged(getBadgeValue());
}

void ConversationsList::itemMoved(Models::ActivityListItem* item,
                                  ClientCore::Models::ACTIVITY_LIST_POSITION oldPosition,
                                  ClientCore::Models::ACTIVITY_LIST_POSITION newPosition)
{
    Section* from = sectionOf(oldPosition);
    Section* to = sectionOf(newPosition);
    if (!to) {
        activitySignalIgnored("a move of an entry", newPosition);
        return;
    }
    HomeScreenListButton* button = from ? takeButton(from, item) : nullptr;
    if (!button) {
        activitySignalIgnored("a move of an entry not listed there", oldPosition);
        return;
    }
    insertButton(to, button);
    refreshLabels();
}

void ConversationsList::itemPromoted(Models::ActivityListItem* item)
{
    HomeScreenListButton* button = rowOf(item);
    if (!button)
        return;
    button->click();
    showHomeScreenActivity();
}

void ConversationsList::buttonTimestampChanged(HomeScreenListButton* button)
{
    for (Section& section : m_sections) {
        const int at = section.buttons.indexOf(button);
        if (at < 0)
            continue;
        section.buttons.removeAt(at);
        section.layout->removeWidget(button);
        insertButton(&section, button);
        return;
    }
}

void ConversationsList::chooseConversation()
{
    bool flag = false;
    Models::Call* active = Models::getActiveCall(&flag);
    HomeScreenListButton* ofActive = nullptr;
    for (const Section& section : m_sections)
        for (HomeScreenListButton* button : section.buttons) {
            if (button->isChecked())
                return;
            if (active && button->getCall() == active)
                ofActive = button;
        }
    if (ofActive) {
        ofActive->click();
        return;
    }
    for (int position : {2, 1, 3})
        if (!m_sections[position - 1].buttons.isEmpty()) {
            m_sections[position - 1].buttons.first()->click();
            return;
        }
}

template <typename Match> void ConversationsList::checkFirst(Match match)
{
    // The clicked row itself when it is a current or recent one that matches: another row may
    // still show the same call or contact for a moment (its entry changed, the change not yet
    // delivered to the row), and were it checked instead, its refresh would click it and throw
    // the chosen pane away.
    auto* clicked = qobject_cast<HomeScreenListButton*>(sender());
    const bool listed = clicked && (m_sections[1].buttons.contains(clicked) ||
                                    m_sections[2].buttons.contains(clicked));
    if (!listed || !match(clicked))
        clicked = nullptr;
    for (HomeScreenListButton* button : m_sections[0].buttons)
        button->setChecked(false);
    bool checked = false;
    for (int i = 1; i < 3; ++i)
        for (HomeScreenListButton* button : m_sections[i].buttons) {
            const bool check = clicked ? button == clicked : !checked && match(button);
            button->setChecked(check);
            checked = checked || check;
        }
}

void ConversationsList::conversationClicked(Models::Call* call)
{
    checkFirst([call](HomeScreenListButton* b) { return b->getCall() == call; });
    Q_EMIT conversationChosen(call);
}

void ConversationsList::conversationClicked(Models::Contact* contact)
{
    checkFirst([contact](HomeScreenListButton* b) { return b->getContact() == contact; });
    Q_EMIT contactChosen(contact);
}

void ConversationsList::conversationClicked(Models::Meetroom* meetroom)
{
    checkFirst([meetroom](HomeScreenListButton* b) { return b->getMeetroom() == meetroom; });
    Q_EMIT meetroomChosen(meetroom);
}

void ConversationsList::conversationClicked(Models::ActivityListItem* activityItem)
{
    for (Section& section : m_sections)
        for (HomeScreenListButton* button : section.buttons)
            button->setChecked(button->getActivityItem() == activityItem);
    Q_EMIT activityItemChosen(activityItem);
}

void ConversationsList::refreshLabels()
{
    const QString text = searchBox()->text();
    bool matches[3] = {false, false, false};
    int matching = 0;
    for (int i = 0; i < 3; ++i) {
        m_sections[i].title->hide();
        for (HomeScreenListButton* button : m_sections[i].buttons)
            if (button->matchesSearchString(text)) {
                matches[i] = true;
                ++matching;
                break;
            }
    }
    const bool empty = !hasAnyItems();
    m_noCalls->setVisible(empty);
    m_noResults->setVisible(!empty && matching == 0 && !text.isEmpty());
    if (matching < 2)
        return;
    for (int i = 0; i < 3; ++i)
        m_sections[i].title->setVisible(matches[i]);
}

void ConversationsList::searchStringEntered(QString searchString)
{
    for (Section& section : m_sections)
        for (HomeScreenListButton* button : section.buttons)
            button->setVisible(button->matchesSearchString(searchString));
    refreshLabels();
}

int ConversationsList::getBadgeValue() const
{
    int sum = 0;
    for (const Section& section : m_sections)
        for (HomeScreenListButton* button : section.buttons)
            sum += button->getBadgeValue();
    return sum;
}

void ConversationsList::buttonBadgeChanged()
{
    Q_EMIT badgesChanged(getBadgeValue());
}

bool ConversationsList::hasAnyItems() const
{
    for (const Section& section : m_sections)
        if (!section.buttons.isEmpty())
            return true;
    return false;
}

template <typename Match>
HomeScreenListButton* ConversationsList::findCurrentOrRecent(Match match) const
{
    for (int i = 1; i < 3; ++i)
        for (HomeScreenListButton* button : m_sections[i].buttons)
            if (match(button))
                return button;
    return nullptr;
}

bool ConversationsList::chooseConversation(Models::Contact* contact)
{
    HomeScreenListButton* button = findCurrentOrRecent(
        [contact](HomeScreenListButton* b) { return contact && b->getContact() == contact; });
    if (!button)
        return false;
    searchBox()->clear();
    button->click();
    return true;
}

bool ConversationsList::chooseConversation(Models::MessageBoard* board)
{
    const ClientCore::Models::MessageBoard* core = board;
    HomeScreenListButton* button = findCurrentOrRecent(
        [core](HomeScreenListButton* b) { return core && rowShowsBoard(b, core); });
    if (!button)
        return false;
    searchBox()->clear();
    button->click();
    return true;
}

void ConversationsList::showTopMostActivity()
{
    for (int i : {1, 2})
        if (!m_sections[i].buttons.isEmpty()) {
            m_sections[i].buttons.first()->click();
            return;
        }
}

// ---- The page ------------------------------------------------------------------------------

ConversationsScreen::ConversationsScreen(QWidget* parent)
    : QWidget(parent), m_layout(nullptr), m_list(nullptr)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_list = new ConversationsList(this);
    connect(m_list, &ConversationsList::conversationChosen, this,
            &ConversationsScreen::conversationChosen);
    connect(m_list, &ConversationsList::contactChosen, this, &ConversationsScreen::contactChosen);
    connect(m_list, &ConversationsList::activityItemChosen, this,
            &ConversationsScreen::activityItemChosen);
    connect(m_list, &ConversationsList::meetroomChosen, this, &ConversationsScreen::meetroomChosen);
    connect(m_list, &ConversationsList::badgesChanged, this, &ConversationsScreen::badgeChanged);
    m_layout->addWidget(m_list, 0);
    replaceHomeScreenPane(m_layout, &m_pane, static_cast<QWidget*>(nullptr), nullptr, false);
    m_list->chooseConversation();
}

template <typename Pane> void ConversationsScreen::showPane(Pane* pane)
{
    replaceHomeScreenPane(m_layout, &m_pane, pane, false);
}

bool ConversationsScreen::isContactVisible(Models::Contact* contact) const
{
    return contact && m_pane.pane->getContact() == contact;
}

bool ConversationsScreen::isMessageBoardVisible(Models::MessageBoard* board) const
{
    if (!board)
        return false;
    const ClientCore::Models::MessageBoard* core = board;
    Models::Call* call = m_pane.pane->getCall();
    Models::Meetroom* meetroom = m_pane.pane->getMeetroom();
    return (call && call->getMessageBoard() == core) ||
           (meetroom && meetroom->getMessageBoard() == core);
}

bool ConversationsScreen::showContact(Models::Contact* contact)
{
    return m_list->chooseConversation(contact);
}

bool ConversationsScreen::showMessageBoard(Models::MessageBoard* board)
{
    return m_list->chooseConversation(board);
}

void ConversationsScreen::showTopMostActivity()
{
    m_list->showTopMostActivity();
}

bool ConversationsScreen::hasAnyItems() const
{
    return m_list->hasAnyItems();
}

void ConversationsScreen::conversationChosen(Models::Call* call)
{
    if (!call) {
        showPane(static_cast<BlankHomeScreenPane*>(nullptr));
        return;
    }
    if (m_pane.pane->getCall() == call && !m_pane.pane->isEditor())
        return;
    showPane(new ConversationInfo(call, this));
}

void ConversationsScreen::contactChosen(Models::Contact* contact)
{
    if (m_pane.pane->getContact() == contact && !m_pane.pane->isEditor())
        return;
    if (!contact) {
        showPane(static_cast<BlankHomeScreenPane*>(nullptr));
        return;
    }
    ContactInfo* info = new ContactInfo(contact, this);
    connect(info, &ContactInfo::contactEdited, this, &ConversationsScreen::contactEdited);
    showPane(info);
}

void ConversationsScreen::meetroomChosen(Models::Meetroom* meetroom)
{
    if (m_pane.pane->getMeetroom() == meetroom && !m_pane.pane->isEditor())
        return;
    if (!meetroom) {
        showPane(static_cast<BlankHomeScreenPane*>(nullptr));
        return;
    }
    GroupInfo* info = new GroupInfo(meetroom, this);
    connect(info, &GroupInfo::groupEdited, this, &ConversationsScreen::groupEdited);
    showPane(info);
}

void ConversationsScreen::activityItemChosen(Models::ActivityListItem* item)
{
    if (!item) {
        showPane(static_cast<BlankHomeScreenPane*>(nullptr));
        return;
    }
    // An entry's pane stays for its own entry, editor or not.
    if (m_pane.pane->getActivityItem() == item)
        return;
    showPane(new ActivityListItemInfo(item, this));
}

void ConversationsScreen::groupEdited(Models::Meetroom* group)
{
    GroupEditor* editor = new GroupEditor(group, this);
    connect(editor, &GroupEditor::showGroup, this, &ConversationsScreen::meetroomChosen);
    showPane(editor);
}

void ConversationsScreen::contactEdited(Models::Contact* contact)
{
    ContactEditor* editor = new ContactEditor(contact, this);
    connect(editor, &ContactEditor::showContact, this, &ConversationsScreen::contactChosen);
    showPane(editor);
}

} // namespace Ui
} // namespace PcClient
