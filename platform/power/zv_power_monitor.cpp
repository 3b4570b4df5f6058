#include "platform/power/zv_power_monitor.h"

#include <new>
#include <string>

#include <dbus/dbus.h>
#include <unistd.h>

namespace {

const char* const kLoginName = "org.freedesktop.login1";
const char* const kLoginPath = "/org/freedesktop/login1";
const char* const kLoginManager = "org.freedesktop.login1.Manager";
const char* const kBusName = "org.freedesktop.DBus";
const int kCallTimeoutMs = 1000;

} // namespace

struct ZvPowerMonitor
{
    ZvEventLoop* loop = nullptr;
    DBusConnection* connection = nullptr;
    ZvEventSource* source = nullptr;
    ZvPowerCallback callback = nullptr;
    void* user = nullptr;
    std::string who;
    // The unique bus name of the login manager: only its signals are believed.
    std::string loginOwner;
    int inhibitor = -1;
    DBusPendingCall* inhibitCall = nullptr;
};

namespace {

void onInhibitReply(DBusPendingCall* call, void* data)
{
    auto* monitor = static_cast<ZvPowerMonitor*>(data);
    DBusMessage* reply = dbus_pending_call_steal_reply(call);
    dbus_pending_call_unref(call);
    monitor->inhibitCall = nullptr;
    if (!reply)
        return;
    int fd = -1;
    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
        dbus_message_get_args(reply, nullptr, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID)) {
        if (monitor->inhibitor >= 0)
            close(monitor->inhibitor);
        monitor->inhibitor = fd;
    }
    dbus_message_unref(reply);
}

// Asks for a delay lock on sleep; the answer comes through the loop.
void takeInhibitor(ZvPowerMonitor* monitor)
{
    if (monitor->inhibitor >= 0 || monitor->inhibitCall)
        return;
    DBusMessage* call =
        dbus_message_new_method_call(kLoginName, kLoginPath, kLoginManager, "Inhibit");
    if (!call)
        return;
    const char* what = "sleep";
    const char* who = monitor->who.c_str();
    const char* why = "Preparing for sleep";
    const char* mode = "delay";
    DBusPendingCall* pending = nullptr;
    if (dbus_message_append_args(call, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who,
                                 DBUS_TYPE_STRING, &why, DBUS_TYPE_STRING, &mode,
                                 DBUS_TYPE_INVALID) &&
        dbus_connection_send_with_reply(monitor->connection, call, &pending, kCallTimeoutMs) &&
        pending) {
        monitor->inhibitCall = pending;
        dbus_pending_call_set_notify(pending, onInhibitReply, monitor, nullptr);
        dbus_connection_flush(monitor->connection);
    }
    dbus_message_unref(call);
}

std::string nameOwner(DBusConnection* connection, const char* name)
{
    std::string owner;
    DBusMessage* call =
        dbus_message_new_method_call(kBusName, "/org/freedesktop/DBus", kBusName, "GetNameOwner");
    if (!call)
        return owner;
    DBusMessage* reply = nullptr;
    if (dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID))
        reply =
            dbus_connection_send_with_reply_and_block(connection, call, kCallTimeoutMs, nullptr);
    const char* text = nullptr;
    if (reply && dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID))
        owner = text;
    if (reply)
        dbus_message_unref(reply);
    dbus_message_unref(call);
    return owner;
}

DBusHandlerResult onMessage(DBusConnection*, DBusMessage* message, void* data)
{
    auto* monitor = static_cast<ZvPowerMonitor*>(data);
    const char* sender = dbus_message_get_sender(message);
    if (dbus_message_is_signal(message, kBusName, "NameOwnerChanged")) {
        const char *name = nullptr, *before = nullptr, *after = nullptr;
        if (sender && std::string(sender) == kBusName &&
            dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING,
                                  &before, DBUS_TYPE_STRING, &after, DBUS_TYPE_INVALID) &&
            std::string(name) == kLoginName) {
            monitor->loginOwner = after;
            if (!monitor->loginOwner.empty())
                takeInhibitor(monitor);
        }
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    if (!dbus_message_is_signal(message, kLoginManager, "PrepareForSleep"))
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    dbus_bool_t sleeping = FALSE;
    if (!sender || monitor->loginOwner.empty() || monitor->loginOwner != sender ||
        !dbus_message_get_args(message, nullptr, DBUS_TYPE_BOOLEAN, &sleeping, DBUS_TYPE_INVALID))
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED; // not from the login manager, or malformed
    if (sleeping) {
        monitor->callback(ZV_POWER_MESSAGE_SYSTEM_WILL_SLEEP, monitor->user);
    } else {
        monitor->callback(ZV_POWER_MESSAGE_SYSTEM_HAS_POWERED_ON, monitor->user);
        takeInhibitor(monitor);
    }
    return DBUS_HANDLER_RESULT_HANDLED;
}

void dispatch(ZvPowerMonitor* monitor)
{
    while (dbus_connection_dispatch(monitor->connection) == DBUS_DISPATCH_DATA_REMAINS) {
    }
}

void powerBusReadable(ZvEventSource* source, int, unsigned, void* data)
{
    auto* monitor = static_cast<ZvPowerMonitor*>(data);
    if (!dbus_connection_read_write(monitor->connection, 0) ||
        !dbus_connection_get_is_connected(monitor->connection)) {
        zv_event_source_remove(source); // the bus went away: nothing more will come
        monitor->source = nullptr;
        return;
    }
    dispatch(monitor);
}

} // namespace

ZvPowerMonitor* zv_power_monitor_create(ZvEventLoop* loop, ZvPowerCallback callback, void* user,
                                        const char* who)
{
    if (!loop || !callback)
        return nullptr;
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    dbus_error_free(&error);
    if (!connection)
        return nullptr;
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    ZvPowerMonitor* monitor = new (std::nothrow) ZvPowerMonitor;
    int fd = -1;
    if (!monitor || !dbus_connection_get_unix_fd(connection, &fd)) {
        delete monitor;
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
        return nullptr;
    }
    monitor->loop = loop;
    monitor->connection = connection;
    monitor->callback = callback;
    monitor->user = user;
    monitor->who = who ? who : "";
    dbus_connection_add_filter(connection, onMessage, monitor, nullptr);
    dbus_bus_add_match(connection,
                       "type='signal',sender='org.freedesktop.DBus',"
                       "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                       "arg0='org.freedesktop.login1'",
                       nullptr);
    dbus_bus_add_match(connection,
                       "type='signal',sender='org.freedesktop.login1',"
                       "path='/org/freedesktop/login1',"
                       "interface='org.freedesktop.login1.Manager',member='PrepareForSleep'",
                       nullptr);
    monitor->loginOwner = nameOwner(connection, kLoginName);
    if (!monitor->loginOwner.empty())
        takeInhibitor(monitor);
    monitor->source = zv_event_loop_add_fd(loop, fd, ZV_EVENT_READ, powerBusReadable, monitor);
    dispatch(monitor); // whatever arrived during the set-up calls
    return monitor;
}

void zv_power_monitor_allow_sleep(ZvPowerMonitor* monitor)
{
    if (monitor && monitor->inhibitor >= 0) {
        close(monitor->inhibitor);
        monitor->inhibitor = -1;
    }
}

void zv_power_monitor_destroy(ZvPowerMonitor* monitor)
{
    if (!monitor)
        return;
    if (monitor->source)
        zv_event_source_remove(monitor->source);
    if (monitor->inhibitCall) {
        dbus_pending_call_cancel(monitor->inhibitCall);
        dbus_pending_call_unref(monitor->inhibitCall);
    }
    if (monitor->inhibitor >= 0)
        close(monitor->inhibitor);
    dbus_connection_remove_filter(monitor->connection, onMessage, monitor);
    dbus_connection_close(monitor->connection);
    dbus_connection_unref(monitor->connection);
    delete monitor;
}
