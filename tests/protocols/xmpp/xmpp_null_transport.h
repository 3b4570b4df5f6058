// For the XMPP fuzz targets and benchmarks: a heap allocator and a transport that sends nothing
// anywhere (drain() takes what the stack queued and forgets it).
#pragma once

#include "common/memory_allocator/memory_allocator.h"
#include "protocols/xmpp/xmpp_network.h"

#include <cstdlib>
#include <string>

namespace xmpptest {

class HeapAllocator : public MemoryAllocator
{
public:
    void* allocateDynamic(unsigned size, const char*) override
    {
        return std::malloc(size ? size : 1);
    }
    void releaseDynamic(void* block) override { std::free(block); }
    void* allocateStatic(unsigned size, const char*) override { return std::malloc(size); }
    unsigned getAlignment() override { return 16; }
};

class NullTransport : public Xmpp::Network
{
public:
    NullTransport(Xmpp::Common* common, MemoryAllocator* allocator)
        : Network(common, allocator, false)
    {
    }
    static Xmpp::Network* create(Xmpp::Common* common, MemoryAllocator* allocator)
    {
        return new NullTransport(common, allocator);
    }
    void destroy() override { delete this; }
    bool start(bool, const std::string&) override { return true; }
    void startTls() override {}
    void acceptBadCertificate(bool) override {}
    X509* getPeerCertificate() override { return nullptr; }
    void stop() override {}
    void drop() override {}
    void setRemoteAddress(const char*, Xmpp::DNS_TYPE) override {}
    void setRemoteAddress(const char*, unsigned short) override {}
    void configureDscp(unsigned, unsigned) override {}
    void drain(bool wholeStanza = true)
    {
        const unsigned char* data;
        unsigned long length;
        while (PendingMessage* message = dequeueMessage(&data, &length, wholeStanza))
            releaseMessage(message);
    }

protected:
    void messageReadyToSend() override {}
};

} // namespace xmpptest
