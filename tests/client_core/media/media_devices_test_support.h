// What the device and factory tests share: the media side started over the in-process
// framework, a recorder of the texts the media side sends to framework objects, a recorder of
// device notices, and waiting on a condition with a deadline.
#pragma once

#include "client_core/media/client_core_media.h"
#include "client_core/media/client_core_media_audio.h"
#include "client_core/media/client_core_media_commands.h"
#include "client_core/media/media_factory.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_environment/zv_environment.h"
#include "common/zv_random/zv_random.h"
#include "media/media_framework/mf_remote.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mediadevicetest {

using namespace ClientCore::Media;

inline bool waitFor(const std::function<bool()>& condition, int seconds = 20)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline void startMedia()
{
    zv_environment_initialise_multithreading(nullptr);
    ZvRandom::initialise();
    mf_force_num_threads = 2;
    init(nullptr, 0, 0, MemoryAllocatorProviderBasic::Create(16), nullptr, false);
}

struct SentCommand
{
    uint64_t m_object;
    std::string m_text;
    std::vector<uint8_t> m_data;
};

// Every text the media side sends to a framework object while it exists.
class CommandRecorder
{
public:
    CommandRecorder() { setMfCommandObserver(observe, this); }
    ~CommandRecorder() { setMfCommandObserver(nullptr, nullptr); }
    std::vector<SentCommand> all()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_sent;
    }
    // The texts sent to one object (0: any), in order.
    std::vector<std::string> texts(uint64_t object = 0)
    {
        std::vector<std::string> out;
        for (const SentCommand& c : all())
            if (object == 0 || c.m_object == object)
                out.push_back(c.m_text);
        return out;
    }
    // The texts that begin with `prefix`.
    std::vector<std::string> starting(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& t : texts())
            if (t.compare(0, prefix.size(), prefix) == 0)
                out.push_back(t);
        return out;
    }
    void clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_sent.clear();
    }

private:
    static void observe(void* self, uint64_t object, const char* text, const uint8_t* data,
                        uint32_t length)
    {
        auto* r = static_cast<CommandRecorder*>(self);
        std::lock_guard<std::mutex> hold(r->m_lock);
        r->m_sent.push_back({object, text, std::vector<uint8_t>(data, data + length)});
    }
    std::mutex m_lock;
    std::vector<SentCommand> m_sent;
};

// Device notices as "newAudioSink 3", in order.
class NoticeRecorder : public AudioDeviceEventHandler, public AudioLevelHandler
{
public:
    void newAudioSource(unsigned h) override { add("newAudioSource", h); }
    void audioSourceRemoved(unsigned h) override { add("audioSourceRemoved", h); }
    void audioSourceChosen(unsigned h) override { add("audioSourceChosen", h); }
    void newAudioSink(unsigned h) override { add("newAudioSink", h); }
    void audioSinkRemoved(unsigned h) override { add("audioSinkRemoved", h); }
    void audioSinkChosen(unsigned h) override { add("audioSinkChosen", h); }
    void audioDeviceMuted(bool muted) override { add("audioDeviceMuted", muted); }
    void audioLevel(float level) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_levels.push_back(level);
    }
    void add(const char* what, unsigned handle)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_notices.push_back(std::string(what) + " " + std::to_string(handle));
    }
    std::vector<std::string> notices()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_notices;
    }
    bool has(const std::string& notice)
    {
        for (const std::string& n : notices())
            if (n == notice)
                return true;
        return false;
    }
    std::vector<float> levels()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_levels;
    }
    void clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_notices.clear();
        m_levels.clear();
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_notices;
    std::vector<float> m_levels;
};

// The devices an enumeration lists: name, handle, chosen.
struct Listed
{
    std::string m_name;
    std::string m_guid;
    unsigned m_handle;
    bool m_chosen;
};

class Lister : public MediaDeviceEnumerator
{
public:
    void source(MediaDeviceInterface* device, bool chosen) override
    {
        char name[128], guid[128] = "";
        device->getName(name, sizeof name);
        device->getDeviceName(guid, sizeof guid);
        m_devices.push_back({name, guid, device->getHandle(), chosen});
    }
    const Listed* find(const std::string& name) const
    {
        for (const Listed& d : m_devices)
            if (d.m_name == name)
                return &d;
        return nullptr;
    }
    std::vector<Listed> m_devices;
};

inline Lister listSinks()
{
    Lister lister;
    enumerateAudioSinks(&lister);
    return lister;
}

inline Lister listSources()
{
    Lister lister;
    enumerateAudioSources(&lister);
    return lister;
}

} // namespace mediadevicetest
