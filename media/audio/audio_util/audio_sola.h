// Time-scale modification by synchronised overlap-add: lengthens or shortens a stretch of
// speech by a given number of samples without changing its pitch. The splice point is the
// offset where the signal best matches itself (a windowed correlation), and the two sides are
// cross-faded over half the change.
//
// The raw forms work on mono 16-bit samples; the frame forms convert any frame to that, process
// it and convert back. Stateless; any thread.
#pragma once

#include "media/audio/audioframe/audioframe.h"

// Windowed correlation: sum of a[i] b[i] x (1 - x), x = i / n; 0 for n <= 0.
float audio_sola_corr(const short* a, const short* b, int n);
// dst receives n - r samples.
void audio_sola_shrink(const short* src, short* dst, int n, int r);
// dst receives n + a samples; n must be at least a.
void audio_sola_stretch(const short* src, short* dst, int n, int a);

// New frames owned by the caller, of the input frame's type, rate and metadata, typed shrunk (2)
// or stretched (1), with the duration of their new length. Shrink gives null when the frame holds
// fewer samples than ms covers.
audioframe* audio_sola_shrink_frame(audioframe* frame, int ms);
audioframe* audio_sola_stretch_frame(audioframe* frame, int ms);
