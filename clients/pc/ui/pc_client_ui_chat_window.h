// The chat views: the base view with its message list, a contact's one-to-one chat and the
// displayed items. Provided by the messaging user interface; until it lands the program links
// a stand-in (clients/pc/stand_ins/).
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

struct ZvGuid;

namespace PcClient {
namespace Models {
class Contact;
class Meetroom;
} // namespace Models

namespace Ui {

// One displayed chat item; sender and GUID may be null.
class DisplayedMessage
{
public:
    DisplayedMessage(PcClient::Models::Contact* sender, long time, QWidget* content,
                     const ZvGuid* guid, unsigned long long sequence);

private:
    PcClient::Models::Contact* m_sender;
    long m_time;
    QWidget* m_content;
};

// The chat view base. Sender names and pictures are clickable only with clickableSenders and
// not sidebar.
class ChatWindow : public QWidget
{
    Q_OBJECT
public:
    ChatWindow(bool canSend, bool sidebar, bool clickableSenders, QWidget* parent);

    // Base: requests nothing.
    virtual void requestOlderMessage(unsigned count) const;
    // Base: null.
    virtual PcClient::Models::Meetroom* getMeetroom() const;
    // True when the text was sent (the view then plays the sent sound and scrolls to the end);
    // the input is cleared either way.
    virtual bool sendMessage(const QString& text) = 0;

    // Inserts in time order; *atEnd tells whether it went last.
    QList<DisplayedMessage*>::iterator insertMessage(DisplayedMessage* message, bool* atEnd);
    // Recomputes the sender and time headers from that position on.
    void recalculateHeaders(QList<DisplayedMessage*>::iterator from);
    void setCanSend(bool canSend);
    // New header lines of a call's start and end.
    QWidget* writeCallStart(bool incoming);
    QWidget* writeCallEnd(long long seconds);

protected:
    bool m_canSend;
    bool m_sidebar;
    bool m_clickableSenders;
    QList<DisplayedMessage*> m_messages;
};

// The one-to-one chat view of a contact.
class ContactChatWindow : public ChatWindow
{
    Q_OBJECT
public:
    ContactChatWindow(PcClient::Models::Contact* contact, QWidget* parent);

    bool sendMessage(const QString& text) override;

private:
    PcClient::Models::Contact* m_contact;
};

} // namespace Ui
} // namespace PcClient
