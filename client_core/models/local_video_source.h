// LocalVideoSource: one monitor or application window the user may present. A monitor has a
// display id (never 0) and bounds; a window has the window system's id and its title. Sources
// may be created at any time, also while the hub is being torn down.
// Reaches the hub through: HubEvents (model_hub.h).
#pragma once

#include "client_core/models/model.h"

namespace ClientCore {
namespace Models {

class LocalVideoSourceEvent : public TypedModelEvent
{
public:
    enum EVENT_TYPE {
        EVENT_TYPE_INFO_CHANGE = 0,
    };
    static LocalVideoSourceEvent* createInfoChangeEvent()
    {
        return new LocalVideoSourceEvent(EVENT_TYPE_INFO_CHANGE);
    }
    explicit LocalVideoSourceEvent(int32_t type) : TypedModelEvent(type) {}
};

class LocalVideoSource : public Model
{
public:
    enum KIND {
        KIND_WINDOW = 0,
        KIND_MONITOR = 1,
    };
    enum MONITOR_POSITION {
        MONITOR_POSITION_ONLY = 0,
        MONITOR_POSITION_LEFT = 1,
        MONITOR_POSITION_CENTRE = 2,
        MONITOR_POSITION_RIGHT = 3,
    };

    struct CreateAttributes
    {
        uint32_t kind;     // KIND
        const char* title; // a window's title (copied up to 255 characters)
        uint64_t windowId;
        uint32_t monitorId;
        int32_t bounds[4]; // a monitor's left, right, top, bottom
    };

    // Events mutex held.
    LocalVideoSource(ModelHub* user, const CreateAttributes* attributes);

    void writeDebug(TextWriter* writer) const override;
    const std::string& getModelName() const override;
    // The desktop layer tells the source's object that the title changed.
    virtual void eventTitleChanged() = 0;
    // UI thread: the next event, or null.
    LocalVideoSourceEvent* processEvent();

    // Copies the title, cut to the buffer (always terminated when size > 0).
    void getTitle(char* buffer, unsigned long size) const;
    void rename(const char* title);
    uint64_t getWindowId() const { return m_windowId; }
    uint32_t getMonitorId() const { return m_monitorId; }
    uint32_t getMonitorPosition() const { return m_monitorPosition; }
    bool isMonitor() const { return m_monitorId != 0; }
    int32_t left() const { return m_left; }

    // The list's upkeep of its sources (events mutex held): a monitor's title and place among
    // the monitors, told to the UI unless quiet; the mark a refresh of the list leaves on each
    // source it still finds; whether a window's title is still the one reported.
    void placeMonitor(const char* title, uint32_t position, bool quiet);
    void setSeen(bool seen) { m_seen = seen; }
    bool wasSeen() const { return m_seen; }
    bool hasTitle(const char* title) const;

private:
    void setTitle(const char* title);

    uint64_t m_windowId;
    uint32_t m_monitorId;
    int32_t m_left;
    int32_t m_right;
    int32_t m_top;
    int32_t m_bottom;
    char m_title[256];
    uint32_t m_monitorPosition;
    bool m_seen;
};

LocalVideoSource* createLocalVideoSource(ModelHub* user, const ReferenceDetails& details,
                                         const LocalVideoSource::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
