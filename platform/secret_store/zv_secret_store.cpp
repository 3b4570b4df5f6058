#include "platform/secret_store/zv_secret_store.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <mutex>

namespace {

// Items are found by their attributes alone (no schema-name attribute is required), as a
// generic password is found by service and account.
const SecretSchema* secretStoreSchema()
{
    static const SecretSchema schema = {
        "org.orvik.Password",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// GDBus ends the process when the session bus it shares goes away, unless told otherwise; a
// password store that disappears must not take the program with it. The shared connection is
// made here once and kept, so that libsecret uses this one. A bus that went away leaves the store
// answering "no service" until the program starts again: libsecret keeps its service object on
// the closed connection.
bool secretStoreBusReady()
{
    static std::mutex mutex;
    static GDBusConnection* bus = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (bus)
        return !g_dbus_connection_is_closed(bus);
    GError* error = nullptr;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return true;
}

// Any error from the provider counts as no service: the caller cannot tell a missing provider
// from a broken one, and either way nothing was read or written.
ZvSecretStoreStatus secretStoreFailed(GError** error)
{
    g_clear_error(error);
    return ZV_SECRET_STORE_STATUS_NO_SERVICE;
}

} // namespace

ZvSecretStoreStatus zv_secret_store_lookup(const char* service, const char* account,
                                           std::string* secret)
{
    secret->clear();
    if (!secretStoreBusReady())
        return ZV_SECRET_STORE_STATUS_NO_SERVICE;
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(
        secretStoreSchema(), nullptr, &error, "service", service, "account", account, nullptr);
    if (error)
        return secretStoreFailed(&error);
    if (!value)
        return ZV_SECRET_STORE_STATUS_NOT_FOUND;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    secret->assign(bytes, length);
    secret_value_unref(value);
    return ZV_SECRET_STORE_STATUS_FOUND;
}

ZvSecretStoreStatus zv_secret_store_store(const char* service, const char* account,
                                          const char* secret, size_t length, const char* label)
{
    if (!secretStoreBusReady())
        return ZV_SECRET_STORE_STATUS_NO_SERVICE;
    GError* error = nullptr;
    // Whether an item is replaced, found without reading any secret.
    GList* existing =
        secret_password_search_sync(secretStoreSchema(), SECRET_SEARCH_ALL, nullptr, &error,
                                    "service", service, "account", account, nullptr);
    if (error)
        return secretStoreFailed(&error);
    const bool replaced = existing != nullptr;
    g_list_free_full(existing, g_object_unref);

    SecretValue* value = secret_value_new(secret, static_cast<gssize>(length), "text/plain");
    const gboolean stored = secret_password_store_binary_sync(
        secretStoreSchema(), SECRET_COLLECTION_DEFAULT, label, value, nullptr, &error, "service",
        service, "account", account, nullptr);
    secret_value_unref(value);
    if (error || !stored)
        return secretStoreFailed(&error);
    return replaced ? ZV_SECRET_STORE_STATUS_FOUND : ZV_SECRET_STORE_STATUS_NOT_FOUND;
}

ZvSecretStoreStatus zv_secret_store_clear(const char* service, const char* account)
{
    if (!secretStoreBusReady())
        return ZV_SECRET_STORE_STATUS_NO_SERVICE;
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(
        secretStoreSchema(), nullptr, &error, "service", service, "account", account, nullptr);
    if (error)
        return secretStoreFailed(&error);
    return removed ? ZV_SECRET_STORE_STATUS_FOUND : ZV_SECRET_STORE_STATUS_NOT_FOUND;
}
