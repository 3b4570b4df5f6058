// The meetroom editor: the pane in which the user creates a meetroom or changes one (name,
// address, passcode, members), leaves it, deletes it or clears its board.
//
// How it works (UI thread, except HintResponseHandler::gotResponse):
// - GroupEditor::init() once at UI start (initHome does it) registers EventHintResponse's type.
// - While the user types, the editor asks the server whether the address is free: for a new
//   meetroom first with the name (the server proposes an address), then with what the user types
//   into the address field. At most one question is in flight; a wish that arises meanwhile is
//   kept (the latest wins) and asked once the answer arrives. An emptied address field drops the
//   answer in flight.
// - Answers arrive on the XMPP receive thread: the HintResponseHandler posts them as an
//   EventHintResponse under "hintResponseMutex". The editor's destructor cancels a pending
//   handler under the same lock; the handler of a cancelled question deletes itself, and a posted
//   event that Qt drops with its editor deletes the handler it carries.
// - Done saves (edit or create, then one invitation per added member and one removal per dropped
//   member) without waiting for the server, and emits showGroup.
#pragma once

#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/home/home_member_list.h"
#include "clients/pc/ui/home/home_pane.h"

#include <QEvent>
#include <QValidator>

#include <map>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace PcClient {
namespace Ui {

class DeleteButton;
class GroupEditor;
class GroupMemberList;

// Copies text into a fixed field, cut to at most size - 1 bytes at a character boundary and
// terminated.
void copyUtf8Field(char* out, unsigned size, const QString& text);
// The passcode as saved: every decimal digit as its ASCII digit, other characters through
// Latin-1, cut to size - 1 bytes and terminated.
void copyPasscodeField(char* out, unsigned size, const QString& text);

// Digits only: '0' to '9' and the decimal digits of other scripts; the empty text is acceptable.
class PassCodeValidator : public QValidator
{
    Q_OBJECT
public:
    explicit PassCodeValidator(QObject* parent) : QValidator(parent) {}
    State validate(QString& input, int& pos) const override;
};

// A line edit with a hint label, both children of the widget given; the holder is never shown.
class EditFieldWithHint : public QWidget
{
    Q_OBJECT
public:
    EditFieldWithHint(QString text, QString placeholder, QString hint, const QValidator* validator,
                      QWidget* parent);

    QLineEdit* getEditField() const { return m_edit; }
    QLabel* getHintText() const { return m_hint; }
    void setVisible(bool visible) override;

private:
    QLineEdit* m_edit;
    QLabel* m_hint;
};

// The meetroom's video and web address.
class GroupEditorExtraInfo : public SolidBackgroundWidget
{
    Q_OBJECT
public:
    GroupEditorExtraInfo(const ZvManagementClientMessages::ConferenceInfo* info, QWidget* parent);

    void setVideoLabelText(const QString& text);
    void setWebLabelText(const QString& text);
    void showLabels();
    bool anyInformationShown() const { return m_shown; }
    QString videoText() const;
    QString webText() const;

private:
    QLabel* m_videoTitle;
    QLabel* m_video;
    QLabel* m_webTitle;
    QLabel* m_web;
    bool m_shown;
};

// The answer to one address question; posted from the receive thread to its editor.
class HintResponseHandler : public ZvMeetroomMessages::UriQueryResponseHandler
{
public:
    // UI thread.
    explicit HintResponseHandler(GroupEditor* editor);
    // Any thread: the answer will not reach the editor.
    void cancel();
    // XMPP receive thread.
    void gotResponse() override;

private:
    GroupEditor* m_target;
};

class EventHintResponse : public QEvent
{
public:
    EventHintResponse(const ZvMeetroomMessages::UriQueryResponse& response, bool success,
                      HintResponseHandler* handler);
    // Deletes the handler when nobody took it (the editor went before the event arrived).
    ~EventHintResponse() override;
    static QEvent::Type eventType();
    HintResponseHandler* takeHandler();

    ZvMeetroomMessages::UriQueryResponse m_response;
    bool m_success;

private:
    HintResponseHandler* m_handler;
};

class GroupEditor : public SolidBackgroundWidget,
                    public HomeScreenInfoPane,
                    private MemberListEnumerator,
                    private ClientCore::Models::MeetRoomParticipantsEnumerator
{
    Q_OBJECT
public:
    GroupEditor(Models::Meetroom* meetroom, QWidget* parent);
    ~GroupEditor() override;

    static void init();

    void scheduleDestroy() override;
    bool isEditor() const override { return true; }
    Models::Meetroom* getMeetroom() const override { return m_meetroom; }

    // For the page and tests.
    QLineEdit* nameField() const { return m_nameField; }
    QLineEdit* uriField() const;
    QLabel* uriHint() const;
    QLineEdit* passcodeField() const;
    QPushButton* doneButton() const { return m_doneButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    DeleteButton* leaveButton() const { return m_leaveButton; }
    DeleteButton* deleteButton() const { return m_deleteButton; }
    DeleteButton* deleteMessagesButton() const { return m_deleteMessagesButton; }
    GroupMemberList* memberList() const { return m_memberList; }
    GroupEditorExtraInfo* extraInfo() const { return m_extraInfo; }
    QFrame* addressSeparator() const { return m_separator; }
    bool uriExact() const { return m_uriExact; }
    bool queryInFlight() const { return m_pending != nullptr; }

Q_SIGNALS:
    void showGroup(Models::Meetroom* group);
    void discardGroupPressed();

protected:
    bool event(QEvent* e) override;

private Q_SLOTS:
    void invitePressed();
    void cancelPressed();
    void deletePressed();
    void leavePressed();
    void deleteMessagesPressed();
    void nameChanged(QString text);
    void hintEdited(QString text);
    void hintEditingFinished();
    void numGroupMembersChanged(uint numMembers);
    void groupStatechanged(ClientCore::Models::MeetRoom::MEETROOM_STATE state);
    void memberRemoved(Models::MeetroomMember* member);
    void memberAdded(Models::MeetroomMember* member);

private:
    enum NEXT_QUERY {
        NEXT_QUERY_NONE = 0,
        NEXT_QUERY_DROP = 1,
        NEXT_QUERY_NAME = 2,
        NEXT_QUERY_URI = 3,
    };
    enum LAST_QUERY {
        LAST_QUERY_NONE = 0,
        LAST_QUERY_NAME = 1,
        LAST_QUERY_URI = 2,
    };

    void member(Models::Contact* contact, const ClientCore::Models::ContactMethod* method) override;
    void participant(ClientCore::Models::MeetRoomParticipant* participant) override;

    void sendQuery(bool byName, const QString& text);
    void handleAnswer(EventHintResponse* answer);
    void setUriState(const char* objectName, const QString& hint);
    void refreshSeparator();
    bool mayBeDone() const;
    ZvManagementClientMessages::ConferenceInfo conferenceInfo() const;

    Models::Meetroom* m_meetroom;
    std::map<Models::Contact*, Models::MeetroomMember*> m_currentMembers;
    QLineEdit* m_nameField;
    GroupMemberList* m_memberList;
    EditFieldWithHint* m_uri;
    EditFieldWithHint* m_passcode;
    QPushButton* m_doneButton;
    QPushButton* m_cancelButton;
    DeleteButton* m_leaveButton;
    DeleteButton* m_deleteButton;
    DeleteButton* m_deleteMessagesButton;
    GroupEditorExtraInfo* m_extraInfo;
    QFrame* m_separator;
    HintResponseHandler* m_pending;
    bool m_uriExact;
    int m_lastQuery;
    int m_nextQuery;
};

} // namespace Ui
} // namespace PcClient
