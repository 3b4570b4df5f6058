#include "media/media_common/media_diagnostics/media_diagnostics.h"

#include "common/memory_allocator/memory_allocator.h"
#include "media/media_common/include/zv_media_once.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "platform/spin_lock/spin_lock.h"

#include <assert.h>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

const char* const kDiagnosticsSource = "media/media_common/media_diagnostics/media_diagnostics";
const uint32_t OBJECT_IDLE_LIMIT_MS = 10000;

struct DiagnosticTypeText
{
    unsigned type;
    const char* text;
};

// The client core matches these texts, spelling included.
const DiagnosticTypeText kDiagnosticTexts[] = {
    {0, "none"},
    {1, "audio echo"},
    {2, "audio loss"},
    {3, "audio stopped"},
    {4, "audio device failed"},
    {10, "no microphone device found"},
    {11, "microphone too loud"},
    {12, "microphone muted"},
    {13, "microphone set to low volume"},
    {14, "microphone is noisy"},
    {15, "microphone volume changed"},
    {16, "microphone initialization failed"},
    {17, "microphone stopped"},
    {20, "no speaker device found"},
    {21, "speaker muted"},
    {22, "speaker set to low volume"},
    {23, "speaker initialization failed"},
    {24, "speaker stopped"},
    {30, "camera muted"},
    {31, "camera low framerate"},
    {32, "no camera device found"},
    {33, "camera run failed"},
    {34, "camera stop failed"},
    {35, "camera set format failed"},
    {36, "camera create failed"},
    {40, "low available CPU"},
    {50, "packet loss"},
    {52, "decryption failure"},
    {53, "network jitter"},
    {54, "recevied media packet reordering"},
    {60, "shared window obscured"},
    {61, "screen grabbing failure"},
    {70, "video loss"},
};

struct DiagnosticSlot
{
    uint32_t type;
    uint32_t severity;
    uint32_t value;
    uint32_t posted_ms;
    uint32_t expiry_ms;
};

struct DiagnosticObject
{
    DiagnosticObject* next;
    unsigned long long object_id;
    uint32_t touched_ms;
    DiagnosticSlot slots[MEDIA_DIAGNOSTIC_SLOTS];
};

struct DiagnosticBoard
{
    PlatformSpinLock lock;
    MemoryAllocator* allocator;
    DiagnosticObject* head;
    uint32_t posts;
};

zv_media_once g_boardOnce;
DiagnosticBoard* g_board = nullptr;

DiagnosticBoard* board()
{
    zv_media_once_run(&g_boardOnce, [] {
        MemoryAllocator* allocator = zv_media_get_default_allocator();
        void* memory = allocator->allocateStatic(sizeof(DiagnosticBoard), "media diagnostics");
        if (!memory) {
            __assert_fail("board!=0", kDiagnosticsSource, __LINE__, __func__);
        }
        std::memset(memory, 0, sizeof(DiagnosticBoard));
        DiagnosticBoard* b = new (memory) DiagnosticBoard();
        platform_spin_lock_init(&b->lock);
        b->allocator = allocator;
        g_board = b;
    });
    return g_board;
}

uint32_t diagnosticsNowMs()
{
    return static_cast<uint32_t>(media_clock_millisecond(get_default_media_clock()));
}

// Under the board lock.
DiagnosticObject* get_object_messages(DiagnosticBoard* b, unsigned long long object_id)
{
    DiagnosticObject** link = &b->head;
    while (*link) {
        if ((*link)->object_id == object_id) {
            return *link;
        }
        link = &(*link)->next;
    }
    void* memory =
        b->allocator->allocateDynamic(sizeof(DiagnosticObject), "media diagnostics object");
    if (!memory) {
        __assert_fail("obj_msg!=0", kDiagnosticsSource, __LINE__, __func__);
    }
    std::memset(memory, 0, sizeof(DiagnosticObject));
    DiagnosticObject* object = static_cast<DiagnosticObject*>(memory);
    object->object_id = object_id;
    *link = object;
    return object;
}

// Under the board lock: the slot of the type, else a free one (none for a clear), else the last.
DiagnosticSlot* get_stored_message_slot(DiagnosticObject* om, media_diagnostic_message_type type,
                                        media_diagnostic_message_severity severity)
{
    for (DiagnosticSlot& slot : om->slots) {
        if (slot.type == static_cast<uint32_t>(type) && (slot.type != 0 || slot.severity != 0)) {
            return &slot;
        }
    }
    if (severity == 0) {
        return nullptr;
    }
    for (DiagnosticSlot& slot : om->slots) {
        if (slot.severity == 0) {
            return &slot;
        }
    }
    return &om->slots[MEDIA_DIAGNOSTIC_SLOTS - 1];
}

} // namespace

void media_diagnostic(unsigned long long object_id, media_diagnostic_message_type type,
                      media_diagnostic_message_severity severity, unsigned value,
                      unsigned lifetime_ms)
{
    DiagnosticBoard* b = board();
    uint32_t now = diagnosticsNowMs();
    platform_spin_lock(&b->lock);
    b->posts++;
    DiagnosticObject* om = get_object_messages(b, object_id);
    if (!om) {
        __assert_fail("om!=0", kDiagnosticsSource, __LINE__, __func__);
    }
    om->touched_ms = now;
    DiagnosticSlot* slot = get_stored_message_slot(om, type, severity);
    if (slot && (severity != 0 || slot->severity != 0)) {
        slot->type = static_cast<uint32_t>(type);
        slot->severity = severity;
        slot->value = value;
        slot->posted_ms = now;
        slot->expiry_ms = now + lifetime_ms;
    }
    platform_spin_unlock(&b->lock);
}

const char* media_diagnostic_message_to_string(media_diagnostic_message_type type)
{
    for (const DiagnosticTypeText& entry : kDiagnosticTexts) {
        if (entry.type == static_cast<unsigned>(type)) {
            return entry.text;
        }
    }
    return "unknown";
}

unsigned media_diagnostic_get_messages(char* buffer, unsigned size, bool with_text)
{
    DiagnosticBoard* b = board();
    uint32_t now = diagnosticsNowMs();
    unsigned used = 0;
    platform_spin_lock(&b->lock);
    DiagnosticObject** link = &b->head;
    while (*link) {
        DiagnosticObject* om = *link;
        for (DiagnosticSlot& slot : om->slots) {
            if (slot.type == 0) {
                continue;
            }
            media_diagnostic_message_type type =
                static_cast<media_diagnostic_message_type>(slot.type);
            used +=
                zv_text_append(buffer + used, size - used, "%L64u %u %u %u %u %s\n", om->object_id,
                               now - slot.posted_ms, slot.type, slot.severity, slot.value,
                               with_text ? media_diagnostic_message_to_string(type) : "");
            // Unsigned difference: expiry times may wrap around.
            if (static_cast<int32_t>(now - slot.expiry_ms) <= 0) {
                om->touched_ms = now;
            } else {
                // Reported once after it expired; the slot is free for the next post.
                std::memset(&slot, 0, sizeof slot);
            }
        }
        if (now - om->touched_ms > OBJECT_IDLE_LIMIT_MS) {
            *link = om->next;
            b->allocator->releaseDynamic(om);
        } else {
            link = &om->next;
        }
    }
    if (used == 0 && b->posts != 0) {
        used = zv_text_append(buffer, size, "no messages\n");
    }
    platform_spin_unlock(&b->lock);
    return used;
}
