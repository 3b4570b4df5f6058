// In-band touch-tone detection and suppression on decoded audio (16-bit mono frames).
// Events use the RFC 2833 numbering: 0-9 the digits, 10 '*', 11 '#', 12-15 'A'-'D'.
//
// 1. ipp_dtmf_detector_create once ipp_init has run (records come from the kit's allocator).
// 2. Per decoded frame: ipp_dtmf_detector_detect gives a key press once, when its tone has
//    lasted long enough, and the current block result; dtmf_tones_suppress then notches the
//    tone out of the frame in place.
// 3. Destroy both when the stream's codec changes or the stream ends.
// One detector and one suppressor serve one stream on one thread.
#pragma once

struct audioframe;
struct ipp_dtmf_detector;
struct ipp_dtmf_suppressor;

ipp_dtmf_detector* ipp_dtmf_detector_create();
void ipp_dtmf_detector_destroy(ipp_dtmf_detector* d);
// Returns the event newly reported in this frame, or -1; *current gets the latest block result
// (-1 for no tone). Frames it cannot analyse leave *current alone.
int ipp_dtmf_detector_detect(ipp_dtmf_detector* d, audioframe* frame, int* current);

ipp_dtmf_suppressor* ipp_dtmf_suppressor_create();
// Releases the previous frame and both filters.
void ipp_dtmf_suppressor_destroy(ipp_dtmf_suppressor* s);
// Filters the frame in place; current is the detector's block result for it.
void dtmf_tones_suppress(ipp_dtmf_suppressor* s, audioframe* frame, int current);
