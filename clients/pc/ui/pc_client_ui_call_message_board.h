// The message-board chat view of a call or meetroom. Provided by the messaging user interface;
// until it lands the program links a stand-in (clients/pc/stand_ins/).
#pragma once

#include "clients/pc/ui/pc_client_ui_chat_window.h"

namespace PcClient {
namespace Models {
class MessageBoard;
}

namespace Ui {

class CallMessageBoard : public ChatWindow
{
    Q_OBJECT
public:
    // The meetroom and conversation panes pass false for sidebar.
    CallMessageBoard(PcClient::Models::MessageBoard* board, bool sidebar, QWidget* parent);

    bool sendMessage(const QString& text) override;

private:
    PcClient::Models::MessageBoard* m_board;
};

} // namespace Ui
} // namespace PcClient
