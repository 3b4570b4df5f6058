#include "platform/power/zv_display_sleep.h"

#include <cstdint>
#include <cstdio>
#include <new>

#include <dbus/dbus.h>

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
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!connection) {
        printf("Display sleep: no session bus (%s)\n", error.message ? error.message : "");
        dbus_error_free(&error);
        return nullptr;
    }
    dbus_connection_set_exit_on_disconnect(connection, false);
    DBusMessage* call = dbus_message_new_method_call(kScreenSaverName, kScreenSaverPath, kScreenSaverInterface, "Inhibit");
    DBusMessage* reply = nullptr;
    if (call && dbus_message_append_args(call, DBUS_TYPE_STRING, &application, DBUS_TYPE_STRING,
                                         &reason, DBUS_TYPE_INVALID))
        reply = dbus_connection_send_with_reply_and_block(connection, call, kScreenSaverTimeoutMs, &error);
    if (call)
        dbus_message_unref(call);
    dbus_uint32_t cookie = 0;
    const bool ok = reply && dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &cookie,
                                                   DBUS_TYPE_INVALID);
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
    DBusMessage* call = dbus_message_new_method_call(kScreenSaverName, kScreenSaverPath, kScreenSaverInterface, "UnInhibit");
    dbus_uint32_t cookie = inhibition->cookie;
    if (call && dbus_message_append_args(call, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID)) {
        DBusMessage* reply =
            dbus_connection_send_with_reply_and_block(inhibition->connection, call,
                                                      kScreenSaverTimeoutMs, nullptr);
        if (reply)
            dbus_message_unref(reply);
    }
    if (call)
        dbus_message_unref(call);
    // Closing the connection ends the inhibition even when the call went unanswered.
    closeScreenSaverConnection(inhibition->connection);
    delete inhibition;
}
