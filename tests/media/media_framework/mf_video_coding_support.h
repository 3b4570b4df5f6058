// A video encoder object and a video decoder object on a bare instance (simulated clock), joined
// the way the client joins them: the encoder's RTP leaves through the instance's transmit pacing
// into the data callback and goes back in to the decoder as received packets. Pictures carry
// their frame number; a consumer on the decoder's output reads it back.
#pragma once

#include "media/media_framework/mf_internal.h"
#include "media/video/video_connection/video_connection.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct videosurface;

namespace mftest {

// The RTP packets and other data the link's instance sent, in order.
struct LinkData
{
    std::vector<std::string> rtp;
    std::vector<std::pair<std::string, std::string>> other; // channel, bytes
};

// Keeps the frame number of every picture pushed to it (-1 for an unreadable one).
struct NumberConsumer
{
    video_input input;
    std::vector<int> numbers;
    std::vector<std::pair<int, int>> sizes;

    NumberConsumer();
    ~NumberConsumer();
    NumberConsumer(const NumberConsumer&) = delete;
    NumberConsumer& operator=(const NumberConsumer&) = delete;
};

// A producer for a video input: pushes numbered test pictures.
struct PictureProducer
{
    video_output output;

    PictureProducer();
    ~PictureProducer();
    PictureProducer(const PictureProducer&) = delete;
    PictureProducer& operator=(const PictureProducer&) = delete;
    // A YUV420 test picture of that size carrying number.
    void push(int width, int height, int number);
};

class CodingLink
{
public:
    CodingLink();
    ~CodingLink();
    CodingLink(const CodingLink&) = delete;
    CodingLink& operator=(const CodingLink&) = delete;

    mf_global_context_t* instance() const { return m_mf; }
    mf_object_t* encoder() const { return m_encoder; }
    mf_object_t* decoder() const { return m_decoder; }
    // A control message with an optional data block to one of the objects.
    void send(mf_object_t* object, const std::string& text, const std::string& block = "");
    // One picture time (33 ms): a picture into the encoder, its packets paced out and into the
    // decoder, the decoder run and its media-control messages and picture-refresh pleas back into
    // the encoder. Pass a negative number to send no picture.
    void frame(int number, int width = 176, int height = 144);
    // Runs both objects' periodic tasks once.
    void periodic_tasks();
    LinkData& data();
    NumberConsumer& consumer() { return m_consumer; }
    PictureProducer& producer() { return m_producer; }
    // Every datagram the encoder sent so far is dropped when drop returns true for its index.
    void set_drop(bool (*drop)(unsigned index)) { m_drop = drop; }
    // While cut, nothing passes either way: the encoder's packets, the decoder's media-control
    // messages and its picture-refresh pleas are lost.
    void set_cut(bool cut) { m_cut = cut; }

private:
    mf_global_context_t* m_mf = nullptr;
    mf_object_t* m_encoder = nullptr;
    mf_object_t* m_decoder = nullptr;
    NumberConsumer m_consumer;
    PictureProducer m_producer;
    bool (*m_drop)(unsigned index) = nullptr;
    bool m_cut = false;
    unsigned m_sent = 0;
    size_t m_control_seen = 0;
    size_t m_pleas_seen = 0;
};

// An object of a kind built directly from its call table on instance mf.
mf_object_t* make_kind_object(mf_global_context_t* mf, const mf_object_call_table_t& table,
                              uint64_t handle, const char* name);
void free_kind_object(mf_global_context_t* mf, mf_object_t* object);

} // namespace mftest
