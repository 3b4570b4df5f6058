// Member lists: the people of a call, a conversation or a meetroom as a strip of name entries
// that flow left to right and wrap into rows, and the entry field with its search pop-up that
// adds people (or one conference) to an editable list.
//
// How to use (UI thread):
// 1. MemberListEdit::init() once at UI start (initHome does it): it registers the event type of
//    the conference look-up answers.
// 2. HomeScreenMemberListWidget(usersOnly, editable, popupParent, parent): an editable list gets
//    the main window as pop-up parent (its search pop-up is placed in window coordinates).
// 3. Owners adding many members at once switch layout off (setLayoutEnabled(false)) and on
//    again afterwards, which lays out once.
// 4. enumerateMembers() reads the members back; getConference() the one conference entry.
// A list holds contact entries or one conference entry, never both. Removed entries are deleted
// on return to the event loop, never inside their own signal.
#pragma once

#include "client_core/models/contact_list.h"
#include "client_core/zv_control/lookups.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/widgets/contact_search.h"
#include "clients/pc/ui/widgets/toolbar.h"
#include "clients/pc/ui/widgets/widgets.h"

#include <QEvent>
#include <QLineEdit>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <atomic>
#include <vector>

class QAction;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace PcClient {
namespace Ui {

class HomeScreenMemberListWidget;
class MagicMenu;
class MemberListContactSearch;
class MemberListContactSearchBody;
class MemberListContactSearchEntry;
class MemberListEdit;

// One member of a list: a contact with its chosen contact method, or a conference.
class MemberListEntry : public SolidBackgroundWidget
{
    Q_OBJECT
public:
    // A null method means the contact's primary one. The entry references the contact, which
    // may be null for a call participant without one.
    MemberListEntry(Models::Contact* contact, ClientCore::Models::ContactMethod* method,
                    QWidget* parent);
    MemberListEntry(const QString& uri,
                    const ZvManagementClientMessages::ConferenceUriLookupResultRequest* details,
                    QWidget* parent);
    ~MemberListEntry() override;

    virtual bool shouldRemoveContact() const;
    virtual void refreshHighlight();
    virtual QString getDisplayName();
    virtual void showContactPopupWindow();
    virtual bool compare(MemberListEntry* other);

    int getRow() const { return m_row; }
    void setRow(int row) { m_row = row; }
    int getPosition() const { return m_position; }
    void setPosition(int position) { m_position = position; }
    Models::Contact* getContact() const { return m_contact; }
    const ClientCore::Models::ContactMethod* getMethod() const { return m_method; }
    bool getConference(ZvManagementClientMessages::ConferenceUriLookupResultRequest* details,
                       QString* uri) const;
    void setEditable(bool editable, bool methodsSelectable);
    void setHighlighted(bool highlighted);
    QPixmap getPicture(const QSize& size) const;
    QString nameText() const;
    bool methodLabelShown() const;
    QString methodText() const;
    bool arrowShown() const;
    bool isEditable() const { return m_editable; }

    static bool lessThan(MemberListEntry* a, MemberListEntry* b);

Q_SIGNALS:
    void removeChosen(MemberListEntry* contact);

protected Q_SLOTS:
    void refreshDisplayName();

public Q_SLOTS:
    void methodChosen(const ClientCore::Models::ContactMethod* method);

private Q_SLOTS:
    void removeClicked();
    void highlightSlot() { refreshHighlight(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // An entry made without contact takes this one (referenced until the entry goes).
    void takeContact(Models::Contact* contact);

    QLabel* m_nameLabel;
    QLabel* m_methodLabel;
    QLabel* m_arrowLabel; // contact entries only

private:
    void applyObjectName(const char* name);

    Models::Contact* m_contact;
    bool m_editable;
    bool m_methodsSelectable;
    bool m_highlighted;
    int m_position;
    int m_row;
    const ClientCore::Models::ContactMethod* m_method;
    ZvManagementClientMessages::ConferenceUriLookupResultRequest m_conference;
    QString m_uri;
};

// Receives the members of a list, in order.
class MemberListEnumerator
{
public:
    virtual ~MemberListEnumerator() = default;
    virtual void member(Models::Contact* contact,
                        const ClientCore::Models::ContactMethod* method) = 0;
};

class HomeScreenMemberListWidget : public SolidBackgroundWidget
{
    Q_OBJECT
public:
    HomeScreenMemberListWidget(bool usersOnly, bool editable, QWidget* popupParent,
                               QWidget* parent);
    // Cancels a conference look-up the entry field still has pending.
    ~HomeScreenMemberListWidget() override;

    virtual MemberListEntry* createEntry(Models::Contact* contact,
                                         ClientCore::Models::ContactMethod* method);

    bool hasContact(Models::Contact* contact) const;
    bool hasDirectoryResult(const ZvManagementClientMessages::DirectoryServiceRecord* record) const;
    bool getConference(ZvManagementClientMessages::ConferenceUriLookupResultRequest* details,
                       QString* uri) const;
    int enumerateMembers(MemberListEnumerator* enumerator) const;
    void addContact(Models::Contact* contact);
    void addEntry(MemberListEntry* entry);
    void removeEntry(MemberListEntry* entry);
    void moveEntries();
    bool pressReturn();
    void contract();
    void layoutEntries();
    void setLayoutEnabled(bool enabled);
    QSize sizeHint() const override;

    // For owners and tests.
    const QList<MemberListEntry*>& entries() const { return m_entries; }
    int rowCount() const { return int(m_rows.size()); }
    MemberListEdit* entryField() const { return m_edit; }
    QPushButton* expandButton() const { return m_expandButton; }
    QToolButton* moreButton() const { return m_moreButton; }
    QWidget* scrollingWidget() const { return m_scrollingWidget; }
    bool isExpanded() const { return m_expanded; }
    // The row holding the entry field, -1 without one.
    int entryFieldRow() const;

Q_SIGNALS:
    void membersChanged(unsigned int numMembers);
    void conferenceStateChanged(bool hasConference);
    void makeCall();
    void lookupFinished();
    void somethingEntered(bool entered);
    void numberRowsChanged(int rows);
    void conferenceFound(bool isConferenceFound);
    void showNoPlaceholderText(bool showNoPlaceholder, int numMembers);

protected Q_SLOTS:
    void contactAdded(Models::Contact* contact,
                      ClientCore::Models::ContactMethod* method = nullptr);
    void
    conferenceAdded(QString uri,
                    const ZvManagementClientMessages::ConferenceUriLookupResultRequest* details);

private Q_SLOTS:
    void deleteMember(MemberListEntry* entry);
    void deletePreviousMember();
    void expandButtonPressed();
    void moreButtonClicked();
    void textChanged(QString text);
    void contactListHasContacts(bool anyContacts);
    void userProfileReceived();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QHBoxLayout* rowAt(size_t index);
    void takeOut(MemberListEntry* entry);
    void clearEntries();

    bool m_usersOnly;
    bool m_editable;
    bool m_expanded;
    bool m_moreMenuOpen;
    bool m_layoutEnabled;
    bool m_inLayout;
    bool m_mayCreateCalls;
    QList<MemberListEntry*> m_entries;
    std::vector<QHBoxLayout*> m_rows;
    ScrollArea* m_scrollArea;
    QWidget* m_scrollingWidget;
    QVBoxLayout* m_rowsLayout;
    MemberListEdit* m_edit;
    QToolButton* m_moreButton;
    MagicMenu* m_moreMenu;
    QPushButton* m_expandButton;
};

// The drop-down of an entry in an editable list: remove the member, or choose the method.
class HomeScreenMemberListContactMethodChooser : public SlightlyDroopyMenu,
                                                 private ClientCore::Models::ContactMethodEnumerator
{
    Q_OBJECT
public:
    HomeScreenMemberListContactMethodChooser(const Models::Contact* contact,
                                             const ClientCore::Models::ContactMethod* selected,
                                             bool showMethods, QWidget* parent);

Q_SIGNALS:
    void methodChosen(const ClientCore::Models::ContactMethod* method);
    void removeChosen();
    void chooserClosing();

private Q_SLOTS:
    void methodClicked(const ClientCore::Models::ContactMethod* method);
    void removeClicked();
    void hideEvent(QHideEvent* event) override;
    void closingActionTriggered();

private:
    void contactMethod(ClientCore::Models::ContactMethod* method) override;

    const ClientCore::Models::ContactMethod* m_selected;
    QAction* m_closingAction;
};

class HomeScreenMemberListContactMethodChooserMethod : public ListDialogItem
{
    Q_OBJECT
public:
    HomeScreenMemberListContactMethodChooserMethod(const ClientCore::Models::ContactMethod* method,
                                                   QWidget* parent);

Q_SIGNALS:
    void chosen(const ClientCore::Models::ContactMethod* method);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    const ClientCore::Models::ContactMethod* m_method;
};

// The "more" drop-down: the user's contacts that are not members yet.
class MemberListContactList : public MagicMenuWidget
{
    Q_OBJECT
public:
    MemberListContactList(bool usersOnly, HomeScreenMemberListWidget* list, QWidget* parent);

    bool hasAnyContacts() const;
    QSize sizeHint() const override;
    MemberListContactSearchBody* body() const { return m_body; }

Q_SIGNALS:
    void chosen(Models::Contact* contact);
    void hasAnyContacts(bool contacts);

public Q_SLOTS:
    void menuShown() override;

private Q_SLOTS:
    void contactChosen(Models::Contact* contact);
    void numContactsShownChanged(uint32_t numContacts);

private:
    HomeScreenMemberListWidget* m_list;
    bool m_usersOnly;
    MemberListContactSearchBody* m_body;
};

// The answer of a conference look-up, posted from the receive thread to the entry field.
class EventUriLookupReturned : public QEvent
{
public:
    EventUriLookupReturned(bool found,
                           const ZvManagementClientMessages::ConferenceUriLookupResultRequest* r);
    static QEvent::Type eventType();

    bool m_found;
    ZvManagementClientMessages::ConferenceUriLookupResultRequest m_result;
};

class MemberListEdit : public QLineEdit,
                       private ClientCore::ZvControl::ConferenceUriLookupResponseHandler
{
    Q_OBJECT
public:
    MemberListEdit(bool usersOnly, HomeScreenMemberListWidget* list, QWidget* popupParent,
                   QWidget* parent);
    // A look-up must not be pending (the member list cancels it first).
    ~MemberListEdit() override;

    static void init();
    bool doingLookup() const;
    void cancelLookup();
    void hideSearchBox();
    MemberListContactSearch* searchPopup() const { return m_search; }

Q_SIGNALS:
    void conferenceChosen(
        QString uri,
        const ZvManagementClientMessages::ConferenceUriLookupResultRequest* conferenceDetails);
    void contactChosen(Models::Contact* c, ClientCore::Models::ContactMethod* m);
    void deletePreviousMember();
    void lookupFinished();
    void downPressed();
    void upPressed();
    void escapePressed();
    void makeCall();
    void conferenceFound(bool conferenceFound);

public Q_SLOTS:
    void pressedReturn();
    void updatePlaceholderText(uint numMembers);
    void updateCallPermission();
    void setNoPlaceholderText(bool emptyPlaceholder, int numMembers);

private Q_SLOTS:
    void editedText(QString text);
    void searchContactChosen(Models::Contact* c);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void success(const ZvManagementClientMessages::ConferenceUriLookupResultRequest* r) override;
    void failure() override;
    void answer(bool found, const ZvManagementClientMessages::ConferenceUriLookupResultRequest* r);
    void placePopup();
    bool mayShowPopup() const;
    void setNameAndRestyle(const char* name);

    bool m_usersOnly;
    bool m_mayCreateCalls;
    HomeScreenMemberListWidget* m_list;
    QPointer<MemberListContactSearch> m_search;
    // Cleared on the receive thread by the answer, read and cancelled on the UI thread.
    std::atomic<ClientCore::ZvControl::ConferenceUriLookup*> m_conferenceUriLookup;
    ZvManagementClientMessages::ConferenceUriLookupResultRequest m_foundConference;
    bool m_noPlaceholder;
};

// A row of the search pop-up.
class MemberListContactSearchEntry : public SolidBackgroundWidget
{
    Q_OBJECT
public:
    explicit MemberListContactSearchEntry(QWidget* parent);
    virtual void setHighlighted(bool highlighted);
    virtual Models::Contact* getContact() = 0;
    bool isHighlighted() const { return m_highlighted; }

protected:
    bool m_highlighted;
};

class MemberListContactSearchTypedContact : public MemberListContactSearchEntry
{
    Q_OBJECT
public:
    MemberListContactSearchTypedContact(MemberListEdit* edit, QWidget* parent);
    Models::Contact* getContact() override { return nullptr; }
    QString labelText() const;

Q_SIGNALS:
    void chosen(Models::Contact* contact);

private Q_SLOTS:
    void textChanged(QString text);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QLabel* m_label;
};

class MemberListContactSearchContact : public MemberListContactSearchEntry
{
    Q_OBJECT
public:
    MemberListContactSearchContact(Models::Contact* contact, QWidget* parent);
    ~MemberListContactSearchContact() override;
    Models::Contact* getContact() override { return m_contact; }
    void setHighlighted(bool highlighted) override;
    int compare(MemberListContactSearchContact* other) const;
    bool
    matchesDirectoryResult(const ZvManagementClientMessages::DirectoryServiceRecord* record) const;
    const QByteArray& nameUtf8() const { return m_name; }

Q_SIGNALS:
    void chosen(Models::Contact* contact);

private Q_SLOTS:
    void contactPresenceChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    Models::Contact* m_contact;
    QLabel* m_avatar;
    QByteArray m_name;
};

class MemberListContactSearchDirectoryResult : public MemberListContactSearchEntry
{
    Q_OBJECT
public:
    MemberListContactSearchDirectoryResult(
        const ZvManagementClientMessages::DirectoryServiceRecord* record, QWidget* parent);
    ~MemberListContactSearchDirectoryResult() override;
    // Finds or makes the contact of the record on first use and keeps it.
    Models::Contact* getContact() override;
    void getKey(char* out, unsigned long size) const;
    const ZvManagementClientMessages::DirectoryServiceRecord& record() const { return m_record; }
    void mark() { m_keep = true; }
    void unmark() { m_keep = false; }
    bool shouldKeepThisContact() const { return m_keep; }

Q_SIGNALS:
    void chosen(Models::Contact* contact);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    ZvManagementClientMessages::DirectoryServiceRecord m_record;
    Models::Contact* m_contact;
    bool m_keep;
};

class MemberListContactSearchBody : public SolidBackgroundWidget,
                                    private ClientCore::Models::ContactListEnumerator,
                                    private ContactSearch
{
    Q_OBJECT
public:
    MemberListContactSearchBody(bool usersOnly, MemberListEdit* edit,
                                HomeScreenMemberListWidget* list, QWidget* parent);
    ~MemberListContactSearchBody() override;

    void setSearchString(const QString& text);
    Models::Contact* getHighlightedContact();
    uint32_t getNumContactsShown() const { return m_rowsShown; }
    void downPressed();
    void upPressed();
    void showSpinningIcon();
    void cleanResults();
    void cleanList();
    void resetList();
    void updateLabels();
    bool hasDirectoryResult(const ZvManagementClientMessages::DirectoryServiceRecord* record) const;
    QSize sizeHint() const override;

    // For owners and tests.
    MemberListContactSearchEntry* highlighted() const { return m_highlighted; }
    MemberListContactSearchTypedContact* typedRow() const { return m_typed; }
    const QList<MemberListContactSearchContact*>& recentRows() const { return m_recent.rows; }
    const QList<MemberListContactSearchContact*>& localRows() const { return m_local.rows; }
    const QList<MemberListContactSearchDirectoryResult*>& directoryRows() const
    {
        return m_directory;
    }
    bool spinnerShown() const;

Q_SIGNALS:
    void chosen(Models::Contact* contact);
    void highlightChanged(MemberListContactSearchEntry* entry);
    void numContactsShownChanged(uint32_t numContacts);

private Q_SLOTS:
    void addLocalContact(Models::Contact* contact);
    void removeLocalContact(Models::Contact* contact);
    void addRecentContact(Models::Contact* contact);
    void removeRecentContact(Models::Contact* contact);

private:
    struct Section
    {
        QLabel* header = nullptr;
        bool shown = false;
        QVBoxLayout* layout = nullptr;
        QList<MemberListContactSearchContact*> rows;
    };

    void processRecord(ZvManagementClientMessages::DirectoryServiceRecord* record) override;
    void partialResultsReceived(
        QList<ZvManagementClientMessages::DirectoryServiceRecord>* records) override;
    void searchComplete() override;
    void contact(ClientCore::Models::Contact* contact) override;
    void timerEvent(QTimerEvent* event) override;

    void insertListItem(Section* section, Models::Contact* contact);
    void removeListItem(Section* section, Models::Contact* contact);
    void highlight(MemberListContactSearchEntry* entry);
    void refreshSpinner();
    // The rows in Down order: recent, local, directory.
    std::vector<MemberListContactSearchEntry*> walkOrder() const;

    HomeScreenMemberListWidget* m_list;
    bool m_allowOnlyUsers;
    MemberListContactSearchTypedContact* m_typed;
    Section* m_target;
    Section m_recent;
    Section m_local;
    QLabel* m_directoryHeader;
    QVBoxLayout* m_directoryLayout;
    QList<MemberListContactSearchDirectoryResult*> m_directory;
    QLabel* m_spinner;
    int m_frame;
    int m_timer;
    QPixmap m_frames[9];
    uint32_t m_directoryCount;
    uint32_t m_rowsShown;
    MemberListContactSearchEntry* m_highlighted;
    QString m_searchString;
};

// The pop-up under the entry field.
class MemberListContactSearch : public ScrollArea
{
    Q_OBJECT
public:
    MemberListContactSearch(bool usersOnly, MemberListEdit* edit, HomeScreenMemberListWidget* list,
                            QWidget* parent);

    void shouldShow(bool show);
    void setSearchString(const QString& text);
    Models::Contact* getHighlightedContact();
    MemberListContactSearchBody* body() const { return m_body; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void chosen(Models::Contact* contact);

public Q_SLOTS:
    void downPressed();
    void upPressed();
    void escapePressed();
    void maybeShow(uint32_t numContacts);

private Q_SLOTS:
    void highlightChanged(MemberListContactSearchEntry* entry);

private:
    MemberListEdit* m_edit;
    bool m_shouldShow;
    MemberListContactSearchBody* m_body;
};

} // namespace Ui
} // namespace PcClient
