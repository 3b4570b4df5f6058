// The "whiteboard" object kind: a relay where the whiteboards of several parties meet. It holds
// a whiteboard::ServerModel and any number of numbered ports, each a video input and a video
// output carrying whiteboard surfaces (one message bundle each). A bundle that arrives on one
// port goes to the server model, which forwards it to the other ports; a port joins the model
// when its output is connected and leaves it when the output is disconnected.
//
// The client connects each party's producer (a video decoder "o-wb") to a port's input and the
// port's output to that party's consumer (a video encoder "o-wb"), with the same port number.
// Each port holds at most 128 received and 128 outgoing bundles; beyond that it reports the
// overflow once and drops bundles (received ones for good, outgoing ones until its output is
// disconnected). The kind takes no messages.
#pragma once

#include "common/whiteboard/server_model.h"
#include "common/whiteboard/transport.h"
#include "media/media_framework/kinds/mf_whiteboard_link.h"
#include "media/media_framework/mf_object.h"
#include "media/video/video_connection/video_connection.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

struct mf_whiteboard_context;

static const size_t MF_WHITEBOARD_PORT_LIMIT = 128;

// One port of the relay.
class MfWhiteboardIOContext : public whiteboard::Transport,
                              public std::enable_shared_from_this<MfWhiteboardIOContext>
{
public:
    MfWhiteboardIOContext(mf_whiteboard_context* owner, uint16_t index,
                          whiteboard::ServerModel* model);
    ~MfWhiteboardIOContext() override;

    void send(const whiteboard::MessageBundle& bundle) override;
    bool pump(whiteboard::ServerModel& model) override;
    bool pump(whiteboard::ClientModel& model) override;

    static int add_surface(void* context, videosurface* surface);
    static void in_connection_callback(void* context, int connected, int phase);
    static void out_connection_callback(void* context, int connected, int phase);
    void checkPendingBundles();

    bool in_overflow = false;
    bool out_overflow = false;
    bool in_connected = false;
    bool out_connected = false;
    video_input input;
    video_output output;
    std::deque<whiteboard::MessageBundle> pending;
    mf_whiteboard_context* owner;
    uint16_t index;
    MfWhiteboardInbox incoming;
    whiteboard::ServerModel* model;
};

struct mf_whiteboard_context
{
    mf_global_context_t* instance;
    uint64_t handle;
    std::map<uint16_t, std::shared_ptr<MfWhiteboardIOContext>> ports;
    whiteboard::ServerModel model;
};

extern const mf_object_call_table_t mf_whiteboard_call_table;
