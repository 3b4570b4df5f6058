// The pipe transport: carries pictures from a pipe source to the pipe sinks of its destinations
// and the sinks' wishes back. This transport is the in-process one ("shared_mem"): a send is a
// direct call of the receiving side's callback, so pictures travel between framework instances
// of one process. Backchannel records may also cross processes through the remote link.
//
// A picture travels as one 208-byte metadata frame, then the Y, U and V planes packed (rows
// without their stride padding), in that order. Receivers accept plane data in pieces.
#pragma once

#include <cstdint>

struct videosurface;

static const uint32_t MF_PIPE_META_MARKER = 0x12919E1Du;
static const uint32_t MF_PIPE_META_LENGTH = 208;
static const uint32_t MF_PIPE_META_BLOCK_OFFSET = 24;
static const uint32_t MF_PIPE_META_BLOCK_LENGTH = 176;
static const uint32_t MF_PIPE_FORMAT_YUV420 = 1;

// What a pipe sink's consumers want, sent back to the pipe source (16 bytes on the wire).
struct mf_pipe_backchannel_data
{
    uint8_t size_given;
    uint8_t rate_given;
    uint8_t count_given;
    uint8_t reserved0;
    uint16_t width;
    uint16_t height;
    uint32_t rate;
    uint16_t count;
    uint16_t reserved1;
};
static_assert(sizeof(mf_pipe_backchannel_data) == 16, "pipe backchannel record is 16 bytes");

// The fields of a metadata frame.
struct mf_pipe_meta_fields
{
    uint32_t marker;
    uint32_t hash;
    uint16_t width;
    uint16_t height;
    uint32_t checksum_present;
    uint32_t checksum;
    uint32_t format;
};

// Receives one frame: (destination, source instance, pipe handle, data, length).
typedef void (*mf_pipe_rx_fn)(uint64_t destination, uint64_t source_instance, uint64_t pipe_handle,
                              const void* data, uint32_t length);

extern const char* const mf_pipe_type;

void mf_pipe_lowlevel_init(mf_pipe_rx_fn meta_rx, mf_pipe_rx_fn surface_rx);
// Calls the metadata callback once per destination, in list order; bytes = count x length.
bool mf_pipe_meta_tx(const uint64_t* destinations, int count, uint64_t source_instance,
                     uint64_t pipe_handle, const void* frame, uint32_t length, uint32_t* bytes);
// Packs the plane (row_length bytes every stride bytes, rows rows) and hands it to every
// destination; bytes = row_length x rows x count.
bool mf_pipe_surface_tx(const uint64_t* destinations, int count, uint64_t source_instance,
                        uint64_t pipe_handle, const void* plane, uint32_t row_length, uint32_t rows,
                        uint32_t stride, uint32_t* bytes);
// Delivers a sink's record to the pipe source at once (no transport lock).
bool mf_pipe_backchannel_tx(uint64_t destination_key, uint64_t source_instance,
                            uint64_t pipe_handle, const mf_pipe_backchannel_data* record);
void mf_pipe_lowlevel_poll(unsigned);
// Prints "enabling/disabling mf_pipe checksumming"; with it on, pipe sources add a checksum.
void mf_pipe_enable_checksumming(bool on);
bool mf_pipe_checksumming_enabled();

// Builds the metadata frame of a YUV 4:2:0 picture (checksum only when asked).
void mf_pipe_meta_build(uint8_t frame[MF_PIPE_META_LENGTH], videosurface* surface, bool checksum);
// Reads the fixed fields of a frame of at least MF_PIPE_META_LENGTH bytes.
mf_pipe_meta_fields mf_pipe_meta_read(const uint8_t* frame);
// The hash over bytes 8 to 207.
uint32_t mf_pipe_meta_hash(const uint8_t* frame);
