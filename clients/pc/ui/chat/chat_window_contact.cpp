// The one-to-one chat with a contact: its stored history, messages both ways and call lines.
#include "clients/pc/ui/chat/chat_window.h"

#include "clients/pc/models/models_facade.h"

#include <QTextEdit>

namespace PcClient {
namespace Ui {

ContactChatWindow::ContactChatWindow(PcClient::Models::Contact* contact, QWidget* parent)
    : ChatWindow(contact->canChat(), false, false, parent), m_contact(contact)
{
    m_contact->reference(this, __FILE__, __LINE__);
    m_contact->enumerateMessagesOldestToNewest(this);
    messageEdit()->setPlainText(m_contact->recoverTextEntered());
    connect(m_contact, &PcClient::Models::Contact::signalMessageReceived, this,
            &ContactChatWindow::messageReceived);
    connect(m_contact, &PcClient::Models::Contact::signalMessageSent, this,
            &ContactChatWindow::messageSent);
    connect(m_contact, &PcClient::Models::Contact::signalChatStateReceived, this,
            &ContactChatWindow::chatStateReceived);
    connect(m_contact, &PcClient::Models::Contact::signalRecentCall, this,
            &ContactChatWindow::recentCall);
}

ContactChatWindow::~ContactChatWindow()
{
    m_contact->saveTextEntered(messageEdit()->toPlainText());
    m_contact->release(this, __FILE__, __LINE__);
}

void ContactChatWindow::add(DisplayedMessage* entry)
{
    recalculateHeaders(insertMessage(entry, nullptr));
}

void ContactChatWindow::message(const ClientCore::Models::ContactMessage* record)
{
    const long time = long(record->getTime());
    switch (record->getType()) {
    case ClientCore::Models::CONTACT_MESSAGE_TEXT: {
        PcClient::Models::Contact* sender =
            record->getIncoming() ? m_contact : PcClient::Models::getSelfContact();
        const QString text = QString::fromStdString(record->getText()).trimmed();
        add(new DisplayedMessage(sender, time, writeMessage(text, sender), nullptr, 0));
        break;
    }
    case ClientCore::Models::CONTACT_MESSAGE_CALL_START:
        add(new DisplayedMessage(nullptr, time, writeCallStart(record->getIncoming()), nullptr, 0));
        break;
    case ClientCore::Models::CONTACT_MESSAGE_CALL_END:
        add(new DisplayedMessage(nullptr, time, writeCallEnd(record->getDuration()), nullptr, 0));
        break;
    case ClientCore::Models::CONTACT_MESSAGE_CALL_FAILED:
        add(new DisplayedMessage(nullptr, time, writeCallFailed(record->getIncoming()), nullptr,
                                 0));
        break;
    }
}

void ContactChatWindow::messageReceived(time_t timestamp, ::Xmpp::CHAT_TYPE, QString body, QString,
                                        const ClientCore::Models::ConversationHandle* conversation)
{
    add(new DisplayedMessage(m_contact, long(timestamp), writeMessage(body, m_contact), nullptr,
                             0));
    m_conversation = conversation;
    if (isVisible())
        m_contact->setSeenAllMessages();
}

void ContactChatWindow::messageSent(time_t timestamp, ::Xmpp::CHAT_TYPE, QString body, QString,
                                    const ClientCore::Models::ConversationHandle*)
{
    PcClient::Models::Contact* self = PcClient::Models::getSelfContact();
    add(new DisplayedMessage(self, long(timestamp), writeMessage(body, self), nullptr, 0));
}

void ContactChatWindow::chatStateReceived(time_t, ::Xmpp::CHAT_STATE) {}

void ContactChatWindow::recentCall(PcClient::Models::RecentCall* call, bool pointToPoint)
{
    if (!call || !pointToPoint)
        return;
    const bool incoming = call->getDirection() == 0;
    const bool accepted = incoming ? call->getAccepted() : call->getAnyParticipantsAccepted();
    const long start = long(call->getStartTime());
    const long end = long(call->getEndTime());
    if (accepted) {
        add(new DisplayedMessage(nullptr, start, writeCallStart(incoming), nullptr, 0));
        add(new DisplayedMessage(nullptr, end, writeCallEnd(end - start), nullptr, 0));
    } else {
        add(new DisplayedMessage(nullptr, start, writeCallFailed(incoming), nullptr, 0));
    }
}

bool ContactChatWindow::sendMessage(const QString& text)
{
    return m_contact->sendMessage(m_conversation, text);
}

void ContactChatWindow::showEvent(QShowEvent* event)
{
    ChatWindow::showEvent(event);
    messageEdit()->setPlainText(m_contact->recoverTextEntered());
    m_contact->setSeenAllMessages();
}

void ContactChatWindow::hideEvent(QHideEvent* event)
{
    m_contact->saveTextEntered(messageEdit()->toPlainText());
    ChatWindow::hideEvent(event);
}

} // namespace Ui
} // namespace PcClient
