// Feeds arbitrary bytes to the binary remote-input event reader; an event it accepts must be
// written back as the same bytes.
#include "common/session_description/zv_event_translator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZvEvent event;
    if (!zv_event_translator_parse_event(&event, data, unsigned(size))) {
        return 0;
    }
    unsigned char out[32];
    int length = zv_event_translator_write_event(out, sizeof out, &event);
    if (length < 2 || size_t(length) > size || std::memcmp(out, data, size_t(length)) != 0) {
        std::abort();
    }
    return 0;
}
