#include "media/media_common/rtp/rtp_file.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/poll_thread/poll_thread.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <cstring>
#include <new>

namespace {

// Records delivered by one step when not replaying in real time.
const int RTP_FILE_RECORDS_PER_STEP = 10;
// A marker packet this close to the end ends a loop of the replay.
const uint64_t RTP_FILE_END_SLACK = 1024;
const int RTP_FILE_POLL_MS = 5;

uint64_t fileNow(media_environment* env)
{
    return media_clock_microsecond(env->clock);
}

void putLe(uint8_t* p, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

uint64_t getLe(const uint8_t* p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// Reads one record header; false at the end or on a short read.
bool readRecordHeader(FILE* f, uint64_t* time, uint32_t* length)
{
    uint8_t header[RTP_FILE_RECORD_HEADER];
    if (fread(header, 1, sizeof(header), f) != sizeof(header)) {
        return false;
    }
    *time = getLe(header, 8);
    *length = static_cast<uint32_t>(getLe(header + 8, 4));
    return true;
}

void writeRecord(rtp_file_writer* wr, rtp_packet* pkt, uint64_t time)
{
    if (!wr || !wr->f || !pkt) {
        return;
    }
    uint8_t header[RTP_FILE_RECORD_HEADER];
    uint32_t length = pkt->length > 0 ? static_cast<uint32_t>(pkt->length) : 0;
    putLe(header, time, 8);
    putLe(header + 8, length, 4);
    if (fwrite(header, 1, sizeof(header), wr->f) != sizeof(header) ||
        fwrite(pkt->data, 1, length, wr->f) != length || fflush(wr->f) != 0) {
        printf("rtp file writer: write failed after %d records, recording ended\n",
               wr->records_written);
        fclose(wr->f);
        wr->f = nullptr;
        return;
    }
    wr->records_written += 1;
}

void readerRestart(rtp_file_reader* rd)
{
    fseek(rd->f, 0, SEEK_END);
    long size = ftell(rd->f);
    rd->file_size = size > 0 ? static_cast<uint64_t>(size) : 0;
    rewind(rd->f);
    rd->consumed = 0;
    rd->start_time = fileNow(rd->env);
    rd->rewrite_ssrc = zv_rand();
    rd->has_pending = false;
    rd->pending_length = 0;
    rd->base_pending = true;
    rd->restart_pending = false;
}

void readerPoll(void* context)
{
    rtp_file_reader_run(static_cast<rtp_file_reader*>(context));
}

} // namespace

rtp_file_writer* rtp_file_writer_create(media_environment* env, const char* path,
                                        bool timestamp_mode)
{
    ensure_media_environment(&env);
    FILE* f = path ? fopen(path, "wb") : nullptr;
    if (!f) {
        printf("rtp file writer: could not open '%s', not recording\n", path ? path : "(null)");
        return nullptr;
    }
    rtp_file_writer* wr =
        static_cast<rtp_file_writer*>(zv_calloc(sizeof(rtp_file_writer), "rtp file writer"));
    wr->env = env;
    wr->f = f;
    wr->start_time = fileNow(env);
    wr->timestamp_mode = timestamp_mode;
    return wr;
}

void rtp_file_writer_write(rtp_file_writer* wr, rtp_packet* pkt)
{
    if (!wr || !pkt) {
        return;
    }
    uint64_t time;
    if (pkt->send_time != 0) {
        time = pkt->send_time;
    } else if (wr->timestamp_mode) {
        if (wr->records_written == 0) {
            wr->start_time = pkt->timestamp;
        }
        uint32_t ticks = pkt->timestamp - static_cast<uint32_t>(wr->start_time);
        time = static_cast<uint64_t>(ticks) * 1000 / 90;
    } else {
        time = fileNow(wr->env) - wr->start_time;
    }
    writeRecord(wr, pkt, time);
}

void rtp_file_writer_write_with_playout_time(rtp_file_writer* wr, rtp_packet* pkt, uint64_t time)
{
    writeRecord(wr, pkt, time);
}

void rtp_file_writer_destroy(rtp_file_writer* wr)
{
    if (!wr) {
        return;
    }
    if (wr->f) {
        fclose(wr->f);
    }
    zv_free(wr);
}

rtp_file_reader* rtp_file_reader_create(media_environment* env, const char* path, void* context,
                                        rtp_file_packet_fn on_packet, rtp_file_end_fn on_end,
                                        bool real_time, bool use_poll_thread, bool rewrite)
{
    ensure_media_environment(&env);
    FILE* f = path ? zv_open_file_for_reading(path) : nullptr;
    if (!f) {
        printf("unable to open file '%s' for reading\n", path ? path : "(null)");
        return nullptr;
    }
    rtp_file_reader* rd =
        static_cast<rtp_file_reader*>(zv_calloc(sizeof(rtp_file_reader), "rtp file reader"));
    rd->env = env;
    rd->f = f;
    rd->on_packet = on_packet;
    rd->on_end = on_end;
    rd->real_time = real_time;
    rd->context = context;
    rd->rewrite = rewrite;
    rd->start_time = fileNow(env);
    rd->restart_pending = true;
    zv_media_marker_init(&rd->marker);
    if (use_poll_thread) {
        rd->registered = true;
        rd->poll_slot = poll_thread_register_periodic(rd, readerPoll, RTP_FILE_POLL_MS);
    }
    return rd;
}

void rtp_file_reader_run(rtp_file_reader* rd)
{
    zv_media_marker_check(&rd->marker, "rtp file reader");
    int delivered = 0;
    uint8_t record[RTP_FILE_MAX_RECORD];
    for (;;) {
        if (rd->restart_pending) {
            readerRestart(rd);
        }
        if (!rd->has_pending) {
            uint64_t time;
            uint32_t length;
            if (!readRecordHeader(rd->f, &time, &length)) {
                rd->restart_pending = true;
                return;
            }
            if (rd->base_pending) {
                rd->base_time = time;
                rd->base_pending = false;
            }
            rd->pending_time = time - rd->base_time;
            rd->pending_length = length;
            rd->has_pending = true;
            rd->consumed += RTP_FILE_RECORD_HEADER;
        }
        if (rd->real_time) {
            if (fileNow(rd->env) - rd->start_time < rd->pending_time) {
                return;
            }
        } else if (delivered >= RTP_FILE_RECORDS_PER_STEP) {
            return;
        }
        uint32_t length = rd->pending_length;
        if (length > RTP_FILE_MAX_RECORD) {
            printf("rtp file reader: record of %u bytes, replay starts again\n", length);
            rd->restart_pending = true;
            return;
        }
        if (fread(record, 1, length, rd->f) != length) {
            printf("EOF?\n");
            rd->restart_pending = true;
            return;
        }
        rd->consumed += length;
        rd->last_marker = length >= 2 && (record[1] & 0x80) != 0;
        if (rd->rewrite && length >= 12) {
            record[2] = static_cast<uint8_t>(rd->rewrite_counter >> 8);
            record[3] = static_cast<uint8_t>(rd->rewrite_counter);
            for (int i = 0; i < 4; ++i) {
                record[8 + i] = static_cast<uint8_t>(rd->rewrite_ssrc >> (24 - 8 * i));
            }
        }
        rd->rewrite_counter += 1;
        rd->has_pending = false;
        if (rd->file_size - rd->consumed < RTP_FILE_END_SLACK && rd->last_marker) {
            rd->restart_pending = true;
            if (rd->on_end) {
                rd->on_end(rd->context);
            }
        }
        rtp_packet* pkt = rtp_packet_create_copy(nullptr, record, static_cast<int>(length),
                                                 "RTP file RTP packet", false);
        if (rd->on_packet) {
            rd->on_packet(rd->context, pkt);
        }
        rtp_packet_destroy(pkt);
        ++delivered;
    }
}

void rtp_file_reader_destroy(rtp_file_reader* rd)
{
    if (!rd) {
        return;
    }
    zv_media_marker_check(&rd->marker, "rtp file reader");
    if (rd->registered) {
        poll_thread_deregister(rd->poll_slot);
    }
    fclose(rd->f);
    zv_media_marker_destroy(&rd->marker, "rtp file reader");
    zv_free(rd);
}

unsigned rtp_file_length_milliseconds(const char* path)
{
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) {
        return 0;
    }
    uint64_t time, first = 0, last = 0;
    uint32_t length;
    bool any = false;
    while (readRecordHeader(f, &time, &length) && length <= RTP_FILE_MAX_RECORD &&
           fseek(f, length, SEEK_CUR) == 0) {
        if (!any) {
            first = time;
            any = true;
        }
        last = time;
    }
    fclose(f);
    return (static_cast<uint32_t>(last) - static_cast<uint32_t>(first)) / 1000;
}

rtp_packet* rtp_file_get_packet(const char* path, unsigned* offset, uint64_t* time)
{
    FILE* f = path ? fopen(path, "rb") : nullptr;
    rtp_packet* pkt = nullptr;
    if (f) {
        uint64_t first, record_time;
        uint32_t length;
        uint8_t record[RTP_FILE_MAX_RECORD];
        if (readRecordHeader(f, &first, &length) && fseek(f, *offset, SEEK_SET) == 0 &&
            readRecordHeader(f, &record_time, &length) && length <= RTP_FILE_MAX_RECORD &&
            fread(record, 1, length, f) == length) {
            pkt = rtp_packet_create_copy(nullptr, record, static_cast<int>(length),
                                         "RTP file RTP packet", false);
            *offset += RTP_FILE_RECORD_HEADER + length;
            *time = record_time - first;
        }
        fclose(f);
    }
    if (!pkt) {
        *offset = 0;
        *time = 0;
    }
    return pkt;
}
