// MeetRoom: one meeting room the user owns or belongs to.
#pragma once

#include "client_core/models/model.h"
#include "common/zv_random/zv_guid.h"

namespace ClientCore {
namespace ZvControl {
class MeetroomListEntryInterface;
}

namespace Models {

class MeetRoomEvent : public TypedModelEvent
{
public:
    explicit MeetRoomEvent(int32_t type) : TypedModelEvent(type) {}
};

class MeetRoom : public Model
{
public:
    struct CreateAttributes
    {
        const ZvControl::MeetroomListEntryInterface* entry; // null for a new meetroom
        ZvGuid guid;                                        // used only without an entry
    };

    MeetRoom(UserModels* user, const CreateAttributes* attributes) : Model(user, false)
    {
        zv_guid_clear(&m_guid);
        if (attributes && !attributes->entry)
            m_guid = attributes->guid;
    }
    const std::string& getModelName() const override
    {
        static const std::string name("MeetRoom");
        return name;
    }
    const ZvGuid* getGuid() const { return &m_guid; }

protected:
    ZvGuid m_guid;
};

MeetRoom* createMeetRoom(UserModels* user, const ReferenceDetails& details,
                         const MeetRoom::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
