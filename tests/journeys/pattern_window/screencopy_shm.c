// Loaded into the portal backend of the Wayland journey (LD_PRELOAD). Debian 12's backend
// starts a screen cast only where the compositor offers a DMA-BUF screen copy besides the
// shared-memory one, which a headless compositor on the software renderer never does. This
// announces a DMA-BUF copy of the shared-memory copy's size and format to the backend before
// each frame's buffer list ends; without a GPU device the backend then offers its PipeWire
// consumers shared memory alone, the copies the compositor does make.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>
#include <wayland-client-core.h>

// The frame's events in the protocol's order.
struct frame_listener
{
    void (*buffer)(void*, struct wl_proxy*, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*flags)(void*, struct wl_proxy*, uint32_t);
    void (*ready)(void*, struct wl_proxy*, uint32_t, uint32_t, uint32_t);
    void (*failed)(void*, struct wl_proxy*);
    void (*damage)(void*, struct wl_proxy*, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*linux_dmabuf)(void*, struct wl_proxy*, uint32_t, uint32_t, uint32_t);
    void (*buffer_done)(void*, struct wl_proxy*);
};

// The backend's table (one for all its frames) and what the current frame announced.
static const struct frame_listener* wrapped;
static int dmabuf_seen;
static uint32_t width, height;

static void on_buffer(void* data, struct wl_proxy* f, uint32_t format, uint32_t w, uint32_t h,
                      uint32_t stride)
{
    width = w;
    height = h;
    dmabuf_seen = 0;
    wrapped->buffer(data, f, format, w, h, stride);
}
static void on_flags(void* data, struct wl_proxy* f, uint32_t flags)
{
    wrapped->flags(data, f, flags);
}
static void on_ready(void* data, struct wl_proxy* f, uint32_t a, uint32_t b, uint32_t c)
{
    wrapped->ready(data, f, a, b, c);
}
static void on_failed(void* data, struct wl_proxy* f)
{
    wrapped->failed(data, f);
}
static void on_damage(void* data, struct wl_proxy* f, uint32_t x, uint32_t y, uint32_t w,
                      uint32_t h)
{
    wrapped->damage(data, f, x, y, w, h);
}
static void on_linux_dmabuf(void* data, struct wl_proxy* f, uint32_t format, uint32_t w, uint32_t h)
{
    dmabuf_seen = 1;
    wrapped->linux_dmabuf(data, f, format, w, h);
}
static void on_buffer_done(void* data, struct wl_proxy* f)
{
    if (!dmabuf_seen)
        wrapped->linux_dmabuf(data, f, 0x34325258 /* XR24 */, width, height);
    wrapped->buffer_done(data, f);
}

static const struct frame_listener WRAPPER = {on_buffer, on_flags,        on_ready,      on_failed,
                                              on_damage, on_linux_dmabuf, on_buffer_done};

int wl_proxy_add_listener(struct wl_proxy* proxy, void (**implementation)(void), void* data)
{
    static int (*next)(struct wl_proxy*, void (**)(void), void*);
    if (next == NULL)
        next = (int (*)(struct wl_proxy*, void (**)(void), void*))dlsym(RTLD_NEXT,
                                                                        "wl_proxy_add_listener");
    if (strcmp(wl_proxy_get_class(proxy), "zwlr_screencopy_frame_v1") != 0)
        return next(proxy, implementation, data);
    wrapped = (const struct frame_listener*)implementation;
    return next(proxy, (void (**)(void)) & WRAPPER, data);
}
