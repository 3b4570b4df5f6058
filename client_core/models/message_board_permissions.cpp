// What the board's owner allows: a meetroom's permissions decide for a meetroom's board, the
// conference's enabled board for a call's.
#include "client_core/models/message_board.h"

#include "client_core/models/call.h"
#include "client_core/models/meetroom.h"

namespace ClientCore {
namespace Models {

bool MessageBoard::canSend() const
{
    if (m_meetroom)
        return m_meetroom->getPermissions().m_postMessages;
    if (m_call)
        return m_call->messageBoardEnabled();
    return false;
}

bool MessageBoard::canDeleteAllMessages() const
{
    return m_meetroom && m_meetroom->getPermissions().m_deleteAllMessages;
}

} // namespace Models
} // namespace ClientCore
