#include "clients/pc/ui/startup/sounds.h"

#include "clients/pc/ui/startup/sound_player.h"

#include <QFile>
#include <QResource>
#include <QSettings>
#include <QTemporaryFile>

#include <cstdio>

namespace PcClient {
namespace Ui {

namespace {

bool g_callSounds = true;
bool g_messageSounds = true;
bool g_otherSounds = true;

bool* switchOf(int sound)
{
    if (sound == SOUND_RESOURCE_RING)
        return &g_callSounds;
    if (sound == SOUND_RESOURCE_MESSAGE_RX)
        return &g_messageSounds;
    return &g_otherSounds;
}

bool playable(SOUND_RESOURCE sound)
{
    return sound >= 0 && sound < SOUND_RESOURCE_COUNT && sounds[sound].file && soundPlayer &&
           *sounds[sound].enabled;
}

} // namespace

SoundEntry sounds[SOUND_RESOURCE_COUNT];
SoundPlayer* soundPlayer = nullptr;

const char* const soundResourceNames[SOUND_RESOURCE_COUNT] = {
    ":/sounds/login.wav",      ":/sounds/ring.wav",       ":/sounds/ringback.wav",
    ":/sounds/join_call.wav",  ":/sounds/leave_call.wav", ":/sounds/message_rx.wav",
    ":/sounds/message_tx.wav", ":/sounds/dtmf_0.wav",     ":/sounds/dtmf_1.wav",
    ":/sounds/dtmf_2.wav",     ":/sounds/dtmf_3.wav",     ":/sounds/dtmf_4.wav",
    ":/sounds/dtmf_5.wav",     ":/sounds/dtmf_6.wav",     ":/sounds/dtmf_7.wav",
    ":/sounds/dtmf_8.wav",     ":/sounds/dtmf_9.wav",     ":/sounds/dtmf_hash.wav",
    ":/sounds/dtmf_star.wav",
};

void loadSounds()
{
    for (SoundEntry& entry : sounds) {
        delete entry.file;
        entry = SoundEntry{nullptr, nullptr};
    }
    QSettings settings;
    settings.beginGroup("sounds");
    g_callSounds = settings.value("callNotifications", true).toBool();
    g_messageSounds = settings.value("messageNotifications", true).toBool();
    g_otherSounds = settings.value("misc", true).toBool();
    settings.endGroup();
    printf("loadSounds call %u message %u other %u\n", unsigned(g_callSounds),
           unsigned(g_messageSounds), unsigned(g_otherSounds));

    for (int i = 0; i < SOUND_RESOURCE_COUNT; ++i) {
        // The player reads real files; the temporary file is user-only and goes with the entry.
        auto* file = new QTemporaryFile();
        QFile resource(soundResourceNames[i]);
        if (file->open() && resource.open(QIODevice::ReadOnly)) {
            file->write(resource.readAll());
            file->flush();
            file->close();
        }
        sounds[i] = SoundEntry{file, switchOf(i)};
    }
    delete soundPlayer;
    soundPlayer = new SoundPlayer();
}

void unloadSounds()
{
    for (SoundEntry& entry : sounds) {
        delete entry.file;
        entry.file = nullptr;
    }
}

void playSound(SOUND_RESOURCE sound)
{
    if (playable(sound))
        soundPlayer->playSound(sounds[sound].file->fileName().toLatin1().toStdString());
}

int loopSound(SOUND_RESOURCE sound)
{
    if (!playable(sound))
        return 0;
    return soundPlayer->loopSound(sounds[sound].file->fileName().toLatin1().toStdString());
}

void stopLoop(int loop)
{
    if (soundPlayer)
        soundPlayer->stopLoop(loop);
}

void setSoundOptions(bool call, bool message, bool other)
{
    printf("setSoundOptions %u %u %u\n", unsigned(call), unsigned(message), unsigned(other));
    g_callSounds = call;
    g_messageSounds = message;
    g_otherSounds = other;
    QSettings settings;
    settings.beginGroup("sounds");
    settings.setValue("callNotifications", call);
    settings.setValue("messageNotifications", message);
    settings.setValue("misc", other);
    settings.endGroup();
}

void getSoundOptions(bool* call, bool* message, bool* other)
{
    printf("getSoundOptions %u %u %u\n", unsigned(g_callSounds), unsigned(g_messageSounds),
           unsigned(g_otherSounds));
    *call = g_callSounds;
    *message = g_messageSounds;
    *other = g_otherSounds;
}

} // namespace Ui
} // namespace PcClient
