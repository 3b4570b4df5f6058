// The "whiteboard_client" object kind: ties one whiteboard::ClientModel of the client core to
// the framework. The model's own edits leave through the object's video output 0 as whiteboard
// surfaces (towards a video encoder "o-wb"); bundles arriving on its video input 0 (from a video
// decoder "o-wb") are applied to the model when the object runs.
//
// The client core registers its model (mf_whiteboard_model_register, below) and
// sends "set_model" with the registry id as an 8-byte data block; the object takes its own
// shared reference from the registry and becomes the model's transport. Control text never
// carries an address. Until then bundles are received and kept, and none is applied.
//
// The model takes no locks: the client core must not edit it while the object runs. The model's
// send may come from any thread; it only queues the bundle and asks for a run, which offers it.
#pragma once

#include "common/whiteboard/client_model.h"
#include "common/whiteboard/transport.h"
#include "media/media_framework/kinds/mf_whiteboard_link.h"
#include "media/media_framework/mf_object.h"
#include "media/video/video_connection/video_connection.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

// Whiteboard models that "set_model" messages of whiteboard_client objects name by id (any
// thread). The registry holds a shared reference until the id is unregistered; an object that
// took the model keeps its own.

// A new id (never 0, never reused); 0 for a null model.
uint64_t mf_whiteboard_model_register(std::shared_ptr<whiteboard::ClientModel> model);
void mf_whiteboard_model_unregister(uint64_t id);

class MfWhiteboardClientImpl : public whiteboard::Transport
{
public:
    MfWhiteboardClientImpl(mf_global_context_t* instance, uint64_t handle);
    ~MfWhiteboardClientImpl() override;

    void send(const whiteboard::MessageBundle& bundle) override;
    bool pump(whiteboard::ServerModel& model) override;
    bool pump(whiteboard::ClientModel& model) override;
    // On the object's worker: offers the pending bundles to the consumer.
    void checkPendingBundles();
    // The object is going: later sends are dropped and the model reference released.
    void detach();

    std::mutex pending_lock;
    std::deque<whiteboard::MessageBundle> pending;
    bool detached = false;
    video_input input;
    video_output output;
    mf_global_context_t* instance;
    uint64_t handle;
    std::shared_ptr<whiteboard::ClientModel> model;
    MfWhiteboardInbox incoming;
};

struct mf_whiteboard_client_context
{
    std::shared_ptr<MfWhiteboardClientImpl> impl;
};

struct mf_whiteboard_client_message_t
{
    uint8_t unused;
};

extern const mf_object_call_table_t mf_whiteboard_client_call_table;

int mf_whiteboard_client_add_surface(void* context, videosurface* surface);
