// The JPEG kit over the system JPEG library's raw-data and scanline interfaces.
#include "platform/image_library/uic_jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

// The library reports fatal errors by a call that must not return: it jumps back to the
// function that started the library call. Warnings and messages are not printed.
struct uicErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

namespace {

[[noreturn]] void uicErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<uicErrorManager*>(cinfo->err)->jump, 1);
}

void uicOutputMessage(j_common_ptr) {}

void uicInitErrors(uicErrorManager* err)
{
    jpeg_std_error(&err->pub);
    err->pub.error_exit = uicErrorExit;
    err->pub.output_message = uicOutputMessage;
}

// Raw planes of one row of minimum coded units, with the row pointers the library fills.
struct uicRawRows
{
    Ipp8u* planes[3];
    int strides[3];
    JSAMPROW rows[3][16];
    JSAMPARRAY arrays[3];
};

void uicFreeRaw(uicRawRows* raw)
{
    if (raw != nullptr) {
        for (Ipp8u* p : raw->planes) {
            std::free(p);
        }
        std::free(raw);
    }
}

// Decodes one image; the caller has set up the error jump. Returns 0 on success.
int uicDecode(jpeg_decompress_struct* cinfo, PARAMS_JPEG& params, CIppImage& image,
              uicRawRows* volatile* raw_out)
{
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) {
        return -1;
    }
    int width = static_cast<int>(cinfo->image_width);
    int height = static_cast<int>(cinfo->image_height);
    if (params.accept_size != nullptr && !params.accept_size(width, height)) {
        return -1;
    }
    uic_raw_rows_fn raw_fn = nullptr;
    if (cinfo->num_components == 3 && cinfo->jpeg_color_space == JCS_YCbCr &&
        cinfo->comp_info[1].h_samp_factor == 1 && cinfo->comp_info[1].v_samp_factor == 1 &&
        cinfo->comp_info[2].h_samp_factor == 1 && cinfo->comp_info[2].v_samp_factor == 1 &&
        cinfo->comp_info[0].h_samp_factor == 2) {
        if (cinfo->comp_info[0].v_samp_factor == 2) {
            raw_fn = params.raw_420;
        } else if (cinfo->comp_info[0].v_samp_factor == 1) {
            raw_fn = params.raw_422;
        }
    }
    if (raw_fn != nullptr) {
        cinfo->raw_data_out = TRUE;
        cinfo->do_fancy_upsampling = FALSE;
        jpeg_start_decompress(cinfo);
        int mcu_rows = cinfo->max_v_samp_factor * DCTSIZE;
        auto* raw = static_cast<uicRawRows*>(std::calloc(1, sizeof(uicRawRows)));
        if (raw == nullptr) {
            return -1;
        }
        *raw_out = raw;
        for (int c = 0; c < 3; ++c) {
            const jpeg_component_info& comp = cinfo->comp_info[c];
            int rows = comp.v_samp_factor * DCTSIZE;
            raw->strides[c] = static_cast<int>(comp.width_in_blocks) * DCTSIZE;
            raw->planes[c] = static_cast<Ipp8u*>(
                std::malloc(static_cast<size_t>(raw->strides[c]) * static_cast<size_t>(rows)));
            if (raw->planes[c] == nullptr) {
                return -1;
            }
            for (int r = 0; r < rows; ++r) {
                raw->rows[c][r] = raw->planes[c] + r * raw->strides[c];
            }
            raw->arrays[c] = raw->rows[c];
        }
        int mcu_row = 0;
        while (cinfo->output_scanline < cinfo->output_height) {
            if (jpeg_read_raw_data(cinfo, raw->arrays, static_cast<JDIMENSION>(mcu_rows)) == 0) {
                return -1;
            }
            raw_fn(width, height, mcu_row, raw->planes[0], raw->strides[0], raw->planes[1],
                   raw->strides[1], raw->planes[2]);
            ++mcu_row;
        }
        jpeg_finish_decompress(cinfo);
        image.m_width = width;
        image.m_height = height;
        image.m_step = 0;
        image.m_color = JC_YCBCR;
        image.m_pixels.clear();
        return 0;
    }
    cinfo->out_color_space = JCS_RGB;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != 3) {
        return -1;
    }
    size_t step = static_cast<size_t>(width) * 3;
    image.m_pixels.assign(step * static_cast<size_t>(height), 0);
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = image.m_pixels.data() + step * cinfo->output_scanline;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) {
            return -1;
        }
    }
    jpeg_finish_decompress(cinfo);
    image.m_width = width;
    image.m_height = height;
    image.m_step = static_cast<int>(step);
    image.m_color = JC_RGB;
    return 0;
}

} // namespace

int CMemBuffInput::Open(const Ipp8u* data, int length)
{
    if (data == nullptr || length <= 0) {
        return UIC::ExcStatusFail;
    }
    m_data = data;
    m_length = length;
    return UIC::ExcStatusOk;
}

void CMemBuffInput::Close()
{
    m_data = nullptr;
    m_length = 0;
}

int ReadImageJPEG(CMemBuffInput& input, PARAMS_JPEG& params, CIppImage& image)
{
    if (input.m_data == nullptr || input.m_length <= 0) {
        return UIC::ExcStatusFail;
    }
    jpeg_decompress_struct cinfo;
    uicErrorManager err;
    uicInitErrors(&err);
    cinfo.err = &err.pub;
    uicRawRows* volatile raw = nullptr;
    if (setjmp(err.jump) != 0) {
        uicFreeRaw(raw);
        jpeg_destroy_decompress(&cinfo);
        image.m_pixels.clear();
        return UIC::ExcStatusFail;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, input.m_data, static_cast<unsigned long>(input.m_length));
    // The raw rows are published before anything can jump back, so the error path frees them.
    int result = uicDecode(&cinfo, params, image, &raw);
    uicFreeRaw(raw);
    jpeg_destroy_decompress(&cinfo);
    if (result != 0) {
        image.m_pixels.clear();
    }
    return result == 0 ? UIC::ExcStatusOk : UIC::ExcStatusFail;
}

int CMemBuffOutput::Open(Ipp8u* out, int capacity)
{
    if (out == nullptr || capacity <= 0) {
        return UIC::ExcStatusFail;
    }
    m_out = out;
    m_capacity = static_cast<size_t>(capacity);
    m_position = 0;
    return UIC::ExcStatusOk;
}

int CMemBuffOutput::Close()
{
    m_out = nullptr;
    m_capacity = 0;
    return UIC::ExcStatusOk;
}

int CMemBuffOutput::Write(const void* data, size_t size, size_t* written)
{
    size_t room = m_out != nullptr ? m_capacity - m_position : 0;
    size_t n = size < room ? size : room;
    if (n > 0) {
        std::memcpy(m_out + m_position, data, n);
        m_position += n;
    }
    if (written != nullptr) {
        *written = n;
    }
    return n == size ? UIC::ExcStatusOk : UIC::ExcStatusFail;
}

namespace UIC {

struct JPEGEncoderState
{
    jpeg_compress_struct cinfo;
    uicErrorManager err;
    jpeg_destination_mgr dest;
    BaseStreamOutput* stream = nullptr;
    JPEGImage image{};
    JPEGBaselineParams params{75, 0, 0};
    std::string comment;
    bool created = false;
    bool image_set = false;
    bool header_written = false;
    JOCTET buffer[4096];
};

namespace {

JPEGEncoderState* uicState(j_compress_ptr cinfo)
{
    return static_cast<JPEGEncoderState*>(cinfo->client_data);
}

void uicInitDestination(j_compress_ptr cinfo)
{
    JPEGEncoderState* s = uicState(cinfo);
    s->dest.next_output_byte = s->buffer;
    s->dest.free_in_buffer = sizeof(s->buffer);
}

boolean uicEmptyBuffer(j_compress_ptr cinfo)
{
    JPEGEncoderState* s = uicState(cinfo);
    size_t written = 0;
    if (s->stream->Write(s->buffer, sizeof(s->buffer), &written) != ExcStatusOk) {
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    s->dest.next_output_byte = s->buffer;
    s->dest.free_in_buffer = sizeof(s->buffer);
    return TRUE;
}

void uicTermDestination(j_compress_ptr cinfo)
{
    JPEGEncoderState* s = uicState(cinfo);
    size_t n = sizeof(s->buffer) - s->dest.free_in_buffer;
    size_t written = 0;
    if (n > 0 && s->stream->Write(s->buffer, n, &written) != ExcStatusOk) {
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
}

// One row of minimum coded units (8 rows) of packed 4:2:2 into the three planes; rows below the
// picture repeat its last row.
void uicUnpackRows(const JPEGImage& image, int first_row, Ipp8u* y, int y_stride, Ipp8u* cb,
                   Ipp8u* cr, int c_stride)
{
    int half = (image.width + 1) / 2;
    for (int r = 0; r < DCTSIZE; ++r) {
        int src_row = first_row + r < image.height ? first_row + r : image.height - 1;
        const Ipp8u* p = image.data + static_cast<ptrdiff_t>(src_row) * image.step;
        Ipp8u* yr = y + r * y_stride;
        Ipp8u* br = cb + r * c_stride;
        Ipp8u* rr = cr + r * c_stride;
        for (int x = 0; x < half; ++x) {
            yr[2 * x] = p[4 * x];
            yr[2 * x + 1] = 2 * x + 1 < image.width ? p[4 * x + 2] : p[4 * x];
            br[x] = p[4 * x + 1];
            rr[x] = p[4 * x + 3];
        }
        // Right padding up to the coded width repeats the last column.
        for (int x = 2 * half; x < y_stride; ++x) {
            yr[x] = yr[2 * half - 1];
        }
        for (int x = half; x < c_stride; ++x) {
            br[x] = br[half - 1];
            rr[x] = rr[half - 1];
        }
    }
}

} // namespace

JPEGEncoder::JPEGEncoder() = default;

JPEGEncoder::~JPEGEncoder()
{
    if (m_state && m_state->created) {
        jpeg_destroy_compress(&m_state->cinfo);
    }
}

int JPEGEncoder::Init()
{
    if (m_state && m_state->created) {
        jpeg_destroy_compress(&m_state->cinfo);
    }
    m_state.reset(new JPEGEncoderState());
    return ExcStatusOk;
}

int JPEGEncoder::SetNOfThreads(int threads)
{
    return threads == 1 ? ExcStatusOk : ExcStatusFail;
}

int JPEGEncoder::AttachStream(BaseStreamOutput& stream)
{
    if (!m_state) {
        return ExcStatusFail;
    }
    m_state->stream = &stream;
    return ExcStatusOk;
}

int JPEGEncoder::SetComment(int length, const char* text)
{
    if (!m_state || length < 0 || length > 65533 || (length > 0 && text == nullptr)) {
        return ExcStatusFail;
    }
    m_state->comment.assign(text != nullptr ? text : "", static_cast<size_t>(length));
    return ExcStatusOk;
}

int JPEGEncoder::AttachImage(const JPEGImage& image)
{
    if (!m_state || image.data == nullptr || image.channels != 3 || image.precision != 8 ||
        image.sampling != JS_422 || image.color != JC_YCBCR || image.width < 1 ||
        image.height < 1 || image.width > 65500 || image.height > 65500 ||
        image.step < 2 * ((image.width + 1) / 2)) {
        return ExcStatusFail;
    }
    m_state->image = image;
    m_state->image_set = true;
    return ExcStatusOk;
}

int JPEGEncoder::SetParams(const JPEGBaselineParams& params)
{
    if (!m_state || params.quality < 1 || params.quality > 100 || params.restart_interval < 0) {
        return ExcStatusFail;
    }
    m_state->params = params;
    return ExcStatusOk;
}

int JPEGEncoder::WriteHeader()
{
    JPEGEncoderState* s = m_state.get();
    if (s == nullptr || s->stream == nullptr || !s->image_set || s->header_written) {
        return ExcStatusFail;
    }
    jpeg_compress_struct* cinfo = &s->cinfo;
    uicInitErrors(&s->err);
    cinfo->err = &s->err.pub;
    if (setjmp(s->err.jump) != 0) {
        return ExcStatusFail;
    }
    jpeg_create_compress(cinfo);
    s->created = true;
    cinfo->client_data = s;
    s->dest.init_destination = uicInitDestination;
    s->dest.empty_output_buffer = uicEmptyBuffer;
    s->dest.term_destination = uicTermDestination;
    cinfo->dest = &s->dest;
    cinfo->image_width = static_cast<JDIMENSION>(s->image.width);
    cinfo->image_height = static_cast<JDIMENSION>(s->image.height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_YCbCr;
    jpeg_set_defaults(cinfo);
    jpeg_set_colorspace(cinfo, JCS_YCbCr);
    cinfo->comp_info[0].h_samp_factor = 2;
    cinfo->comp_info[0].v_samp_factor = 1;
    for (int c = 1; c < 3; ++c) {
        cinfo->comp_info[c].h_samp_factor = 1;
        cinfo->comp_info[c].v_samp_factor = 1;
    }
    jpeg_set_quality(cinfo, s->params.quality, TRUE);
    cinfo->restart_interval = static_cast<unsigned>(s->params.restart_interval);
    cinfo->optimize_coding = s->params.huffman_opt ? TRUE : FALSE;
    cinfo->raw_data_in = TRUE;
    jpeg_start_compress(cinfo, TRUE);
    if (!s->comment.empty()) {
        jpeg_write_marker(cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(s->comment.data()),
                          static_cast<unsigned>(s->comment.size()));
    }
    s->header_written = true;
    return ExcStatusOk;
}

int JPEGEncoder::WriteData()
{
    JPEGEncoderState* s = m_state.get();
    if (s == nullptr || !s->header_written) {
        return ExcStatusFail;
    }
    jpeg_compress_struct* cinfo = &s->cinfo;
    int y_stride = static_cast<int>(cinfo->comp_info[0].width_in_blocks) * DCTSIZE;
    int c_stride = static_cast<int>(cinfo->comp_info[1].width_in_blocks) * DCTSIZE;
    Ipp8u* volatile planes =
        static_cast<Ipp8u*>(std::malloc(static_cast<size_t>(y_stride + 2 * c_stride) * DCTSIZE));
    if (planes == nullptr) {
        return ExcStatusFail;
    }
    if (setjmp(s->err.jump) != 0) {
        std::free(planes);
        return ExcStatusFail;
    }
    Ipp8u* y = planes;
    Ipp8u* cb = y + y_stride * DCTSIZE;
    Ipp8u* cr = cb + c_stride * DCTSIZE;
    JSAMPROW rows[3][DCTSIZE];
    for (int r = 0; r < DCTSIZE; ++r) {
        rows[0][r] = y + r * y_stride;
        rows[1][r] = cb + r * c_stride;
        rows[2][r] = cr + r * c_stride;
    }
    JSAMPARRAY arrays[3] = {rows[0], rows[1], rows[2]};
    while (cinfo->next_scanline < cinfo->image_height) {
        uicUnpackRows(s->image, static_cast<int>(cinfo->next_scanline), y, y_stride, cb, cr,
                      c_stride);
        if (jpeg_write_raw_data(cinfo, arrays, DCTSIZE) != DCTSIZE) {
            std::free(planes);
            return ExcStatusFail;
        }
    }
    jpeg_finish_compress(cinfo);
    std::free(planes);
    return ExcStatusOk;
}

} // namespace UIC
