// One object of a kind on a bare instance, driven by the test through the kind's call table,
// and a video consumer that keeps what it is given.
#pragma once

#include "media/media_framework/mf_internal.h"
#include "media/video/video_connection/video_connection.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace mftest {

class KindRig
{
public:
    explicit KindRig(const mf_object_call_table_t& table);
    ~KindRig();
    // A control message, with the data block when data is not null.
    void send(const std::string& text, const std::string* data = nullptr);
    void run() { m_object.call_table.run(m_mf, &m_object); }
    uint64_t periodic() { return m_object.call_table.periodic_run(m_mf, &m_object, 0); }
    uint64_t periodicTasks() { return m_object.call_table.periodic_tasks(m_mf, &m_object, 0); }
    video_input* input(uint16_t index);
    video_output* output(uint16_t index);
    // The error texts sent on this object's handle since the rig began (or since clear).
    std::vector<std::string> errors() const;
    std::vector<std::string> reports() const;
    void* context() { return m_object.context; }
    mf_global_context_t* instance() { return m_mf; }
    uint64_t handle() const { return m_object.handle; }

private:
    std::vector<std::string> texts(mf_status_t kind) const;

    mf_global_context_t* m_mf;
    mf_object_t m_object{};
    std::vector<video_output*> m_outputs;
    std::vector<video_input*> m_inputs;
};

// A consumer: keeps a reference to every picture, answers pushes with its queue length (the
// pictures it holds that the test has not drained).
struct Consumer
{
    Consumer();
    ~Consumer();
    static int push(void* context, videosurface* surface);
    size_t count();
    // Releases what is held; the queue is empty again.
    void drain();
    // The whiteboard bundles received, as text, in order.
    std::vector<std::string> bundleTexts();

    video_input input;
    std::mutex lock;
    std::vector<videosurface*> held;
    std::vector<std::string> texts;
    size_t received = 0;
    // Answers every push with 0, as a consumer that never falls behind.
    bool keeps_up = false;
};

} // namespace mftest
