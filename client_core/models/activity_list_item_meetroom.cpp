// What an activity-list item reads from its meetroom: the meetroom's message board decides
// whether it has messages and how new the newest is.
#include "client_core/models/activity_list_item.h"

#include "client_core/models/meetroom.h"
#include "client_core/models/message_board.h"

namespace ClientCore {
namespace Models {

namespace {
struct NewestMessageTime : MessageBoardEnumerator
{
    int64_t time = 0;
    void message(const MessageBoardMessage* message) override { time = message->getTimestamp(); }
};
} // namespace

bool ActivityListItem::meetRoomHasMessages(const MeetRoom* meetroom)
{
    const MessageBoard* board = meetroom->getMessageBoard();
    return board && board->enumerateNewestMessage(nullptr);
}

int64_t ActivityListItem::meetRoomNewestMessageTime(const MeetRoom* meetroom)
{
    const MessageBoard* board = meetroom->getMessageBoard();
    NewestMessageTime newest;
    if (!board || !board->enumerateNewestMessage(&newest))
        return 0;
    return newest.time;
}

bool ActivityListItem::meetRoomMatchesSearch(const MeetRoom* meetroom, const char* text)
{
    return meetroom->matchesSearchString(text);
}

} // namespace Models
} // namespace ClientCore
