// Sidekits: applications that live inside a meetroom next to its message board (file sharing,
// the whiteboard). Sidekit is their common base: it ties a sidekit to its meetroom, gives each
// kind a numeric type from one process-wide counter (registerSidekitType, called once per kind
// by the kind's init()) and posts items to the meetroom's activity feed when it has one.
// MeetRoomActivityFeed keeps those items, newest first.
// Reaches the hub through: HubEvents (model_hub.h).
#pragma once

#include "client_core/models/model.h"
#include "common/zv_random/zv_guid.h"

#include <list>
#include <string>

namespace ClientCore {
namespace Models {

class MeetRoom;
class Sidekit;

// One item of a meetroom's activity feed; the feed owns it.
class SidekitActivityItem
{
public:
    virtual ~SidekitActivityItem() = default;
};

class Sidekit : public Model
{
public:
    struct CreateAttributes
    {
        MeetRoom* meetroom;
    };

    // Events mutex held.
    Sidekit(ModelHub* user, const CreateAttributes* attributes);

    virtual std::string getIconName() const = 0;
    virtual int getUnread() const = 0;
    virtual std::string getName() const = 0;
    virtual int getType() const = 0;

    // The next value of the process-wide counter of sidekit kinds (0 first).
    static int registerSidekitType();
    // Events mutex held: hands the item to the meetroom's activity feed (deleted when there is
    // none).
    void postFeedMessage(SidekitActivityItem* item);
    ZvGuid getMeetRoomGuid() const;
    MeetRoom* getMeetRoom() const { return m_meetRoom; }

private:
    MeetRoom* m_meetRoom;
};

class MeetRoomActivityFeedEvent : public TypedModelEvent
{
public:
    enum EVENT_TYPE { EVENT_TYPE_NEW_ITEM = 0 };
    explicit MeetRoomActivityFeedEvent(int32_t type) : TypedModelEvent(type) {}
};

// References the sidekit while it lives; the item passes to the feed when applied.
class MeetRoomActivityFeedEventNewItem : public MeetRoomActivityFeedEvent
{
public:
    MeetRoomActivityFeedEventNewItem(Sidekit* sidekit, SidekitActivityItem* item);
    ~MeetRoomActivityFeedEventNewItem() override;
    Sidekit* m_sidekit;
    SidekitActivityItem* m_item;
    bool m_ownsItem; // until the feed takes the item
};

class MeetRoomActivityFeedEnumerator
{
public:
    virtual ~MeetRoomActivityFeedEnumerator() = default;
    virtual void item(SidekitActivityItem* item) = 0;
};

class MeetRoomActivityFeed : public Model
{
public:
    explicit MeetRoomActivityFeed(ModelHub* user) : Model(user, false) {}
    ~MeetRoomActivityFeed() override;
    const std::string& getModelName() const override;

    // Events mutex held: queues the item (owned from now on).
    void postFeedMessage(Sidekit* sidekit, SidekitActivityItem* item);
    // UI thread: one event, or null; the caller deletes it under the events mutex.
    MeetRoomActivityFeedEvent* processEvent();
    // A null enumerator only counts.
    unsigned enumerateItemsNewestToOldest(MeetRoomActivityFeedEnumerator* enumerator) const;
    unsigned enumerateItemsOldestToNewest(MeetRoomActivityFeedEnumerator* enumerator) const;
    bool enumerateNewestItem(MeetRoomActivityFeedEnumerator* enumerator) const;

private:
    std::list<SidekitActivityItem*> m_items; // newest first, owned
};

} // namespace Models
} // namespace ClientCore
