// The list of presentable monitors and windows, filled from the operating-system layer's
// enumerations.
#include "client_core/models/local_video_source_list.h"

#include "client_core/models/call.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/local_video_source.h"
#include "client_core/models/model_hub.h"
#include "common/text_utils/zv_printf.h"

#include <cstring>

namespace ClientCore {
namespace Models {

LocalVideoSourceList::LocalVideoSourceList(ModelHub* user) : Model(user, false)
{
    Os::setMonitorEventHandler(this);
    Os::setWindowEventHandler(this);
}

LocalVideoSourceList::~LocalVideoSourceList()
{
    ModelHub* user = getModelHub();
    user->forgetLocalVideoSourceList(this);
    for (LocalVideoSource* source : m_sources)
        source->signalRelease(this, __FILE__, __LINE__);
    m_sources.clear();
}

const std::string& LocalVideoSourceList::getModelName() const
{
    static const std::string name("LocalVideoSourceList");
    return name;
}

void LocalVideoSourceList::insertSource(LocalVideoSource* source)
{
    if (!source->isMonitor()) {
        m_sources.push_back(source);
        return;
    }
    zv_printf("Adding monitor\n");
    auto at = m_sources.begin();
    while (at != m_sources.end() && (*at)->isMonitor() && (*at)->left() <= source->left())
        ++at;
    m_sources.insert(at, source);
}

void LocalVideoSourceList::renameMonitors(bool quiet)
{
    unsigned count = 0;
    for (LocalVideoSource* source : m_sources)
        if (source->isMonitor())
            ++count;
    unsigned index = 0;
    for (LocalVideoSource* source : m_sources) {
        if (!source->isMonitor())
            continue;
        ++index;
        if (count == 1)
            source->placeMonitor("Desktop", LocalVideoSource::MONITOR_POSITION_ONLY, quiet);
        else if (index == 1)
            source->placeMonitor("Left monitor", LocalVideoSource::MONITOR_POSITION_LEFT, quiet);
        else if (index == count)
            source->placeMonitor("Right monitor", LocalVideoSource::MONITOR_POSITION_RIGHT, quiet);
        else
            source->placeMonitor("Centre monitor", LocalVideoSource::MONITOR_POSITION_CENTRE,
                                 quiet);
    }
}

void LocalVideoSourceList::repopulateList()
{
    EventsLock lock(getModelHub()->eventsMutex());
    for (LocalVideoSource* source : m_sources)
        source->setSeen(false);
    Os::enumerateMonitors(this);
    renameMonitors(true);
    Os::enumerateWindows(this);
    for (auto at = m_sources.begin(); at != m_sources.end();) {
        LocalVideoSource* source = *at;
        if (source->wasSeen()) {
            ++at;
            continue;
        }
        at = m_sources.erase(at);
        source->signalRelease(this, __FILE__, __LINE__);
    }
}

void LocalVideoSourceList::monitor(const Os::MonitorInformation* information)
{
    if (LocalVideoSource* known = findSourceByMonitorId(information->displayId)) {
        known->setSeen(true);
        return;
    }
    if (information->displayId == 0)
        return; // 0 is how a window says it is no monitor
    const LocalVideoSource::CreateAttributes attributes = {
        LocalVideoSource::KIND_MONITOR,
        nullptr,
        0,
        information->displayId,
        {information->minX, information->maxX, information->minY, information->maxY}};
    LocalVideoSource* source =
        createLocalVideoSource(getModelHub(), {this, __FILE__, __LINE__}, &attributes);
    insertSource(source);
    source->setSeen(true);
}

void LocalVideoSourceList::window(const Os::WindowInformation* information)
{
    if (LocalVideoSource* known = findSourceByWindowId(information->windowNumber)) {
        known->setSeen(true);
        // The window system reports no renames: a refresh is where a new title shows up.
        char title[Os::WINDOW_TITLE_SIZE];
        std::memcpy(title, information->title, sizeof(title));
        title[sizeof(title) - 1] = 0;
        if (!known->hasTitle(title))
            known->rename(title);
        return;
    }
    if (information->windowNumber == 0)
        return; // 0 is how a monitor says it is no window
    char title[Os::WINDOW_TITLE_SIZE];
    std::memcpy(title, information->title, sizeof(title));
    title[sizeof(title) - 1] = 0;
    const LocalVideoSource::CreateAttributes attributes = {
        LocalVideoSource::KIND_WINDOW, title, information->windowNumber, 0, {0, 0, 0, 0}};
    LocalVideoSource* source =
        createLocalVideoSource(getModelHub(), {this, __FILE__, __LINE__}, &attributes);
    m_sources.push_back(source);
    source->setSeen(true);
}

unsigned LocalVideoSourceList::enumerate(LocalVideoSourceListEnumerator* enumerator) const
{
    if (enumerator)
        for (LocalVideoSource* source : m_sources)
            enumerator->source(source);
    return static_cast<unsigned>(m_sources.size());
}

void LocalVideoSourceList::addSource(LocalVideoSource* source, bool immediately)
{
    if (immediately) {
        insertSource(source);
        return;
    }
    iMustHaveEventsMutexLocked();
    pushEventImpl(LocalVideoSourceListEvent::createAddEvent(source), __FILE__, __LINE__);
}

void LocalVideoSourceList::removeSource(LocalVideoSource* source)
{
    iMustHaveEventsMutexLocked();
    pushEventImpl(LocalVideoSourceListEvent::createRemoveEvent(source), __FILE__, __LINE__);
}

LocalVideoSource* LocalVideoSourceList::findSourceByWindowId(unsigned long long windowId) const
{
    for (LocalVideoSource* source : m_sources)
        if (!source->isMonitor() && source->getWindowId() == windowId)
            return source;
    return nullptr;
}

LocalVideoSource* LocalVideoSourceList::findSourceByMonitorId(unsigned int monitorId) const
{
    for (LocalVideoSource* source : m_sources)
        if (source->isMonitor() && source->getMonitorId() == monitorId)
            return source;
    return nullptr;
}

LocalVideoSourceListEvent* LocalVideoSourceList::processEvent()
{
    LocalVideoSourceListEvent* event;
    {
        EventsLock lock(getModelHub()->eventsMutex());
        event = popEvent<LocalVideoSourceListEvent>();
    }
    if (!event)
        return nullptr;
    LocalVideoSource* source = event->getSource();
    if (event->getType() == LocalVideoSourceListEvent::EVENT_TYPE_ADD) {
        insertSource(source);
        if (source->isMonitor())
            renameMonitors(false);
    } else if (event->getType() == LocalVideoSourceListEvent::EVENT_TYPE_REMOVE) {
        bool found = false;
        for (auto at = m_sources.begin(); at != m_sources.end(); ++at) {
            if (*at == source) {
                m_sources.erase(at);
                found = true;
                break;
            }
        }
        if (found) {
            const bool monitor = source->isMonitor();
            {
                EventsLock lock(getModelHub()->eventsMutex());
                source->signalRelease(this, __FILE__, __LINE__);
            }
            if (monitor) {
                zv_printf("Removing monitor\n");
                renameMonitors(false);
            }
        }
    }
    return event;
}

void LocalVideoSourceList::windowDestroyed(const Os::WindowInformation* information)
{
    if (information->windowNumber == 0)
        return;
    LocalVideoSource* source = findSourceByWindowId(information->windowNumber);
    if (!source)
        return;
    Call* call = getModelHub()->getActiveCall(nullptr);
    if (call && call->currentPresentingStream() == source)
        call->presentStream(nullptr);
}

} // namespace Models
} // namespace ClientCore
