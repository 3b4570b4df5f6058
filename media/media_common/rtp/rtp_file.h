// RTP dump files: the packets a sender produces (or a media object chooses to record), each as
// a record of an 8-byte capture time in microseconds and a 4-byte length (both little-endian)
// followed by the packet bytes; no file header. A reader replays such a file as a packet source,
// in real time or as fast as wanted, looping at its end.
//
// Writer: rtp_file_writer_create(env, path, timestamp_mode) -> rtp_file_writer_write(wr, pkt)
// per packet -> rtp_file_writer_destroy. A file that cannot be opened or written ends the
// recording with a logged line (create gives null; later writes do nothing).
//
// Reader: rtp_file_reader_create(env, path, context, on_packet, on_end, real_time,
// use_poll_thread, rewrite) -> rtp_file_reader_run per step (the poll thread calls it every 5 ms
// when asked to) -> rtp_file_reader_destroy, which waits for a running step. Records longer than
// 16383 bytes and truncated records make the replay start again from the beginning.
#pragma once

#include <cstdint>
#include <cstdio>

struct media_environment;
struct rtp_packet;

static const uint32_t RTP_FILE_MAX_RECORD = 16383;
static const int RTP_FILE_RECORD_HEADER = 12;

struct rtp_file_writer
{
    media_environment* env;
    FILE* f;
    uint64_t start_time;
    int32_t records_written;
    bool timestamp_mode;
};

typedef void (*rtp_file_packet_fn)(void* context, rtp_packet* pkt);
typedef void (*rtp_file_end_fn)(void* context);

struct rtp_file_reader
{
    media_environment* env;
    FILE* f;
    rtp_file_packet_fn on_packet;
    rtp_file_end_fn on_end;
    bool real_time;
    void* context;
    uint32_t rewrite_counter;
    uint32_t rewrite_ssrc;
    unsigned poll_slot;
    uint64_t file_size;
    uint64_t consumed;
    uint64_t base_time;
    uint64_t pending_time;
    uint64_t start_time;
    uint32_t pending_length;
    bool registered;
    bool last_marker;
    bool restart_pending;
    bool base_pending;
    bool rewrite;
    bool has_pending;
    uint32_t marker;
};

// A null environment is the default one. Null (with a logged line) when the file cannot be
// opened.
rtp_file_writer* rtp_file_writer_create(media_environment* env, const char* path,
                                        bool timestamp_mode);
// Capture time: the packet's send time when set; in timestamp mode the RTP timestamp's distance
// from the first record's in microseconds; otherwise microseconds since creation.
void rtp_file_writer_write(rtp_file_writer* wr, rtp_packet* pkt);
void rtp_file_writer_write_with_playout_time(rtp_file_writer* wr, rtp_packet* pkt, uint64_t time);
// Null is ignored.
void rtp_file_writer_destroy(rtp_file_writer* wr);

// The callbacks run on the thread of the step (the poll thread when use_poll_thread), and get a
// packet they must reference to keep. Null (with a logged line) when the file cannot be opened.
rtp_file_reader* rtp_file_reader_create(media_environment* env, const char* path, void* context,
                                        rtp_file_packet_fn on_packet, rtp_file_end_fn on_end,
                                        bool real_time, bool use_poll_thread, bool rewrite);
void rtp_file_reader_run(rtp_file_reader* rd);
// Null is ignored.
void rtp_file_reader_destroy(rtp_file_reader* rd);

// (last record's time - first record's time) / 1000 over the low 32 bits of the times; 0 for a
// null path or a file that cannot be opened.
unsigned rtp_file_length_milliseconds(const char* path);
// The record at *offset as a new packet; *offset moves past it and *time becomes its time less
// the first record's. Past the end (or on a bad record): null, *offset = 0, *time = 0.
rtp_packet* rtp_file_get_packet(const char* path, unsigned* offset, uint64_t* time);
