// LocalVideoSourceList: the monitors of the machine, left to right, followed by the titled
// windows of other applications, in the order they were first seen. Monitors get the names
// "Desktop" (the only one), "Left monitor", "Centre monitor" and "Right monitor".
//
// How to use (the hub and the share menu):
// 1. The hub creates the list and calls repopulateList() once; the share menu calls it again
//    each time it opens, then reads the sources with enumerate() (a repopulation queues no
//    events).
// 2. addSource / removeSource queue add and remove events (events mutex held by the caller);
//    the UI thread applies them with processEvent().
// 3. windowDestroyed for the window the active call presents ends that presentation.
// Reaches the hub through: HubActiveState, HubEvents, ModelRegistry (model_hub.h).
#pragma once

#include "client_core/models/model.h"
#include "client_core/os/os.h"

#include <list>

namespace ClientCore {
namespace Models {

class LocalVideoSource;

class LocalVideoSourceListEvent : public TypedModelEvent
{
public:
    enum EVENT_TYPE {
        EVENT_TYPE_ADD = 0,
        EVENT_TYPE_REMOVE = 1,
    };
    // The event holds no reference on the source.
    static LocalVideoSourceListEvent* createAddEvent(LocalVideoSource* source)
    {
        return new LocalVideoSourceListEvent(EVENT_TYPE_ADD, source);
    }
    static LocalVideoSourceListEvent* createRemoveEvent(LocalVideoSource* source)
    {
        return new LocalVideoSourceListEvent(EVENT_TYPE_REMOVE, source);
    }
    LocalVideoSourceListEvent(int32_t type, LocalVideoSource* source)
        : TypedModelEvent(type), m_source(source)
    {
    }
    LocalVideoSource* getSource() const { return m_source; }

private:
    LocalVideoSource* m_source;
};

class LocalVideoSourceListEnumerator
{
public:
    virtual ~LocalVideoSourceListEnumerator() = default;
    virtual void source(LocalVideoSource* source) = 0;
};

class LocalVideoSourceList : public Model,
                             Os::WindowVisitor,
                             Os::MonitorVisitor,
                             Os::WindowEventHandler,
                             Os::MonitorEventHandler
{
public:
    // Events mutex held.
    explicit LocalVideoSourceList(ModelHub* user);
    ~LocalVideoSourceList() override;

    const std::string& getModelName() const override;
    // UI thread; takes the events mutex for the whole refresh.
    void repopulateList();
    unsigned enumerate(LocalVideoSourceListEnumerator* enumerator) const;
    // Events mutex held. With immediately the source is inserted now, else an add event queued;
    // the list takes over the caller's reference either way.
    void addSource(LocalVideoSource* source, bool immediately);
    void removeSource(LocalVideoSource* source);
    LocalVideoSource* findSourceByWindowId(unsigned long long windowId) const;
    LocalVideoSource* findSourceByMonitorId(unsigned int monitorId) const;
    // UI thread: the next event, applied.
    LocalVideoSourceListEvent* processEvent();

    // A window went away (UI thread).
    void windowDestroyed(const Os::WindowInformation* information) override;

private:
    // Visitors of a repopulation (events mutex held).
    void window(const Os::WindowInformation* information) override;
    void monitor(const Os::MonitorInformation* information) override;
    // Not acted on: the operating-system layer reports no changes.
    void windowCreated(const Os::WindowInformation*) override {}
    void windowRenamed(const Os::WindowInformation*) override {}
    void monitorAdded(const Os::MonitorInformation*) override {}
    void monitorRemoved(const Os::MonitorInformation*) override {}
    void monitorModified(const Os::MonitorInformation*) override {}

    void insertSource(LocalVideoSource* source);
    void renameMonitors(bool quiet);

    std::list<LocalVideoSource*> m_sources; // one reference on each
};

LocalVideoSourceList* createLocalVideoSourceList(ModelHub* user, const ReferenceDetails& details);

} // namespace Models
} // namespace ClientCore
