// Feeds arbitrary text to the text-form remote-input reader; an accepted event is a mouse event
// with only the flags the text form can set.
#include "common/session_description/zv_event_translator.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZvEvent event;
    if (!zv_event_translator_parse_event_from_string(&event, reinterpret_cast<const char*>(data),
                                                     unsigned(size))) {
        return 0;
    }
    if (event.version != 0 || event.type != ZV_EVENT_TYPE_MOUSE ||
        (event.mouse.flags & ~uint32_t(0x3F0)) != 0) {
        std::abort();
    }
    return 0;
}
