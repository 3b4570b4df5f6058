// Feeds received datagrams into a DTLS-SRTP negotiator in the server role. The input is a
// sequence of datagrams, each preceded by its length as two big-endian bytes; whatever the
// bytes, the negotiator must drop or refuse them without reading past them.
#include "common/zv_environment/zv_environment.h"
#include "common/zv_ssl/dtls_srtp.h"
#include "common/zv_ssl/ssl.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

class Sink : public Ssl::DtlsSrtpEventHandler
{
public:
    Ssl::DtlsSrtpInterface* negotiator = nullptr;
    void packetReadyToSend() override
    {
        unsigned char buffer[1500];
        while (negotiator->readPacket(buffer, sizeof buffer) > 0) {
        }
    }
    void dtlsComplete() override {}
};

bool setUp()
{
    zv_environment_initialise_multithreading(nullptr);
    Ssl::initialise(false, nullptr, false);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = setUp();
    (void)ready;
    Sink sink;
    sink.negotiator =
        Ssl::createDtlsSrtp(&sink, Ssl::DtlsSrtpInterface::FINGERPRINT_HASH_SHA256, nullptr);
    if (sink.negotiator == nullptr)
        return 0;
    sink.negotiator->accept();
    size_t offset = 0;
    while (size - offset >= 2) {
        size_t length = size_t(data[offset]) << 8 | data[offset + 1];
        offset += 2;
        if (length > size - offset)
            length = size - offset;
        // An exact copy, so any read past the datagram is caught.
        std::vector<unsigned char> datagram(data + offset, data + offset + length);
        sink.negotiator->packetReceived(datagram.data(), datagram.size());
        offset += length;
    }
    char text[64];
    sink.negotiator->read(text, sizeof text);
    Ssl::DtlsSrtpInterface::KeyBlock local, remote;
    sink.negotiator->getSrtpKeys(&local, &remote);
    delete sink.negotiator;
    return 0;
}
