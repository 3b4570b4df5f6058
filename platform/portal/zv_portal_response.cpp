#include "platform/portal/zv_portal_response.h"

#include <string.h>

namespace {

// Calls fn(key, value) for each entry of the a{sv} at it whose key is text and value a variant;
// the value iterator stands inside the variant. Entries of other shapes are passed over.
template <typename Fn> void forEachEntry(DBusMessageIter* it, Fn fn)
{
    if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_ARRAY)
        return;
    DBusMessageIter entries;
    for (dbus_message_iter_recurse(it, &entries);
         dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&entries)) {
        DBusMessageIter entry, value;
        const char* key = nullptr;
        dbus_message_iter_recurse(&entries, &entry);
        if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING)
            continue;
        dbus_message_iter_get_basic(&entry, &key);
        if (!dbus_message_iter_next(&entry) ||
            dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
            continue;
        dbus_message_iter_recurse(&entry, &value);
        fn(key, &value);
    }
}

void readStream(DBusMessageIter* streams, ZvPortalResponse* r)
{
    // a(ua{sv}): the first stream is the one shared.
    if (dbus_message_iter_get_arg_type(streams) != DBUS_TYPE_STRUCT)
        return;
    DBusMessageIter s;
    dbus_message_iter_recurse(streams, &s);
    if (dbus_message_iter_get_arg_type(&s) != DBUS_TYPE_UINT32)
        return;
    dbus_message_iter_get_basic(&s, &r->node);
    r->stream = true;
    if (!dbus_message_iter_next(&s))
        return;
    forEachEntry(&s, [r](const char* key, DBusMessageIter* value) {
        if (strcmp(key, "size") == 0 && dbus_message_iter_get_arg_type(value) == DBUS_TYPE_STRUCT) {
            DBusMessageIter size;
            dbus_message_iter_recurse(value, &size);
            int32_t w = 0, h = 0;
            if (dbus_message_iter_get_arg_type(&size) == DBUS_TYPE_INT32) {
                dbus_message_iter_get_basic(&size, &w);
                if (dbus_message_iter_next(&size) &&
                    dbus_message_iter_get_arg_type(&size) == DBUS_TYPE_INT32)
                    dbus_message_iter_get_basic(&size, &h);
            }
            r->width = w;
            r->height = h;
        } else if (strcmp(key, "source_type") == 0 &&
                   dbus_message_iter_get_arg_type(value) == DBUS_TYPE_UINT32) {
            dbus_message_iter_get_basic(value, &r->sourceType);
        }
    });
}

} // namespace

void zv_portal_read_response(DBusMessage* m, ZvPortalResponse* r)
{
    DBusMessageIter it;
    if (!dbus_message_iter_init(m, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32)
        return;
    dbus_message_iter_get_basic(&it, &r->code);
    if (!dbus_message_iter_next(&it))
        return;
    forEachEntry(&it, [r](const char* key, DBusMessageIter* value) {
        const int type = dbus_message_iter_get_arg_type(value);
        const char* text = nullptr;
        if ((type == DBUS_TYPE_STRING || type == DBUS_TYPE_OBJECT_PATH) &&
            strcmp(key, "session_handle") == 0) {
            dbus_message_iter_get_basic(value, &text);
            r->sessionHandle = text;
        } else if (type == DBUS_TYPE_STRING && strcmp(key, "restore_token") == 0) {
            dbus_message_iter_get_basic(value, &text);
            r->restoreToken = text;
        } else if (type == DBUS_TYPE_ARRAY && strcmp(key, "streams") == 0) {
            DBusMessageIter streams;
            dbus_message_iter_recurse(value, &streams);
            readStream(&streams, r);
        }
    });
}

namespace {

bool named(const char* name, const char* const* names, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if (strcmp(name, names[i]) == 0)
            return true;
    return false;
}

} // namespace

ZV_SCREEN_SHARE_MISSING zv_portal_error_missing(const char* name, bool propertyRead)
{
    static const char* const NO_PORTAL[] = {DBUS_ERROR_SERVICE_UNKNOWN,
                                            DBUS_ERROR_NAME_HAS_NO_OWNER, DBUS_ERROR_NO_SERVER,
                                            DBUS_ERROR_DISCONNECTED};
    static const char* const NO_SCREENCAST[] = {
        DBUS_ERROR_UNKNOWN_METHOD, DBUS_ERROR_UNKNOWN_INTERFACE, DBUS_ERROR_UNKNOWN_OBJECT,
        DBUS_ERROR_UNKNOWN_PROPERTY};
    if (name == nullptr)
        return ZV_SCREEN_SHARE_MISSING_NOTHING;
    if (named(name, NO_PORTAL, sizeof NO_PORTAL / sizeof NO_PORTAL[0]))
        return ZV_SCREEN_SHARE_MISSING_PORTAL;
    if (named(name, NO_SCREENCAST, sizeof NO_SCREENCAST / sizeof NO_SCREENCAST[0]) ||
        (propertyRead && strcmp(name, DBUS_ERROR_INVALID_ARGS) == 0))
        return ZV_SCREEN_SHARE_MISSING_SCREENCAST;
    return ZV_SCREEN_SHARE_MISSING_NOTHING;
}
