#include "clients/pc/ui/home/home_contacts.h"

#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/home/home_contact_editor.h"
#include "clients/pc/ui/home/home_contact_info.h"
#include "clients/pc/ui/home/home_internal.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "common/text_utils/zv_string.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

namespace PcClient {
namespace Ui {

using ZvManagementClientMessages::DirectoryServiceRecord;

namespace {

QLabel* contactsTitleLabel(const QString& text, QWidget* parent)
{
    QLabel* label = new QLabel(text, parent);
    label->setObjectName("titleLabel");
    label->hide();
    return label;
}

int compareRecordField(const char* a, const char* b, size_t size)
{
    return std::strncmp(a, b, size);
}

} // namespace

// ---- DirectoryResultButton ----

DirectoryResultButton::DirectoryResultButton(const DirectoryServiceRecord* record, QWidget* parent)
    : HomeScreenListButton(parent), m_record(*record)
{
    // The base connects clicked to pressed(), which this class overrides.
    refreshIcon();
    refreshTitle();
    refreshSubTitle();
    refreshPresence();
    refreshBadge();
}

DirectoryResultButton::~DirectoryResultButton()
{
    if (m_resultContact)
        m_resultContact->release(this, __FILE__, __LINE__);
}

void DirectoryResultButton::getKey(char* buffer, unsigned long size) const
{
    zv_string_copy(buffer, size, m_record.m_key);
}

int DirectoryResultButton::compare(const DirectoryServiceRecord* other) const
{
    int result =
        compareRecordField(m_record.m_lastName, other->m_lastName, sizeof(m_record.m_lastName));
    if (result == 0)
        result = compareRecordField(m_record.m_firstName, other->m_firstName,
                                    sizeof(m_record.m_firstName));
    if (result == 0)
        result = compareRecordField(m_record.m_displayName, other->m_displayName,
                                    sizeof(m_record.m_displayName));
    return result;
}

void DirectoryResultButton::pressed()
{
    if (!m_resultContact) {
        // A model already made for this person is reused (and refreshed from the record).
        m_resultContact = Models::findAndUpdateContact(&m_record);
        if (m_resultContact) {
            m_resultContact->reference(this, __FILE__, __LINE__);
        } else {
            m_resultContact = Models::createContact({this, __FILE__, __LINE__}, &m_record);
        }
    }
    if (m_resultContact)
        Q_EMIT HomeScreenListButton::pressed(m_resultContact);
}

void DirectoryResultButton::refreshIcon()
{
    setIcon(Models::Contact::generateUserPicture(&m_record, QSize(32, 32)));
}

void DirectoryResultButton::refreshTitle()
{
    setTitle(m_record.m_displayName, sizeof(m_record.m_displayName));
}

// ---- ContactsList ----

ContactsList::ContactsList(QWidget* parent)
    : HomeScreenList(tr("lan_contacts_search_placeholder"), tr("lan_contacts_add_contact"), parent)
{
    m_draftTitle = contactsTitleLabel(tr("lan_management_view_title_draft").toUpper(), this);
    addToScrollLayout(m_draftTitle);
    m_newContact = new HomeScreenNewButton(tr("lan_contacts_new_contact_menu_item"), this);
    m_newContact->hide();
    addToScrollLayout(m_newContact);
    m_localTitle = contactsTitleLabel(tr("lan_contacts_title_local_contacts").toUpper(), this);
    addToScrollLayout(m_localTitle);
    m_localLayout = new QVBoxLayout();
    m_localLayout->setSpacing(1);
    addToScrollLayout(m_localLayout);
    m_directoryTitle =
        contactsTitleLabel(tr("lan_contacts_title_remote_directory").toUpper(), this);
    addToScrollLayout(m_directoryTitle);
    m_noResults = contactsTitleLabel(tr("lan_management_view_title_no_results").toUpper(), this);
    addToScrollLayout(m_noResults);
    m_directoryLayout = new QVBoxLayout();
    m_directoryLayout->setSpacing(1);
    addToScrollLayout(m_directoryLayout);
    m_noContacts = contactsTitleLabel(tr("lan_contacts_no_contacts_in_list"), this);
    m_noContacts->setWordWrap(true);
    addToScrollLayout(m_noContacts);
    m_spinner = new QLabel(this);
    m_spinner->setAlignment(Qt::AlignCenter);
    m_spinner->setObjectName("spinnerLabel");
    m_spinner->hide();
    loadSpinnerFrames(m_frames);
    m_spinner->setPixmap(m_frames[0]);
    addToScrollLayout(m_spinner);
    m_timer = startTimer(125, Qt::CoarseTimer);

    connect(m_newContact, &QPushButton::clicked, this, &ContactsList::editNewContactClicked);
    Models::ContactList* contacts = Models::getContactList();
    connect(contacts, &Models::ContactList::signalContactAdded, this, &ContactsList::contactAdded);
    connect(contacts, &Models::ContactList::signalContactRemoved, this,
            &ContactsList::contactRemoved);
    connect(eventCannon, &UiEventCannon::xmppDisconnected, this, &ContactsList::xmppDisconnected);
    searchStringEntered(QString());

    // Contacts the model holds already (a page built after sign-in).
    struct Existing : ClientCore::Models::ContactListEnumerator
    {
        QList<Models::Contact*> found;
        void contact(ClientCore::Models::Contact* c) override
        {
            found.append(static_cast<Models::Contact*>(c));
        }
    } existing;
    contacts->enumerateContacts(&existing);
    for (Models::Contact* contact : existing.found)
        contactAdded(contact);
}

ContactsList::~ContactsList()
{
    killTimer(m_timer);
}

void ContactsList::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer)
        return HomeScreenList::timerEvent(event);
    m_frame = (m_frame + 1) % 9;
    m_spinner->setPixmap(m_frames[m_frame]);
}

void ContactsList::showEvent(QShowEvent* event)
{
    HomeScreenList::showEvent(event);
    for (HomeScreenListButton* button : m_localButtons)
        if (button->isChecked())
            return;
    Q_EMIT contactChosen(chooseContact());
}

void ContactsList::insertLocal(HomeScreenListButton* button)
{
    int at = m_localButtons.size();
    for (int i = 0; i < m_localButtons.size(); ++i)
        if (m_localButtons[i]->compareAlphabetical(button) > 0) {
            at = i;
            break;
        }
    m_localButtons.insert(at, button);
    m_localLayout->insertWidget(at, button);
    // Shown or hidden now, not on a later turn of the event loop, so that chooseContact sees it.
    const bool match = button->matchesSearchString(searchBox()->text());
    button->setVisible(match);
    if (match)
        m_localTitle->show();
}

void ContactsList::contactAdded(Models::Contact* contact)
{
    for (HomeScreenListButton* button : m_localButtons)
        if (button->getContact() == contact)
            return; // announced once already
    HomeScreenListButton* button = new HomeScreenListButton(contact, this);
    connect(button, qOverload<Models::Contact*>(&HomeScreenListButton::pressed), this,
            &ContactsList::contactClicked);
    connect(button, &HomeScreenListButton::textChanged, this, &ContactsList::contactTextChanged);
    insertLocal(button);
    button->setChecked(contact == m_selected);
    if (contact == m_selected)
        Q_EMIT contactChosen(contact);
    searchBox()->clear();
    m_noContacts->hide();
}

void ContactsList::contactRemoved(Models::Contact* contact)
{
    HomeScreenListButton* found = nullptr;
    for (HomeScreenListButton* button : m_localButtons)
        if (button->getContact() == contact)
            found = button;
    if (!found) {
        // The list follows server-driven changes: a removal it never saw added is not fatal.
        std::printf("Contacts list: removal of a contact without a row ignored\n");
        return;
    }
    m_localButtons.removeOne(found);
    m_localLayout->removeWidget(found);
    found->hide();
    found->deleteLater();
    const QString text = searchBox()->text();
    if (!text.isEmpty())
        filterLocal(text);
    else
        m_localTitle->setVisible(!m_localButtons.isEmpty());
    if (contact == m_selected)
        Q_EMIT contactChosen(chooseContact());
}

void ContactsList::contactTextChanged(HomeScreenListButton* button)
{
    if (!m_localButtons.removeOne(button))
        return;
    m_localLayout->removeWidget(button);
    insertLocal(button);
}

void ContactsList::contactClicked(Models::Contact* contact)
{
    Q_EMIT contactChosen(contact);
}

int ContactsList::filterLocal(const QString& searchString)
{
    if (!searchString.isEmpty()) {
        int shown = 0;
        for (HomeScreenListButton* button : m_localButtons) {
            const bool match = button->matchesSearchString(searchString);
            button->setVisible(match);
            shown += match ? 1 : 0;
        }
        m_localTitle->setVisible(shown > 0);
        return shown;
    }
    m_noContacts->hide();
    m_noResults->hide();
    for (HomeScreenListButton* button : m_localButtons)
        button->show();
    m_localTitle->setVisible(!m_localButtons.isEmpty());
    return m_localButtons.size();
}

void ContactsList::searchStringEntered(QString searchString)
{
    updateSearchString(searchString);
    if (!searchString.isEmpty())
        makeRequest();
    else
        cleanResults();
    const int shown = filterLocal(searchString);
    m_noContacts->setVisible(shown == 0 && searchString.isEmpty());
    m_noResults->hide();
    const bool draft = searchString.isEmpty() && m_newContactState;
    m_draftTitle->setVisible(draft);
    m_newContact->setVisible(draft);
    m_spinner->setVisible(searchRunning());
}

void ContactsList::xmppDisconnected()
{
    searchBox()->clear();
}

void ContactsList::partialResultsReceived(QList<DirectoryServiceRecord>* records)
{
    // A page for a superseded text is dropped whole.
    if (searchHasToKeepGoing())
        return;
    for (const DirectoryServiceRecord& record : *records) {
        DirectoryServiceRecord copy = record;
        processRecord(&copy);
    }
    tidyResults();
}

void ContactsList::processRecord(DirectoryServiceRecord* record)
{
    for (HomeScreenListButton* button : m_localButtons)
        if (button->getContact()->matchesDirectoryRecord(record))
            return;
    Models::Contact* self = Models::getSelfContact();
    if (self && self->matchesDirectoryRecord(record))
        return;
    m_noResults->hide();
    m_directoryTitle->show();
    int at = m_directoryButtons.size();
    for (int i = 0; i < m_directoryButtons.size(); ++i) {
        DirectoryResultButton* button = m_directoryButtons[i];
        if (std::strncmp(button->record().m_key, record->m_key, sizeof(record->m_key)) == 0) {
            button->mark();
            return;
        }
        if (button->compare(record) > 0) {
            at = i;
            break;
        }
    }
    DirectoryResultButton* button = new DirectoryResultButton(record, this);
    button->mark();
    connect(button, qOverload<Models::Contact*>(&HomeScreenListButton::pressed), this,
            &ContactsList::contactClicked);
    m_directoryButtons.insert(at, button);
    m_directoryLayout->insertWidget(at, button);
    button->show();
}

void ContactsList::dropSelectedResult(DirectoryResultButton* button)
{
    Models::Contact* contact = button->getContact();
    if (contact && contact == m_selected && !contact->shouldBeOnContactList())
        Q_EMIT contactChosen(nullptr);
}

void ContactsList::tidyResults()
{
    for (int i = 0; i < m_directoryButtons.size();) {
        DirectoryResultButton* button = m_directoryButtons[i];
        if (button->shouldKeepThisContact()) {
            ++i;
            continue;
        }
        dropSelectedResult(button);
        m_directoryButtons.removeAt(i);
        m_directoryLayout->removeWidget(button);
        delete button;
    }
    if (m_directoryButtons.isEmpty() && !searchHasToKeepGoing()) {
        m_directoryTitle->hide();
        m_noResults->show();
    } else {
        m_noResults->hide();
    }
}

void ContactsList::searchComplete()
{
    terminateRequest();
    tidyResults();
    for (DirectoryResultButton* button : m_directoryButtons)
        button->unmark();
    if (!searchBox()->text().isEmpty())
        makeMoreRequests();
    else
        cleanResults();
    m_spinner->setVisible(requestInFlight());
}

void ContactsList::cleanResults()
{
    m_directoryTitle->hide();
    m_noResults->hide();
    const QList<DirectoryResultButton*> buttons = m_directoryButtons;
    m_directoryButtons.clear();
    for (DirectoryResultButton* button : buttons) {
        dropSelectedResult(button);
        m_directoryLayout->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
}

Models::Contact* ContactsList::chooseContact()
{
    for (HomeScreenListButton* button : m_localButtons)
        if (button->isVisible())
            return button->getContact();
    return nullptr;
}

void ContactsList::showSelectedContact(Models::Contact* contact)
{
    if (contact)
        m_selected = contact;
    m_newContact->setChecked(false);
    for (HomeScreenListButton* button : m_localButtons)
        button->setChecked(button->getContact() == contact);
    for (DirectoryResultButton* button : m_directoryButtons)
        button->setChecked(contact && button->getContact() == contact);
}

void ContactsList::editNewContactClicked()
{
    for (HomeScreenListButton* button : m_localButtons)
        button->setChecked(false);
    m_newContact->setChecked(true);
    Q_EMIT editNewContactChosen();
}

void ContactsList::setNewContactState(bool state)
{
    m_newContact->setVisible(state);
    m_draftTitle->setVisible(state);
    m_newContactState = state;
    if (state) {
        searchBox()->clear();
        editNewContactClicked();
    }
}

// ---- ContactsScreen ----

ContactsScreen::ContactsScreen(QWidget* parent) : QWidget(parent)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_list = new ContactsList(this);
    m_layout->addWidget(m_list, 0);
    replaceHomeScreenPane(m_layout, &m_pane, static_cast<QWidget*>(nullptr), nullptr, false);
    connect(m_list, &HomeScreenList::newPressed, this, &ContactsScreen::newContactPressed);
    connect(m_list, &ContactsList::contactChosen, this, &ContactsScreen::contactChosen);
    connect(m_list, &ContactsList::editNewContactChosen, this, &ContactsScreen::viewNewContact);
}

ContactsScreen::~ContactsScreen()
{
    // A kept new-contact editor out of view is a child of the page and goes with it.
}

bool ContactsScreen::isContactVisible(Models::Contact* contact) const
{
    return contact && m_pane.pane->getContact() == contact;
}

void ContactsScreen::showPane(QWidget* widget, HomeScreenInfoPane* pane)
{
    const bool keepOld = m_newContactEditor && m_pane.widget == m_newContactEditor;
    replaceHomeScreenPane(m_layout, &m_pane, widget, pane, keepOld);
    if (widget)
        widget->show();
}

void ContactsScreen::contactChosen(Models::Contact* contact)
{
    m_list->showSelectedContact(contact);
    if (!contact) {
        showPane(nullptr, nullptr);
        return;
    }
    // An open editor of the contact stays.
    if (m_pane.pane->getContact() == contact)
        return;
    ContactInfo* info = new ContactInfo(contact, this);
    connect(info, &ContactInfo::contactEdited, this, &ContactsScreen::contactEdited);
    connect(info, &ContactInfo::addContactToMeeting, this, &ContactsScreen::contactAddedToMeeting);
    showPane(info, info);
}

void ContactsScreen::contactEdited(Models::Contact* contact)
{
    ContactEditor* editor = new ContactEditor(contact, this);
    connect(editor, &ContactEditor::showContact, this, &ContactsScreen::contactChosen);
    showPane(editor, editor);
}

void ContactsScreen::newContactPressed()
{
    if (!m_newContactEditor) {
        m_newContactEditor = new ContactEditor(nullptr, this);
        m_newContactEditor->hide();
        connect(m_newContactEditor, &ContactEditor::discardContactPressed, this,
                &ContactsScreen::newContactDiscarded);
        connect(m_newContactEditor, &ContactEditor::showContact, this,
                &ContactsScreen::newContactSaved);
    }
    m_list->setNewContactState(true);
}

void ContactsScreen::viewNewContact()
{
    if (!m_newContactEditor || m_pane.widget == m_newContactEditor)
        return;
    showPane(m_newContactEditor, m_newContactEditor);
}

void ContactsScreen::endNewContact()
{
    if (m_newContactEditor) {
        if (m_pane.widget == m_newContactEditor)
            showPane(nullptr, nullptr);
        m_newContactEditor->scheduleDestroy();
        m_newContactEditor = nullptr;
    }
    m_list->setNewContactState(false);
}

void ContactsScreen::newContactDiscarded()
{
    contactChosen(m_list->chooseContact());
    endNewContact();
}

void ContactsScreen::newContactSaved(Models::Contact* contact)
{
    contactChosen(contact);
    endNewContact();
}

} // namespace Ui
} // namespace PcClient
