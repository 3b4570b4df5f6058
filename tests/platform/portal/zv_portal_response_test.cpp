#include "platform/portal/zv_portal_response.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A Response signal whose arguments the function appends.
struct Message
{
    DBusMessage* m;
    explicit Message(const std::function<void(DBusMessageIter*)>& append)
        : m(dbus_message_new_signal("/org/freedesktop/portal/desktop/request/1_1/t",
                                    "org.freedesktop.portal.Request", "Response"))
    {
        DBusMessageIter it;
        dbus_message_iter_init_append(m, &it);
        append(&it);
    }
    ~Message() { dbus_message_unref(m); }
};

void appendCode(DBusMessageIter* it, uint32_t code)
{
    dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &code);
}

// One a{sv} entry; fill writes the variant's value.
void entry(DBusMessageIter* dict, const char* key, const char* signature,
           const std::function<void(DBusMessageIter*)>& fill)
{
    DBusMessageIter e, v;
    dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
    dbus_message_iter_append_basic(&e, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&e, DBUS_TYPE_VARIANT, signature, &v);
    fill(&v);
    dbus_message_iter_close_container(&e, &v);
    dbus_message_iter_close_container(dict, &e);
}

void text(DBusMessageIter* it, const char* value)
{
    dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &value);
}

void streams(DBusMessageIter* v, uint32_t node, int32_t width, int32_t height)
{
    DBusMessageIter array, stream, props;
    dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "(ua{sv})", &array);
    dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &stream);
    dbus_message_iter_append_basic(&stream, DBUS_TYPE_UINT32, &node);
    dbus_message_iter_open_container(&stream, DBUS_TYPE_ARRAY, "{sv}", &props);
    entry(&props, "size", "(ii)", [&](DBusMessageIter* value) {
        DBusMessageIter size;
        dbus_message_iter_open_container(value, DBUS_TYPE_STRUCT, nullptr, &size);
        dbus_message_iter_append_basic(&size, DBUS_TYPE_INT32, &width);
        dbus_message_iter_append_basic(&size, DBUS_TYPE_INT32, &height);
        dbus_message_iter_close_container(value, &size);
    });
    entry(&props, "source_type", "u", [](DBusMessageIter* value) {
        uint32_t monitor = 1;
        dbus_message_iter_append_basic(value, DBUS_TYPE_UINT32, &monitor);
    });
    dbus_message_iter_close_container(&stream, &props);
    dbus_message_iter_close_container(&array, &stream);
    dbus_message_iter_close_container(v, &array);
}

TEST(PortalResponse, ReadsTheCodeTheSessionTheTokenAndTheFirstStream)
{
    Message started([](DBusMessageIter* it) {
        appendCode(it, 0);
        DBusMessageIter dict;
        dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{sv}", &dict);
        entry(&dict, "session_handle", "o", [](DBusMessageIter* v) {
            const char* path = "/org/freedesktop/portal/desktop/session/1_1/s";
            dbus_message_iter_append_basic(v, DBUS_TYPE_OBJECT_PATH, &path);
        });
        entry(&dict, "persist_mode", "u", [](DBusMessageIter* v) { appendCode(v, 2); });
        entry(&dict, "restore_token", "s", [](DBusMessageIter* v) { text(v, "5e1f-token"); });
        entry(&dict, "streams", "a(ua{sv})",
              [](DBusMessageIter* v) { streams(v, 42, 1920, 1080); });
        dbus_message_iter_close_container(it, &dict);
    });
    ZvPortalResponse r;
    zv_portal_read_response(started.m, &r);
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(r.sessionHandle, "/org/freedesktop/portal/desktop/session/1_1/s");
    EXPECT_EQ(r.restoreToken, "5e1f-token");
    EXPECT_TRUE(r.stream);
    EXPECT_EQ(r.node, 42u);
    EXPECT_EQ(r.width, 1920);
    EXPECT_EQ(r.height, 1080);
    EXPECT_EQ(r.sourceType, 1u);
}

TEST(PortalResponse, PassesOverWhatIsOfAnotherShape)
{
    // The code alone (a cancel), no arguments at all, a code of another type, and results whose
    // known names carry values of other types: nothing is taken that is not there.
    Message cancelled([](DBusMessageIter* it) { appendCode(it, 1); });
    Message empty([](DBusMessageIter*) {});
    Message textCode([](DBusMessageIter* it) { text(it, "0"); });
    Message wrongTypes([](DBusMessageIter* it) {
        appendCode(it, 0);
        DBusMessageIter dict;
        dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{sv}", &dict);
        entry(&dict, "session_handle", "u", [](DBusMessageIter* v) { appendCode(v, 7); });
        entry(&dict, "restore_token", "u", [](DBusMessageIter* v) { appendCode(v, 7); });
        entry(&dict, "streams", "s", [](DBusMessageIter* v) { text(v, "none"); });
        dbus_message_iter_close_container(it, &dict);
    });
    struct Case
    {
        const char* title;
        DBusMessage* m;
        uint32_t code;
    };
    const Case cases[] = {{"cancelled", cancelled.m, 1},
                          {"no arguments", empty.m, 2},
                          {"text code", textCode.m, 2},
                          {"wrong types", wrongTypes.m, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ZvPortalResponse r;
        zv_portal_read_response(c.m, &r);
        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE(r.sessionHandle.empty());
        EXPECT_TRUE(r.restoreToken.empty());
        EXPECT_FALSE(r.stream);
    }
}

} // namespace

namespace {

TEST(PortalError, NamesWhatIsMissing)
{
    struct Case
    {
        const char* name;
        bool propertyRead;
        ZV_SCREEN_SHARE_MISSING expected;
    };
    const Case cases[] = {
        {DBUS_ERROR_SERVICE_UNKNOWN, false, ZV_SCREEN_SHARE_MISSING_PORTAL},
        {DBUS_ERROR_NAME_HAS_NO_OWNER, true, ZV_SCREEN_SHARE_MISSING_PORTAL},
        {DBUS_ERROR_DISCONNECTED, false, ZV_SCREEN_SHARE_MISSING_PORTAL},
        {DBUS_ERROR_UNKNOWN_INTERFACE, false, ZV_SCREEN_SHARE_MISSING_SCREENCAST},
        {DBUS_ERROR_UNKNOWN_METHOD, false, ZV_SCREEN_SHARE_MISSING_SCREENCAST},
        // The portal's answer to a property of ScreenCast where it has no such interface.
        {DBUS_ERROR_INVALID_ARGS, true, ZV_SCREEN_SHARE_MISSING_SCREENCAST},
        // Bad arguments to a method of a portal that has it are a refusal.
        {DBUS_ERROR_INVALID_ARGS, false, ZV_SCREEN_SHARE_MISSING_NOTHING},
        {DBUS_ERROR_ACCESS_DENIED, true, ZV_SCREEN_SHARE_MISSING_NOTHING},
        {"org.freedesktop.portal.Error.Failed", false, ZV_SCREEN_SHARE_MISSING_NOTHING},
        {nullptr, true, ZV_SCREEN_SHARE_MISSING_NOTHING},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zv_portal_error_missing(c.name, c.propertyRead), c.expected)
            << (c.name ? c.name : "null") << " " << c.propertyRead;
}

} // namespace
