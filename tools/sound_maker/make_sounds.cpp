// Writes the client's 19 notification sounds as 16-bit mono WAV files at 16 kHz into the given
// folder: keypad tones (the standard row and column frequency pairs), the incoming ring and the
// ring-back cadences, and short chimes for sign-in, joining and leaving a call and messages.
// Usage: zv-make-sounds <folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const int RATE = 16000;
const double PI = 3.14159265358979323846;

struct Tone
{
    double first;   // Hz, 0 for silence
    double second;  // Hz, 0 for a single tone
    double seconds; // length
};

// Each tone fades in and out over 5 ms so that no click is heard at its edges.
void appendTone(std::vector<int16_t>* out, const Tone& tone, double level)
{
    const int count = int(tone.seconds * RATE);
    const int fade = RATE / 200;
    for (int i = 0; i < count; ++i) {
        double v = 0;
        if (tone.first > 0)
            v += std::sin(2 * PI * tone.first * i / RATE);
        if (tone.second > 0)
            v += std::sin(2 * PI * tone.second * i / RATE);
        double gain = level * (tone.second > 0 ? 0.5 : 1.0);
        if (i < fade)
            gain *= double(i) / fade;
        if (count - i < fade)
            gain *= double(count - i) / fade;
        out->push_back(int16_t(std::lround(v * gain * 32767)));
    }
}

void put(std::string* out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out->push_back(char((value >> (8 * i)) & 0xff));
}

bool writeWav(const std::string& path, const std::vector<Tone>& tones, double level)
{
    std::vector<int16_t> samples;
    for (const Tone& tone : tones)
        appendTone(&samples, tone, level);
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::string file = "RIFF";
    put(&file, 36 + dataBytes, 4);
    file += "WAVEfmt ";
    put(&file, 16, 4);
    put(&file, 1, 2); // PCM
    put(&file, 1, 2); // mono
    put(&file, RATE, 4);
    put(&file, RATE * 2, 4);
    put(&file, 2, 2);
    put(&file, 16, 2);
    file += "data";
    put(&file, dataBytes, 4);
    for (int16_t s : samples)
        put(&file, uint16_t(s), 2);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(file.data(), 1, file.size(), f) == file.size();
    return fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    struct Sound
    {
        std::string name;
        std::vector<Tone> tones;
        double level;
    };
    // Keypad: row 697, 770, 852, 941 Hz; column 1209, 1336, 1477 Hz.
    const double rows[] = {697, 770, 852, 941};
    const double columns[] = {1209, 1336, 1477};
    const char* keys = "123456789*0#";
    std::vector<Sound> sounds = {
        {"login", {{523.25, 0, 0.12}, {659.25, 0, 0.12}, {783.99, 0, 0.2}}, 0.4},
        // Incoming ring: two short bursts, then a pause; the player loops it.
        {"ring", {{440, 480, 0.4}, {0, 0, 0.2}, {440, 480, 0.4}, {0, 0, 2.0}}, 0.5},
        // Ring-back while calling: one second of tone, three of silence.
        {"ringback", {{440, 480, 1.0}, {0, 0, 3.0}}, 0.35},
        {"join_call", {{587.33, 0, 0.1}, {880, 0, 0.18}}, 0.4},
        {"leave_call", {{880, 0, 0.1}, {587.33, 0, 0.18}}, 0.4},
        {"message_rx", {{987.77, 0, 0.08}, {0, 0, 0.04}, {1318.5, 0, 0.12}}, 0.35},
        {"message_tx", {{1318.5, 0, 0.08}}, 0.3},
    };
    for (int k = 0; keys[k]; ++k) {
        std::string name = "dtmf_";
        if (keys[k] == '*')
            name += "star";
        else if (keys[k] == '#')
            name += "hash";
        else
            name += keys[k];
        sounds.push_back(Sound{name, {{rows[k / 3], columns[k % 3], 0.15}, {0, 0, 0.05}}, 0.5});
    }
    for (const Sound& sound : sounds) {
        const std::string path = folder + sound.name + ".wav";
        if (!writeWav(path, sound.tones, sound.level)) {
            fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
