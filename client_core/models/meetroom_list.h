// MeetRoomList: the meetrooms the UI shows, fed by the hub from the user's meetroom list on the
// server. Adding marks the meetroom as listed at once; the UI thread applies the queued adds and
// removes in processEvent, and a removal detaches the meetroom's board and member list.
// Reaches the hub through: HubEvents, ModelRegistry, Retirement (model_hub.h).
#pragma once

#include "client_core/models/model.h"

#include <set>

namespace ClientCore {
namespace Models {

class MeetRoom;

// References its meetroom while it lives.
class MeetRoomListEvent : public TypedModelEvent
{
public:
    enum EVENT_TYPE { EVENT_TYPE_ADD = 0, EVENT_TYPE_REMOVE = 1 };
    MeetRoomListEvent(int32_t type, MeetRoom* meetroom);
    ~MeetRoomListEvent() override;
    MeetRoom* getMeetRoom() const { return m_meetRoom; }

private:
    MeetRoom* m_meetRoom;
};

class MeetRoomListEnumerator
{
public:
    virtual ~MeetRoomListEnumerator() = default;
    virtual void meetRoom(MeetRoom* meetroom) = 0;
};

class MeetRoomList : public Model
{
public:
    explicit MeetRoomList(ModelHub* user) : Model(user, false) {}
    ~MeetRoomList() override;
    void writeDebug(TextWriter* writer) const override;
    const std::string& getModelName() const override
    {
        static const std::string name("MeetRoomList");
        return name;
    }

    // Events mutex held.
    void addMeetRoom(MeetRoom* meetroom);
    void removeMeetRoom(MeetRoom* meetroom);
    // UI thread; the enumerator must be given.
    unsigned enumerate(MeetRoomListEnumerator* enumerator) const;
    // UI thread: one event, or null; the caller deletes it under the events mutex.
    MeetRoomListEvent* processEvent();

private:
    std::set<MeetRoom*> m_meetRooms; // one reference each
};

MeetRoomList* createMeetRoomList(ModelHub* user, const ReferenceDetails& details);

} // namespace Models
} // namespace ClientCore
