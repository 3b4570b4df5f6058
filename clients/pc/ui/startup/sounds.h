// The client's notification sounds: the table of the 19 compiled-in sounds, the three user
// switches that decide which are heard (kept in the settings group "sounds"), and the one player
// that plays at most one sound at a time.
//
// How to use:
// 1. loadSounds() once at start-up: reads the switches, copies each sound to a temporary file
//    and creates the player.
// 2. playSound / loopSound (and stopLoop with the loop's number) while the program runs.
// 3. unloadSounds() after the event loop: the temporary files are removed.
// Everything runs on the UI thread.
#pragma once

class QTemporaryFile;

namespace PcClient {
namespace Ui {

class SoundPlayer;

enum SOUND_RESOURCE {
    SOUND_RESOURCE_LOGIN = 0,
    SOUND_RESOURCE_RING = 1,
    SOUND_RESOURCE_RINGBACK = 2,
    SOUND_RESOURCE_JOIN_CALL = 3,
    SOUND_RESOURCE_LEAVE_CALL = 4,
    SOUND_RESOURCE_MESSAGE_RX = 5,
    SOUND_RESOURCE_MESSAGE_TX = 6,
    SOUND_RESOURCE_DTMF_0 = 7, // digits 0 to 9 are 7 to 16
    SOUND_RESOURCE_DTMF_9 = 16,
    SOUND_RESOURCE_DTMF_HASH = 17,
    SOUND_RESOURCE_DTMF_STAR = 18,
    SOUND_RESOURCE_COUNT = 19,
};

struct SoundEntry
{
    QTemporaryFile* file; // owned; null before loadSounds and after unloadSounds
    bool* enabled;        // the switch the sound belongs to
};

extern SoundEntry sounds[SOUND_RESOURCE_COUNT];
// The resource name of each sound (":/sounds/ring.wav", ...).
extern const char* const soundResourceNames[SOUND_RESOURCE_COUNT];
// The one player, made by loadSounds.
extern SoundPlayer* soundPlayer;

void loadSounds();
void unloadSounds();
void playSound(SOUND_RESOURCE sound);
// The loop's number, 0 when the sound's switch is off or playing did not start.
int loopSound(SOUND_RESOURCE sound);
void stopLoop(int loop);
void setSoundOptions(bool call, bool message, bool other);
void getSoundOptions(bool* call, bool* message, bool* other);

} // namespace Ui
} // namespace PcClient
