// The call's participants page: who is in the call and who is being called (the participant
// list with its dialling lines), the panel for adding participants from contacts, the corporate
// directory and typed addresses, and the participants widget of the call's side bar that holds
// both with the invitation panel and the block-all-audio menu.
//
// All of it runs on the Qt main thread and follows the desktop models through their signals.
// Rows keep a counted reference on the participation or contact they show and give it back in
// their destructors; the lists delete rows with deleteLater.
#pragma once

#include "client_core/models/participant_list.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/widgets/contact_search.h"
#include "clients/pc/ui/widgets/toolbar.h"
#include "clients/pc/ui/widgets/widgets.h"

#include <QDialog>
#include <QList>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace PcClient {
namespace Ui {

class InvitationPanel;
class SearchBox;

// The translated text of a call's disconnect reason (busy, rejected, no answer, cancelled, or
// unable to connect for any other).
QString
disconnectReasonToString(const ZvManagementClientMessages::DisconnectedCallInfoResponse* info);

// The nine frames of a busy spinner named by pattern (%1 = 1 to 9), the "@2x" ones with pixel
// ratio 2 when the application's pixel ratio is exactly 2.
void loadPreloaderFrames(const char* pattern, QPixmap frames[9]);

// A participant's name for a label: escaped, and marked as guest in a meetroom's call when the
// participant is not a member of the meetroom.
QString participantLabelName(Models::CallParticipation* participation);

// One participant in the call: picture, name and status icons. A click opens the participant's
// menu and highlights the participant's pane while the menu is open.
class ParticipantListItem : public SolidBackgroundWidget
{
    Q_OBJECT
public:
    ParticipantListItem(Models::CallParticipation* participation, QWidget* parent);
    ~ParticipantListItem() override;

    Models::CallParticipation* getParticipation() const { return m_participation; }
    void highlight(bool on);

    QLabel* nameLabel() const { return m_nameLabel; }
    QLabel* indicatorLabel() const { return m_indicatorLabel; }
    QLabel* sharingLabel() const { return m_sharingLabel; }
    // The resource path of the indicator label's icon, or "" when none.
    const QString& indicatorIcon() const { return m_indicatorIcon; }
    QMenu* openMenu() const { return m_menu; }

public Q_SLOTS:
    void informationChanged();
    void menuHidden();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    Models::CallParticipation* m_participation;
    QLabel* m_avatarLabel;
    QLabel* m_nameLabel;
    QLabel* m_statusLabel;
    QLabel* m_indicatorLabel;
    QLabel* m_sharingLabel;
    QString m_indicatorIcon;
    QPointer<QMenu> m_menu;
    // The empty menu made for a participant without one; deleted with the row.
    QMenu* m_emptyMenu;
};

// One invited participant: ringing and connecting progress, then the failure and its reason.
class DiallingLine : public QWidget
{
    Q_OBJECT
public:
    DiallingLine(Models::CallParticipation* participation, QWidget* parent);
    ~DiallingLine() override;

    Models::CallParticipation* getParticipation() const { return m_participation; }
    bool readyToDelete() const { return m_readyToDelete; }
    void noLongerInvited();
    void showSpinningLabel();

    QLabel* statusLabel() const { return m_statusLabel; }
    QLabel* spinnerLabel() const { return m_spinnerLabel; }
    QMenu* menu() const { return m_menu; }
    // The failed line's life, for tests: its interval, or 0 while not failed.
    int failedLifeMs() const;

Q_SIGNALS:
    void readyToDelete(DiallingLine* line);

public Q_SLOTS:
    void timerFired();
    void cancelPressed();
    void retryPressed();
    void informationChanged();
    void disconnectReason();

protected:
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void setMenuEntry(const QString& text, void (DiallingLine::*slot)());
    void becomeReadyToDelete();

    bool m_hasRung;
    bool m_readyToDelete;
    QPixmap m_frames[9];
    int m_frame;
    int m_timerId;
    QLabel* m_avatarLabel;
    QLabel* m_nameLabel;
    QLabel* m_statusLabel;
    QLabel* m_spinnerLabel;
    QMenu* m_menu;
    QTimer* m_failedTimer;
    Models::CallParticipation* m_participation;
};

// The call's participants: those in the call (newest first) under one header, the invited ones
// (dialling lines) under another that shows only while there are any. The widget layer's
// participant list, over the desktop model of the same name (PcClient::Models::ParticipantList).
class ParticipantList : public QWidget, private ClientCore::Models::ParticipantListEnumerator
{
    Q_OBJECT
public:
    ParticipantList(Models::ParticipantList* participantList, Models::Call* call, QWidget* parent);
    ~ParticipantList() override;

    // Participants in the call (dialling lines are not counted).
    int getNumParticipants() const { return m_items.size(); }

    const QList<ParticipantListItem*>& items() const { return m_items; }
    const QList<DiallingLine*>& diallingLines() const { return m_lines; }
    QLabel* inCallHeader() const { return m_inCallHeader; }
    QLabel* invitedHeader() const { return m_invitedHeader; }
    QVBoxLayout* inCallLayout() const { return m_inCallLayout; }
    QVBoxLayout* invitedLayout() const { return m_invitedLayout; }

Q_SIGNALS:
    void participantsNumberChanged(int participants);

public Q_SLOTS:
    void highlightParticipant(Models::CallParticipation* participant);
    void diallingLineReadyToDelete(DiallingLine* line);
    void participantAdded(Models::CallParticipation* participant);
    void participantRemoved(Models::CallParticipation* participant);
    void invitedParticipantAdded(Models::CallParticipation* participant);
    void invitedParticipantRemoved(Models::CallParticipation* participant);
    void participantJoined(Models::CallParticipation* participant);
    void participantLeft(Models::CallParticipation* participant);
    void participantDuplicate(Models::CallParticipation* duplicateParticipant);

private:
    void participant(ClientCore::Models::CallParticipation* participation) override;
    bool removeLineOf(Models::CallParticipation* participant);
    void updateInvitedHeader();

    QList<ParticipantListItem*> m_items;
    QLabel* m_inCallHeader;
    QVBoxLayout* m_inCallLayout;
    QList<DiallingLine*> m_lines;
    QLabel* m_invitedHeader;
    QVBoxLayout* m_invitedLayout;
    bool m_enumeratingInvited;
    Models::ParticipantList* m_participantList;
    Models::Call* m_call;
};

// One contact method in a contact-method menu.
class ParticipantListContactMethod : public ListDialogItem
{
    Q_OBJECT
public:
    ParticipantListContactMethod(ClientCore::Models::CONTACT_METHOD_TYPE type,
                                 const QString& address, QWidget* parent);
    ParticipantListContactMethod(const ClientCore::Models::ContactMethod* method, QWidget* parent);

    ClientCore::Models::CONTACT_METHOD_TYPE type() const { return m_type; }
    const QString& address() const { return m_address; }

Q_SIGNALS:
    void chosen(ClientCore::Models::CONTACT_METHOD_TYPE type, QString address);
    void chosen(const ClientCore::Models::ContactMethod* method);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void setTypeIcon();

    const ClientCore::Models::ContactMethod* m_method;
    ClientCore::Models::CONTACT_METHOD_TYPE m_type;
    QString m_address;
};

// The body of a contact-method menu: a directory record's addresses or a contact's methods
// (e-mail left out: it cannot be invited).
class ParticipantListContactMethodChooser : public MagicMenuWidget,
                                            private ClientCore::Models::ContactMethodEnumerator
{
    Q_OBJECT
public:
    ParticipantListContactMethodChooser(
        const ZvManagementClientMessages::DirectoryServiceRecord* record, QWidget* parent);
    ParticipantListContactMethodChooser(Models::Contact* contact, QWidget* parent);

    const QList<ParticipantListContactMethod*>& entries() const { return m_entries; }

Q_SIGNALS:
    void methodChosen(ClientCore::Models::CONTACT_METHOD_TYPE type, QString address);
    void methodChosen(const ClientCore::Models::ContactMethod* method);

public Q_SLOTS:
    void methodClicked(ClientCore::Models::CONTACT_METHOD_TYPE type, QString address);
    void methodClicked(const ClientCore::Models::ContactMethod* method);

private:
    void contactMethod(ClientCore::Models::ContactMethod* method) override;
    void add(ParticipantListContactMethod* entry);

    QVBoxLayout* m_layout;
    QList<ParticipantListContactMethod*> m_entries;
};

// The row of the typed address: invites whatever address the search box holds.
class ParticipantListTypedContact : public ListDialogItem
{
    Q_OBJECT
public:
    ParticipantListTypedContact(SearchBox* searchBox, QWidget* parent);

Q_SIGNALS:
    void visibilityChanged();

public Q_SLOTS:
    void searchBoxTextChanged(QString text);
    void invitePressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    SearchBox* m_searchBox;
    QString m_text;
};

// A recent or local contact.
class ParticipantListContact : public ListDialogItemWithButton
{
    Q_OBJECT
public:
    ParticipantListContact(Models::Contact* contact, QWidget* parent);
    ~ParticipantListContact() override;

    Models::Contact* contact() const { return m_contact; }
    bool matches(const ZvManagementClientMessages::DirectoryServiceRecord* record) const;
    int compare(const ParticipantListContact* other) const;
    bool matchesSearchString(const QString& text) const;
    void inviteParticipant();
    MagicMenu* menu() const { return m_menu; }

Q_SIGNALS:
    void invited();

public Q_SLOTS:
    void methodChosen(const ClientCore::Models::ContactMethod* method);
    void contactPresenceChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Models::Contact* m_contact;
    const ClientCore::Models::ContactMethod* m_method;
    MagicMenu* m_menu;
};

// A corporate directory result.
class ParticipantListSearchResult : public ListDialogItemWithButton
{
    Q_OBJECT
public:
    ParticipantListSearchResult(const ZvManagementClientMessages::DirectoryServiceRecord* record,
                                QWidget* parent);
    ~ParticipantListSearchResult() override;

    void getKey(char* out, unsigned long size) const;
    int compare(const ZvManagementClientMessages::DirectoryServiceRecord* other) const;
    void mark() { m_keep = true; }
    void unmark() { m_keep = false; }
    bool shouldKeepThisContact() const { return m_keep; }
    void inviteParticipant();
    const ZvManagementClientMessages::DirectoryServiceRecord& record() const { return m_record; }
    MagicMenu* menu() const { return m_menu; }

Q_SIGNALS:
    void invited();

public Q_SLOTS:
    void methodChosen(ClientCore::Models::CONTACT_METHOD_TYPE type, QString address);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    MagicMenu* m_menu;
    ZvManagementClientMessages::DirectoryServiceRecord m_record;
    ClientCore::Models::CONTACT_METHOD_TYPE m_type;
    QString m_address;
    bool m_keep;
    Models::Contact* m_contact;
};

// A participant invited from the add-participants panel, until it joins or the panel hides.
class FreshlyInvitedParticipant : public ListDialogItemWithButton
{
    Q_OBJECT
public:
    FreshlyInvitedParticipant(Models::CallParticipation* participation, QWidget* parent);
    ~FreshlyInvitedParticipant() override;

    Models::CallParticipation* getParticipant() const { return m_participation; }
    bool isOkToDelete() const { return m_okToDelete; }
    void rejected();
    void accepted();
    void showSpinningLabel();

    QPushButton* methodButton() const { return m_methodButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    MagicMenu* menu() const { return m_menu; }
    QString statusText() const;

Q_SIGNALS:
    void invited();

public Q_SLOTS:
    void cancelPressed();
    void methodChosen(const ClientCore::Models::ContactMethod* method);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    int m_frame;
    int m_timerId;
    QPixmap m_frames[9];
    bool m_okToDelete;
    Models::CallParticipation* m_participation;
    QPushButton* m_methodButton;
    QPushButton* m_cancelButton;
    MagicMenu* m_menu;
};

// The panel for adding participants: a search box over the typed address, the participants just
// invited from here, recent and local contacts, and corporate directory results.
class AddParticipantList : public QWidget,
                           private ContactSearch,
                           private ClientCore::Models::ContactListEnumerator
{
    Q_OBJECT
public:
    // Invitations go to the shown call's; without a call view (a panel of its own) to call.
    AddParticipantList(const Models::ParticipantList* participantList, QWidget* parent,
                       Models::Call* call = nullptr);
    ~AddParticipantList() override;

    SearchBox* searchBox() const { return m_searchBox; }
    ParticipantListTypedContact* typedContact() const { return m_typedContact; }
    const QList<FreshlyInvitedParticipant*>& freshlyInvited() const { return m_invited; }
    const QList<ParticipantListContact*>& recentContacts() const { return m_recent; }
    const QList<ParticipantListContact*>& localContacts() const { return m_local; }
    const QList<ParticipantListSearchResult*>& results() const { return m_results; }
    QLabel* recentHeader() const { return m_recentHeader; }
    QLabel* localHeader() const { return m_localHeader; }
    QLabel* remoteHeader() const { return m_remoteHeader; }
    QLabel* spinnerLabel() const { return m_spinnerLabel; }
    int resultsCount() const { return m_resultsCount; }

    // The call an invitation from a row of the panel goes to: the shown call's, else the call
    // the panel was made for.
    static Models::Call* invitingCall(const QWidget* from);

public Q_SLOTS:
    void searchStringEntered(QString searchString);
    void participantInvited();
    void participantInvitedLocally(Models::CallParticipation* participant);
    void invitedParticipantRemoved(Models::CallParticipation* participant);
    void participantJoined(Models::CallParticipation* participant);
    void processRecord(ZvManagementClientMessages::DirectoryServiceRecord* record) override;
    void partialResultsReceived(
        QList<ZvManagementClientMessages::DirectoryServiceRecord>* records) override;
    void searchComplete() override;
    void localContactAdded(Models::Contact* contact);
    void localContactRemoved(Models::Contact* contact);
    void recentContactAdded(Models::Contact* contact);
    void recentContactRemoved(Models::Contact* contact);
    void hideEvent(QHideEvent* event) override;

protected:
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void contact(ClientCore::Models::Contact* contact) override;
    void showSpinningIcon();
    bool findButton(const ZvManagementClientMessages::DirectoryServiceRecord* record);
    void insertListItem(QVBoxLayout* layout, QList<ParticipantListContact*>* list,
                        ParticipantListContact* item);
    void clearInvited();
    void cleanResults();
    void cleanList();
    void resetList();
    void updateSpinner();

    SearchBox* m_searchBox;
    SolidBackgroundWidget* m_participantWidget;
    ParticipantListTypedContact* m_typedContact;
    QVBoxLayout* m_invitedLayout;
    QList<FreshlyInvitedParticipant*> m_invited;
    QLabel* m_recentHeader;
    QVBoxLayout* m_recentLayout;
    QList<ParticipantListContact*> m_recent;
    QLabel* m_localHeader;
    QVBoxLayout* m_localLayout;
    QList<ParticipantListContact*> m_local;
    QLabel* m_remoteHeader;
    QVBoxLayout* m_remoteLayout;
    QList<ParticipantListSearchResult*> m_results;
    int m_resultsCount;
    QLabel* m_spinnerLabel;
    QPixmap m_frames[9];
    int m_frame;
    int m_timerId;
    int m_enumeratingRecent;
    Models::Call* m_call;
};

// The menu behind the participants page's arrow: block or unblock the received audio of every
// participant but the user.
class BlockAllMediaControlMenu : public SlightlyDroopyMenu
{
    Q_OBJECT
public:
    BlockAllMediaControlMenu(Models::Call* call, QWidget* parent);

private Q_SLOTS:
    void blockAllAudio();
    void unblockAllAudio();

private:
    void confirmAndBlock(bool block);

    Models::Call* m_call;
};

// Asks before blocking or unblocking everyone's audio.
class BlockAllMediaConfirmationDialog : public QDialog
{
    Q_OBJECT
public:
    BlockAllMediaConfirmationDialog(bool block, QWidget* parent);
};

// The participants page of the call's side bar.
class ParticipantsWidget : public QWidget
{
    Q_OBJECT
public:
    ParticipantsWidget(Models::Call* call, QWidget* parent);

    int getNumParticipants() const;

    QPushButton* callButton() const { return m_callButton; }
    QPushButton* inviteButton() const { return m_inviteButton; }
    QPushButton* blockAllArrow() const { return m_arrow; }
    SlightlyDroopyMenu* addParticipantsMenu() const { return m_addMenu; }
    AddParticipantList* addParticipantList() const { return m_addList; }
    ParticipantList* participantList() const { return m_participantList; }
    InvitationPanel* invitationPanel() const { return m_invitationPanel; }

Q_SIGNALS:
    void participantHighlighted(Models::CallParticipation* participant);
    void participantsNumberChanged(int participants);

private Q_SLOTS:
    void addParticipantsShown();
    void infoChanged();
    void hideEvent(QHideEvent* event) override;
    void enableInviteButton();

private:
    void makeInvitationPanel();

    Models::Call* m_call;
    QPushButton* m_callButton;
    QPushButton* m_inviteButton;
    QPushButton* m_arrow;
    SlightlyDroopyMenu* m_addMenu;
    AddParticipantList* m_addList;
    ParticipantList* m_participantList;
    InvitationPanel* m_invitationPanel;
};

} // namespace Ui
} // namespace PcClient

Q_DECLARE_METATYPE(PcClient::Ui::DiallingLine*)
