// What an activity-list item reads from its meetroom. Meetrooms carry no message board in this
// build yet, so a meetroom alone gives an item no messages, no message time and no search
// match; these three are where the board's answers come in.
#include "client_core/models/activity_list_item.h"

#include "client_core/models/meetroom.h"

namespace ClientCore {
namespace Models {

bool ActivityListItem::meetRoomHasMessages(const MeetRoom*)
{
    return false;
}

int64_t ActivityListItem::meetRoomNewestMessageTime(const MeetRoom*)
{
    return 0;
}

bool ActivityListItem::meetRoomMatchesSearch(const MeetRoom*, const char*)
{
    return false;
}

} // namespace Models
} // namespace ClientCore
