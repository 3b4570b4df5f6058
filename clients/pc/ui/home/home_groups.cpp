#include "clients/pc/ui/home/home_groups.h"

#include "client_core/branding/branding_data.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/ui/home/home_group_editor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

namespace PcClient {
namespace Ui {

bool conferenceInvitationOffered(const ZvManagementClientMessages::ConferenceInfo& info)
{
    const bool shareable =
        info.m_uri[0] || (info.m_dialIn[0] && info.m_numericId[0]) || info.m_hyperlink[0];
    if (!shareable)
        return false;
    ClientCore::Branding::BrandingData branding;
    Models::ModelBase::getBrandingOptions(&branding);
    return !branding.disallowEmailInvite;
}

// ---- The list ------------------------------------------------------------------------------

GroupsList::GroupsList(bool disallowCreate, QWidget* parent)
    : HomeScreenList(tr("lan_meetrooms_search_placeholder"),
                     disallowCreate ? QString() : tr("lan_meetrooms_add_meetroom"), parent),
      m_pending(nullptr)
{
    m_newGroupTitle = new QLabel(tr("lan_management_view_title_draft").toUpper(), this);
    m_newGroupTitle->setObjectName("titleLabel");
    m_newGroupTitle->hide();
    m_newGroupRow = new HomeScreenNewButton(tr("lan_meetrooms_new_meetroom_menu_item"), this);
    m_newGroupRow->hide();
    connect(m_newGroupRow, &QPushButton::clicked, this, &GroupsList::editNewGroupClicked);
    m_groupsTitle = new QLabel(tr("lan_meetrooms_title_meetrooms").toUpper(), this);
    m_groupsTitle->setObjectName("titleLabel");
    m_rowsLayout = new QVBoxLayout();
    m_rowsLayout->setSpacing(1);
    addToScrollLayout(m_newGroupTitle);
    addToScrollLayout(m_newGroupRow);
    addToScrollLayout(m_groupsTitle);
    addToScrollLayout(m_rowsLayout);

    Models::MeetroomList* list = Models::getMeetroomList();
    list->enumerate(this);
    connect(list, &Models::MeetroomList::signalMeetroomAdded, this, &GroupsList::groupAdded);
    connect(list, &Models::MeetroomList::signalMeetroomRemoved, this, &GroupsList::groupRemoved);
    connect(Models::getEventHandler(), &Models::ModelEventHandler::signalUserProfileReceived, this,
            &GroupsList::userProfileChanged);
}

void GroupsList::meetRoom(ClientCore::Models::MeetRoom* meetroom)
{
    groupAdded(static_cast<Models::Meetroom*>(meetroom));
}

HomeScreenListButton* GroupsList::rowOf(Models::Meetroom* meetroom) const
{
    for (HomeScreenListButton* row : m_rows)
        if (row->getMeetroom() == meetroom)
            return row;
    return nullptr;
}

void GroupsList::groupAdded(Models::Meetroom* meetroom)
{
    if (!meetroom || rowOf(meetroom))
        return;
    HomeScreenListButton* row = new HomeScreenListButton(meetroom, this);
    connect(row, qOverload<Models::Meetroom*>(&HomeScreenListButton::pressed), this,
            &GroupsList::groupClicked);
    connect(row, &HomeScreenListButton::textChanged, this, &GroupsList::buttonTextChanged);
    insertButton(row);
    if (meetroom == m_pending) {
        m_pending = nullptr;
        groupClicked(meetroom);
    }
    row->setVisible(row->matchesSearchString(searchBox()->text()));
}

void GroupsList::insertButton(HomeScreenListButton* button)
{
    int at = 0;
    while (at < m_rows.size() && m_rows[at]->compareAlphabetical(button) <= 0)
        ++at;
    m_rows.insert(at, button);
    m_rowsLayout->insertWidget(at, button);
}

void GroupsList::buttonTextChanged(HomeScreenListButton* button)
{
    if (!m_rows.removeOne(button))
        return;
    m_rowsLayout->removeWidget(button);
    insertButton(button);
}

void GroupsList::groupRemoved(Models::Meetroom* meetroom)
{
    HomeScreenListButton* row = rowOf(meetroom);
    if (meetroom == m_pending)
        m_pending = nullptr;
    if (!row)
        return;
    const bool checked = row->isChecked();
    m_rowsLayout->removeWidget(row);
    row->hide();
    row->deleteLater();
    m_rows.removeOne(row);
    if (checked) {
        Q_EMIT groupChosen(nullptr);
        chooseGroup();
    }
}

void GroupsList::searchStringEntered(QString searchString)
{
    for (HomeScreenListButton* row : m_rows)
        row->setVisible(row->matchesSearchString(searchString));
}

void GroupsList::userProfileChanged()
{
    ZvManagementClientMessages::UserProfile profile = {};
    Models::getUserProfile(&profile);
    setAddButtonVisible(!profile.m_canCreateMeetroomPresent || profile.m_canCreateMeetroom);
}

void GroupsList::groupClicked(Models::Meetroom* meetroom)
{
    for (HomeScreenListButton* row : m_rows)
        row->setChecked(row->getMeetroom() == meetroom);
    m_newGroupRow->setChecked(false);
    Q_EMIT groupChosen(meetroom);
}

void GroupsList::chooseGroup()
{
    for (HomeScreenListButton* row : m_rows)
        if (row->isChecked())
            return;
    for (HomeScreenListButton* row : m_rows)
        if (!row->isHidden()) {
            groupClicked(row->getMeetroom());
            return;
        }
}

void GroupsList::showEvent(QShowEvent* event)
{
    HomeScreenList::showEvent(event);
    chooseGroup();
}

void GroupsList::lookForGroup(Models::Meetroom* meetroom)
{
    if (rowOf(meetroom))
        groupClicked(meetroom);
    else
        m_pending = meetroom;
}

void GroupsList::editNewGroupClicked()
{
    for (HomeScreenListButton* row : m_rows)
        row->setChecked(false);
    m_newGroupRow->setChecked(true);
    Q_EMIT editNewGroupChosen();
}

void GroupsList::setNewGroupState(bool on)
{
    m_newGroupTitle->setVisible(on);
    m_newGroupRow->setVisible(on);
    if (on)
        editNewGroupClicked();
    else
        chooseGroup();
}

// ---- The page ------------------------------------------------------------------------------

GroupsScreen::GroupsScreen(QWidget* parent)
    : QWidget(parent), m_layout(nullptr), m_list(nullptr), m_newEditor(nullptr)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    ClientCore::Branding::BrandingData branding;
    Models::ModelBase::getBrandingOptions(&branding);
    m_list = new GroupsList(branding.disallowCreateMeetroom, this);
    connect(m_list, &HomeScreenList::newPressed, this, &GroupsScreen::newGroupPressed);
    connect(m_list, &GroupsList::groupChosen, this, &GroupsScreen::groupChosen);
    connect(m_list, &GroupsList::editNewGroupChosen, this, &GroupsScreen::viewNewGroup);
    m_layout->addWidget(m_list, 0);
    replaceHomeScreenPane(m_layout, &m_pane, static_cast<QWidget*>(nullptr), nullptr, false);
    connect(Models::getMeetroomList(), &Models::MeetroomList::signalMeetroomAdded, this,
            &GroupsScreen::groupAdded);
}

bool GroupsScreen::isMessageBoardVisible(Models::MessageBoard* board) const
{
    Models::Meetroom* meetroom = m_pane.pane->getMeetroom();
    return board && meetroom &&
           static_cast<ClientCore::Models::MessageBoard*>(board) == meetroom->getMessageBoard();
}

bool GroupsScreen::currentIsNewEditor() const
{
    return m_newEditor && m_pane.widget == static_cast<QWidget*>(m_newEditor);
}

void GroupsScreen::groupChosen(Models::Meetroom* group)
{
    if (m_pane.pane->getMeetroom() == group && !m_pane.pane->isEditor())
        return;
    const bool keep = currentIsNewEditor();
    if (group) {
        GroupInfo* info = new GroupInfo(group, this);
        connect(info, &GroupInfo::groupEdited, this, &GroupsScreen::groupEdited);
        replaceHomeScreenPane(m_layout, &m_pane, info, keep);
    } else {
        replaceHomeScreenPane(m_layout, &m_pane, static_cast<QWidget*>(nullptr), nullptr, keep);
    }
}

void GroupsScreen::groupEdited(Models::Meetroom* group)
{
    GroupEditor* editor = new GroupEditor(group, this);
    connect(editor, &GroupEditor::showGroup, this, &GroupsScreen::groupChosen);
    replaceHomeScreenPane(m_layout, &m_pane, editor, currentIsNewEditor());
}

void GroupsScreen::newGroupPressed()
{
    if (!m_newEditor) {
        m_newEditor = new GroupEditor(nullptr, this);
        m_newEditor->hide();
        connect(m_newEditor, &GroupEditor::showGroup, m_list, &GroupsList::lookForGroup);
        connect(m_newEditor, &GroupEditor::discardGroupPressed, this,
                &GroupsScreen::newGroupDiscarded);
    }
    m_list->setNewGroupState(true);
}

void GroupsScreen::viewNewGroup()
{
    if (!m_newEditor || currentIsNewEditor())
        return;
    m_newEditor->show();
    replaceHomeScreenPane(m_layout, &m_pane, m_newEditor, false);
}

void GroupsScreen::newGroupDiscarded()
{
    if (!m_newEditor)
        return;
    GroupEditor* editor = m_newEditor;
    if (currentIsNewEditor())
        replaceHomeScreenPane(m_layout, &m_pane, static_cast<QWidget*>(nullptr), nullptr, true);
    // Cleared first: hiding the new-meetroom row chooses a meetroom, which must not keep the
    // editor as the pane it replaces.
    m_newEditor = nullptr;
    m_list->setNewGroupState(false);
    editor->hide();
    editor->scheduleDestroy();
}

void GroupsScreen::groupAdded(Models::Meetroom* group)
{
    if (m_newEditor && group && m_newEditor->getMeetroom() == group)
        newGroupDiscarded();
}

} // namespace Ui
} // namespace PcClient
