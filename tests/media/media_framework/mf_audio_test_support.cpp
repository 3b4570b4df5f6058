#include "tests/media/media_framework/mf_audio_test_support.h"

#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/media_framework/kinds/mf_kinds.h"
#include "media/media_framework/mf_objects.h"
#include "tests/support/audio_peer.h"

#include <cstring>

namespace mftest {

zvtest::TempDir* AudioObjectTest::s_dir = nullptr;

namespace {

uint64_t g_next_handle = 0x920000;

} // namespace

void AudioObjectTest::SetUpTestSuite()
{
    use_simulated_clock();
    mf_load();
    s_dir = new zvtest::TempDir();
    media_set_debug_file_path((s_dir->path() + "/").c_str());
}

void AudioObjectTest::TearDownTestSuite()
{
    delete s_dir;
    s_dir = nullptr;
}

void AudioObjectTest::SetUp()
{
    m_instance = started_instance();
    m_mf = mf_get_global_context(m_instance);
    clear_recording();
}

void AudioObjectTest::TearDown()
{
    for (const auto& l : m_links) {
        disconnect(l[0], unsigned(l[1]), l[2], unsigned(l[3]));
    }
    for (uint64_t h : m_objects) {
        control(0, "destroy\nhandle " + std::to_string(h));
    }
    run(20);
    wait_until([&] {
        for (uint64_t h : m_objects) {
            if (mf_find_object(m_mf, h) != nullptr) {
                return false;
            }
        }
        return true;
    });
}

uint64_t AudioObjectTest::create(const std::string& kind)
{
    uint64_t handle = ++g_next_handle;
    control(0, "create " + kind + "\nhandle " + std::to_string(handle));
    m_objects.push_back(handle);
    wait_until([&] {
        mf_object_t* o = mf_find_object(m_mf, handle);
        return o != nullptr && o->context != nullptr;
    });
    return handle;
}

void AudioObjectTest::control(uint64_t object, const std::string& text,
                              const std::string& attachment)
{
    mf_control_internal(m_instance, object, text.data(), unsigned(text.size()),
                        attachment.empty() ? nullptr
                                           : reinterpret_cast<const uint8_t*>(attachment.data()),
                        unsigned(attachment.size()));
}

void AudioObjectTest::connect(uint64_t producer, unsigned producer_index, uint64_t consumer,
                              unsigned consumer_index)
{
    control(0, "connect\nproducer_handle " + std::to_string(producer) + "\nproducer_index " +
                   std::to_string(producer_index) + "\nconsumer_handle " +
                   std::to_string(consumer) + "\nconsumer_index " + std::to_string(consumer_index));
    m_links.push_back({producer, producer_index, consumer, consumer_index});
}

void AudioObjectTest::disconnect(uint64_t producer, unsigned producer_index, uint64_t consumer,
                                 unsigned consumer_index)
{
    control(0, "disconnect\nproducer_handle " + std::to_string(producer) + "\nproducer_index " +
                   std::to_string(producer_index) + "\nconsumer_handle " +
                   std::to_string(consumer) + "\nconsumer_index " + std::to_string(consumer_index) +
                   "\nspeculative");
}

void AudioObjectTest::run(unsigned ms)
{
    run_instance_for(m_mf, ms);
}

bool AudioObjectTest::runUntil(const std::function<bool()>& condition, unsigned limit_ms,
                               unsigned step_ms)
{
    for (unsigned t = 0; t < limit_ms; t += step_ms) {
        if (condition()) {
            return true;
        }
        run(step_ms);
    }
    return condition();
}

std::vector<std::string> AudioObjectTest::reports(uint64_t object, const char* head)
{
    std::vector<std::string> out;
    for (const auto& l : status_lines_starting(MF_STATUS_REPORT, head)) {
        if (l.object == object) {
            out.push_back(l.text);
        }
    }
    return out;
}

std::vector<std::string> AudioObjectTest::errors(uint64_t object)
{
    std::vector<std::string> out;
    for (const auto& l : status_lines(MF_STATUS_ERROR)) {
        if (l.object == object) {
            out.push_back(l.text);
        }
    }
    return out;
}

std::vector<SentPacket> AudioObjectTest::packets(uint64_t object)
{
    std::vector<SentPacket> out;
    std::lock_guard<std::mutex> hold(recording().lock);
    for (const auto& d : recording().data) {
        SentPacket p{};
        if (d.object == object && d.channel.compare(0, 3, "RTP") == 0) {
            if (!parse_rtp(d.bytes, &p)) {
                p.payload_type = 255;
                p.bytes = d.bytes;
            }
            p.object = object;
            out.push_back(p);
        }
    }
    return out;
}

void AudioObjectTest::feed(uint64_t object, const std::vector<SentPacket>& list)
{
    for (const SentPacket& p : list) {
        mf_data(m_instance, object, p.bytes.data(), unsigned(p.bytes.size()), true);
    }
}

std::string AudioObjectTest::debugFile(const std::string& name)
{
    return s_dir->file(name);
}

void AudioObjectTest::makeTone(const std::string& name, unsigned rate, double frequency,
                               double seconds, double lead_seconds, double volume)
{
    int status = 1;
    std::string command = "sox -n -r " + std::to_string(rate) + " -c 1 -b 16 " + debugFile(name) +
                          " synth " + std::to_string(seconds) + " sine " +
                          std::to_string(frequency) + " vol " + std::to_string(volume);
    if (lead_seconds > 0) {
        command += " pad " + std::to_string(lead_seconds) + " 0";
    }
    std::string out = zvtest::runPeer(command, &status);
    ASSERT_EQ(0, status) << out;
}

bool parse_rtp(const std::vector<uint8_t>& b, SentPacket* out)
{
    if (b.size() < 12 || (b[0] >> 6) != 2) {
        return false;
    }
    out->payload_type = b[1] & 0x7f;
    out->marker = (b[1] & 0x80) != 0;
    out->sequence = uint16_t(b[2] << 8 | b[3]);
    out->timestamp = uint32_t(b[4]) << 24 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7];
    out->ssrc = uint32_t(b[8]) << 24 | uint32_t(b[9]) << 16 | uint32_t(b[10]) << 8 | b[11];
    out->bytes = b;
    return true;
}

long long report_value(const std::string& report, const std::string& key, int base)
{
    size_t at = report.find("\n" + key + " ");
    if (at == std::string::npos) {
        return -1;
    }
    return strtoll(report.c_str() + at + key.size() + 2, nullptr, base);
}

} // namespace mftest
