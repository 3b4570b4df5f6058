// Window titles as other programs set them on the X server: the first byte picks Latin-1 or
// UTF-8 and the output size, the rest is the title.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/x11/zv_x11_windows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    bool latin1 = data[0] & 1;
    std::vector<char> out((data[0] >> 1) + 1);
    size_t n = zv_x11_title_to_utf8(data + 1, size - 1, latin1, out.data(), out.size());
    if (n >= out.size() || out[n] != 0 || strlen(out.data()) != n)
        __builtin_trap();
    return 0;
}
