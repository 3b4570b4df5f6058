// A presentable monitor or window: its title, and the monitor's place in the monitor names.
#include "client_core/models/local_video_source.h"

#include "client_core/models/events_lock.h"
#include "client_core/models/model_hub.h"
#include "common/text_utils/text_writer.h"

#include <cstring>

namespace ClientCore {
namespace Models {

LocalVideoSource::LocalVideoSource(ModelHub* user, const CreateAttributes* attributes)
    : Model(user, true), m_windowId(0), m_monitorId(0), m_left(0), m_right(0), m_top(0),
      m_bottom(0), m_monitorPosition(MONITOR_POSITION_ONLY), m_seen(false)
{
    m_title[0] = 0;
    if (attributes->kind == KIND_MONITOR) {
        m_monitorId = attributes->monitorId;
        m_left = attributes->bounds[0];
        m_right = attributes->bounds[1];
        m_top = attributes->bounds[2];
        m_bottom = attributes->bounds[3];
    } else {
        m_windowId = attributes->windowId;
        setTitle(attributes->title);
    }
}

const std::string& LocalVideoSource::getModelName() const
{
    static const std::string name("LocalVideoSource");
    return name;
}

void LocalVideoSource::writeDebug(TextWriter* writer) const
{
    Model::writeDebug(writer);
    writer->printf("  %s\n", m_title);
    if (isMonitor()) {
        writer->printf("  monitor id: %u\n", m_monitorId);
        writer->printf("  monitor position x:%d-%d y:%d-%d\n", m_left, m_right, m_top, m_bottom);
    } else {
        writer->printf("  window id: %L64u\n", static_cast<unsigned long long>(m_windowId));
    }
}

LocalVideoSourceEvent* LocalVideoSource::processEvent()
{
    EventsLock lock(getModelHub()->eventsMutex());
    return popEvent<LocalVideoSourceEvent>();
}

void LocalVideoSource::setTitle(const char* title)
{
    std::strncpy(m_title, title ? title : "", sizeof(m_title) - 1);
    m_title[sizeof(m_title) - 1] = 0;
}

void LocalVideoSource::getTitle(char* buffer, unsigned long size) const
{
    if (size == 0)
        return;
    std::strncpy(buffer, m_title, size - 1);
    buffer[size - 1] = 0;
}

void LocalVideoSource::rename(const char* title)
{
    setTitle(title);
    eventTitleChanged();
}

void LocalVideoSource::placeMonitor(const char* title, uint32_t position, bool quiet)
{
    setTitle(title);
    m_monitorPosition = position;
    if (!quiet) {
        EventsLock lock(getModelHub()->eventsMutex());
        pushEventImpl(LocalVideoSourceEvent::createInfoChangeEvent(), __FILE__, __LINE__);
    }
}

bool LocalVideoSource::hasTitle(const char* title) const
{
    return std::strcmp(title, m_title) == 0;
}

} // namespace Models
} // namespace ClientCore
