#include "clients/pc/ui/chat/call_message_board.h"

#include "clients/pc/models/models_facade.h"
#include "common/text_utils/zv_string.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

namespace PcClient {
namespace Ui {

namespace {

PcClient::Models::Contact* desktopContact(ClientCore::Models::Contact* contact)
{
    return static_cast<PcClient::Models::Contact*>(contact);
}

} // namespace

MessageRangeMatch::MessageRangeMatch(uint64_t startIndex, uint64_t endIndex, int64_t timestamp,
                                     const char* deleterName)
    : m_startIndex(startIndex), m_endIndex(endIndex), m_timestamp(timestamp),
      m_hasName(deleterName && *deleterName), m_deleterName()
{
    if (m_hasName)
        zv_string_copy(m_deleterName, sizeof(m_deleterName), deleterName);
}

bool MessageRangeMatch::matches(const DisplayedMessage* message) const
{
    const uint64_t index = message->index();
    return index >= m_startIndex && (m_endIndex == 0 || index <= m_endIndex - 1);
}

CallMessageBoard::CallMessageBoard(PcClient::Models::MessageBoard* board, bool sidebar,
                                   QWidget* parent)
    : ChatWindow(board->canSend(), sidebar, true, parent), m_board(board), m_oldestGuid()
{
    zv_guid_clear(&m_oldestGuid);
    m_board->reference(this, __FILE__, __LINE__);
    m_board->enumerateMessagesOldestToNewest(this);
    messageEdit()->setPlainText(m_board->recoverTextEntered());

    using Board = PcClient::Models::MessageBoard;
    connect(
        m_board, qOverload<int64_t, bool, Models::Contact*, QString>(&Board::signalMessage), this,
        qOverload<int64_t, bool, Models::Contact*, QString>(&CallMessageBoard::messageReceived));
    connect(m_board, qOverload<int64_t, bool, QString, QString>(&Board::signalMessage), this,
            qOverload<int64_t, bool, QString, QString>(&CallMessageBoard::messageReceived));
    connect(m_board,
            qOverload<const ZvGuid*, uint64_t, int64_t, bool, Models::Contact*, QString>(
                &Board::signalMessage),
            this,
            qOverload<const ZvGuid*, uint64_t, int64_t, bool, Models::Contact*, QString>(
                &CallMessageBoard::messageReceived));
    connect(
        m_board,
        qOverload<const ZvGuid*, uint64_t, int64_t, bool, QString, QString>(&Board::signalMessage),
        this,
        qOverload<const ZvGuid*, uint64_t, int64_t, bool, QString, QString>(
            &CallMessageBoard::messageReceived));
    connect(m_board, &Board::signalMessageRangeDeleted, this,
            &CallMessageBoard::messageRangeDeleted);
    connect(m_board, &Board::signalOldMessageRequestComplete, this,
            &CallMessageBoard::messageRequestCompleted);
    connect(m_board, &Board::signalPermissionsChanged, this, &CallMessageBoard::permissionsChanged);
}

CallMessageBoard::~CallMessageBoard()
{
    m_board->saveTextEntered(messageEdit()->toPlainText());
    m_board->release(this, __FILE__, __LINE__);
}

void CallMessageBoard::message(const ClientCore::Models::MessageBoardMessage* record)
{
    if (record->getType() == ClientCore::Models::MessageBoardMessage::TYPE_RANGE_DELETED) {
        char name[256] = {};
        if (record->getFrom())
            record->getFrom()->getDisplayName(name, sizeof(name));
        addAllMessagesDeletedLabel(record->getFrom() ? name : nullptr, record->getTimestamp());
        return;
    }
    const QString text = QString::fromStdString(record->getText()).trimmed();
    PcClient::Models::Contact* contact = desktopContact(record->getFrom());
    const QString name = QString::fromStdString(record->getDisplayName());
    if (m_board->isCall()) {
        if (contact)
            messageReceived(record->getTimestamp(), false, contact, text);
        else
            messageReceived(record->getTimestamp(), false, name, text);
    } else if (m_board->isMeetRoom()) {
        const ZvGuid guid = record->getGuid();
        if (contact)
            messageReceived(&guid, record->getIndex(), record->getTimestamp(), false, contact,
                            text);
        else
            messageReceived(&guid, record->getIndex(), record->getTimestamp(), false, name, text);
    }
}

void CallMessageBoard::added(QList<DisplayedMessage*>::iterator at, bool atFront)
{
    DisplayedMessage* entry = *at;
    recalculateHeaders(at);
    if (atFront && !zv_guid_null(&entry->guid()))
        m_oldestGuid = entry->guid();
    markSeenWhenShown();
}

void CallMessageBoard::markSeenWhenShown()
{
    if (isVisible() && window()->isActiveWindow())
        m_board->setSeenAllMessages();
}

void CallMessageBoard::messageReceived(int64_t timestamp, bool, Models::Contact* from,
                                       QString message)
{
    bool atFront = false;
    DisplayedMessage* entry =
        new DisplayedMessage(from, long(timestamp), writeMessage(message, from), nullptr, 0);
    const auto at = insertMessage(entry, &atFront);
    added(at, atFront);
}

void CallMessageBoard::messageReceived(int64_t timestamp, bool, QString from, QString message)
{
    bool atFront = false;
    DisplayedMessage* entry =
        new DisplayedMessage(from, long(timestamp), writeMessage(message, from), nullptr, 0);
    const auto at = insertMessage(entry, &atFront);
    added(at, atFront);
}

void CallMessageBoard::messageReceived(const ZvGuid* guid, uint64_t index, int64_t timestamp, bool,
                                       Models::Contact* from, QString message)
{
    if (findMessage(guid))
        return;
    bool atFront = false;
    DisplayedMessage* entry =
        new DisplayedMessage(from, long(timestamp), writeMessage(message, from), guid, index);
    const auto at = insertMessage(entry, &atFront);
    added(at, atFront);
}

void CallMessageBoard::messageReceived(const ZvGuid* guid, uint64_t index, int64_t timestamp, bool,
                                       QString from, QString message)
{
    if (findMessage(guid))
        return;
    bool atFront = false;
    DisplayedMessage* entry =
        new DisplayedMessage(from, long(timestamp), writeMessage(message, from), guid, index);
    const auto at = insertMessage(entry, &atFront);
    added(at, atFront);
}

void CallMessageBoard::messageRangeDeleted(uint64_t startIndex, uint64_t endIndex,
                                           int64_t timestamp, Models::Contact* from)
{
    char name[256] = {};
    if (from)
        from->getDisplayName(name, sizeof(name));
    const MessageRangeMatch match(startIndex, endIndex, timestamp, name[0] ? name : nullptr);
    deleteMessages(&match);
}

bool CallMessageBoard::requestOlderMessage(unsigned count) const
{
    if (zv_guid_null(&m_oldestGuid))
        return false;
    return m_board->requestOlderMessages(&m_oldestGuid, count);
}

PcClient::Models::Meetroom* CallMessageBoard::getMeetroom() const
{
    return static_cast<PcClient::Models::Meetroom*>(m_board->getMeetRoom());
}

void CallMessageBoard::permissionsChanged()
{
    setCanSend(m_board->canSend());
}

bool CallMessageBoard::sendMessage(const QString& text)
{
    return m_board->sendMessage(text.trimmed().toUtf8().constData());
}

void CallMessageBoard::showEvent(QShowEvent* event)
{
    ChatWindow::showEvent(event);
    messageEdit()->setPlainText(m_board->recoverTextEntered());
    if (!m_board->haveSeenAllMessages())
        goToBottom();
    m_board->setSeenAllMessages();
    if (scrollArea()->verticalScrollBar()->value() == 0)
        requestOlderMessage(10);
}

void CallMessageBoard::hideEvent(QHideEvent* event)
{
    m_board->saveTextEntered(messageEdit()->toPlainText());
    ChatWindow::hideEvent(event);
}

} // namespace Ui
} // namespace PcClient
