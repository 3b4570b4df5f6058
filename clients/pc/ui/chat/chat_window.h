// The chat views: the base view with its column of messages, headers and input box; a contact's
// one-to-one chat; the displayed entries; the message bubble (MessageLabel) and the small widgets
// of the chat.
//
// How to use (UI thread only):
// 1. Derive from ChatWindow and implement sendMessage (and requestOlderMessage / getMeetroom
//    where the conversation has them).
// 2. Add an entry: make its widget with writeMessage / writeCallStart / writeCallEnd /
//    writeCallFailed, wrap it in a DisplayedMessage, insertMessage it and recalculateHeaders at
//    the returned position. The chat owns the entry from then on.
// 3. deleteMessages(match) removes the entries a MessageMatch selects.
//
// Message text: messageLabelMarkup() turns a message into rich text. The whole text is escaped
// first; web, "www." and e-mail addresses become links whose targets carry only the http, https,
// ftp or mailto scheme, with quotes and angle brackets percent-encoded.
#pragma once

#include "clients/pc/models/file_fetch_handler.h"
#include "clients/pc/ui/widgets/widgets.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "common/zv_random/zv_guid.h"

#include "client_core/models/contact_conversation.h"

#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QTextEdit>
#include <QUrl>
#include <QWidget>

#include <ctime>

class QScrollArea;
class QVBoxLayout;

namespace PcClient {
namespace Models {
class Contact;
class Meetroom;
class RecentCall;
} // namespace Models

namespace Ui {

class ChatWindow;

// The rich text of a message (without the look's link colour): see the file comment.
QString messageLabelMarkup(const QString& text);
// The first picture address in a message, or an empty text.
QString messageLabelPictureAddress(const QString& text);

// One entry of the chat's column; sender contact and GUID may be null. The entry references its
// contact and, when deleted, deletes its widget and headers.
class DisplayedMessage
{
public:
    DisplayedMessage(PcClient::Models::Contact* sender, long time, QWidget* content,
                     const ZvGuid* guid, unsigned long long index);
    DisplayedMessage(const QString& senderName, long time, QWidget* content, const ZvGuid* guid,
                     unsigned long long index);
    // The deleted notice: no sender, time 0.
    DisplayedMessage(QWidget* content, unsigned long long index);
    ~DisplayedMessage();
    DisplayedMessage(const DisplayedMessage&) = delete;
    DisplayedMessage& operator=(const DisplayedMessage&) = delete;

    PcClient::Models::Contact* sender() const { return m_sender; }
    const QString& senderName() const { return m_senderName; }
    long time() const { return m_time; }
    QWidget* content() const { return m_content; }
    const ZvGuid& guid() const { return m_guid; }
    unsigned long long index() const { return m_index; }
    QWidget* timestampHeader() const { return m_timestampHeader; }
    QWidget* nameHeader() const { return m_nameHeader; }

private:
    friend class ChatWindow;

    PcClient::Models::Contact* m_sender;
    QString m_senderName;
    long m_time;
    QWidget* m_content;
    ZvGuid m_guid;
    unsigned long long m_index;
    QWidget* m_timestampHeader = nullptr;
    QWidget* m_nameHeader = nullptr;
};

// Selects entries to delete.
class MessageMatch
{
public:
    virtual ~MessageMatch();
    virtual bool matches(const DisplayedMessage* message) const = 0;
    // When the deletion happened (seconds since 1970).
    virtual long long getTimestamp() const = 0;
    // Who deleted (UTF-8), or null.
    virtual const char* getDeleterName() const = 0;
};

// The content of the scroll area; tells when its size changes.
class ScrollingArea : public QWidget
{
    Q_OBJECT
public:
    explicit ScrollingArea(QWidget* parent);

Q_SIGNALS:
    void resized();

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// The input box: Return sends, Shift+Return breaks the line.
class MessageBoardTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit MessageBoardTextEdit(QWidget* parent);
    // The box is as tall as that many lines of its font with its margins and frame, and at
    // least `least` pixels, whatever font the style sheet or the desktop gives it.
    void setHeightInLines(int lines, int least);

Q_SIGNALS:
    void returnPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitHeight();

    int m_lines = 0;
    int m_least = 0;
};

// A sender's name or picture that opens the contact's pop-up when pressed.
class ClickableUserItem : public QLabel
{
    Q_OBJECT
public:
    ClickableUserItem(PcClient::Models::Contact* contact, PcClient::Models::Meetroom* meetroom,
                      int offset, QWidget* parent);

public Q_SLOTS:
    void mousePressEvent(QMouseEvent* e) override;

private:
    PcClient::Models::Contact* m_contact;
    PcClient::Models::Meetroom* m_meetroom;
    int m_offset;
};

class ClickableUserLabel : public ClickableUserItem
{
    Q_OBJECT
public:
    ClickableUserLabel(PcClient::Models::Contact* contact, PcClient::Models::Meetroom* meetroom,
                       QWidget* parent);
};

class ClickableUserPicture : public ClickableUserItem
{
    Q_OBJECT
public:
    ClickableUserPicture(PcClient::Models::Contact* contact, PcClient::Models::Meetroom* meetroom,
                         QWidget* parent);
};

// The bubble of one message: its text with links, and the first picture it names (an https
// address, fetched through the file cache) under the text.
class MessageLabel : public SolidBackgroundWidget, private FileFetchHandler
{
    Q_OBJECT
public:
    MessageLabel(const QString& text, bool local, ChatWindow* chat, QWidget* parent);
    ~MessageLabel() override;

    // Once, at construction.
    void displayText(const QString& text);

    QLabel* textLabel() const { return m_textLabel; }
    QLabel* pictureLabel() const { return m_pictureLabel; }
    const QUrl& pictureUrl() const { return m_pictureUrl; }
    bool downloadPending() const { return m_downloadPending; }

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void fileLoaded(const QByteArray& data) override;
    void fileFailed() override;
    // Widest text or picture, and what the bubble adds around it.
    int contentLimit() const;
    int frameWidth() const;
    void widen(int width);

    QLabel* m_textLabel = nullptr;
    QLabel* m_pictureLabel = nullptr;
    QUrl m_pictureUrl;
    bool m_downloadPending = false;
    bool m_notAPicture = false;
    int m_widest = -1;
    ChatWindow* m_chat;
    bool m_sidebar;
};

// The chat view base. Sender names and pictures are clickable only with clickableSenders and
// not sidebar.
class ChatWindow : public QWidget
{
    Q_OBJECT
public:
    ChatWindow(bool canSend, bool sidebar, bool clickableSenders, QWidget* parent);
    ~ChatWindow() override;

    // Asks for up to count older messages; true when a request went out. Base: false.
    virtual bool requestOlderMessage(unsigned count) const;
    // Base: null.
    virtual PcClient::Models::Meetroom* getMeetroom() const;
    // True when the text was sent (the view then plays the sent sound and scrolls to the end);
    // the input is cleared either way.
    virtual bool sendMessage(const QString& text) = 0;

    bool isSidebar() const { return m_sidebar; }
    void setCanSend(bool canSend);
    DisplayedMessage* findMessage(const ZvGuid* guid) const;
    // Inserts in time (then index) order; *atFront (may be null) tells whether it became the
    // first entry.
    QList<DisplayedMessage*>::iterator insertMessage(DisplayedMessage* message, bool* atFront);
    // Recomputes the headers of the entry there and of the one after it.
    void recalculateHeaders(QList<DisplayedMessage*>::iterator at);
    void deleteMessages(const MessageMatch* match);
    void addAllMessagesDeletedLabel(const char* deleterName, long long timestamp);
    // New rows and lines; the caller wraps them in a DisplayedMessage.
    QWidget* writeMessage(const QString& text, PcClient::Models::Contact* sender);
    QWidget* writeMessage(const QString& text, const QString& senderName);
    QWidget* writeCallStart(bool incoming);
    QWidget* writeCallEnd(long long seconds);
    QWidget* writeCallFailed(bool incoming);
    // Header rows, or null when none is due.
    QWidget* maybeWriteTimestamp(long previous, long current);
    QWidget* maybeWriteName(const PcClient::Models::Contact* previous,
                            PcClient::Models::Contact* sender);
    QWidget* maybeWriteName(const QString& previous, const QString& sender);
    bool isAtBottom() const;
    void goToBottom();
    void showSpinningLabel();

    const QList<DisplayedMessage*>& messages() const { return m_messages; }
    MessageBoardTextEdit* messageEdit() const { return m_edit; }
    QLabel* cannotSendLabel() const { return m_cannotSendLabel; }
    QLabel* spinnerLabel() const { return m_spinner; }
    QScrollArea* scrollArea() const { return m_scrollArea; }
    bool inserting() const { return m_inserting; }

protected Q_SLOTS:
    void messageRequestCompleted();

public Q_SLOTS:
    void sendPressed();
    // A message that left could not be posted: the chat says so until the next post.
    void postFailed();
    void contentsResized();
    void scrollBarChanged(int value);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

    bool m_canSend;
    bool m_sidebar;
    bool m_clickableSenders;
    QList<DisplayedMessage*> m_messages;

private:
    void recalculateHeadersAt(int position);
    // Replaces an entry's headers by new ones (null: none), placed before its widget.
    void replaceHeaders(DisplayedMessage* entry, QWidget* timestamp, QWidget* name);
    void computeHeaders(const DisplayedMessage* previous, const DisplayedMessage* entry,
                        QWidget** timestamp, QWidget** name);
    QWidget* callLine(const QString& text, const char* objectName);
    int layoutIndexOf(QWidget* widget) const;

    QScrollArea* m_scrollArea;
    ScrollingArea* m_content;
    QVBoxLayout* m_messagesLayout;
    SolidBackgroundWidget* m_input;
    MessageBoardTextEdit* m_edit;
    QLabel* m_cannotSendLabel;
    QLabel* m_notSentLabel;
    QLabel* m_spinner;
    QPixmap m_frames[9];
    int m_frame = 0;
    int m_spinnerTimer = 0;
    bool m_inserting = false;
    bool m_wasAtBottom = true;
    DisplayedMessage* m_anchor = nullptr;
    bool m_anchorPending = false;
};

// The one-to-one chat view of a contact.
class ContactChatWindow : public ChatWindow, private ClientCore::Models::ContactMessageEnumerator
{
    Q_OBJECT
public:
    ContactChatWindow(PcClient::Models::Contact* contact, QWidget* parent);
    ~ContactChatWindow() override;

    bool sendMessage(const QString& text) override;

private Q_SLOTS:
    void messageReceived(time_t timestamp, ::Xmpp::CHAT_TYPE type, QString body, QString subject,
                         const ClientCore::Models::ConversationHandle* conversation);
    void messageSent(time_t timestamp, ::Xmpp::CHAT_TYPE type, QString body, QString subject,
                     const ClientCore::Models::ConversationHandle* conversation);
    void chatStateReceived(time_t timestamp, ::Xmpp::CHAT_STATE state);
    void recentCall(PcClient::Models::RecentCall* call, bool pointToPoint);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void message(const ClientCore::Models::ContactMessage* record) override;
    void add(DisplayedMessage* entry);

    PcClient::Models::Contact* m_contact;
    const ClientCore::Models::ConversationHandle* m_conversation = nullptr;
};

} // namespace Ui
} // namespace PcClient
