#include "media/media_framework/kinds/mf_whiteboard.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/media_framework/media_framework.h"
#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_internal.h"
#include "media/video/whiteboard/whiteboard_codec.h"

#include <new>

MfWhiteboardIOContext::MfWhiteboardIOContext(mf_whiteboard_context* owner, uint16_t index,
                                             whiteboard::ServerModel* model)
    : owner(owner), index(index), model(model)
{
    video_input_init(&input);
    input.consumer_context = this;
    input.push = add_surface;
    input.notify_context = this;
    input.notify = in_connection_callback;
    video_output_init(&output);
    output.notify_context = this;
    output.notify = out_connection_callback;
}

MfWhiteboardIOContext::~MfWhiteboardIOContext()
{
    video_input_destroy(&input);
    video_output_destroy(&output);
}

int MfWhiteboardIOContext::add_surface(void* context, videosurface* surface)
{
    auto* port = static_cast<MfWhiteboardIOContext*>(context);
    // A producer asking how many surfaces are waiting: bundles are taken at once.
    if (surface == nullptr) {
        return 0;
    }
    const whiteboard::MessageBundle* bundle = whiteboard_surface_bundle(surface);
    if (bundle == nullptr || port->in_overflow) {
        return 1;
    }
    if (!port->incoming.append(*bundle, MF_WHITEBOARD_PORT_LIMIT)) {
        mf_errorf(port->owner->instance, port->owner->handle,
                  "Whiteboard server model index %u overflowed incoming buffer\n", port->index);
        port->in_overflow = true;
        return 1;
    }
    return 0;
}

void MfWhiteboardIOContext::in_connection_callback(void* context, int connected, int)
{
    static_cast<MfWhiteboardIOContext*>(context)->in_connected = connected != 0;
}

void MfWhiteboardIOContext::out_connection_callback(void* context, int connected, int)
{
    auto* port = static_cast<MfWhiteboardIOContext*>(context);
    if ((connected != 0) == port->out_connected) {
        return;
    }
    port->out_connected = connected != 0;
    if (port->out_connected) {
        port->model->add_client(port->shared_from_this());
        return;
    }
    port->model->remove_client(port->shared_from_this());
    port->out_overflow = false;
    port->pending.clear();
}

void MfWhiteboardIOContext::send(const whiteboard::MessageBundle& bundle)
{
    if (out_overflow) {
        return;
    }
    if (pending.size() >= MF_WHITEBOARD_PORT_LIMIT) {
        mf_errorf(owner->instance, owner->handle,
                  "Whiteboard server model index %u overflowed outgoing buffer\n", index);
        out_overflow = true;
        return;
    }
    pending.push_back(whiteboard_bundle_copy(bundle));
    checkPendingBundles();
}

bool MfWhiteboardIOContext::pump(whiteboard::ServerModel& server)
{
    std::vector<whiteboard::MessageBundle> bundles = incoming.take();
    for (const whiteboard::MessageBundle& bundle : bundles) {
        server.process(shared_from_this(), bundle);
    }
    checkPendingBundles();
    return !bundles.empty();
}

bool MfWhiteboardIOContext::pump(whiteboard::ClientModel&)
{
    zv_media_assertf(0, "0");
    return false;
}

void MfWhiteboardIOContext::checkPendingBundles()
{
    mf_whiteboard_offer_pending(&output, &pending);
}

namespace {

const mf_receiver_desc_t mf_whiteboard_receiver = {"whiteboard", nullptr, 0, 0};

mf_whiteboard_context* whiteboardContext(mf_object_t* object)
{
    return static_cast<mf_whiteboard_context*>(object->context);
}

void whiteboardCreate(mf_global_context_t* mf, mf_object_t* object)
{
    object->activity.store("whiteboard create");
    void* memory = mf_malloc(mf, sizeof(mf_whiteboard_context), "whiteboard");
    zv_media_assertf(memory != nullptr, "context");
    auto* context = new (memory) mf_whiteboard_context();
    context->instance = mf;
    context->handle = object->handle;
    object->context = context;
    object->activity.store("whiteboard create ok");
}

void whiteboardDestroy(mf_global_context_t* mf, mf_object_t* object)
{
    object->activity.store("whiteboard destroy");
    mf_whiteboard_context* context = whiteboardContext(object);
    for (auto& entry : context->ports) {
        context->model.remove_client(entry.second);
    }
    context->~mf_whiteboard_context();
    object->context = nullptr;
    mf_free(mf, context);
}

void whiteboardProcessMessage(mf_global_context_t* mf, mf_object_t* object, const char* text,
                              unsigned length, mf_data_block_t*)
{
    std::string copy(text, length);
    mf_parse_message(&mf_whiteboard_receiver, mf, object->handle, nullptr, &copy[0], length, false);
    mf_errorf(mf, object->handle, "mf_whiteboard: unrecognised message\n");
}

void whiteboardRun(mf_global_context_t*, mf_object_t* object)
{
    object->activity.store("whiteboard run");
    mf_whiteboard_context* context = whiteboardContext(object);
    for (auto& entry : context->ports) {
        entry.second->pump(context->model);
    }
    object->activity.store("whiteboard run ok");
}

uint64_t whiteboardPeriodicRun(mf_global_context_t* mf, mf_object_t* object, uint64_t)
{
    whiteboardRun(mf, object);
    return 90000;
}

uint64_t whiteboardPeriodicTasks(mf_global_context_t* mf, mf_object_t* object, uint64_t)
{
    object->activity.store("whiteboard report");
    char text[MF_REPORT_LENGTH];
    unsigned n = zv_text_append(text, sizeof text, "WhiteboardReport\nClients %d\n",
                                int(whiteboardContext(object)->ports.size()));
    if (n > MF_REPORT_LENGTH - 2) {
        mf_errorf(mf, object->handle, "mf report overflow %s", "WhiteboardReport");
    }
    mf_send_report(mf, object->handle, text);
    return 135000;
}

MfWhiteboardIOContext* whiteboardPort(mf_object_t* object, uint16_t index)
{
    mf_whiteboard_context* context = whiteboardContext(object);
    auto found = context->ports.find(index);
    if (found != context->ports.end()) {
        return found->second.get();
    }
    auto port = std::make_shared<MfWhiteboardIOContext>(context, index, &context->model);
    context->ports[index] = port;
    return port.get();
}

void* whiteboardGetInput(mf_global_context_t*, mf_object_t* object, uint16_t index)
{
    return &whiteboardPort(object, index)->input;
}

void* whiteboardGetOutput(mf_global_context_t*, mf_object_t* object, uint16_t index)
{
    return &whiteboardPort(object, index)->output;
}

} // namespace

const mf_object_call_table_t mf_whiteboard_call_table = {"whiteboard",
                                                         2,
                                                         1,
                                                         3000,
                                                         whiteboardProcessMessage,
                                                         nullptr,
                                                         nullptr,
                                                         whiteboardRun,
                                                         whiteboardPeriodicRun,
                                                         whiteboardPeriodicTasks,
                                                         whiteboardCreate,
                                                         whiteboardDestroy,
                                                         nullptr,
                                                         nullptr,
                                                         whiteboardGetOutput,
                                                         whiteboardGetInput,
                                                         1};
