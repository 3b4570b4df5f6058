// A screen-saver service (org.freedesktop.ScreenSaver) that a test serves on its own session bus
// (see secret_service.h for the bus): it answers Inhibit with cookie 41 + n and records every
// call as "Inhibit <application> / <reason> -> <cookie>" or "UnInhibit <cookie>".
// Header only: the programs that include it link libdbus through the platform layer.
#pragma once

#include <dbus/dbus.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zvtest {

class FakeScreenSaver
{
public:
    bool start(const std::string& address)
    {
        m_connection = dbus_connection_open_private(address.c_str(), nullptr);
        if (!m_connection || !dbus_bus_register(m_connection, nullptr))
            return false;
        if (dbus_bus_request_name(m_connection, "org.freedesktop.ScreenSaver",
                                  DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                  nullptr) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
            return false;
        m_thread = std::thread([this] { serve(); });
        return true;
    }
    ~FakeScreenSaver()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_connection) {
            dbus_connection_close(m_connection);
            dbus_connection_unref(m_connection);
        }
    }
    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    void serve()
    {
        while (!m_stop && dbus_connection_read_write(m_connection, 50)) {
            while (DBusMessage* message = dbus_connection_pop_message(m_connection)) {
                answer(message);
                dbus_message_unref(message);
            }
        }
    }
    void answer(DBusMessage* message)
    {
        if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
            return;
        DBusMessage* reply = dbus_message_new_method_return(message);
        const std::string member = dbus_message_get_member(message);
        std::string record = member;
        if (member == "Inhibit") {
            const char* application = "";
            const char* reason = "";
            dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &application,
                                  DBUS_TYPE_STRING, &reason, DBUS_TYPE_INVALID);
            dbus_uint32_t cookie = 41 + m_cookies++;
            record +=
                std::string(" ") + application + " / " + reason + " -> " + std::to_string(cookie);
            dbus_message_append_args(reply, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
        } else if (member == "UnInhibit") {
            dbus_uint32_t cookie = 0;
            dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
            record += " " + std::to_string(cookie);
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(record);
        }
        dbus_connection_send(m_connection, reply, nullptr);
        dbus_connection_flush(m_connection);
        dbus_message_unref(reply);
    }

    DBusConnection* m_connection = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    unsigned m_cookies = 0;
};

} // namespace zvtest
