#include "tests/support/audio_peer.h"

#include "tests/support/test_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>

namespace zvtest {

std::string runPeer(const std::string& command, int* status)
{
    std::string full = command + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return std::string();
    }
    std::string output;
    char buffer[512];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    int result = pclose(pipe);
    *status = (result != -1 && WIFEXITED(result)) ? WEXITSTATUS(result) : -1;
    return output;
}

std::vector<short> readRawSamples(const std::string& path)
{
    std::string bytes = readFile(path);
    std::vector<short> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

void writeRawSamples(const std::string& path, const std::vector<short>& samples)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(samples.data(), 2, samples.size(), f);
        std::fclose(f);
    }
}

double rmsLevelDb(const short* samples, size_t count)
{
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    double rms = count ? std::sqrt(sum / count) / 32768.0 : 0.0;
    return rms > 0.0 ? 20.0 * std::log10(rms) : -200.0;
}

double soxRmsLevelDb(const std::string& path, unsigned rate)
{
    int status = 0;
    std::string stats = runPeer("sox -t raw -e signed-integer -b 16 -c 1 -r " +
                                    std::to_string(rate) + " " + path + " -n stats",
                                &status);
    size_t at = stats.find("RMS lev dB");
    return at == std::string::npos ? 0.0 : std::strtod(stats.c_str() + at + 10, nullptr);
}

} // namespace zvtest
