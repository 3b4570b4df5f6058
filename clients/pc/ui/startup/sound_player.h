// SoundPlayer: plays one sound at a time through the PulseAudio server of the session (the
// server named by PULSE_SERVER when set). A sound is a 16-bit PCM WAV file, read whole when it
// starts; a loop rewinds at its end, a stop flushes and disconnects the stream, and a sound that
// ends by itself clears the current one.
//
// How to use:
// 1. SoundPlayer* player = new SoundPlayer(): connects to the server (no server: nothing plays).
// 2. playSound(file) / loopSound(file) on the UI thread; each stops the sound before it.
// 3. stopLoop(number) stops the current sound when number is the last loop started.
#pragma once

#include <string>

struct pa_context;
struct pa_threaded_mainloop;

namespace PcClient {
namespace Ui {

class SoundPlayer
{
public:
    SoundPlayer();
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // True when the sound started.
    bool playSound(const std::string& file);
    // The new loop's number (1, 2, ...), 0 when it did not start.
    int loopSound(const std::string& file);
    void stopLoop(int loop);
    // True while a sound plays (the current one has not ended or been stopped).
    bool isPlaying();

    struct Playback; // one stream and its samples; the player's own
    // Main-loop thread, lock held: a stream of this player changed state.
    void streamStateChanged(Playback* playback);

private:
    bool start(const std::string& file, bool loop);
    void stopCurrentLocked();

    pa_threaded_mainloop* m_mainLoop = nullptr;
    pa_context* m_context = nullptr;
    bool m_ready = false;
    Playback* m_current = nullptr; // guarded by the main loop's lock
    int m_loopCounter = 0;
    int m_lastLoopPlayed = 0;
};

} // namespace Ui
} // namespace PcClient
