// Parses arbitrary bytes as a WAV file. A file that parses must point its data inside the
// buffer, and every block read from it must stay within that data.
#include "media/audio/audioframe/audioframe.h"
#include "media/audio/wav_file/zv_wav_file.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    // A private copy, so that reads past the input are caught by the sanitizers.
    std::vector<unsigned char> buffer(data, data + size);
    wav_file_info info;
    wav_file_parse(buffer.data(), static_cast<int>(buffer.size()), &info);
    if (!info.valid) {
        return 0;
    }
    const unsigned char* end = buffer.data() + buffer.size();
    if (info.data < buffer.data() || info.data > end ||
        info.data_length > static_cast<size_t>(end - info.data)) {
        abort();
    }
    unsigned position = 0;
    for (int blocks = 0; blocks < 64; ++blocks) {
        audioframe* frame = wav_file_read_frame(nullptr, &info, 10, position);
        if (!frame) {
            break;
        }
        position += static_cast<unsigned>(frame->num_samples) * info.channels * 2;
        audioframe_destroy(frame);
    }
    return 0;
}
