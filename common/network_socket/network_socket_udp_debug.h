// An impairment wrapper around a real UDP socket, for testing how the media path copes with a
// bad network: it delays transmitted datagrams, drops them at a percentage (a second
// percentage after a drop makes losses come in bursts), drops a number in a row, drops those
// above a size, and limits the rate like a pipe of fixed bandwidth. Each direction has its own
// options; all zero (the start) means no impairment.
//
// How to use:
//   1. NetworkSocketUdpDebug* s = NetworkSocket::createUdpDebug(realSocket): the wrapper owns
//      the real socket from then on and is used in its place.
//   2. configure...() at any time; the change applies to the next datagram.
//   3. s->destroy() destroys the real socket too; delayed datagrams still pending are dropped.
// A delayed datagram leaves with the first transmit call made at or after its due time: no
// timer drives the queue.
#pragma once

#include "common/network_socket/network_socket.h"

#include <stdint.h>

class NetworkSocketUdpDebug : public NetworkSocketUdp
{
public:
    virtual void configureTxDelay(unsigned int milliseconds) = 0;
    // Receive delay is not implemented: the value is stored and has no effect.
    virtual void configureRxDelay(unsigned int milliseconds) = 0;
    // Drop chance in percent after a passed datagram and after a dropped one.
    virtual void configureTxDropPercentage(unsigned char afterPassed,
                                           unsigned char afterDropped) = 0;
    virtual void configureRxDropPercentage(unsigned char afterPassed,
                                           unsigned char afterDropped) = 0;
    // Rate limit in bits per second; 0 = none.
    virtual void configureTxPipeSize(unsigned int bitsPerSecond) = 0;
    virtual void configureRxPipeSize(unsigned int bitsPerSecond) = 0;
    // Drops the next `packets` datagrams unconditionally.
    virtual void txDropBurst(unsigned int packets) = 0;
    virtual void rxDropBurst(unsigned int packets) = 0;
    // Largest datagram let through; 0 = no limit.
    virtual void configureTxMtu(unsigned short bytes) = 0;
    virtual void configureRxMtu(unsigned short bytes) = 0;
};

// One direction's impairment options and state.
struct NetworkSocketUdpDebugOptions
{
    uint32_t delay;
    uint8_t percentageAfterDrop;
    uint8_t percentageAfterPass;
    uint32_t pipeSize;
    uint32_t dropBurst;
    uint16_t mtu;
    uint32_t credit;
    uint64_t creditTime;
    bool lastDropped;
};

// The drop decision for one datagram of `length` bytes at time `now` (milliseconds of
// zv_timer_now), in this order: burst, size, random loss (the C library's rand()), pipe credit.
// Updates the options' state; true means drop.
bool network_socket_udp_debug_drop(NetworkSocketUdpDebugOptions* options, unsigned int length,
                                   uint64_t now);
