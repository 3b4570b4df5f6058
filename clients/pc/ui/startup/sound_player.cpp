#include "clients/pc/ui/startup/sound_player.h"

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace PcClient {
namespace Ui {

struct SoundPlayer::Playback
{
    SoundPlayer* player;
    pa_stream* stream = nullptr;
    pa_operation* drain = nullptr;
    std::vector<uint8_t> samples;
    size_t offset = 0;
    bool loop = false;
};

namespace {

uint32_t readLe(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// The samples of a 16-bit PCM WAV file and their format; false for anything else.
bool readWav(const std::string& file, pa_sample_spec* spec, std::vector<uint8_t>* samples)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (data.size() < 12 || memcmp(data.data(), "RIFF", 4) != 0 ||
        memcmp(data.data() + 8, "WAVE", 4) != 0)
        return false;
    bool haveFormat = false;
    size_t at = 12;
    while (data.size() - at >= 8) {
        const uint8_t* chunk = data.data() + at;
        const uint32_t size = readLe(chunk + 4, 4);
        if (size > data.size() - at - 8)
            return false;
        if (memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            const uint32_t format = readLe(chunk + 8, 2);
            const uint32_t channels = readLe(chunk + 10, 2);
            const uint32_t rate = readLe(chunk + 12, 4);
            const uint32_t bits = readLe(chunk + 22, 2);
            if (format != 1 || bits != 16 || channels < 1 || channels > 2 || rate < 8000 ||
                rate > 192000)
                return false;
            spec->format = PA_SAMPLE_S16LE;
            spec->channels = uint8_t(channels);
            spec->rate = rate;
            haveFormat = true;
        } else if (memcmp(chunk, "data", 4) == 0 && haveFormat) {
            samples->assign(chunk + 8, chunk + 8 + size);
            return !samples->empty() && samples->size() % (2 * spec->channels) == 0;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

void contextStateChanged(pa_context*, void* userData)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userData), 0);
}

} // namespace

// Main-loop thread: the end of play of a sound that was not stopped clears the current one.
static void soundPlayerDrained(pa_stream*, int, void* userData)
{
    auto* playback = static_cast<SoundPlayer::Playback*>(userData);
    pa_operation_unref(playback->drain);
    playback->drain = nullptr;
    pa_stream_disconnect(playback->stream);
}

// Main-loop thread: feeds the stream, rewinding a loop at its end.
static void soundPlayerWritable(pa_stream* stream, size_t wanted, void* userData)
{
    auto* playback = static_cast<SoundPlayer::Playback*>(userData);
    while (wanted > 0) {
        if (playback->offset == playback->samples.size()) {
            if (!playback->loop) {
                pa_stream_set_write_callback(stream, nullptr, nullptr);
                playback->drain = pa_stream_drain(stream, soundPlayerDrained, playback);
                return;
            }
            playback->offset = 0;
        }
        const size_t n = std::min(wanted, playback->samples.size() - playback->offset);
        pa_stream_write(stream, playback->samples.data() + playback->offset, n, nullptr, 0,
                        PA_SEEK_RELATIVE);
        playback->offset += n;
        wanted -= n;
    }
}

SoundPlayer::SoundPlayer()
{
    m_mainLoop = pa_threaded_mainloop_new();
    if (!m_mainLoop)
        return;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainLoop), "orvik-client sounds");
    pa_context_set_state_callback(m_context, contextStateChanged, m_mainLoop);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        printf("Sounds: no sound server\n");
        return;
    }
    pa_threaded_mainloop_lock(m_mainLoop);
    pa_threaded_mainloop_start(m_mainLoop);
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY) {
            m_ready = true;
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            printf("Sounds: no sound server\n");
            break;
        }
        pa_threaded_mainloop_wait(m_mainLoop);
    }
    pa_threaded_mainloop_unlock(m_mainLoop);
}

SoundPlayer::~SoundPlayer()
{
    if (!m_mainLoop)
        return;
    pa_threaded_mainloop_lock(m_mainLoop);
    stopCurrentLocked();
    pa_threaded_mainloop_unlock(m_mainLoop);
    pa_threaded_mainloop_stop(m_mainLoop);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    pa_threaded_mainloop_free(m_mainLoop);
}

void SoundPlayer::stopCurrentLocked()
{
    Playback* playback = m_current;
    if (!playback)
        return;
    m_current = nullptr;
    if (playback->drain) {
        pa_operation_cancel(playback->drain);
        pa_operation_unref(playback->drain);
    }
    pa_stream_set_write_callback(playback->stream, nullptr, nullptr);
    pa_stream_set_state_callback(playback->stream, nullptr, nullptr);
    if (pa_stream_get_state(playback->stream) == PA_STREAM_READY)
        pa_operation_unref(pa_stream_flush(playback->stream, nullptr, nullptr));
    pa_stream_disconnect(playback->stream);
    pa_stream_unref(playback->stream);
    delete playback;
}

// Main-loop thread: a stream that ended (drained and disconnected, or failed) stops being the
// current sound.
static void soundPlayerStreamState(pa_stream* stream, void* userData);

bool SoundPlayer::start(const std::string& file, bool loop)
{
    if (!m_ready)
        return false;
    pa_sample_spec spec;
    auto* playback = new Playback();
    playback->player = this;
    playback->loop = loop;
    if (!readWav(file, &spec, &playback->samples)) {
        printf("Sounds: %s is not a sound this player reads\n", file.c_str());
        delete playback;
        pa_threaded_mainloop_lock(m_mainLoop);
        stopCurrentLocked();
        pa_threaded_mainloop_unlock(m_mainLoop);
        return false;
    }
    pa_threaded_mainloop_lock(m_mainLoop);
    stopCurrentLocked();
    playback->stream = pa_stream_new(m_context, "sound", &spec, nullptr);
    bool started = false;
    if (playback->stream) {
        pa_stream_set_write_callback(playback->stream, soundPlayerWritable, playback);
        pa_stream_set_state_callback(playback->stream, soundPlayerStreamState, playback);
        started = pa_stream_connect_playback(playback->stream, nullptr, nullptr, PA_STREAM_NOFLAGS,
                                             nullptr, nullptr) == 0;
    }
    if (started) {
        // Wait until the server made the stream, so that a stop right after the start finds a
        // stream it can disconnect.
        m_current = playback;
        while (m_current == playback && pa_stream_get_state(playback->stream) == PA_STREAM_CREATING)
            pa_threaded_mainloop_wait(m_mainLoop);
        started = m_current == playback;
    } else {
        if (playback->stream)
            pa_stream_unref(playback->stream);
        delete playback;
    }
    pa_threaded_mainloop_unlock(m_mainLoop);
    return started;
}

static void soundPlayerStreamState(pa_stream* stream, void* userData)
{
    auto* playback = static_cast<SoundPlayer::Playback*>(userData);
    (void)stream;
    playback->player->streamStateChanged(playback);
}

bool SoundPlayer::playSound(const std::string& file)
{
    return start(file, false);
}

int SoundPlayer::loopSound(const std::string& file)
{
    if (!start(file, true))
        return 0;
    ++m_loopCounter;
    m_lastLoopPlayed = m_loopCounter;
    return m_loopCounter;
}

void SoundPlayer::stopLoop(int loop)
{
    if (loop != m_lastLoopPlayed || !m_mainLoop)
        return;
    pa_threaded_mainloop_lock(m_mainLoop);
    stopCurrentLocked();
    pa_threaded_mainloop_unlock(m_mainLoop);
}

bool SoundPlayer::isPlaying()
{
    if (!m_mainLoop)
        return false;
    pa_threaded_mainloop_lock(m_mainLoop);
    const bool playing = m_current != nullptr;
    pa_threaded_mainloop_unlock(m_mainLoop);
    return playing;
}

void SoundPlayer::streamStateChanged(Playback* playback)
{
    pa_threaded_mainloop_signal(m_mainLoop, 0);
    const pa_stream_state_t state = pa_stream_get_state(playback->stream);
    // Only the current sound ends this way: a stopped one has its callbacks removed first.
    if (playback != m_current || (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED))
        return;
    m_current = nullptr;
    if (playback->drain) {
        pa_operation_cancel(playback->drain);
        pa_operation_unref(playback->drain);
    }
    pa_stream_set_write_callback(playback->stream, nullptr, nullptr);
    pa_stream_set_state_callback(playback->stream, nullptr, nullptr);
    pa_stream_unref(playback->stream);
    delete playback;
}

} // namespace Ui
} // namespace PcClient
