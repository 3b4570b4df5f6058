// The home screen's contacts page: the list of the user's contacts, with the corporate
// directory's results while a search text is typed, and beside it the pane of the chosen
// contact, a contact editor or the blank pane.
//
// How to use (UI thread): the home screen makes one ContactsScreen; the page follows the contact
// list model and the XMPP connection by itself. The list's add button starts a new contact whose
// editor survives other panes until it is saved or discarded.
#pragma once

#include "clients/pc/ui/home/home_list.h"
#include "clients/pc/ui/home/home_pane.h"
#include "clients/pc/ui/widgets/contact_search.h"

#include <QList>
#include <QPixmap>

class QHBoxLayout;
class QLabel;
class QTimerEvent;
class QShowEvent;
class QVBoxLayout;

namespace PcClient {
namespace Ui {

class ContactEditor;

// One directory result: the record it was made from and, once pressed, the contact model made
// or found for it (referenced by the button).
class DirectoryResultButton : public HomeScreenListButton
{
    Q_OBJECT
public:
    DirectoryResultButton(const ZvManagementClientMessages::DirectoryServiceRecord* record,
                          QWidget* parent);
    ~DirectoryResultButton() override;

    Models::Contact* getContact() const override { return m_resultContact; }
    const ZvManagementClientMessages::DirectoryServiceRecord& record() const { return m_record; }
    void getKey(char* buffer, unsigned long size) const;
    // Positive when this record sorts after the other: last, first, then display name, bytewise.
    int compare(const ZvManagementClientMessages::DirectoryServiceRecord* other) const;
    void mark() { m_kept = true; }
    void unmark() { m_kept = false; }
    bool shouldKeepThisContact() const { return m_kept; }

public Q_SLOTS:
    // Finds or makes the contact at the first press, then emits pressed(contact).
    void pressed() override;
    void refreshIcon() override;
    void refreshTitle() override;
    void refreshSubTitle() override {}
    void refreshPresence() override {}
    void refreshBadge() override {}

private:
    ZvManagementClientMessages::DirectoryServiceRecord m_record;
    bool m_kept = false;
    Models::Contact* m_resultContact = nullptr;
};

class ContactsList : public HomeScreenList, private ContactSearch
{
    Q_OBJECT
public:
    explicit ContactsList(QWidget* parent);
    ~ContactsList() override;

    // A non-null contact becomes the selected one; the rows' check marks follow it.
    void showSelectedContact(Models::Contact* contact);
    void setNewContactState(bool state);
    // The contact of the first visible local row, or null.
    Models::Contact* chooseContact();

    const QList<HomeScreenListButton*>& localButtons() const { return m_localButtons; }
    const QList<DirectoryResultButton*>& directoryButtons() const { return m_directoryButtons; }
    QLabel* draftTitle() const { return m_draftTitle; }
    HomeScreenNewButton* newContactEntry() const { return m_newContact; }
    QLabel* localTitle() const { return m_localTitle; }
    QLabel* directoryTitle() const { return m_directoryTitle; }
    QLabel* noResultsLabel() const { return m_noResults; }
    QLabel* noContactsLabel() const { return m_noContacts; }
    QLabel* spinner() const { return m_spinner; }
    bool searchRunning() const { return requestInFlight() || searchHasToKeepGoing(); }

Q_SIGNALS:
    void contactChosen(Models::Contact* contact);
    void editNewContactChosen();

public Q_SLOTS:
    void searchStringEntered(QString searchString) override;
    void xmppDisconnected();
    void processRecord(ZvManagementClientMessages::DirectoryServiceRecord* record) override;
    void partialResultsReceived(
        QList<ZvManagementClientMessages::DirectoryServiceRecord>* records) override;
    void searchComplete() override;

private Q_SLOTS:
    void contactAdded(Models::Contact* contact);
    void contactRemoved(Models::Contact* contact);
    void editNewContactClicked();
    void contactClicked(Models::Contact* contact);
    void contactTextChanged(HomeScreenListButton* button);

protected:
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void insertLocal(HomeScreenListButton* button);
    int filterLocal(const QString& searchString);
    void tidyResults();
    void cleanResults();
    // A directory row about to go: the pane of its contact goes first unless the contact is on
    // the contact list.
    void dropSelectedResult(DirectoryResultButton* button);

    Models::Contact* m_selected = nullptr;
    bool m_newContactState = false;
    QLabel* m_draftTitle;
    HomeScreenNewButton* m_newContact;
    QLabel* m_localTitle;
    QVBoxLayout* m_localLayout;
    QLabel* m_directoryTitle;
    QLabel* m_noResults;
    QVBoxLayout* m_directoryLayout;
    QLabel* m_noContacts;
    QLabel* m_spinner;
    QList<HomeScreenListButton*> m_localButtons;
    QList<DirectoryResultButton*> m_directoryButtons;
    QPixmap m_frames[9];
    uint8_t m_frame = 0;
    int m_timer = 0;
};

class ContactsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit ContactsScreen(QWidget* parent);
    ~ContactsScreen() override;

    // The pane on view shows the contact (an editor of it included).
    bool isContactVisible(Models::Contact* contact) const;
    HomeScreenInfoPane* currentPane() const { return m_pane.pane; }
    QWidget* currentPaneWidget() const { return m_pane.widget; }
    ContactsList* list() const { return m_list; }
    ContactEditor* newContactEditor() const { return m_newContactEditor; }

Q_SIGNALS:
    void contactAddedToMeeting(Models::Contact* contact);

public Q_SLOTS:
    void contactChosen(Models::Contact* contact);
    void contactEdited(Models::Contact* contact);
    void viewNewContact();
    void newContactPressed();
    void newContactDiscarded();
    void newContactSaved(Models::Contact* contact);

private:
    void showPane(QWidget* widget, HomeScreenInfoPane* pane);
    void endNewContact();

    HomeScreenPaneSlot m_pane;
    QHBoxLayout* m_layout;
    ContactsList* m_list;
    ContactEditor* m_newContactEditor = nullptr;
};

} // namespace Ui
} // namespace PcClient
