// A desktop portal's Response signal as it comes off the session bus: the bytes of a whole
// marshalled message, which the bus library checks before the reader walks its arguments.
#include <cstddef>
#include <cstdint>

#include "platform/portal/zv_portal_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* m = dbus_message_demarshal(reinterpret_cast<const char*>(data), int(size), &error);
    dbus_error_free(&error);
    if (m == nullptr)
        return 0;
    ZvPortalResponse r;
    zv_portal_read_response(m, &r);
    // Touch what was read, so that the sanitizers see any bad pointer.
    volatile size_t sum = r.sessionHandle.size() + r.restoreToken.size() + r.node;
    (void)sum;
    dbus_message_unref(m);
    return 0;
}
