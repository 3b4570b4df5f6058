// The image library's JPEG kit: this system's own stand-in over the system JPEG library.
//
// Decoding: CMemBuffInput::Open(data, length), then ReadImageJPEG(input, params, image).
// - A 3-component Y'CbCr image with 2x2 or 2x1 chroma subsampling is handed, when params has
//   the matching callback, as raw planes one row of minimum coded units at a time (16 or 8
//   rows); image then stays empty.
// - Any other image comes back in image as 3 bytes a pixel (R, G, B).
// - params.accept_size, when set, sees the header's size before any pixel memory is made.
// Encoding (baseline only, packed 4:2:2 Y'CbCr input):
//   UIC::JPEGEncoder e; e.SetNOfThreads(1); e.Init(); e.AttachStream(out); e.SetComment(...);
//   e.AttachImage(image); e.SetParams(baseline); e.WriteHeader(); e.WriteData();
// Every call answers 0 (UIC::ExcStatusOk) or a failure. Objects belong to one thread at a time;
// decoding and encoding on several threads at once is safe.
#pragma once

#include "platform/image_library/image_library.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Colour codes of the kit.
static const int JC_UNKNOWN = 0;
static const int JC_GRAY = 1;
static const int JC_YCBCR = 3;
// Decoded images other than the raw planes come back as R, G, B bytes.
static const int JC_RGB = 10;

// Coding modes; the encoder takes baseline only.
static const int JPEG_BASELINE = 0;
static const int JPEG_PROGRESSIVE = 1;

// Chroma sampling of an image description.
static const int JS_444 = 0;
static const int JS_422 = 1;
static const int JS_420 = 2;

// One row of minimum coded units of raw planes: the image's size, the row's number, and the
// rows of luma and of the two chroma components (the chroma rows share one stride).
typedef void (*uic_raw_rows_fn)(int width, int height, int mcu_row, const Ipp8u* y, int y_stride,
                                const Ipp8u* cb, int c_stride, const Ipp8u* cr);

struct PARAMS_JPEG
{
    int color;
    int mode;
    int quality;
    int restart_interval;
    int huffman_opt;
    const char* comment;
    int comment_size;
    // 2x2 and 2x1 Y'CbCr images go to these instead of colour conversion when set.
    uic_raw_rows_fn raw_420;
    uic_raw_rows_fn raw_422;
    // False refuses an image of this size before decoding starts.
    bool (*accept_size)(int width, int height);
};

class CMemBuffInput
{
public:
    int Open(const Ipp8u* data, int length);
    void Close();
    const Ipp8u* m_data = nullptr;
    int m_length = 0;
};

// A decoded image of 3 bytes a pixel.
class CIppImage
{
public:
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Step() const { return m_step; }
    int Color() const { return m_color; }
    const Ipp8u* Data() const { return m_pixels.empty() ? nullptr : m_pixels.data(); }
    int m_width = 0;
    int m_height = 0;
    int m_step = 0;
    int m_color = JC_UNKNOWN;
    std::vector<Ipp8u> m_pixels;
};

// 0 on success.
int ReadImageJPEG(CMemBuffInput& input, PARAMS_JPEG& params, CIppImage& image);

namespace UIC {

static const int ExcStatusOk = 0;
static const int ExcStatusFail = -1;

class BaseStreamOutput
{
public:
    virtual ~BaseStreamOutput() = default;
    // Writes what fits; *written tells how much. ExcStatusFail when not all of it fitted.
    virtual int Write(const void* data, size_t size, size_t* written) = 0;
};

// The picture to encode: one interleaved plane Y0 Cb Y1 Cr per pixel pair (4:2:2).
struct JPEGImage
{
    const Ipp8u* data;
    int step;
    int width;
    int height;
    int channels;
    int precision;
    int sampling;
    int color;
};

struct JPEGBaselineParams
{
    int quality;
    int restart_interval;
    int huffman_opt;
};

struct JPEGEncoderState;

class JPEGEncoder
{
public:
    JPEGEncoder();
    ~JPEGEncoder();
    JPEGEncoder(const JPEGEncoder&) = delete;
    JPEGEncoder& operator=(const JPEGEncoder&) = delete;

    int Init();
    // Only one thread is offered.
    int SetNOfThreads(int threads);
    int AttachStream(BaseStreamOutput& stream);
    int SetComment(int length, const char* text);
    // 8-bit, 3 channels, 4:2:2 Y'CbCr, both sizes 1..65500.
    int AttachImage(const JPEGImage& image);
    int SetParams(const JPEGBaselineParams& params);
    int WriteHeader();
    int WriteData();

private:
    std::unique_ptr<JPEGEncoderState> m_state;
};

} // namespace UIC

class CMemBuffOutput : public UIC::BaseStreamOutput
{
public:
    int Open(Ipp8u* out, int capacity);
    int Close();
    int Write(const void* data, size_t size, size_t* written) override;
    // Bytes written so far.
    size_t Position() const { return m_position; }

private:
    Ipp8u* m_out = nullptr;
    size_t m_capacity = 0;
    size_t m_position = 0;
};
