// The Qt side of every core model. Each model of the client core exists as a bridge object that
// is both a QObject (through ModelBase) and the core model; the bridge turns the core's queued
// events into Qt signals on the UI thread and carries the one reference count that the user
// interface and the core share.
//
// How a model lives:
// 1. A core factory constructs the bridge (any thread, events mutex held) with the count at 1;
//    the constructor's last step moves the object to the application's thread.
// 2. Core owners reference and release it through userModelsReference / userModelsRelease,
//    widgets through reference / release, passing themselves with __FILE__ and __LINE__.
// 3. Each core event queued for the model posts one EventModelEvent to it; on the UI thread the
//    bridge takes one core event per posted event and emits its signals.
// 4. The release that brings the count to 0 posts a DeleteModelEvent to the event handler,
//    which deletes the model on the UI thread if the count is still 0 then.
#pragma once

#include "client_core/branding/branding_data.h"
#include "client_core/models/event_block_pool.h"
#include "client_core/models/model.h"

#include <QEvent>
#include <QObject>

#include <atomic>
#include <cstdio>

namespace PcClient {
namespace Models {

class ModelBase;

// Registered once by init; Qt hands out the numbers.
extern int EVENT_TYPE_MODEL_EVENT;
extern int EVENT_TYPE_DELETE_MODEL;

// One more core event has been queued for the receiving bridge.
class EventModelEvent : public QEvent
{
public:
    EventModelEvent();
    ~EventModelEvent() override;
    // One per core event, deleted by Qt once delivered: recycled like the core events.
    static void* operator new(std::size_t size)
    {
        return ClientCore::Models::eventBlockAllocate(size);
    }
    static void operator delete(void* block, std::size_t size)
    {
        ClientCore::Models::eventBlockRelease(block, size);
    }
};

// The model to delete once its count is still 0 on the UI thread; always posted to the event
// handler.
class DeleteModelEvent : public QEvent
{
public:
    explicit DeleteModelEvent(ModelBase* model);
    ~DeleteModelEvent() override;
    ModelBase* getModelObject() const { return m_modelObject; }

private:
    ModelBase* m_modelObject;
};

class ModelBase : public QObject
{
    Q_OBJECT

public:
    explicit ModelBase(const ClientCore::Models::ReferenceDetails& details);
    // The count must be 0: only the event handler's delete path deletes a model.
    ~ModelBase() override;

    // A user-interface owner (UI thread).
    void reference(const void* referrer, const char* file, unsigned line);
    void release(const void* referrer, const char* file, unsigned line);
    // A core owner (any thread, events mutex held).
    void createUserModelsReferenceEvent(const ClientCore::Models::ReferenceDetails& details);
    void createUserModelsReleaseEvent(const ClientCore::Models::ReferenceDetails& details);

    uint32_t getReferenceCount() const { return uint32_t(m_referenceCount.load()); }

    static void getBrandingOptions(ClientCore::Branding::BrandingData* out);
    static void setBrandingOptions(const ClientCore::Branding::BrandingData& options);

private:
    friend class ModelEventHandler;

    std::atomic<int32_t> m_referenceCount;
    // Delete events posted for this model and not yet handled (see ModelEventHandler).
    std::atomic<int32_t> m_deletesPosted;
};

// Where reference lines go: the slot of the stream, read at every write; null when off.
void setReferenceDebugStream(FILE** stream);

} // namespace Models
} // namespace PcClient
