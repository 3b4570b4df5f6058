// The image library's H.261 and H.263 sample decoders: this system's own stand-ins. Picture
// headers are read here; macroblock decoding is the system codec library's.
//
// H.261 (state zeroed by the caller, freed with freeDecoder):
// 1. Set input and input_length to one coded picture; initDecoder, then getPictureHeader gives
//    width, height and indicator (0 when the picture releases a freeze, the sign of an intra
//    picture from our encoders and the common ones).
// 2. Point cur_* and prev_* at packed planes of the picture size; getPicture decodes into cur_*.
//
// H.263 (an _h263_Info zeroed by the caller):
// 1. Set buffer, buffer_end and current; h263_SeekStartCodePtr moves current to the next
//    picture start code; h263_Parse_PictureHeader reads the header at current into header and
//    moves current past the start code.
// 2. h263_InitVSeq once per picture size (mb_width and mb_height come from the header), then
//    h263_DecodeVideoPicture decodes from the picture's start to the next start code, leaves
//    current there and names the decoded planes in out_*.
// 3. h263_FreeVSeq ends the sequence (safe to call twice).
// Readers never look past the end they are given. Each state belongs to one thread at a time.
#pragma once

#include "platform/image_library/image_library.h"

#include <cstdint>

struct ippvc_decoder_codec;

struct ipp_h261_decoder_state
{
    const Ipp8u* input;
    int input_length;
    int width;
    int height;
    Ipp8u* cur_y;
    Ipp8u* cur_u;
    Ipp8u* cur_v;
    Ipp8u* prev_y;
    Ipp8u* prev_u;
    Ipp8u* prev_v;
    int indicator;
    ippvc_decoder_codec* codec;
};

// 0 on success.
int initDecoder(ipp_h261_decoder_state* state);
int getPictureHeader(ipp_h261_decoder_state* state);
int getPicture(ipp_h261_decoder_state* state);
void freeDecoder(ipp_h261_decoder_state* state);

// Picture coding types of the header reader.
static const int H263_PIC_TYPE_I = 0;
static const int H263_PIC_TYPE_P = 1;
static const int H263_PIC_TYPE_PB = 2;
static const int H263_PIC_TYPE_B = 3;
static const int H263_PIC_TYPE_EI = 4;
static const int H263_PIC_TYPE_EP = 5;

struct h263_picture_header
{
    int temporal_reference;
    int source_format;
    int picture_coding_type;
    int width;
    int height;
    int custom_format;
    int plus_type;
    int par_code;
    int quant;
    // Optional modes (annexes D, E, F, G).
    int unrestricted_mv;
    int syntax_arithmetic;
    int advanced_prediction;
    int pb_frames;
    // Extended picture type options.
    int advanced_intra;
    int deblocking;
    int slice_structured;
    int alt_inter_vlc;
    int modified_quant;
    // The four options this decoder refuses besides the four above: reference picture
    // selection, independent segments, reference picture resampling, reduced-resolution update.
    int ref_pic_selection;
    int independent_segments;
    int ref_pic_resampling;
    int reduced_resolution;
};

struct _h263_Info
{
    const Ipp8u* buffer;
    const Ipp8u* buffer_end;
    const Ipp8u* current;
    // Start code of the header last read.
    const Ipp8u* picture_start;
    h263_picture_header header;
    // Options of the last header with a full extended type, which later ones inherit.
    h263_picture_header plus_state;
    int have_plus_state;
    int mb_width;
    int mb_height;
    const Ipp8u* out_y;
    const Ipp8u* out_u;
    const Ipp8u* out_v;
    int out_luma_step;
    int out_chroma_step;
    ippvc_decoder_codec* codec;
};

// Nonzero when a start code was found (current then points at it).
int h263_SeekStartCodePtr(_h263_Info* info);
// 0 on success.
int h263_Parse_PictureHeader(_h263_Info* info);
// The size arguments are kept for the library's signature (-1: from the header).
int h263_InitVSeq(_h263_Info* info, int width, int height);
int h263_DecodeVideoPicture(_h263_Info* info);
void h263_FreeVSeq(_h263_Info* info);
