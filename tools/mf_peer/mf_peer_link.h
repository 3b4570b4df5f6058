// The loopback link of an mf_peer: UDP sockets on 127.0.0.1 that carry RTP between two peers and,
// on a second port pair, what the client core would carry in RTCP (media-control messages from
// a decoder to the far encoder, picture-refresh requests).
//
// A control datagram is one type byte and its payload: 'M' media-control bytes, 'F' a refresh
// request (no payload).
//
// 1. mf_peer_link_create(receive callbacks); mf_peer_link_listen per port (each gets a receive
//    thread, which calls the callbacks); mf_peer_link_route_rtp / mf_peer_link_route_control
//    name where outgoing packets go.
// 2. Any thread: mf_peer_link_send_rtp, mf_peer_link_send_control.
// The link lives until the process ends (the media framework has no shutdown either).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

static const uint8_t MF_PEER_CONTROL_MEDIA_CONTROL = 'M';
static const uint8_t MF_PEER_CONTROL_FIR = 'F';

// Called on a receive thread: rtp true for the RTP port's datagrams; object is the listen's.
typedef void (*mf_peer_receive_fn)(uint64_t object, bool rtp, const uint8_t* data, unsigned length);

struct mf_peer_rtp_route
{
    bool any_object;
    uint64_t object;
    uint16_t port;
};

struct mf_peer_link
{
    mf_peer_receive_fn receive;
    std::mutex lock; // the routes and the sending socket
    std::vector<mf_peer_rtp_route> rtp_routes;
    uint16_t control_port;
    int send_socket; // the first RTP listen socket (so the far side sees one address), or own
    bool send_socket_bound;
    std::atomic<uint64_t> rtp_sent{0};
    std::atomic<uint64_t> rtp_received{0};
    std::atomic<uint64_t> rtp_unrouted{0};
    std::atomic<uint64_t> control_sent{0};
    std::atomic<uint64_t> control_received{0};
};

mf_peer_link* mf_peer_link_create(mf_peer_receive_fn receive);
bool mf_peer_link_listen(mf_peer_link* link, bool rtp, uint16_t port, uint64_t object,
                         std::string* error);
void mf_peer_link_route_rtp(mf_peer_link* link, const mf_peer_rtp_route& route);
void mf_peer_link_route_control(mf_peer_link* link, uint16_t port);
// False when no route names the object.
bool mf_peer_link_send_rtp(mf_peer_link* link, uint64_t object, const uint8_t* data,
                           unsigned length);
// False without a control route.
bool mf_peer_link_send_control(mf_peer_link* link, uint8_t type, const uint8_t* data,
                               unsigned length);
