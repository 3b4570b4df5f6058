#include "common/crash_report/crash_report_boost_https_slave_sender.h"

#include "common/crash_report/crash_report_http.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/thread/thread.hpp>
#include <cstdio>
#include <istream>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <string>

namespace CrashReport {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

namespace {

const size_t kMaxStatusLine = 4096;

bool is_ip_literal(const std::string& host)
{
    boost::system::error_code error;
    asio::ip::make_address(host, error);
    return !error;
}

// A connection object copies the protocol range and options of its context when it is made, so
// they are set here, before the stream makes its object from the context.
ssl::context clientContext()
{
    ssl::context context(ssl::context::tls_client);
    if (SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION) != 1) {
        throw boost::system::system_error(
            boost::system::error_code(static_cast<int>(ERR_get_error()),
                                      asio::error::get_ssl_category()),
            "minimum protocol");
    }
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                        ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    return context;
}

} // namespace

struct BoostHttpsSlaveSender::Io
{
    asio::io_context service;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::unique_ptr<tcp::resolver> resolver;
    boost::thread thread;

    Io() : work(asio::make_work_guard(service)), resolver(new tcp::resolver(service)) {}
};

// One upload: resolve, connect, handshake, write the request, read the status line. Lives as
// long as a handler of its own is pending; every step runs on the I/O thread.
class BoostHttpsSlaveSender::Connection : public std::enable_shared_from_this<Connection>
{
public:
    Connection(BoostHttpsSlaveSender* owner, asio::io_context& service, const std::string& entry,
               const CrashServerUrl& url)
        : m_owner(owner), m_entry(entry), m_url(url), m_context(clientContext()),
          m_stream(service, m_context)
    {
    }

    // Throws boost::system::system_error when the TLS context cannot be set up.
    void configureTls()
    {
        // The trust store is shared with the connection object, so it can be set up now.
        m_context.set_default_verify_paths();
        m_stream.set_verify_mode(ssl::verify_peer);
        BoostHttpsSlaveSender* owner = m_owner;
        std::string host = m_url.host;
        m_stream.set_verify_callback([owner, host](bool preverified, ssl::verify_context& ctx) {
            bool chained = owner->verify_certificate(preverified, ctx);
            return ssl::host_name_verification(host)(chained, ctx);
        });
        // Server name indication is for names only (RFC 6066 section 3).
        if (!is_ip_literal(m_url.host) &&
            !SSL_set_tlsext_host_name(m_stream.native_handle(), m_url.host.c_str())) {
            throw boost::system::system_error(
                boost::system::error_code(static_cast<int>(ERR_get_error()),
                                          asio::error::get_ssl_category()),
                "server name");
        }
    }

    asio::streambuf& request() { return m_request; }

    void resolve(tcp::resolver& resolver)
    {
        auto self = shared_from_this();
        resolver.async_resolve(
            m_url.host, m_url.port,
            [self](const boost::system::error_code& error,
                   const tcp::resolver::results_type& results) { self->resolved(error, results); });
    }

private:
    void fail(const boost::system::error_code& error) { fail(error.message()); }
    void fail(const std::string& message) { m_owner->sendReportToMaster(false, m_entry, message); }

    void resolved(const boost::system::error_code& error,
                  const tcp::resolver::results_type& results)
    {
        if (error) {
            return fail(error);
        }
        // Tries each address in turn until one accepts.
        auto self = shared_from_this();
        asio::async_connect(m_stream.lowest_layer(), results,
                            [self](const boost::system::error_code& e, const tcp::endpoint&) {
                                self->connected(e);
                            });
    }

    void connected(const boost::system::error_code& error)
    {
        if (error) {
            return fail(error);
        }
        auto self = shared_from_this();
        m_stream.async_handshake(ssl::stream_base::client,
                                 [self](const boost::system::error_code& e) { self->shaken(e); });
    }

    void shaken(const boost::system::error_code& error)
    {
        if (error) {
            return fail(error);
        }
        auto self = shared_from_this();
        asio::async_write(m_stream, m_request,
                          [self](const boost::system::error_code& e, size_t) { self->written(e); });
    }

    void written(const boost::system::error_code& error)
    {
        if (error) {
            return fail(error);
        }
        auto self = shared_from_this();
        asio::async_read_until(
            m_stream, m_response, "\r\n",
            [self](const boost::system::error_code& e, size_t) { self->statusRead(e); });
    }

    void statusRead(const boost::system::error_code& error)
    {
        if (error) {
            return fail(error);
        }
        std::istream stream(&m_response);
        std::string line;
        std::getline(stream, line);
        std::string version;
        unsigned code = 0;
        std::string message;
        if (!parseHttpStatusLine(line, &version, &code, &message)) {
            return fail("Invalid response");
        }
        printf("%s %u %s\n", version.c_str(), code, message.c_str());
        if (code == 200) {
            m_owner->sendReportToMaster(true, m_entry, "Dump sent!");
        } else {
            fail(message);
        }
    }

    BoostHttpsSlaveSender* m_owner;
    std::string m_entry;
    CrashServerUrl m_url;
    ssl::context m_context; // before the stream, which uses it
    ssl::stream<tcp::socket> m_stream;
    asio::streambuf m_request;
    // Bounded: a server that never ends its status line fails the read instead of filling
    // the memory.
    asio::streambuf m_response{kMaxStatusLine};
};

BoostHttpsSlaveSender::BoostHttpsSlaveSender() : m_io(new Io)
{
    printf("Starting the IO thread for sending the crashes\n");
    Io* io = m_io.get();
    m_io->thread = boost::thread([io] {
        try {
            io->service.run();
        } catch (const std::exception& e) {
            printf("Crash upload I/O thread ended: %s\n", e.what());
        }
    });
}

BoostHttpsSlaveSender::~BoostHttpsSlaveSender()
{
    if (!m_io->service.stopped()) {
        printf("Stopping Boost IO Service\n");
        m_io->service.stop();
    }
    printf("Joining the IO thread for sending the crashes\n");
    if (m_io->thread.joinable()) {
        if (m_io->thread.get_id() == boost::this_thread::get_id()) {
            m_io->thread.detach();
        } else {
            m_io->thread.join();
        }
    }
    m_io->work.reset();
    m_io->resolver.reset();
}

bool BoostHttpsSlaveSender::start()
{
    return true;
}

bool BoostHttpsSlaveSender::addRequest(const std::string& url,
                                       const std::vector<std::string>& files,
                                       const std::string& entry)
{
    try {
        std::string body;
        if (!getPostData(&files, body)) {
            return false;
        }
        CrashServerUrl server;
        if (!parseCrashServerUrl(url, &server)) {
            return false;
        }
        auto connection = std::make_shared<Connection>(this, m_io->service, entry, server);
        connection->configureTls();
        printf("Server:%s Path:%s\n", server.hostText.c_str(), server.path.c_str());

        std::ostream request(&connection->request());
        request << "POST " << server.path << " HTTP/1.1 \r\n";
        request << "Host:" << server.hostText << "\r\n";
        request << "Content-Type: multipart/form-data; boundary=" << BOUNDARY << " \r\n";
        request << "Content-Length: " << body.size() << "\r\n";
        request << "Connection: close\r\n\r\n";
        request << body;

        // The resolver is used on the I/O thread only.
        Io* io = m_io.get();
        asio::post(io->service, [connection, io] {
            if (io->resolver) {
                connection->resolve(*io->resolver);
            }
        });
        return true;
    } catch (const std::exception& e) {
        printf("Exception occured while trying to send files\n");
        return false;
    }
}

bool BoostHttpsSlaveSender::verify_certificate(bool preverified,
                                               boost::asio::ssl::verify_context& context)
{
    char subject[256] = "(none)";
    X509* certificate = X509_STORE_CTX_get_current_cert(context.native_handle());
    if (certificate != nullptr) {
        X509_NAME_oneline(X509_get_subject_name(certificate), subject, sizeof(subject));
    }
    printf("Verifying %s\n", subject);
    return preverified;
}

SlaveSender* createBoostHttpsSlaveSender()
{
    return new BoostHttpsSlaveSender();
}

} // namespace CrashReport
