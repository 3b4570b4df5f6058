// The portal's requests answer twice: the method's reply names a request object, whose Response
// signal brings the outcome (0 done, 1 cancelled by the user, 2 refused). The request's path is
// known before the call (the caller's bus name and a token of its own), so the signal is
// listened for first and cannot be missed.
#include "platform/portal/zv_portal_screencast.h"

#include "platform/portal/zv_portal_response.h"

#include <dbus/dbus.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

const char* const PORTAL_NAME = "org.freedesktop.portal.Desktop";
const char* const PORTAL_PATH = "/org/freedesktop/portal/desktop";
const char* const SCREENCAST = "org.freedesktop.portal.ScreenCast";
const char* const REQUEST = "org.freedesktop.portal.Request";
const char* const SESSION = "org.freedesktop.portal.Session";
const uint32_t CURSOR_HIDDEN = 1;
const uint32_t CURSOR_EMBEDDED = 2;
const uint32_t CURSOR_METADATA = 4;
// Kept by the portal until revoked: its "while the program runs" kind is tied to one bus
// connection, and each share has a connection of its own. The client keeps the token with its
// settings, so the choice is remembered from one run to the next.
const uint32_t PERSIST_UNTIL_REVOKED = 2;
const int CALL_TIMEOUT_MS = 10000;
// How often a waiting share thread looks at its stop flag.
const int POLL_MS = 100;

struct Share
{
    uint32_t id = 0;
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    DBusConnection* bus = nullptr;
    std::string session;
    int fd = -1;
    uint32_t node = 0;
    int width = 0;
    int height = 0;
    uint32_t sourceType = 0;
};

struct Portal
{
    std::mutex mutex;
    std::shared_ptr<Share> current;
    std::string restoreToken;
    ZvPortalEndedFn ended = nullptr;
    void* endedUser = nullptr;
    std::atomic<int> state{ZV_PORTAL_STATE_UNKNOWN};
    std::atomic<int> missing{ZV_SCREEN_SHARE_MISSING_NOTHING};
    std::atomic<bool> probing{false};
    unsigned tokens = 0;
    uint32_t shares = 0;
};

Portal& portal()
{
    static Portal* p = new Portal; // lives as long as the share threads may
    return *p;
}

// A private connection, so that another user of the session bus in the process shares none of
// its messages. Null without a bus; never starts one (the library would launch a bus on X).
DBusConnection* connectBus()
{
    const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
    std::string fallback;
    if (address == nullptr || address[0] == 0) {
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr)
            return nullptr;
        fallback = std::string(runtime) + "/bus";
        if (access(fallback.c_str(), F_OK) != 0)
            return nullptr;
        fallback = "unix:path=" + fallback;
        address = fallback.c_str();
    }
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_connection_open_private(address, &error);
    if (bus != nullptr && !dbus_bus_register(bus, &error)) {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
        bus = nullptr;
    }
    if (bus == nullptr) {
        printf("screen share portal: no session bus: %s\n", error.message ? error.message : "");
        dbus_error_free(&error);
        return nullptr;
    }
    dbus_connection_set_exit_on_disconnect(bus, false);
    return bus;
}

void closeBus(DBusConnection* bus)
{
    if (bus == nullptr)
        return;
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
}

// Why a request gave no share: the outcome, and what was missing.
struct Failure
{
    ZV_PORTAL_OUTCOME outcome = ZV_PORTAL_OUTCOME_ABSENT;
    ZV_SCREEN_SHARE_MISSING missing = ZV_SCREEN_SHARE_MISSING_PORTAL;
};

Failure failureOf(const char* name, bool propertyRead)
{
    const ZV_SCREEN_SHARE_MISSING missing = zv_portal_error_missing(name, propertyRead);
    if (missing != ZV_SCREEN_SHARE_MISSING_NOTHING)
        return {ZV_PORTAL_OUTCOME_ABSENT, missing};
    return {ZV_PORTAL_OUTCOME_REFUSED, ZV_SCREEN_SHARE_MISSING_SCREENCAST};
}

// Sends a call and waits for its reply; on an error says whether it means no portal.
DBusMessage* call(DBusConnection* bus, DBusMessage* message, Failure* failure,
                  bool propertyRead = false)
{
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(bus, message, CALL_TIMEOUT_MS, &error);
    dbus_message_unref(message);
    if (reply == nullptr) {
        *failure = failureOf(error.name, propertyRead);
        printf("screen share portal: %s: %s\n", error.name ? error.name : "error",
               error.message ? error.message : "");
        dbus_error_free(&error);
    }
    return reply;
}

bool readUint32Property(DBusConnection* bus, const char* name, uint32_t* out, Failure* failure)
{
    DBusMessage* m =
        dbus_message_new_method_call(PORTAL_NAME, PORTAL_PATH, DBUS_INTERFACE_PROPERTIES, "Get");
    const char* interface = SCREENCAST;
    dbus_message_append_args(m, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                             DBUS_TYPE_INVALID);
    DBusMessage* reply = call(bus, m, failure, true);
    if (reply == nullptr)
        return false;
    DBusMessageIter it, variant;
    bool ok = dbus_message_iter_init(reply, &it) &&
              dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT;
    if (ok) {
        dbus_message_iter_recurse(&it, &variant);
        ok = dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_UINT32;
        if (ok)
            dbus_message_iter_get_basic(&variant, out);
    }
    dbus_message_unref(reply);
    if (!ok)
        *failure = {ZV_PORTAL_OUTCOME_ABSENT, ZV_SCREEN_SHARE_MISSING_SCREENCAST};
    return ok;
}

// Options: a{sv} written entry by entry.
struct Options
{
    DBusMessageIter outer;
    DBusMessageIter array;
    // After the call's other arguments.
    void open(DBusMessage* m)
    {
        dbus_message_iter_init_append(m, &outer);
        dbus_message_iter_open_container(&outer, DBUS_TYPE_ARRAY, "{sv}", &array);
    }
    void add(const char* key, int type, const char* signature, const void* value)
    {
        DBusMessageIter entry, variant;
        dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
        dbus_message_iter_append_basic(&variant, type, value);
        dbus_message_iter_close_container(&entry, &variant);
        dbus_message_iter_close_container(&array, &entry);
    }
    void text(const char* key, const char* value) { add(key, DBUS_TYPE_STRING, "s", &value); }
    void number(const char* key, uint32_t value) { add(key, DBUS_TYPE_UINT32, "u", &value); }
    void flag(const char* key, bool value)
    {
        dbus_bool_t b = value;
        add(key, DBUS_TYPE_BOOLEAN, "b", &b);
    }
    void close() { dbus_message_iter_close_container(&outer, &array); }
};

std::string newToken()
{
    Portal& p = portal();
    std::lock_guard<std::mutex> lock(p.mutex);
    char token[48];
    snprintf(token, sizeof token, "zv_%d_%u", int(getpid()), ++p.tokens);
    return token;
}

// The path of the request object for a token: the bus name without its colon, dots as
// underscores.
std::string requestPath(DBusConnection* bus, const std::string& token)
{
    std::string sender = dbus_bus_get_unique_name(bus);
    if (!sender.empty() && sender[0] == ':')
        sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.')
            c = '_';
    return std::string(PORTAL_PATH) + "/request/" + sender + "/" + token;
}

std::string match(const char* interface, const char* member, const std::string& path)
{
    return std::string("type='signal',interface='") + interface + "',member='" + member +
           "',path='" + path + "'";
}

// Calls a request method (its options already hold the handle token of requestPath) and waits
// for the request's Response, looking at the stop flag between reads.
bool request(Share* share, DBusMessage* m, const std::string& path, ZvPortalResponse* r,
             Failure* failure)
{
    DBusConnection* bus = share->bus;
    const std::string rule = match(REQUEST, "Response", path);
    dbus_bus_add_match(bus, rule.c_str(), nullptr);
    DBusMessage* reply = call(bus, m, failure);
    if (reply == nullptr) {
        dbus_bus_remove_match(bus, rule.c_str(), nullptr);
        return false;
    }
    dbus_message_unref(reply);
    bool answered = false;
    while (!answered && !share->stop && dbus_connection_read_write(bus, POLL_MS)) {
        while (DBusMessage* in = dbus_connection_pop_message(bus)) {
            if (dbus_message_is_signal(in, REQUEST, "Response") &&
                path == (dbus_message_get_path(in) ? dbus_message_get_path(in) : "")) {
                zv_portal_read_response(in, r);
                answered = true;
            }
            dbus_message_unref(in);
            if (answered)
                break;
        }
    }
    dbus_bus_remove_match(bus, rule.c_str(), nullptr);
    if (!answered) {
        failure->outcome = share->stop ? ZV_PORTAL_OUTCOME_CANCELLED : ZV_PORTAL_OUTCOME_ABSENT;
        failure->missing = ZV_SCREEN_SHARE_MISSING_PORTAL;
        return false;
    }
    if (r->code != 0) {
        failure->outcome = r->code == 1 ? ZV_PORTAL_OUTCOME_CANCELLED : ZV_PORTAL_OUTCOME_REFUSED;
        failure->missing = ZV_SCREEN_SHARE_MISSING_SCREENCAST;
        printf("screen share portal: request answered %u\n", r->code);
        return false;
    }
    return true;
}

DBusMessage* screencastCall(const char* method)
{
    return dbus_message_new_method_call(PORTAL_NAME, PORTAL_PATH, SCREENCAST, method);
}

void appendSession(DBusMessage* m, const std::string& session)
{
    const char* path = session.c_str();
    dbus_message_append_args(m, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID);
}

void dropRestoreToken(const std::string& sent)
{
    if (sent.empty())
        return;
    std::lock_guard<std::mutex> lock(portal().mutex);
    if (portal().restoreToken == sent)
        portal().restoreToken.clear();
}

// CreateSession, SelectSources, Start, OpenPipeWireRemote. The outcome (failure says what was
// missing); on success the share holds the session, the remote and the stream.
ZV_PORTAL_OUTCOME begin(Share* share, Failure* failure)
{
    uint32_t version = 0, types = 0, cursors = 0;
    if (!readUint32Property(share->bus, "version", &version, failure) ||
        !readUint32Property(share->bus, "AvailableSourceTypes", &types, failure) ||
        !readUint32Property(share->bus, "AvailableCursorModes", &cursors, failure))
        return failure->outcome;

    std::string token = newToken(), sessionToken = newToken();
    DBusMessage* m = screencastCall("CreateSession");
    Options o;
    o.open(m);
    o.text("handle_token", token.c_str());
    o.text("session_handle_token", sessionToken.c_str());
    o.close();
    ZvPortalResponse created;
    if (!request(share, m, requestPath(share->bus, token), &created, failure))
        return failure->outcome;
    *failure = {ZV_PORTAL_OUTCOME_REFUSED, ZV_SCREEN_SHARE_MISSING_SCREENCAST};
    if (created.sessionHandle.empty())
        return ZV_PORTAL_OUTCOME_REFUSED;
    share->session = created.sessionHandle;
    const std::string closed = match(SESSION, "Closed", share->session);
    dbus_bus_add_match(share->bus, closed.c_str(), nullptr);

    token = newToken();
    m = screencastCall("SelectSources");
    appendSession(m, share->session);
    o.open(m);
    o.text("handle_token", token.c_str());
    const uint32_t wanted = types & (ZV_PORTAL_SOURCE_MONITOR | ZV_PORTAL_SOURCE_WINDOW);
    o.number("types", wanted ? wanted : ZV_PORTAL_SOURCE_MONITOR);
    o.flag("multiple", false);
    // Beside the pictures, the grabber draws it when asked to, as it does the X server's; else
    // the portal draws it in.
    if (cursors & CURSOR_METADATA)
        o.number("cursor_mode", CURSOR_METADATA);
    else if (cursors & CURSOR_EMBEDDED)
        o.number("cursor_mode", CURSOR_EMBEDDED);
    else if (cursors & CURSOR_HIDDEN)
        o.number("cursor_mode", CURSOR_HIDDEN);
    std::string restore;
    {
        std::lock_guard<std::mutex> lock(portal().mutex);
        restore = portal().restoreToken;
    }
    if (version >= 4) {
        o.number("persist_mode", PERSIST_UNTIL_REVOKED);
        if (!restore.empty())
            o.text("restore_token", restore.c_str());
    }
    o.close();
    // A refused restore token is not sent again: the next start asks the chooser.
    if (version < 4)
        restore.clear();
    ZvPortalResponse selected;
    if (!request(share, m, requestPath(share->bus, token), &selected, failure)) {
        if (failure->outcome == ZV_PORTAL_OUTCOME_REFUSED)
            dropRestoreToken(restore);
        return failure->outcome;
    }

    token = newToken();
    m = screencastCall("Start");
    appendSession(m, share->session);
    const char* parent = "";
    dbus_message_append_args(m, DBUS_TYPE_STRING, &parent, DBUS_TYPE_INVALID);
    o.open(m);
    o.text("handle_token", token.c_str());
    o.close();
    ZvPortalResponse startedAnswer;
    if (!request(share, m, requestPath(share->bus, token), &startedAnswer, failure)) {
        if (failure->outcome == ZV_PORTAL_OUTCOME_REFUSED)
            dropRestoreToken(restore);
        return failure->outcome;
    }
    *failure = {ZV_PORTAL_OUTCOME_REFUSED, ZV_SCREEN_SHARE_MISSING_SCREENCAST};
    if (!startedAnswer.stream) {
        dropRestoreToken(restore);
        return ZV_PORTAL_OUTCOME_REFUSED;
    }
    if (!startedAnswer.restoreToken.empty()) {
        std::lock_guard<std::mutex> lock(portal().mutex);
        portal().restoreToken = startedAnswer.restoreToken;
    }

    m = screencastCall("OpenPipeWireRemote");
    appendSession(m, share->session);
    o.open(m);
    o.close();
    // The stream is started; what fails from here on is the way to its pictures.
    *failure = {ZV_PORTAL_OUTCOME_REFUSED, ZV_SCREEN_SHARE_MISSING_PIPEWIRE};
    DBusMessage* reply = call(share->bus, m, failure);
    *failure = {ZV_PORTAL_OUTCOME_REFUSED, ZV_SCREEN_SHARE_MISSING_PIPEWIRE};
    if (reply == nullptr)
        return ZV_PORTAL_OUTCOME_REFUSED;
    int fd = -1;
    DBusError error;
    dbus_error_init(&error);
    if (!dbus_message_get_args(reply, &error, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID)) {
        dbus_error_free(&error);
        fd = -1;
    }
    dbus_message_unref(reply);
    if (fd < 0)
        return ZV_PORTAL_OUTCOME_REFUSED;
    share->fd = fd;
    share->node = startedAnswer.node;
    share->width = startedAnswer.width;
    share->height = startedAnswer.height;
    share->sourceType = startedAnswer.sourceType;
    printf("screen share portal: started, node %u, %d x %d, source type %u\n", share->node,
           share->width, share->height, share->sourceType);
    return ZV_PORTAL_OUTCOME_STARTED;
}

void closeSession(Share* share)
{
    if (share->session.empty() || share->bus == nullptr)
        return;
    DBusMessage* m =
        dbus_message_new_method_call(PORTAL_NAME, share->session.c_str(), SESSION, "Close");
    dbus_connection_send(share->bus, m, nullptr);
    dbus_connection_flush(share->bus);
    dbus_message_unref(m);
}

// Until stopped: the session's Closed signal ends the share.
void serve(const std::shared_ptr<Share>& share)
{
    while (!share->stop && !share->ended && dbus_connection_read_write(share->bus, POLL_MS)) {
        while (DBusMessage* in = dbus_connection_pop_message(share->bus)) {
            const bool closed = dbus_message_is_signal(in, SESSION, "Closed");
            dbus_message_unref(in);
            if (closed) {
                printf("screen share portal: the session was closed\n");
                share->session.clear();
                zv_portal_share_report_ended(share->id, ZV_SCREEN_SHARE_MISSING_NOTHING);
                break;
            }
        }
    }
    if (!share->stop && !share->ended)
        zv_portal_share_report_ended(share->id, ZV_SCREEN_SHARE_MISSING_NOTHING); // the bus went
}

void shareThread(std::shared_ptr<Share> share, ZvPortalDoneFn done, void* user)
{
    ZV_PORTAL_OUTCOME outcome = ZV_PORTAL_OUTCOME_ABSENT;
    Failure failure;
    share->bus = connectBus();
    if (share->bus != nullptr)
        outcome = begin(share.get(), &failure);
    // What this start found decides what the menu shows next; a cancel changes nothing.
    if (outcome == ZV_PORTAL_OUTCOME_STARTED) {
        portal().missing = ZV_SCREEN_SHARE_MISSING_NOTHING;
        portal().state = ZV_PORTAL_STATE_ANSWERING;
    } else if (outcome != ZV_PORTAL_OUTCOME_CANCELLED) {
        portal().missing = failure.missing;
        portal().state =
            outcome == ZV_PORTAL_OUTCOME_ABSENT ? ZV_PORTAL_STATE_ABSENT : ZV_PORTAL_STATE_REFUSED;
    } else if (portal().state == ZV_PORTAL_STATE_UNKNOWN) {
        portal().state = ZV_PORTAL_STATE_ANSWERING;
    }
    if (outcome == ZV_PORTAL_OUTCOME_STARTED && !share->stop)
        share->started = true;
    if (done != nullptr)
        done(outcome, user);
    if (share->started)
        serve(share);
    closeSession(share.get());
    {
        Portal& p = portal();
        std::lock_guard<std::mutex> lock(p.mutex);
        if (p.current == share)
            p.current.reset();
    }
    if (share->fd >= 0)
        close(share->fd);
    closeBus(share->bus);
}

void probeThread()
{
    Failure failure;
    DBusConnection* bus = connectBus();
    uint32_t version = 0;
    const bool answering = bus != nullptr && readUint32Property(bus, "version", &version, &failure);
    closeBus(bus);
    Portal& p = portal();
    p.missing = answering ? ZV_SCREEN_SHARE_MISSING_NOTHING : failure.missing;
    p.state = answering ? ZV_PORTAL_STATE_ANSWERING : ZV_PORTAL_STATE_ABSENT;
    printf("screen share portal: %s\n", answering ? "answers" : "absent");
    p.probing = false;
}

} // namespace

void zv_portal_probe()
{
    Portal& p = portal();
    if (p.state == ZV_PORTAL_STATE_ANSWERING || p.probing.exchange(true))
        return;
    dbus_threads_init_default();
    std::thread(probeThread).detach();
}

ZV_PORTAL_STATE zv_portal_state()
{
    return ZV_PORTAL_STATE(portal().state.load());
}

ZV_SCREEN_SHARE_MISSING zv_portal_missing()
{
    return ZV_SCREEN_SHARE_MISSING(portal().missing.load());
}

void zv_portal_share_start(ZvPortalDoneFn done, void* user)
{
    dbus_threads_init_default();
    auto share = std::make_shared<Share>();
    std::shared_ptr<Share> before;
    {
        Portal& p = portal();
        std::lock_guard<std::mutex> lock(p.mutex);
        before = p.current;
        share->id = ++p.shares;
        p.current = share;
    }
    if (before)
        before->stop = true;
    std::thread(shareThread, share, done, user).detach();
}

uint32_t zv_portal_share_id()
{
    Portal& p = portal();
    std::lock_guard<std::mutex> lock(p.mutex);
    const std::shared_ptr<Share>& s = p.current;
    return s && s->started && !s->ended && !s->stop ? s->id : 0;
}

bool zv_portal_share_stream(ZvPortalStream* out)
{
    Portal& p = portal();
    std::lock_guard<std::mutex> lock(p.mutex);
    const std::shared_ptr<Share>& s = p.current;
    if (!s || !s->started || s->ended || s->stop)
        return false;
    const int fd = dup(s->fd);
    if (fd < 0)
        return false;
    *out = {s->id, fd, s->node, s->width, s->height, s->sourceType};
    return true;
}

void zv_portal_share_stop(uint32_t share)
{
    Portal& p = portal();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (!p.current || p.current->id != share)
        return;
    p.current->stop = true;
    p.current.reset();
}

void zv_portal_set_ended_handler(ZvPortalEndedFn ended, void* user)
{
    Portal& p = portal();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.ended = ended;
    p.endedUser = user;
}

void zv_portal_share_report_ended(uint32_t share, ZV_SCREEN_SHARE_MISSING missing)
{
    Portal& p = portal();
    ZvPortalEndedFn ended = nullptr;
    void* user = nullptr;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        if (!p.current || p.current->id != share || !p.current->started || p.current->stop ||
            p.current->ended.exchange(true))
            return;
        ended = p.ended;
        user = p.endedUser;
    }
    if (missing != ZV_SCREEN_SHARE_MISSING_NOTHING) {
        p.missing = missing;
        p.state = ZV_PORTAL_STATE_REFUSED;
    }
    if (ended != nullptr)
        ended(missing, user);
}

void zv_portal_report_x_screen_unreadable()
{
    Portal& p = portal();
    ZvPortalEndedFn ended = nullptr;
    void* user = nullptr;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        ended = p.ended;
        user = p.endedUser;
    }
    if (ended != nullptr)
        ended(ZV_SCREEN_SHARE_MISSING_X_SCREEN, user);
}

void zv_portal_restore_token(char* out, unsigned size)
{
    if (size == 0)
        return;
    Portal& p = portal();
    std::lock_guard<std::mutex> lock(p.mutex);
    snprintf(out, size, "%s", p.restoreToken.c_str());
}

void zv_portal_set_restore_token(const char* token)
{
    Portal& p = portal();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.restoreToken = token != nullptr ? token : "";
}
