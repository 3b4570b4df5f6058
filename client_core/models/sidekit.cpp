#include "client_core/models/sidekit.h"

#include "client_core/models/events_lock.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/model_hub.h"

#include <atomic>

namespace ClientCore {
namespace Models {

namespace {
std::atomic<int> g_sidekitTypes{0};
} // namespace

Sidekit::Sidekit(ModelHub* user, const CreateAttributes* attributes)
    : Model(user, false), m_meetRoom(attributes ? attributes->meetroom : nullptr)
{
}

int Sidekit::registerSidekitType()
{
    return g_sidekitTypes++;
}

void Sidekit::postFeedMessage(SidekitActivityItem* item)
{
    MeetRoomActivityFeed* feed = m_meetRoom ? m_meetRoom->getActivityFeed() : nullptr;
    if (feed)
        feed->postFeedMessage(this, item);
    else
        delete item;
}

ZvGuid Sidekit::getMeetRoomGuid() const
{
    ZvGuid guid;
    zv_guid_clear(&guid);
    if (m_meetRoom)
        guid = *m_meetRoom->getGuid();
    return guid;
}

MeetRoomActivityFeedEventNewItem::MeetRoomActivityFeedEventNewItem(Sidekit* sidekit,
                                                                   SidekitActivityItem* item)
    : MeetRoomActivityFeedEvent(EVENT_TYPE_NEW_ITEM), m_sidekit(sidekit), m_item(item),
      m_ownsItem(true)
{
    referenceModelImpl(m_sidekit, __FILE__, __LINE__);
}

MeetRoomActivityFeedEventNewItem::~MeetRoomActivityFeedEventNewItem()
{
    if (m_ownsItem)
        delete m_item;
    releaseModelImpl(m_sidekit, __FILE__, __LINE__);
}

MeetRoomActivityFeed::~MeetRoomActivityFeed()
{
    for (SidekitActivityItem* item : m_items)
        delete item;
}

const std::string& MeetRoomActivityFeed::getModelName() const
{
    static const std::string name("MeetRoomActivityFeed");
    return name;
}

void MeetRoomActivityFeed::postFeedMessage(Sidekit* sidekit, SidekitActivityItem* item)
{
    iMustHaveEventsMutexLocked();
    pushEventImpl(new MeetRoomActivityFeedEventNewItem(sidekit, item), __FILE__, __LINE__);
}

MeetRoomActivityFeedEvent* MeetRoomActivityFeed::processEvent()
{
    MeetRoomActivityFeedEvent* event;
    {
        EventsLock lock(getModelHub()->eventsMutex());
        event = popEvent<MeetRoomActivityFeedEvent>();
    }
    if (event && event->getType() == MeetRoomActivityFeedEvent::EVENT_TYPE_NEW_ITEM) {
        auto* added = static_cast<MeetRoomActivityFeedEventNewItem*>(event);
        if (added->m_item && added->m_ownsItem) {
            m_items.push_front(added->m_item);
            added->m_ownsItem = false; // the UI still reads it through the event
        }
    }
    return event;
}

unsigned
MeetRoomActivityFeed::enumerateItemsNewestToOldest(MeetRoomActivityFeedEnumerator* enumerator) const
{
    if (enumerator)
        for (SidekitActivityItem* item : m_items)
            enumerator->item(item);
    return static_cast<unsigned>(m_items.size());
}

unsigned
MeetRoomActivityFeed::enumerateItemsOldestToNewest(MeetRoomActivityFeedEnumerator* enumerator) const
{
    if (enumerator)
        for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
            enumerator->item(*it);
    return static_cast<unsigned>(m_items.size());
}

bool MeetRoomActivityFeed::enumerateNewestItem(MeetRoomActivityFeedEnumerator* enumerator) const
{
    if (m_items.empty())
        return false;
    if (enumerator)
        enumerator->item(m_items.front());
    return true;
}

} // namespace Models
} // namespace ClientCore
