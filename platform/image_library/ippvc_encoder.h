// The image library's H.261 and H.263 sample encoders: this system's own stand-ins over the
// system codec library. The caller owns the frame memory and the bitstream buffer.
//
// 1. Init(params) (again after Close to change size, rate or period); the first picture after
//    Init is intra.
// 2. SetFrame(0 and 1, planes): the two frame buffers; GetCurrentFrameInfo names the one to fill
//    with the next picture.
// 3. Point the writer at the output (H.261: SetBitstream with the first byte's bit offset;
//    H.263: the parameter block's buffer), then EncodeFrame. The coded picture runs from the
//    writer's start to its current position; m_gob_starts holds the bit position of each group
//    of blocks and, after the last, the picture's end.
// 4. Close.
// One object per thread at a time; objects share nothing.
#pragma once

#include "platform/image_library/image_library.h"

#include <cstdint>

static const int H261_STS_NOERR = 0;
static const int H261_STS_ERR_BUFOVER = 4;
static const int H263_STS_NOERR = 0;
static const int H263_STS_ERR_PARAM = -1;
static const int H263_STS_SKIPPED_FRAME = -3;
static const int H263_STS_ERR_BUFOVER = 4;

// The most groups of blocks a picture may have: 12 for H.261 CIF, 18 rows of 16 lines at 1152.
static const int IPPVC_MAX_GOBS = 72;

// The writer of a sample encoder: bytes from start, the picture ending at current (whole bytes;
// bit_offset is where the first byte's coded bits begin).
struct ippvc_bitstream
{
    Ipp8u* start;
    Ipp8u* current;
    int bit_offset;
    int size;
};

struct ipp_h261_encoder_params
{
    int width;
    int height;
    int intra_qp;
    int inter_qp;
    int intra_period;
    int search_range_x;
    int search_range_y;
    int search_mode;
    int option;
    // Picture period in units of 1001/30000 s.
    int frame_interval;
    Ipp8u* bitstream;
    int buffer_size;
    int rate_control;
    int bit_rate;
    int reserved[2];
};

struct ipp_h263_encoder_params
{
    int width;
    int height;
    int time_resolution;
    int time_increment;
    int intra_period;
    int search_range_x;
    int search_range_y;
    int options[3];
    int64_t option_wide;
    int options_tail[2];
    // 1: standard source formats only (the coding that RFC 2190 carries).
    int rfc2190;
    int par_width;
    int par_height;
    Ipp8u* bitstream;
    int buffer_size;
};

struct ippvc_codec;

// The part both encoders share: frame memory, writer, GOB table and the codec context.
class ippVideoEncoderBase
{
public:
    ippVideoEncoderBase();
    ~ippVideoEncoderBase();
    ippVideoEncoderBase(const ippVideoEncoderBase&) = delete;
    ippVideoEncoderBase& operator=(const ippVideoEncoderBase&) = delete;

    void Close();
    void SetFrame(int index, Ipp8u* y, Ipp8u* u, Ipp8u* v, int luma_step, int chroma_step);
    // 0 with the planes of the frame to fill; -1 before both frames are set.
    int GetCurrentFrameInfo(Ipp8u** y, Ipp8u** u, Ipp8u** v, int* luma_step, int* chroma_step);

    ippvc_bitstream m_bs;
    int m_gob_starts[IPPVC_MAX_GOBS + 1];
    int m_gob_count;
    // Set by the caller: the next picture is intra.
    bool m_intra_request;

protected:
    // Opens the codec; false when the system library refuses the settings.
    bool open(const char* name, int width, int height, int time_num, int time_den, int bit_rate,
              int gop, bool gob_headers);
    // Encodes the current frame into the writer; status of the caller's codec.
    int encode(bool intra, int qp, int limit, int overflow_status, int skipped_status, bool h263);

    ippvc_codec* m_codec;
    int m_width;
    int m_height;
    int m_current;
    int64_t m_pts;
    // Pixel aspect ratio the next open announces (0: square).
    int m_sar[2];
    struct
    {
        Ipp8u* y;
        Ipp8u* u;
        Ipp8u* v;
        int luma_step;
        int chroma_step;
    } m_frames[2];
};

class ippVideoEncoderH261 : public ippVideoEncoderBase
{
public:
    // 0, or -1 for sizes other than QCIF and CIF or a codec failure.
    int Init(const ipp_h261_encoder_params* params);
    // Writing starts bit_offset bits into buf[0]; size bytes of room.
    void SetBitstream(Ipp8u* buf, int bit_offset, int size);
    // H261_STS_NOERR, or H261_STS_ERR_BUFOVER when the picture exceeds the room (nothing
    // written).
    int EncodeFrame();

private:
    ipp_h261_encoder_params m_params;
};

class ippVideoEncoderH263 : public ippVideoEncoderBase
{
public:
    int Init(const ipp_h263_encoder_params* params);
    // Writes from the parameter block's buffer: H263_STS_NOERR, H263_STS_SKIPPED_FRAME, or
    // H263_STS_ERR_BUFOVER when the picture exceeds buffer_size bytes (nothing written).
    int EncodeFrame(int intra, int qp, int buffer_size);

private:
    ipp_h263_encoder_params m_params;
};

// Bit positions of the start codes (16 zero bits then a one for H.263, 15 for H.261) whose group
// number is not 0, up to max; their count.
int ippvc_find_gob_starts(const Ipp8u* data, int bytes, bool h263, int* starts, int max);
