#include "media/media_framework/kinds/mf_whiteboard_client.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_framework/media_framework.h"
#include "media/media_framework/mf_control.h"
#include "media/video/whiteboard/whiteboard_codec.h"

#include <cstring>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// The models the client core has registered, by id. Ids are never reused.
struct WhiteboardModelRegistry
{
    std::mutex lock;
    uint64_t next_id = 1;
    std::map<uint64_t, std::shared_ptr<whiteboard::ClientModel>> models;
};

WhiteboardModelRegistry& whiteboardModels()
{
    static WhiteboardModelRegistry registry;
    return registry;
}

std::shared_ptr<whiteboard::ClientModel> whiteboardModelLookup(uint64_t id)
{
    WhiteboardModelRegistry& r = whiteboardModels();
    std::lock_guard<std::mutex> hold(r.lock);
    auto found = r.models.find(id);
    return found == r.models.end() ? nullptr : found->second;
}

} // namespace

uint64_t mf_whiteboard_model_register(std::shared_ptr<whiteboard::ClientModel> model)
{
    if (!model) {
        return 0;
    }
    WhiteboardModelRegistry& r = whiteboardModels();
    std::lock_guard<std::mutex> hold(r.lock);
    uint64_t id = r.next_id++;
    r.models[id] = std::move(model);
    return id;
}

void mf_whiteboard_model_unregister(uint64_t id)
{
    std::shared_ptr<whiteboard::ClientModel> dropped;
    WhiteboardModelRegistry& r = whiteboardModels();
    std::lock_guard<std::mutex> hold(r.lock);
    auto found = r.models.find(id);
    if (found != r.models.end()) {
        dropped = std::move(found->second);
        r.models.erase(found);
    }
}

MfWhiteboardClientImpl::MfWhiteboardClientImpl(mf_global_context_t* instance, uint64_t handle)
    : instance(instance), handle(handle)
{
    video_input_init(&input);
    input.consumer_context = this;
    input.push = mf_whiteboard_client_add_surface;
    video_output_init(&output);
}

MfWhiteboardClientImpl::~MfWhiteboardClientImpl()
{
    video_input_destroy(&input);
    video_output_destroy(&output);
}

void MfWhiteboardClientImpl::send(const whiteboard::MessageBundle& bundle)
{
    whiteboard::MessageBundle copy = whiteboard_bundle_copy(bundle);
    {
        std::lock_guard<std::mutex> hold(pending_lock);
        if (detached) {
            return;
        }
        pending.push_back(std::move(copy));
    }
    mf_object_t* object = mf_find_object(instance, handle);
    if (object != nullptr) {
        mf_object_post_run(instance, object);
    }
}

bool MfWhiteboardClientImpl::pump(whiteboard::ServerModel&)
{
    zv_media_assertf(0, "0");
    return false;
}

bool MfWhiteboardClientImpl::pump(whiteboard::ClientModel& target)
{
    std::vector<whiteboard::MessageBundle> bundles = incoming.take();
    for (const whiteboard::MessageBundle& bundle : bundles) {
        target.process(bundle);
    }
    checkPendingBundles();
    return !bundles.empty();
}

void MfWhiteboardClientImpl::checkPendingBundles()
{
    std::lock_guard<std::mutex> hold(pending_lock);
    mf_whiteboard_offer_pending(&output, &pending);
}

void MfWhiteboardClientImpl::detach()
{
    std::lock_guard<std::mutex> hold(pending_lock);
    detached = true;
    pending.clear();
    model.reset();
}

int mf_whiteboard_client_add_surface(void* context, videosurface* surface)
{
    // A producer asking how many surfaces are waiting: bundles are taken at once.
    if (surface == nullptr) {
        return 0;
    }
    const whiteboard::MessageBundle* bundle = whiteboard_surface_bundle(surface);
    if (bundle == nullptr) {
        return 1;
    }
    static_cast<MfWhiteboardClientImpl*>(context)->incoming.append(*bundle, 0);
    return 0;
}

namespace {

const mf_message_desc_t mf_whiteboard_client_messages[] = {
    {"set_model", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
};
const mf_receiver_desc_t mf_whiteboard_client_receiver = {
    "whiteboard_client", mf_whiteboard_client_messages, 1,
    uint32_t(sizeof(mf_whiteboard_client_message_t))};

MfWhiteboardClientImpl* clientImpl(mf_object_t* object)
{
    return static_cast<mf_whiteboard_client_context*>(object->context)->impl.get();
}

void clientCreate(mf_global_context_t* mf, mf_object_t* object)
{
    object->activity.store("whiteboard client create");
    void* memory = mf_malloc(mf, sizeof(mf_whiteboard_client_context), "whiteboard client");
    zv_media_assertf(memory != nullptr, "context");
    auto* context = new (memory) mf_whiteboard_client_context();
    context->impl = std::make_shared<MfWhiteboardClientImpl>(mf, object->handle);
    object->context = context;
    object->activity.store("whiteboard client create ok");
}

void clientDestroy(mf_global_context_t* mf, mf_object_t* object)
{
    object->activity.store("whiteboard client destroy");
    auto* context = static_cast<mf_whiteboard_client_context*>(object->context);
    zv_media_assertf(context->impl->input.connected_to == nullptr, "i->connected_to==0");
    zv_media_assertf(context->impl->output.connected_to == nullptr, "o->connected_to==0");
    // The model may keep the transport as long as it likes; the cycle through it is broken here.
    context->impl->detach();
    context->~mf_whiteboard_client_context();
    object->context = nullptr;
    mf_free(mf, context);
}

void clientSetModel(mf_global_context_t* mf, mf_object_t* object, mf_data_block_t* block)
{
    uint64_t id = 0;
    if (block == nullptr || block->data == nullptr || block->length != sizeof id) {
        mf_errorf(mf, object->handle,
                  "set_model to whiteboard_client needs an 8-byte model id as its data.");
        return;
    }
    std::memcpy(&id, block->data, sizeof id);
    std::shared_ptr<whiteboard::ClientModel> model = whiteboardModelLookup(id);
    if (!model) {
        mf_errorf(mf, object->handle, "Unknown whiteboard model id %llu in set_model.",
                  (unsigned long long)id);
        return;
    }
    MfWhiteboardClientImpl* impl = clientImpl(object);
    impl->model = model;
    auto* context = static_cast<mf_whiteboard_client_context*>(object->context);
    model->set_transport(context->impl);
    impl->checkPendingBundles();
}

void clientProcessMessage(mf_global_context_t* mf, mf_object_t* object, const char* text,
                          unsigned length, mf_data_block_t* block)
{
    object->activity.store("whiteboard client message");
    std::string copy(text, length);
    mf_whiteboard_client_message_t record;
    unsigned number = mf_parse_message(&mf_whiteboard_client_receiver, mf, object->handle, &record,
                                       &copy[0], length, false);
    if (number == 1) {
        clientSetModel(mf, object, block);
    } else {
        mf_errorf(mf, object->handle, "mf_whiteboard_client: unrecognised message\n");
    }
    object->activity.store("whiteboard client message ok");
}

void clientRun(mf_global_context_t*, mf_object_t* object)
{
    object->activity.store("whiteboard client run");
    MfWhiteboardClientImpl* impl = clientImpl(object);
    if (impl->model) {
        impl->pump(*impl->model);
    } else {
        impl->checkPendingBundles();
    }
    object->activity.store("whiteboard client run ok");
}

uint64_t clientPeriodicRun(mf_global_context_t* mf, mf_object_t* object, uint64_t)
{
    clientRun(mf, object);
    return 90000;
}

void* clientGetInput(mf_global_context_t*, mf_object_t* object, uint16_t index)
{
    return index == 0 ? &clientImpl(object)->input : nullptr;
}

void* clientGetOutput(mf_global_context_t*, mf_object_t* object, uint16_t index)
{
    return index == 0 ? &clientImpl(object)->output : nullptr;
}

} // namespace

const mf_object_call_table_t mf_whiteboard_client_call_table = {"whiteboard_client",
                                                                2,
                                                                1,
                                                                3000,
                                                                clientProcessMessage,
                                                                nullptr,
                                                                nullptr,
                                                                clientRun,
                                                                clientPeriodicRun,
                                                                nullptr,
                                                                clientCreate,
                                                                clientDestroy,
                                                                nullptr,
                                                                nullptr,
                                                                clientGetOutput,
                                                                clientGetInput,
                                                                1};
