// A misbehaving XMPP server for the tests: it listens on a free loopback port, takes one
// connection and plays a script against it: wait for text from the client, send text, switch to
// TLS, send the same text without end, stay silent, stop reading altogether (a hung server) or
// send without end while reading nothing (a server that holds the stream). Everything the client
// sends is kept, so a test can check what reached the server (a stream error, the closing tag, no
// credentials).
//
// How to use:
// 1. ScriptedXmppServer server({expect("<stream:stream"), send(header), silence()});
//    (the script starts at once on its own thread; the client connects to server.port()).
// 2. Drive the client; waitDone() waits for the script's end (the client closed, or the last
//    step finished); received() is what the client sent.
// 3. The destructor stops the script and closes the connection.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace xmpptest {

struct ServerStep
{
    enum KIND {
        KIND_EXPECT,   // wait (at most 60 s) until the client has sent `text`
        KIND_SEND,     // send `text`; "{id}" becomes the id of the client's last IQ
        KIND_STARTTLS, // TLS from here on, with a certificate for "localhost" of a test CA
        KIND_FLOOD,    // send `text` again and again until the client closes its stream
        KIND_ENDLESS,  // send `text` again and again, ignoring the client's closing tag
        KIND_SILENCE,  // read and send nothing until the client closes
        KIND_MUTE,     // neither read nor send until the client ends the connection
        // Send `text` again and again, reading nothing, until release() (then read, and
        // answer the client's closing tag with the server's own) or until the client ends
        // the connection.
        KIND_HOLD,
    };
    KIND kind;
    std::string text;
};

inline ServerStep expect(const std::string& text)
{
    return {ServerStep::KIND_EXPECT, text};
}
inline ServerStep send(const std::string& text)
{
    return {ServerStep::KIND_SEND, text};
}
inline ServerStep startTls()
{
    return {ServerStep::KIND_STARTTLS, ""};
}
inline ServerStep flood(const std::string& text)
{
    return {ServerStep::KIND_FLOOD, text};
}
inline ServerStep endless(const std::string& text)
{
    return {ServerStep::KIND_ENDLESS, text};
}
inline ServerStep silence()
{
    return {ServerStep::KIND_SILENCE, ""};
}
inline ServerStep mute()
{
    return {ServerStep::KIND_MUTE, ""};
}
inline ServerStep hold(const std::string& text)
{
    return {ServerStep::KIND_HOLD, text};
}

class ScriptedXmppServer
{
public:
    explicit ScriptedXmppServer(const std::vector<ServerStep>& script);
    ~ScriptedXmppServer();
    ScriptedXmppServer(const ScriptedXmppServer&) = delete;
    ScriptedXmppServer& operator=(const ScriptedXmppServer&) = delete;

    unsigned short port() const { return m_port; }
    // True once the script has ended (within `limit`).
    bool waitDone(std::chrono::milliseconds limit = std::chrono::milliseconds(60000));
    std::string received();
    // True once the client has sent `text` (within `limit`).
    bool waitReceived(const std::string& text,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(60000));
    // Why the script stopped early ("" when it ran to its end or the client closed first).
    std::string failure();
    // When the client's closing tag arrived during a flood or an endless stream (steady clock),
    // if it did.
    bool closeSeen(std::chrono::steady_clock::time_point* at);
    // Ends a hold step: the server reads again.
    void release() { m_released = true; }
    // Bytes the server has sent so far.
    unsigned long long bytesSent() const { return m_bytesSent; }

private:
    enum IO { IO_CLOSED = 0, IO_AGAIN = -1, IO_ERROR = -2 };
    enum PUMP { PUMP_SEND, PUMP_EXPECT, PUMP_FLOOD, PUMP_ENDLESS, PUMP_SILENCE, PUMP_ANSWER_CLOSE };

    void run();
    bool accept();
    bool beginTls();
    // Moves bytes both ways until the step is done; false when the connection ended.
    bool pump(PUMP mode, const std::string& text);
    // The mute and hold steps: nothing is read until the client ends the connection (or the
    // hold is released); false when the connection ended.
    bool mute();
    bool hold(const std::string& text);
    // What the client sent before it ended the connection.
    void drain();
    int readSome(char* buffer, int size);
    int writeSome(const char* data, int size);
    std::string substituteId(const std::string& text);
    void fail(const std::string& why);

    std::vector<ServerStep> m_script;
    int m_listener = -1;
    int m_fd = -1;
    unsigned short m_port = 0;
    SSL_CTX* m_tlsContext = nullptr;
    SSL* m_ssl = nullptr;
    std::string m_pending; // received since the last matched expectation
    std::string m_lastId;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_released{false};
    std::atomic<unsigned long long> m_bytesSent{0};

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_received;
    std::string m_failure;
    bool m_done = false;
    bool m_closeSeen = false;
    std::chrono::steady_clock::time_point m_closeSeenAt;
    std::thread m_thread;
};

} // namespace xmpptest
