// The message-board chat view of a call or a meetroom: the board's stored messages, new ones as
// the board reports them, older meetroom messages fetched when the user scrolls to the top,
// deleted ranges removed, posting as the user's right to post allows.
#pragma once

#include "clients/pc/ui/chat/chat_window.h"

#include "client_core/models/message_board.h"

#include <cstdint>

namespace PcClient {
namespace Models {
class Contact;
class MessageBoard;
class Meetroom;
} // namespace Models

namespace Ui {

// Entries whose board index lies in [start, end); an end of 0 leaves the range open.
class MessageRangeMatch : public MessageMatch
{
public:
    MessageRangeMatch(uint64_t startIndex, uint64_t endIndex, int64_t timestamp,
                      const char* deleterName);

    bool matches(const DisplayedMessage* message) const override;
    long long getTimestamp() const override { return m_timestamp; }
    const char* getDeleterName() const override { return m_hasName ? m_deleterName : nullptr; }

private:
    uint64_t m_startIndex;
    uint64_t m_endIndex;
    int64_t m_timestamp;
    bool m_hasName;
    char m_deleterName[256];
};

class CallMessageBoard : public ChatWindow, private ClientCore::Models::MessageBoardEnumerator
{
    Q_OBJECT
public:
    // The meetroom and conversation panes pass false for sidebar.
    CallMessageBoard(PcClient::Models::MessageBoard* board, bool sidebar, QWidget* parent);
    ~CallMessageBoard() override;

    bool requestOlderMessage(unsigned count) const override;
    PcClient::Models::Meetroom* getMeetroom() const override;
    // The board's answer: false when the text did not go out.
    bool sendMessage(const QString& text) override;

    const ZvGuid& oldestGuid() const { return m_oldestGuid; }

private Q_SLOTS:
    void messageReceived(int64_t timestamp, bool seen, Models::Contact* from, QString message);
    void messageReceived(int64_t timestamp, bool seen, QString from, QString message);
    void messageReceived(const ZvGuid* guid, uint64_t index, int64_t timestamp, bool seen,
                         Models::Contact* from, QString message);
    void messageReceived(const ZvGuid* guid, uint64_t index, int64_t timestamp, bool seen,
                         QString from, QString message);
    void messageRangeDeleted(uint64_t startIndex, uint64_t endIndex, int64_t timestamp,
                             Models::Contact* from);
    void permissionsChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void message(const ClientCore::Models::MessageBoardMessage* record) override;
    void added(QList<DisplayedMessage*>::iterator at, bool atFront);
    void markSeenWhenShown();

    PcClient::Models::MessageBoard* m_board;
    ZvGuid m_oldestGuid;
};

} // namespace Ui
} // namespace PcClient
