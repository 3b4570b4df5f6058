#include "media/media_common/rtp/rtp_to_pcap.h"

#include "common/zv_environment/zv_thread.h"
#include "media/media_common/include/zv_media_once.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "platform/spin_lock/spin_lock.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

bool debug_new_rtp_write_pcap = false;
bool debug_rtp_write_pcap = false;

namespace {

const uint64_t PCAP_RECORD_TIME_OFFSET_US = 250000;
const uint64_t PCAP_CLOSE_AFTER_MS = 1500;
const uint64_t PCAP_TIMED_CLOSE_AFTER_MS = 2500;
const uint64_t PCAP_PROGRESS_EVERY_US = 2000000;
const unsigned PCAP_CLOSE_ROUND_MS = 1000;
const uint16_t PCAP_SIP_PORT = 800;
const uint16_t PCAP_VIDEO_PORT = 1000;
const uint16_t PCAP_AUDIO_PORT = 1002;
const uint8_t PCAP_VIDEO_PT = 96;
const uint8_t PCAP_AUDIO_PT = 98;
const int PCAP_WRAPPER_BYTES = 14 + 20 + 8;

struct PcapState
{
    PlatformSpinLock lock;
    bool enabled;
    FILE* f;
    char base_name[RTP_TO_PCAP_NAME_SIZE];
    media_clock* clock;
    uint64_t open_time_us;
    uint64_t last_progress_us;
    uint64_t last_video_ms;
};

zv_media_once g_pcapOnce;
PcapState g_pcap;

void pcapCloseThread(void*);

void pcapInit()
{
    zv_media_once_run(&g_pcapOnce, [] {
        platform_spin_lock_init(&g_pcap.lock);
        g_pcap.clock = get_default_media_clock();
        media_get_debug_file_path(g_pcap.base_name, sizeof(g_pcap.base_name), "recording");
        zv_thread_start(pcapCloseThread, nullptr);
    });
}

void putLe16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void putLe32(std::vector<uint8_t>& out, uint32_t v)
{
    putLe16(out, v & 0xFFFF);
    putLe16(out, v >> 16);
}

void putBe16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// The RFC 791 header checksum: the one's complement of the one's complement sum of the words.
uint16_t ipv4Checksum(const uint8_t* header, int length)
{
    uint32_t sum = 0;
    for (int i = 0; i < length; i += 2) {
        sum += static_cast<uint32_t>((header[i] << 8) | header[i + 1]);
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

// One record: pcap record header, Ethernet, IPv4 and UDP around the bytes.
bool writeRecord(FILE* f, uint64_t record_time_us, uint16_t port, const uint8_t* data, int length)
{
    std::vector<uint8_t> rec;
    rec.reserve(16 + PCAP_WRAPPER_BYTES + length);
    putLe32(rec, static_cast<uint32_t>(record_time_us / 1000000));
    putLe32(rec, static_cast<uint32_t>(record_time_us % 1000000));
    putLe32(rec, length + PCAP_WRAPPER_BYTES);
    putLe32(rec, length + PCAP_WRAPPER_BYTES);
    const uint8_t ethernet[14] = {0x00, 0x50, 0x60, 0x06, 0x48, 0xE8, 0x0E,
                                  0x10, 0xF3, 0x23, 0x72, 0x26, 0x08, 0x00};
    rec.insert(rec.end(), ethernet, ethernet + 14);
    uint8_t ip[20] = {0x45, 0x00, 0, 0, 0x47, 0xD5, 0, 0, 64, 17, 0, 0, 10, 1, 1, 1, 10, 1, 1, 1};
    putBe16(ip + 2, length + 28);
    putBe16(ip + 10, ipv4Checksum(ip, 20));
    rec.insert(rec.end(), ip, ip + 20);
    // UDP checksum 0: none computed (RFC 768).
    uint8_t udp[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    putBe16(udp, port);
    putBe16(udp + 2, port);
    putBe16(udp + 4, length + 8);
    rec.insert(rec.end(), udp, udp + 8);
    rec.insert(rec.end(), data, data + length);
    return fwrite(rec.data(), 1, rec.size(), f) == rec.size();
}

std::string sipInvite()
{
    char line[160];
    std::string body = "v=0\r\n"
                       "o=RuZizuzi 0 0 IN IP4 10.1.1.1\r\n"
                       "s=\r\n"
                       "c=IN IP4 10.1.1.1\r\n"
                       "b=AS:3906\r\n"
                       "t=0 0\r\n";
    snprintf(line, sizeof(line), "m=audio %u RTP/AVP %u\r\n", PCAP_AUDIO_PORT, PCAP_AUDIO_PT);
    body += line;
    body += "a=sendrecv\r\n";
    snprintf(line, sizeof(line), "a=rtpmap:%u opus/48000/2\r\n", PCAP_AUDIO_PT);
    body += line;
    snprintf(line, sizeof(line), "m=video %u RTP/AVP %u\r\n", PCAP_VIDEO_PORT, PCAP_VIDEO_PT);
    body += line;
    body += "b=TIAS:4000000\r\n"
            "a=content:main\r\n"
            "a=sendrecv\r\n"
            "a=rtcp-fb:* nack pli\r\n"
            "a=rtcp-fb:* ccm fir\r\n";
    snprintf(line, sizeof(line), "a=rtpmap:%u H264/90000\r\n", PCAP_VIDEO_PT);
    body += line;
    snprintf(line, sizeof(line),
             "a=fmtp:%u profile-level-id=428015;max-mbps=489600;max-fs=8160;max-fps=6000\r\n",
             PCAP_VIDEO_PT);
    body += line;
    std::string text = "INVITE sip:test@10.1.1.1:1000 SIP/2.0\r\n"
                       "Content-Type: application/sdp\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    return text + body;
}

void pcapClose(const char* line)
{
    if (g_pcap.f) {
        printf("%s\n", line);
        fclose(g_pcap.f);
        g_pcap.f = nullptr;
    }
}

void pcapOpen(uint64_t now_us)
{
    time_t wall = time(nullptr);
    struct tm utc;
    gmtime_r(&wall, &utc);
    char name[RTP_TO_PCAP_NAME_SIZE + 32];
    snprintf(name, sizeof(name), "%s_%04u%02u%02u_%02u%02u%02u.pcap", g_pcap.base_name,
             static_cast<unsigned>(utc.tm_year + 1900), static_cast<unsigned>(utc.tm_mon + 1),
             static_cast<unsigned>(utc.tm_mday), static_cast<unsigned>(utc.tm_hour),
             static_cast<unsigned>(utc.tm_min), static_cast<unsigned>(utc.tm_sec));
    printf("## Recording to file %s\n", name);
    g_pcap.f = fopen(name, "wb");
    if (!g_pcap.f) {
        printf("## Recording Could not open file %s\n", name);
        return;
    }
    std::vector<uint8_t> header;
    putLe32(header, 0xA1B2C3D4u);
    putLe16(header, 2);
    putLe16(header, 4);
    putLe32(header, 0);
    putLe32(header, 0);
    putLe32(header, 65535);
    putLe32(header, 1);
    std::string invite = sipInvite();
    if (fwrite(header.data(), 1, header.size(), g_pcap.f) != header.size() ||
        !writeRecord(g_pcap.f, PCAP_RECORD_TIME_OFFSET_US, PCAP_SIP_PORT,
                     reinterpret_cast<const uint8_t*>(invite.data()),
                     static_cast<int>(invite.size()))) {
        pcapClose("## Recording write failed");
        return;
    }
    g_pcap.open_time_us = now_us;
    g_pcap.last_progress_us = 0;
}

void pcapCloseThread(void*)
{
    for (;;) {
        zv_sleep(PCAP_CLOSE_ROUND_MS);
        rtp_to_pcap_close_check();
    }
}

} // namespace

void rtp_to_pcap_write_rtp_packet(rtp_packet* pkt)
{
    pcapInit();
    if (!pkt) {
        return;
    }
    platform_spin_lock(&g_pcap.lock);
    if (!g_pcap.enabled || !pkt->data || pkt->length < 0) {
        platform_spin_unlock(&g_pcap.lock);
        return;
    }
    uint64_t now_us = media_clock_microsecond(g_pcap.clock);
    uint64_t now_ms = now_us / 1000;
    bool video = (pkt->flags & RTP_PACKET_IS_VIDEO) != 0;
    if (!g_pcap.f && video) {
        pcapOpen(now_us);
    }
    if (video) {
        g_pcap.last_video_ms = now_ms;
    }
    if (g_pcap.f && now_ms - g_pcap.last_video_ms > PCAP_CLOSE_AFTER_MS) {
        pcapClose("rtp_to_pcap: close file");
    } else if (g_pcap.f) {
        uint64_t since_open = now_us - g_pcap.open_time_us;
        if (since_open - g_pcap.last_progress_us >= PCAP_PROGRESS_EVERY_US) {
            printf("Recording %fs\n", since_open / 1e6);
            g_pcap.last_progress_us = since_open;
        }
        std::vector<uint8_t> bytes(pkt->data, pkt->data + pkt->length);
        if (bytes.size() >= 2) {
            bytes[1] =
                static_cast<uint8_t>((bytes[1] & 0x80) | (video ? PCAP_VIDEO_PT : PCAP_AUDIO_PT));
        }
        if (!writeRecord(g_pcap.f, since_open + PCAP_RECORD_TIME_OFFSET_US,
                         video ? PCAP_VIDEO_PORT : PCAP_AUDIO_PORT, bytes.data(),
                         static_cast<int>(bytes.size()))) {
            pcapClose("## Recording write failed");
        }
    }
    platform_spin_unlock(&g_pcap.lock);
}

void rtp_to_pcap_finish()
{
    pcapInit();
    platform_spin_lock(&g_pcap.lock);
    pcapClose("rtp_to_pcap_finish");
    platform_spin_unlock(&g_pcap.lock);
}

void rtp_to_pcap_write_enable(bool enable)
{
    pcapInit();
    platform_spin_lock(&g_pcap.lock);
    if (!enable) {
        pcapClose("rtp_to_pcap: capture off");
    }
    g_pcap.enabled = enable;
    debug_rtp_write_pcap = enable;
    platform_spin_unlock(&g_pcap.lock);
}

void rtp_to_pcap_set_filename(const char* name)
{
    pcapInit();
    platform_spin_lock(&g_pcap.lock);
    snprintf(g_pcap.base_name, sizeof(g_pcap.base_name), "%s", name ? name : "");
    platform_spin_unlock(&g_pcap.lock);
}

void rtp_to_pcap_close_check()
{
    pcapInit();
    platform_spin_lock(&g_pcap.lock);
    if (g_pcap.f && media_clock_microsecond(g_pcap.clock) / 1000 - g_pcap.last_video_ms >
                        PCAP_TIMED_CLOSE_AFTER_MS) {
        pcapClose("rtp_to_pcap: timed close");
    }
    platform_spin_unlock(&g_pcap.lock);
}

void rtp_to_pcap_set_clock(media_clock* clock)
{
    pcapInit();
    platform_spin_lock(&g_pcap.lock);
    g_pcap.clock = clock ? clock : get_default_media_clock();
    platform_spin_unlock(&g_pcap.lock);
}
