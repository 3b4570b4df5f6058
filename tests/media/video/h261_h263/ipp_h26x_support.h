// Drivers of the H.261 and H.263 wrappers for the tests: an encoder with a recording packet
// builder (or none), a decoder that records its reports, test pictures and bit helpers.
#pragma once

#include "media/video/include/video_decoder.h"
#include "media/video/include/video_encoder.h"
#include "media/video/videosurface/videosurface.h"

#include <cstdint>
#include <string>
#include <vector>

struct rtp_packet_builder;
struct ipp_h263_encoder;

namespace h26xtest {

struct Packet
{
    int payload_type;
    bool marker;
    uint32_t timestamp;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> datagram;
};

class Encoder
{
public:
    // payload_type < 0: no packet builder (whole pictures to the output function).
    Encoder(const video_encoder_fns& fns, int payload_type, int max_size);
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    // Stamps s with the sample time and encodes it.
    void encode(videosurface* s, uint64_t sample_time);
    int maxPayload();
    ipp_h263_encoder* h263() { return static_cast<ipp_h263_encoder*>(codec); }

    const video_encoder_fns& fns;
    void* codec = nullptr;
    rtp_packet_builder* builder = nullptr;
    std::vector<Packet> packets;
    std::vector<std::vector<uint8_t>> pictures;
};

struct Report
{
    bool no_picture;
    bool shown;
    int error;
    bool synchronised;
    bool intra;
    videosurface* picture; // a reference of ours, or null
};

class Decoder
{
public:
    explicit Decoder(const video_decoder_fns& fns, bool node_sets_one = true);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    void decodeBuffer(const std::vector<uint8_t>& bytes);
    void decodePacket(const Packet& p);
    void decodeDatagram(const uint8_t* bytes, int length);

    const video_decoder_fns& fns;
    void* codec = nullptr;
    std::vector<Report> reports;
};

// A textured YUV420 picture whose content moves with frame.
videosurface* picture(int width, int height, int frame);
videosurface* flatPicture(int width, int height);
videosurface* noise(int width, int height, uint32_t seed);
// The source at the decoded picture's size (a new reference).
videosurface* codedSize(videosurface* source, videosurface* decoded);
void fixedQp(void* h263_codec, unsigned qp);

// RFC 4587 payloads joined by their SBIT and EBIT.
std::vector<uint8_t> joinH261(const std::vector<Packet>& packets);
// An H.263 intra picture header with an extended type and a custom size (nothing after it).
std::vector<uint8_t> customHeader(int width, int height);

} // namespace h26xtest
