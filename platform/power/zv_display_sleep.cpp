#include "platform/power/zv_display_sleep.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <dbus/dbus.h>
#include <sys/stat.h>

namespace {

const char* const kScreenSaverName = "org.freedesktop.ScreenSaver";
const char* const kScreenSaverPath = "/org/freedesktop/ScreenSaver";
const char* const kScreenSaverInterface = "org.freedesktop.ScreenSaver";
const int kScreenSaverTimeoutMs = 2000;

void closeScreenSaverConnection(DBusConnection* connection)
{
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

// The session bus as the session announces it: DBUS_SESSION_BUS_ADDRESS, else the per-user bus
// socket in XDG_RUNTIME_DIR. Without either there is no session bus: the library's own fallback
// would start a bus of its own through the X display (dbus-launch), which has no screen saver on
// it, blocks the caller, and leaves a buffer of the library's behind when the launch fails.
std::string sessionBusAddress()
{
    const char* announced = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (announced && *announced)
        return announced;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    struct stat info;
    if (!runtime || !*runtime)
        return std::string();
    const std::string socketPath = std::string(runtime) + "/bus";
    if (stat(socketPath.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return std::string();
    // Escaped as a bus address wants it (only a few bytes may stand as they are).
    std::string address = "unix:path=";
    static const char* const kHex = "0123456789abcdef";
    for (unsigned char c : socketPath) {
        if (isalnum(c) || strchr("_-/.\\", c)) {
            address += static_cast<char>(c);
        } else {
            address += '%';
            address += kHex[c >> 4];
            address += kHex[c & 15];
        }
    }
    return address;
}

// A private connection to the session bus, registered on it; null (error set) without one.
DBusConnection* openSessionBus(DBusError* error)
{
    const std::string address = sessionBusAddress();
    if (address.empty()) {
        dbus_set_error_const(error, DBUS_ERROR_NOT_SUPPORTED, "no session bus address");
        return nullptr;
    }
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), error);
    if (!connection)
        return nullptr;
    if (!dbus_bus_register(connection, error)) {
        closeScreenSaverConnection(connection);
        return nullptr;
    }
    return connection;
}

} // namespace

struct ZvDisplaySleep
{
    DBusConnection* connection;
    uint32_t cookie;
};

ZvDisplaySleep* zv_display_sleep_inhibit(const char* application, const char* reason)
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = openSessionBus(&error);
    if (!connection) {
        printf("Display sleep: no session bus (%s)\n", error.message ? error.message : "");
        dbus_error_free(&error);
        return nullptr;
    }
    dbus_connection_set_exit_on_disconnect(connection, false);
    DBusMessage* call = dbus_message_new_method_call(kScreenSaverName, kScreenSaverPath,
                                                     kScreenSaverInterface, "Inhibit");
    DBusMessage* reply = nullptr;
    if (call && dbus_message_append_args(call, DBUS_TYPE_STRING, &application, DBUS_TYPE_STRING,
                                         &reason, DBUS_TYPE_INVALID))
        reply = dbus_connection_send_with_reply_and_block(connection, call, kScreenSaverTimeoutMs,
                                                          &error);
    if (call)
        dbus_message_unref(call);
    dbus_uint32_t cookie = 0;
    const bool ok =
        reply && dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
    if (reply)
        dbus_message_unref(reply);
    if (!ok) {
        printf("Display sleep: no screen saver service (%s)\n",
               error.message ? error.message : "no answer");
        dbus_error_free(&error);
        closeScreenSaverConnection(connection);
        return nullptr;
    }
    ZvDisplaySleep* inhibition = new (std::nothrow) ZvDisplaySleep{connection, cookie};
    if (!inhibition)
        closeScreenSaverConnection(connection);
    return inhibition;
}

void zv_display_sleep_release(ZvDisplaySleep* inhibition)
{
    if (!inhibition)
        return;
    DBusMessage* call = dbus_message_new_method_call(kScreenSaverName, kScreenSaverPath,
                                                     kScreenSaverInterface, "UnInhibit");
    dbus_uint32_t cookie = inhibition->cookie;
    if (call && dbus_message_append_args(call, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID)) {
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(
            inhibition->connection, call, kScreenSaverTimeoutMs, nullptr);
        if (reply)
            dbus_message_unref(reply);
    }
    if (call)
        dbus_message_unref(call);
    // Closing the connection ends the inhibition even when the call went unanswered.
    closeScreenSaverConnection(inhibition->connection);
    delete inhibition;
}
