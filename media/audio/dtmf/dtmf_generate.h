// In-band touch-tone generation for the encoder node: the tones of a digit string, laid out as
// tone and gap periods from the string's first sample, added to a captured frame.
#pragma once

struct audioframe;

// A new frame (owned by the caller): a copy of frame with the tones of the string's samples
// position .. position + n - 1 added, n being the frame's sample count. done becomes true once
// the string has ended within this frame. Characters: 0-9, A-D (either case), '*', '#'; ',' and
// any other character are silent. A null frame gives null with done false.
audioframe* dtmf_generate(audioframe* frame, const char* digits, int count, int tone_ms, int gap_ms,
                          int position, int peak_a, int peak_b, int modifier_a, int modifier_b,
                          bool* done);
