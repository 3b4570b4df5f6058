// Uploads crash files over HTTPS: one POST with a multipart/form-data body per crash, each on
// its own TLS connection, all driven by one I/O thread of the sender's own.
//
// 1. createBoostHttpsSlaveSender() makes the sender; its I/O thread runs from then on.
// 2. addRequest(url, files, entry) builds the request on the caller's thread and queues it;
//    the URL must be "https://host[:port][/path]".
// 3. Each upload ends with one report to the coordinator, from the I/O thread: accepted only
//    when the server answered with status 200.
// 4. Destroying the sender stops and joins the I/O thread; never destroy it on that thread.
//
// The server's certificate must chain to a trusted root of the system's default store (as
// OpenSSL finds it, SSL_CERT_FILE and SSL_CERT_DIR included) and name the URL's host; the
// host name is also sent as the server name indication (RFC 6066 section 3).
#pragma once

#include "common/crash_report/crash_report_slave_sender.h"

#include <memory>

namespace boost {
namespace asio {
namespace ssl {
class verify_context;
} // namespace ssl
} // namespace asio
} // namespace boost

namespace CrashReport {

class BoostHttpsSlaveSender : public SlaveSender
{
public:
    class Connection;

    BoostHttpsSlaveSender();
    ~BoostHttpsSlaveSender() override;

    bool addRequest(const std::string& url, const std::vector<std::string>& files,
                    const std::string& entry) override;
    // The I/O thread runs from construction on: always true.
    bool start() override;

    // Prints the subject of each certificate of the server's chain and keeps the chain
    // verification's answer. Runs on the I/O thread.
    bool verify_certificate(bool preverified, boost::asio::ssl::verify_context& context);

private:
    struct Io;
    std::unique_ptr<Io> m_io;
};

SlaveSender* createBoostHttpsSlaveSender();

} // namespace CrashReport
