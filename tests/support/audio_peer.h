// Audio peers of the codec tests: sox makes and measures signals, ffmpeg encodes and decodes
// them. Command lines are built from fixed options and the test's own temporary paths.
#pragma once

#include <string>
#include <vector>

namespace zvtest {

// Runs the command line through the shell; the text it printed (standard error included).
// *status gets the exit status (non-zero when it failed or could not start).
std::string runPeer(const std::string& command, int* status);
// Raw 16-bit little-endian samples of a file, and the other way round.
std::vector<short> readRawSamples(const std::string& path);
void writeRawSamples(const std::string& path, const std::vector<short>& samples);
// RMS level in dB relative to full scale (32768), as sox's "RMS lev dB" reports it.
double rmsLevelDb(const short* samples, size_t count);
// sox's "RMS lev dB" of a raw 16-bit mono file at the rate.
double soxRmsLevelDb(const std::string& path, unsigned rate);

} // namespace zvtest
