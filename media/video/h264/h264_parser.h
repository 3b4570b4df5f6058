// The H.264 parser: reads a received stream the way the decoder does (RTP payloads, FU-A
// reassembly, parameter sets, slice headers and slice data) but reconstructs nothing. Each
// error-free picture yields a macroblock hint map (modes, first vectors, QPs) that goes to the
// RTP surface whose packets complete the picture.
//
// 1. p = h264_parser_create(env) (null env: the default environment).
// 2. h264_parse(p, surface, &missing) per received RTP surface, in order; the surface may get a
//    new reference of a hint map in its mh field; missing is only ever set true.
// 3. h264_parser_destroy(p).
// A parser belongs to one thread at a time; re-entry and destroy-while-parsing are fatal.
//
// The parsing core is a decoder record marked as a parser's (h264_decoder::parser): NAL units,
// slice headers and slice data run through the decoder's own readers with reconstruction off,
// and the decoder hands the start and end of each picture back to this module.
#pragma once

#include "media/video/h264/h264_decoder.h"

#include <cstdint>

struct media_environment;
struct videosurface;
struct rtp_packet;
struct mhint;

struct h264_parser
{
    uint32_t marker; // H264_DECODER_MARKER_ALIVE while alive
    media_environment* env;
    // Sample time at the end of the last reference picture.
    uint64_t reference_sample_time;
    uint8_t destroying;
    uint8_t decoding;
    uint8_t parameter_set_missing;
    uint8_t stream_known; // an SSRC and receive time have been seen
    // The hint of the last error-free picture, not yet handed to a surface.
    mhint* output_hint;
    // The shared parsing state: SSRC, sample and receive times of the packet being parsed
    // (packet_ssrc/packet_timestamp/packet_capture_time), the parser error state (error), the
    // parameter-set store, the picture in progress (frame, in frame_storage), the FU-A state.
    h264_decoder core;
};

h264_parser* h264_parser_create(media_environment* env);
// Parses the surface's RTP packet table in order (the surface must have no hint yet).
void h264_parse(h264_parser* p, videosurface* s, bool* parameter_set_missing);
// One RTP packet.
void h264_parse(h264_parser* p, rtp_packet* pkt);
void h264_parser_destroy(h264_parser* p);

// Steps the decoder's slice reader hands over for a parser's core.
void h264_parser_start_of_frame(h264_parser* p, h264_decoder_slice* slice, h264_sps* sps,
                                h264_pps* pps);
void h264_parser_end_of_frame(h264_parser* p);
void h264_parser_free_frame(h264_parser* p);
void h264_parser_note_missing_parameter_set(h264_parser* p);
