#include "media/media_framework/kinds/mf_video_display.h"

#include "common/text_utils/zv_printf.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_framework/media_framework.h"
#include "media/video/client_side_compose/client_side_compose_internal.h"
#include "media/video/client_side_compose/client_side_compose_self_video.h"
#include "media/video/surface_retiming_fifo/surface_retiming_fifo.h"
#include "media/video/video_connection/video_connection.h"
#include "media/video/videosurface/videosurface.h"
#include "platform/spin_lock/spin_lock.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

struct mf_video_display
{
    mf_global_context_t* mf_context;
    uint64_t mf_handle; // kept: the instance may be gone when the owner lets go last
    uint64_t object_handle;
    uint32_t marker;
    client_side_compose* csc;
    PlatformSpinLock lock; // around every use of the compositor
    video_input input;
    surface_retiming_fifo* fifo;
    // The last picture handed to the compositor: its sample time and address (compared only).
    uint64_t last_frame;
    const videosurface* last_surface;
    csc_texture_upload_fn texture_upload_callback;
    csc_texture_purge_fn texture_purge_callback;
    mf_video_display_render_fn render_callback;
    bool callbacks_set;
    std::atomic<int32_t> reference_count;
    char name[64];
};

namespace {

const int kMaxDisplays = 64;
const uint64_t kPeriodicRunTicks = 1500;
const uint64_t kPeriodicTasksTicks = 90000;

struct Registration
{
    uint64_t mf_handle;
    uint64_t mf_object_handle;
    mf_video_display* display;
    bool used;
};

// The owner's way in: (instance, object) to display. Its lock is never held together with a
// display's lock; the last reference goes under it so that a lookup cannot revive a display
// that is being freed.
PlatformSpinLock g_registry_lock = PLATFORM_SPIN_LOCK_INIT;
Registration g_registrations[kMaxDisplays];

int slotFor(uint64_t object_handle, int i)
{
    return static_cast<int>((object_handle + static_cast<uint64_t>(i)) % kMaxDisplays);
}

void registerDisplay(mf_video_display* d)
{
    platform_spin_lock(&g_registry_lock);
    bool placed = false;
    for (int i = 0; i < kMaxDisplays && !placed; ++i) {
        Registration& r = g_registrations[slotFor(d->object_handle, i)];
        if (!r.used) {
            r = {d->mf_handle, d->object_handle, d, true};
            placed = true;
        }
    }
    platform_spin_unlock(&g_registry_lock);
    if (!placed) {
        zv_printf("register_display: too many displays\n");
    }
}

// Under the registry lock.
void deregisterDisplay(mf_video_display* d)
{
    for (int i = 0; i < kMaxDisplays; ++i) {
        Registration& r = g_registrations[slotFor(d->object_handle, i)];
        if (r.used && r.display == d) {
            zv_media_assertf(
                r.mf_handle == d->mf_handle,
                "registrations[j].mf_handle==mf_get_handle(video_display->mf_context)");
            zv_media_assertf(r.mf_object_handle == d->object_handle,
                             "registrations[j].mf_object_handle==video_display->object_handle");
            r = {};
            return;
        }
    }
    zv_printf("deregister_display: can't find display\n");
}

void freeDisplay(mf_video_display* d)
{
    client_side_compose_destroy(d->csc);
    surface_retiming_fifo_destroy(d->fifo);
    video_input_destroy(&d->input);
    zv_media_marker_destroy(&d->marker, "video_display");
    d->~mf_video_display();
    ::operator delete(d);
}

void addReference(mf_video_display* d)
{
    int32_t prev = d->reference_count.fetch_add(1);
    zv_media_assertf(prev >= 1, "zv_atomic_add(&video_display->reference_count,1)>=1");
}

void deleteReference(mf_video_display* d)
{
    platform_spin_lock(&g_registry_lock);
    int32_t prev = d->reference_count.fetch_sub(1);
    zv_media_assertf(prev > 0, "prev>0");
    bool last = prev == 1;
    if (last) {
        deregisterDisplay(d);
    }
    platform_spin_unlock(&g_registry_lock);
    if (last) {
        freeDisplay(d);
    }
}

mf_video_display* lookupAndReference(uint64_t mf_handle, uint64_t object_handle)
{
    mf_video_display* found = nullptr;
    platform_spin_lock(&g_registry_lock);
    for (int i = 0; i < kMaxDisplays && !found; ++i) {
        const Registration& r = g_registrations[slotFor(object_handle, i)];
        if (r.used && r.mf_handle == mf_handle && r.mf_object_handle == object_handle) {
            found = r.display;
            addReference(found);
        }
    }
    platform_spin_unlock(&g_registry_lock);
    return found;
}

mf_video_display* displayOf(const client_side_compose_texture* texture)
{
    auto* d = static_cast<mf_video_display*>(texture->csc->user_data);
    zv_media_marker_check(&d->marker, "video_display");
    zv_media_assertf(d->callbacks_set, "video_display->callbacks_set");
    return d;
}

void uploadTexture(client_side_compose_texture* texture)
{
    displayOf(texture)->texture_upload_callback(texture);
}

void purgeTexture(client_side_compose_texture* texture)
{
    displayOf(texture)->texture_purge_callback(texture);
}

// The owner draws through the display's own render entry, not the compositor's.
void renderNothing(client_side_compose*, void*) {}

int addSurface(void* context, videosurface* surface)
{
    if (surface != nullptr) {
        surface_retiming_fifo_add_surface(static_cast<mf_video_display*>(context)->fifo, surface);
    }
    return 0;
}

#define VD_F(field) offsetof(mf_video_display_message_t, field)

const mf_param_desc_t vd_colour_params[] = {
    mf_param("background_argb", MF_FORM_X32, VD_F(background_argb), VD_F(background_argb_present)),
};

const mf_message_desc_t vd_messages[] = {
    {"start_running", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
    {"stop_running", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
    {"default_colours", MF_FIRST_LINE_NONE, 0, 0, vd_colour_params,
     uint16_t(sizeof vd_colour_params / sizeof vd_colour_params[0])},
};

mf_video_display* vdContext(mf_object_t* object)
{
    return static_cast<mf_video_display*>(object->context);
}

void vdProcessMessage(mf_global_context_t* mf, mf_object_t* object, const char* text,
                      unsigned length, mf_data_block_t*)
{
    object->activity.store("display message");
    mf_video_display* d = vdContext(object);
    std::vector<char> copy(text, text + length);
    copy.push_back(0);
    mf_video_display_message_t m;
    unsigned number = mf_process_video_display_message(mf, object->handle, &m, copy.data(), length);
    platform_spin_lock(&d->lock);
    switch (number) {
    case MF_VIDEO_DISPLAY_START_RUNNING:
        client_side_compose_set_running(d->csc, true);
        break;
    case MF_VIDEO_DISPLAY_STOP_RUNNING:
        client_side_compose_set_running(d->csc, false);
        break;
    case MF_VIDEO_DISPLAY_DEFAULT_COLOURS:
        if (m.background_argb_present) {
            client_side_compose_set_background_colour(d->csc,
                                                      static_cast<uint8_t>(m.background_argb >> 16),
                                                      static_cast<uint8_t>(m.background_argb >> 8),
                                                      static_cast<uint8_t>(m.background_argb));
        }
        break;
    default:
        mf_errorf(mf, object->handle, "Unrecognised video display message.\n");
        break;
    }
    platform_spin_unlock(&d->lock);
    object->activity.store("display message done");
}

uint64_t vdPeriodic(mf_object_t* object, const char* start, const char* done, uint64_t next)
{
    object->activity.store(start);
    mf_video_display* d = vdContext(object);
    platform_spin_lock(&d->lock);
    platform_spin_unlock(&d->lock);
    object->activity.store(done);
    return next;
}

uint64_t vdPeriodicRun(mf_global_context_t*, mf_object_t* object, uint64_t)
{
    return vdPeriodic(object, "display periodic run", "display periodic run done",
                      kPeriodicRunTicks);
}

uint64_t vdPeriodicTasks(mf_global_context_t*, mf_object_t* object, uint64_t)
{
    return vdPeriodic(object, "display periodic tasks", "display periodic tasks done",
                      kPeriodicTasksTicks);
}

void vdCreate(mf_global_context_t* mf, mf_object_t* object)
{
    // Not the instance's allocator: an owner may hold the display after the instance ended.
    auto* d = new (::operator new(sizeof(mf_video_display))) mf_video_display();
    std::snprintf(d->name, sizeof d->name, "%s", object->name);
    d->mf_context = mf;
    d->mf_handle = mf_get_handle(mf);
    d->object_handle = object->handle;
    d->reference_count.store(1);
    platform_spin_lock_init(&d->lock);
    video_input_init(&d->input);
    d->input.consumer_context = d;
    d->input.push = addSurface;
    d->fifo = surface_retiming_fifo_create(nullptr, d->name);
    zv_media_assertf(d->fifo != nullptr, "video_display->fifo");
    d->csc = client_side_compose_create(nullptr, nullptr, renderNothing, uploadTexture,
                                        purgeTexture, nullptr, nullptr, d, false);
    zv_media_assertf(d->csc != nullptr, "video_display->csc");
    zv_media_assertf(d->csc->self_video != nullptr, "video_display->csc->self_video");
    client_side_compose_self_video_set_enabled(d->csc->self_video, false);
    zv_media_marker_init(&d->marker);
    object->context = d;
    registerDisplay(d);
}

void vdDestroy(mf_global_context_t*, mf_object_t* object)
{
    mf_video_display* d = vdContext(object);
    object->context = nullptr;
    deleteReference(d);
}

void* vdGetInput(mf_global_context_t*, mf_object_t* object, uint16_t)
{
    return &vdContext(object)->input;
}

int roundUp16(int v)
{
    return (v + 15) & ~15;
}

// Hands the due picture to the compositor once.
void updateLocked(mf_video_display* d, int width, int height, uint64_t time)
{
    bool changed = false;
    client_side_compose_set_canvas_dimensions(d->csc, width, height, &changed, false, 0, 0);
    client_side_compose_step(d->csc, 3000);
    videosurface* s = surface_retiming_fifo_get_surface(d->fifo, time, nullptr, false);
    if (s == nullptr) {
        return;
    }
    // The FIFO keeps returning its held picture until the next one is due: hand it over once.
    if (s != d->last_surface || s->metadata.sample_time != d->last_frame) {
        d->last_surface = s;
        d->last_frame = s->metadata.sample_time;
        client_side_compose_texture* t =
            client_side_compose_texture_create(d->csc, s, true, false, false, 0);
        if (t != nullptr && client_side_compose_texture_check_valid_for_use(t, 0)) {
            int num = s->metadata.par.num > 0 ? s->metadata.par.num : 1;
            int den = s->metadata.par.den > 0 ? s->metadata.par.den : 1;
            client_side_compose_new_surface(d->csc, t, s->width, s->height, roundUp16(s->width),
                                            roundUp16(s->height), num, den, nullptr);
        } else {
            zv_printf("%s texture not valid for use\n", d->name);
        }
        client_side_compose_texture_safe_destroy(&t);
    }
    videosurface_destroy(s);
}

void renderLocked(mf_video_display* d)
{
    client_side_compose* csc = d->csc;
    client_side_compose_frame_description frame{};
    frame.background_r = csc->background_r / 255.0f;
    frame.background_g = csc->background_g / 255.0f;
    frame.background_b = csc->background_b / 255.0f;
    if (csc->main_video_enabled) {
        for (int layer = 0; layer < CLIENT_SIDE_COMPOSE_NUM_LAYERS; ++layer) {
            for (client_side_compose_object* o = csc->layers[layer]; o; o = o->next) {
                if (o->type != CLIENT_SIDE_COMPOSE_OBJECT_TYPE_PANE) {
                    zv_printf("csc unknown object type %d\n", o->type);
                    zv_media_assertf(false, "csc unknown object type");
                }
                if (!(o->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_VISIBLE)) {
                    continue;
                }
                client_side_compose_surface* slot = csc_object_surface(csc, o);
                if (slot != nullptr) {
                    zv_media_assertf(slot->reference_count > 0, "surface->reference_count>0");
                    frame.texture = slot->texture;
                }
            }
        }
    }
    d->render_callback(&frame);
}

// Runs fn under the display's lock with a reference held; false when the pair is unknown.
template <typename Fn> bool withDisplay(uint64_t mf_handle, uint64_t object_handle, Fn fn)
{
    mf_video_display* d = lookupAndReference(mf_handle, object_handle);
    if (d == nullptr) {
        return false;
    }
    platform_spin_lock(&d->lock);
    fn(d);
    platform_spin_unlock(&d->lock);
    deleteReference(d);
    return true;
}

} // namespace

const mf_receiver_desc_t mf_video_display_receiver = {
    "video_display", vd_messages, uint16_t(sizeof vd_messages / sizeof vd_messages[0]),
    uint32_t(sizeof(mf_video_display_message_t))};

const mf_object_call_table_t mf_video_display_call_table = {
    "video_display", 2,         0,       1500,          vdProcessMessage,
    nullptr,         nullptr,   nullptr, vdPeriodicRun, vdPeriodicTasks,
    vdCreate,        vdDestroy, nullptr, nullptr,       nullptr,
    vdGetInput,      1};

unsigned mf_process_video_display_message(mf_global_context_t* mf, uint64_t object,
                                          mf_video_display_message_t* record, char* text,
                                          unsigned length)
{
    return mf_parse_message(&mf_video_display_receiver, mf, object, record, text, length, false);
}

mf_video_display* mf_video_display_lookup_and_reference(uint64_t mf_handle, uint64_t object_handle)
{
    return lookupAndReference(mf_handle, object_handle);
}

void mf_video_display_destroy(mf_video_display* display)
{
    zv_media_marker_check(&display->marker, "video_display");
    deleteReference(display);
}

bool mf_video_display_set_callbacks(uint64_t mf_handle, uint64_t object_handle,
                                    csc_texture_upload_fn texture_upload,
                                    csc_texture_purge_fn texture_purge,
                                    mf_video_display_render_fn render)
{
    return withDisplay(mf_handle, object_handle, [&](mf_video_display* d) {
        zv_media_assertf(!d->callbacks_set, "!video_display->callbacks_set");
        d->texture_upload_callback = texture_upload;
        d->texture_purge_callback = texture_purge;
        d->render_callback = render;
        zv_media_assertf(d->texture_upload_callback != nullptr,
                         "video_display->texture_upload_callback");
        zv_media_assertf(d->texture_purge_callback != nullptr,
                         "video_display->texture_purge_callback");
        zv_media_assertf(d->render_callback != nullptr, "video_display->render_callback");
        d->callbacks_set = true;
    });
}

bool mf_video_display_update(uint64_t mf_handle, uint64_t object_handle, int width, int height,
                             uint64_t time)
{
    return withDisplay(mf_handle, object_handle, [&](mf_video_display* d) {
        zv_media_assertf(d->callbacks_set, "video_display->callbacks_set");
        updateLocked(d, width, height, time);
    });
}

bool mf_video_display_render(uint64_t mf_handle, uint64_t object_handle)
{
    return withDisplay(mf_handle, object_handle, [&](mf_video_display* d) {
        zv_media_assertf(d->callbacks_set, "video_display->callbacks_set");
        renderLocked(d);
    });
}

bool mf_video_display_purge(uint64_t mf_handle, uint64_t object_handle)
{
    return withDisplay(mf_handle, object_handle,
                       [](mf_video_display* d) { client_side_compose_purge(d->csc); });
}
