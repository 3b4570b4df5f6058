// A screen cast's cursor metadata as the compositor writes it into a stream buffer: the cursor,
// a bitmap header at the offset it names, the image at the offset that names.
#include <cstddef>
#include <cstdint>

#include "platform/portal/zv_screen_cursor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZvScreenCursor cursor;
    // Twice: a second buffer over the state the first left.
    zv_screen_cursor_read(data, size, &cursor);
    zv_screen_cursor_read(data, size, &cursor);
    volatile unsigned sum = 0;
    for (uint8_t byte : cursor.pixels)
        sum = sum + byte;
    if (cursor.shown && cursor.pixels.size() != size_t(cursor.width) * cursor.height * 4)
        __builtin_trap();
    return 0;
}
