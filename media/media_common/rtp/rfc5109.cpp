#include "media/media_common/rtp/rfc5109.h"

#include "common/text_utils/zv_printf.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <cstring>

namespace {

const int FEC_RTP_HEADER = 12;
// The ucfec payload: RFC 5109 FEC header (10 bytes), level header (4) and 2 bytes we skip.
const int UCFEC_HEADER = 16;
const int UCFEC_XOR_OFFSET = FEC_RTP_HEADER + UCFEC_HEADER;
// Bytes made beyond D for a ucfec rebuild.
const int UCFEC_REBUILD_SLACK = 24;
const unsigned FEC_SPAN_LIMIT = 90000;

inline unsigned fecBe16(const uint8_t* p)
{
    return (static_cast<unsigned>(p[0]) << 8) | p[1];
}

inline void fecPutBe16(uint8_t* p, unsigned v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// XOR of src into dst, a machine word at a time (protected packets are up to 1500 bytes).
void fecXor(uint8_t* dst, const uint8_t* src, int length)
{
    int i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, dst + i, 8);
        std::memcpy(&b, src + i, 8);
        a ^= b;
        std::memcpy(dst + i, &a, 8);
    }
    for (; i < length; ++i) {
        dst[i] ^= src[i];
    }
}

bool fecIsMedia(rtp_packet* pkt)
{
    return pkt && pkt->data && (pkt->flags & RTP_PACKET_VALID) && !(pkt->flags & RTP_PACKET_IS_FEC);
}

// The protected numbers of a FEC packet: first number and mask; false when the header is not
// plausible.
bool fecProtection(rtp_packet* fec, bool ucfec, unsigned* first, unsigned* mask)
{
    if (!fec || !fec->data) {
        return false;
    }
    if (!ucfec) {
        if (fec->length < RTP_FEC_HEADER_LENGTH) {
            return false;
        }
        *first = fecBe16(fec->data + 2);
        *mask = fecBe16(fec->data + 12);
        return true;
    }
    int header = fec->header_length;
    if (!(fec->flags & RTP_PACKET_VALID) || fec->length - header <= 13) {
        return false;
    }
    const uint8_t* h = fec->data + header;
    if (h[0] < 0x80 || h[0] > 0xBF || fecBe16(h + 8) > RTP_FEC_UCFEC_MAX_LENGTH_RECOVERY) {
        return false;
    }
    *first = (fec->sequence_number - fecBe16(h + 2)) & 0xFFFF;
    *mask = fecBe16(h + 12);
    return true;
}

// Looks the protected numbers up among the media packets: the found ones in found[] (in mask
// order), the count of missing ones, and the last missing number.
int fec_find_protected_packets(unsigned first, unsigned mask, rtp_packet** media, int n, bool ucfec,
                               rtp_packet** found, int* found_count, unsigned* missing_seq)
{
    int missing = 0;
    *found_count = 0;
    for (int j = 0; j < RTP_FEC_MAX_PROTECTED; ++j) {
        if (!(mask & (0x8000u >> j))) {
            continue;
        }
        unsigned seq = (first + j) & 0xFFFF;
        rtp_packet* hit = nullptr;
        for (int k = 0; k < n && !hit; ++k) {
            rtp_packet* m = media[k];
            if (fecIsMedia(m) && m->sequence_number == seq &&
                (!ucfec || m->length >= FEC_RTP_HEADER)) {
                hit = m;
            }
        }
        if (hit) {
            found[(*found_count)++] = hit;
        } else {
            ++missing;
            *missing_seq = seq;
        }
    }
    return missing;
}

// Parses the rebuilt packet, or drops it when too short to be an RTP packet.
rtp_packet* fecFinish(rtp_packet* pkt, int length)
{
    // The lost packet was an RTP version 2 packet: anything else is a corrupt recovery, which
    // the header parser would take for a FEC packet and strip of its prefix.
    if (length < FEC_RTP_HEADER || (pkt->data[0] >> 6) != 2) {
        rtp_packet_destroy(pkt);
        return nullptr;
    }
    pkt->length = length;
    pkt->flags = 0;
    rtp_packet_process_header(pkt, false);
    pkt->x_timestamp = pkt->timestamp;
    return pkt;
}

rtp_packet* recover_packet_rfc5109(rtp_context* ctx, rtp_packet* fec, rtp_packet** media, int n)
{
    unsigned first = 0, mask = 0;
    if (!fecProtection(fec, false, &first, &mask)) {
        return nullptr;
    }
    rtp_packet* found[RTP_FEC_MAX_PROTECTED];
    int found_count = 0;
    unsigned missing_seq = 0;
    if (fec_find_protected_packets(first, mask, media, n, false, found, &found_count,
                                   &missing_seq) != 1) {
        return nullptr;
    }
    int d = fec->length - RTP_FEC_HEADER_LENGTH;
    for (int i = 0; i < found_count; ++i) {
        if (found[i]->length > d) {
            d = found[i]->length;
        }
    }
    rtp_packet* pkt = rtp_packet_create_empty_packet(ctx, d);
    std::memset(pkt->data, 0, d);
    unsigned length_recovery = fecBe16(fec->data + 8);
    for (int i = 0; i < found_count; ++i) {
        fecXor(pkt->data, found[i]->data, found[i]->length);
        if (found[i]->length >= 13) {
            length_recovery ^= static_cast<unsigned>(found[i]->length - FEC_RTP_HEADER);
        }
    }
    if (fec->length > RTP_FEC_HEADER_LENGTH) {
        fecXor(pkt->data, fec->data + RTP_FEC_HEADER_LENGTH, fec->length - RTP_FEC_HEADER_LENGTH);
    }
    if (d >= 4) {
        fecPutBe16(pkt->data + 2, missing_seq);
    }
    // A corrupted length recovery must not reach past the bytes rebuilt.
    int length = static_cast<int>(length_recovery) + FEC_RTP_HEADER;
    if (length > d) {
        length = d;
    }
    return fecFinish(pkt, length);
}

rtp_packet* recover_packet_ucfec(rtp_context* ctx, rtp_packet* fec, rtp_packet** media, int n)
{
    unsigned first = 0, mask = 0;
    if (!fecProtection(fec, true, &first, &mask)) {
        return nullptr;
    }
    rtp_packet* found[RTP_FEC_MAX_PROTECTED];
    int found_count = 0;
    unsigned missing_seq = 0;
    if (fec_find_protected_packets(first, mask, media, n, true, found, &found_count,
                                   &missing_seq) != 1) {
        return nullptr;
    }
    const uint8_t* h = fec->data + fec->header_length;
    int d = fec->length - fec->header_length - UCFEC_HEADER;
    for (int i = 0; i < found_count; ++i) {
        if (found[i]->length > d) {
            d = found[i]->length;
        }
    }
    if (d < 0) {
        d = 0;
    }
    int made = d + UCFEC_REBUILD_SLACK;
    rtp_packet* pkt = rtp_packet_create_empty_packet(ctx, made);
    std::memset(pkt->data, 0, made);
    unsigned length_recovery = fecBe16(h + 8);
    for (int i = 0; i < found_count; ++i) {
        rtp_packet* m = found[i];
        int header = m->header_length >= FEC_RTP_HEADER ? m->header_length : FEC_RTP_HEADER;
        int payload = m->length - header;
        fecXor(pkt->data, m->data, FEC_RTP_HEADER);
        if (payload > 0) {
            fecXor(pkt->data + FEC_RTP_HEADER, m->data + header, payload);
            length_recovery ^= static_cast<unsigned>(payload);
        }
    }
    int fec_bytes = fec->length - UCFEC_XOR_OFFSET;
    // A FEC packet with a long RTP header carries more than the rebuilt packet can hold.
    if (fec_bytes > made - FEC_RTP_HEADER) {
        fec_bytes = made - FEC_RTP_HEADER;
    }
    if (fec_bytes > 0) {
        fecXor(pkt->data + FEC_RTP_HEADER, fec->data + UCFEC_XOR_OFFSET, fec_bytes);
    }
    pkt->data[0] = 0x80;
    pkt->data[1] ^= h[1];
    fecPutBe16(pkt->data + 2, missing_seq);
    std::memcpy(pkt->data + 4, fec->data + 4, 8);
    int length = static_cast<int>(length_recovery & 0xFFFF) + FEC_RTP_HEADER;
    if (length > made) {
        length = made;
    }
    return fecFinish(pkt, length);
}

unsigned fecClock90k(rtp_fec_receiver* r)
{
    return static_cast<unsigned>(rtp_90khz_clock(r->context));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Generation

rtp_packet* generate_fec_packet_from_mask(rtp_context* ctx, rtp_packet** history, int count)
{
    if (count == 0) {
        return nullptr;
    }
    zv_media_assertf(count <= RTP_FEC_MAX_PROTECTED, "%s", "num_packets<=16");
    rtp_packet* pkt0 = history[0];
    zv_media_assertf(pkt0 != nullptr, "%s", "pkt0!=0");
    rtp_packet* selected[RTP_FEC_MAX_PROTECTED];
    int n = 0;
    for (int k = count - 1; k >= 0; --k) {
        if (pkt0->fec_mask & (1u << k)) {
            selected[n++] = history[k];
        }
    }
    return generate_fec_packet(ctx, selected, n);
}

rtp_packet* generate_fec_packet(rtp_context* ctx, rtp_packet** packets, int n)
{
    if (n == 0) {
        return nullptr;
    }
    int longest = 0;
    for (int i = 0; i < n; ++i) {
        rtp_packet* pkt = packets[i];
        zv_media_assertf(pkt != nullptr && pkt->data != nullptr && pkt->length > FEC_RTP_HEADER,
                         "%s", "(pkt!=0)&&(pkt->data!=0)&&(pkt->length>12)");
        if (pkt->length > longest) {
            longest = pkt->length;
        }
    }
    unsigned base = packets[0]->sequence_number;
    unsigned mask = 0;
    uint8_t header[10] = {};
    for (int i = 0; i < n; ++i) {
        unsigned d = (packets[i]->sequence_number - base) & 0xFFFF;
        if (d < RTP_FEC_MAX_PROTECTED) {
            mask |= 0x8000u >> d;
        }
        uint8_t string[10];
        std::memcpy(string, packets[i]->data, 8);
        fecPutBe16(string + 8, static_cast<unsigned>(packets[i]->length - FEC_RTP_HEADER));
        for (int k = 0; k < 10; ++k) {
            header[k] ^= string[k];
        }
    }
    rtp_packet* fec = rtp_packet_create_empty_packet(ctx, longest + 19);
    uint8_t* d = fec->data;
    std::memset(d, 0, RTP_FEC_HEADER_LENGTH + longest);
    d[0] = header[0] & 0x3F;
    d[1] = header[1];
    std::memcpy(d + 2, packets[0]->data + 2, 6);
    d[8] = header[8];
    d[9] = header[9];
    fecPutBe16(d + 10, static_cast<unsigned>(n));
    fecPutBe16(d + 12, mask);
    for (int i = 0; i < n; ++i) {
        fecXor(d + RTP_FEC_HEADER_LENGTH, packets[i]->data, packets[i]->length);
    }
    fec->length = RTP_FEC_HEADER_LENGTH + longest;
    fec->flags = packets[0]->flags | RTP_PACKET_IS_FEC;
    fec->ssrc = packets[0]->ssrc;
    fec->pacing_stream_id = packets[0]->pacing_stream_id;
    fec->pacing_bandwidth = packets[0]->pacing_bandwidth;
    return fec;
}

// ---------------------------------------------------------------------------------------------
// Recovery

bool fec_packet_protects_seq(rtp_packet* fec, unsigned seq, bool ucfec)
{
    unsigned first = 0, mask = 0;
    if (!fecProtection(fec, ucfec, &first, &mask)) {
        return false;
    }
    unsigned d = (seq - first) & 0xFFFF;
    return d < RTP_FEC_MAX_PROTECTED && (mask & (0x8000u >> d)) != 0;
}

rtp_packet* recover_packet(rtp_context* ctx, rtp_packet* fec, rtp_packet** media, int n, bool ucfec)
{
    return ucfec ? recover_packet_ucfec(ctx, fec, media, n)
                 : recover_packet_rfc5109(ctx, fec, media, n);
}

void dump_fec_packet(rtp_packet* fec, bool ucfec)
{
    if (!ucfec && fec && fec->data && fec->length > 13) {
        zv_printf("FEC packet base %d mask %x\n", fecBe16(fec->data + 2), fecBe16(fec->data + 12));
    }
}

void strip_additional_zv_fec_bytes(rtp_packet* pkt)
{
    (void)pkt;
}

// ---------------------------------------------------------------------------------------------
// Receiver

rtp_fec_receiver* rtp_fec_receiver_create(media_block_allocator* allocator, rtp_context* ctx,
                                          unsigned clock_rate)
{
    void* block = media_block_alloc(allocator, sizeof(rtp_fec_receiver));
    if (!block) {
        return nullptr;
    }
    std::memset(block, 0, sizeof(rtp_fec_receiver));
    rtp_fec_receiver* r = static_cast<rtp_fec_receiver*>(block);
    r->allocator = allocator;
    r->context = ctx;
    r->enabled = true;
    r->clock_rate = clock_rate;
    return r;
}

void rtp_fec_receiver_set_ucfec(rtp_fec_receiver* r, bool ucfec)
{
    if (r) {
        r->ucfec = ucfec;
    }
}

void rtp_fec_receiver_reset(rtp_fec_receiver* r)
{
    if (!r) {
        return;
    }
    for (rtp_packet*& pkt : r->media) {
        rtp_packet_safe_destroy(&pkt);
    }
    for (rtp_packet*& pkt : r->fec) {
        rtp_packet_safe_destroy(&pkt);
    }
    r->media_packets_stored = 0;
    r->fec_packets_stored = 0;
    r->smoothed_fec_span = 0;
    r->fec_delay = 0;
}

void rtp_fec_receiver_destroy(rtp_fec_receiver* r)
{
    if (!r) {
        return;
    }
    rtp_fec_receiver_reset(r);
    media_block_free(r->allocator, r);
}

int test_fec_packet(rtp_fec_receiver* r, rtp_packet* fec, unsigned* span)
{
    unsigned first = 0, mask = 0;
    *span = 0;
    if (!fecProtection(fec, r->ucfec, &first, &mask) || mask == 0) {
        return -1;
    }
    rtp_packet* found[RTP_FEC_MAX_PROTECTED];
    int found_count = 0;
    unsigned missing_seq = 0;
    if (fec_find_protected_packets(first, mask, r->media, RTP_FEC_MAX_PROTECTED, r->ucfec, found,
                                   &found_count, &missing_seq) != 0) {
        return -1;
    }
    for (int i = 0; i < found_count; ++i) {
        uint64_t trail = fec->arrival_time - found[i]->arrival_time;
        if (fec->arrival_time >= found[i]->arrival_time && trail < FEC_SPAN_LIMIT &&
            trail > *span) {
            *span = static_cast<unsigned>(trail);
        }
    }
    // Leave one out at random and check that it comes back byte for byte.
    int left_out = static_cast<int>((zv_rand() & 0xFF) % static_cast<unsigned>(found_count));
    rtp_packet* others[RTP_FEC_MAX_PROTECTED];
    int n = 0;
    for (int i = 0; i < found_count; ++i) {
        if (i != left_out) {
            others[n++] = found[i];
        }
    }
    rtp_packet* rebuilt = recover_packet(r->context, fec, others, n, r->ucfec);
    rtp_packet* original = found[left_out];
    bool same = rebuilt && rebuilt->length == original->length &&
                std::memcmp(rebuilt->data, original->data, original->length) == 0;
    rtp_packet_destroy(rebuilt);
    return same ? 1 : 0;
}

bool rtp_fec_receiver_process_packet(rtp_fec_receiver* r, rtp_packet* pkt)
{
    if (!r || !pkt || !pkt->data || !(pkt->flags & RTP_PACKET_VALID)) {
        return false;
    }
    // The receiver flags FEC packets of either form before handing them in.
    if (!(pkt->flags & RTP_PACKET_IS_FEC)) {
        if (r->enabled) {
            rtp_packet*& slot = r->media[r->media_packets_stored % RTP_FEC_MAX_PROTECTED];
            rtp_packet_safe_destroy(&slot);
            slot = rtp_packet_reference(pkt);
            ++r->media_packets_stored;
        }
        return false;
    }
    unsigned now = fecClock90k(r);
    pkt->arrival_time = now;
    if (!r->enabled) {
        return true;
    }
    rtp_packet*& slot = r->fec[r->fec_packets_stored & 1];
    rtp_packet_safe_destroy(&slot);
    slot = rtp_packet_reference(pkt);
    ++r->fec_packets_stored;
    if (r->self_tests_passed > 0 && now - r->last_passed_test_time <= RTP_FEC_SELF_TEST_INTERVAL) {
        return true;
    }
    unsigned span = 0;
    int result = test_fec_packet(r, pkt, &span);
    if (result < 0) {
        return true;
    }
    ++r->self_tests_run;
    if (result == 0) {
        return true;
    }
    ++r->self_tests_passed;
    unsigned sample = span * 18 / 16;
    if (r->smoothed_fec_span >= sample) {
        r->smoothed_fec_span = (r->smoothed_fec_span + 15 * sample + 8) / 16;
    } else {
        r->smoothed_fec_span = sample;
    }
    r->last_passed_test_time = now;
    r->fec_delay = static_cast<int32_t>(uint64_t(r->clock_rate) * r->smoothed_fec_span / 90000);
    return true;
}

rtp_packet* rtp_fec_receiver_attempt_recover(rtp_fec_receiver* r, unsigned seq)
{
    if (!r) {
        return nullptr;
    }
    for (rtp_packet* fec : r->fec) {
        if (fec && fec_packet_protects_seq(fec, seq, r->ucfec)) {
            rtp_packet* pkt =
                recover_packet(r->context, fec, r->media, RTP_FEC_MAX_PROTECTED, r->ucfec);
            if (pkt) {
                pkt->flags |= RTP_PACKET_FEC_RECOVERED;
                return pkt;
            }
        }
    }
    return nullptr;
}

int rtp_fec_receiver_get_fec_delay(rtp_fec_receiver* r)
{
    return r ? r->fec_delay : 0;
}

void test_recover_packet(rtp_fec_receiver* r, rtp_packet* fec, rtp_packet* pkt)
{
    rtp_packet* others[RTP_FEC_MAX_PROTECTED];
    int n = 0;
    for (rtp_packet* m : r->media) {
        if (m && m->sequence_number != pkt->sequence_number) {
            others[n++] = m;
        }
    }
    rtp_packet* test = recover_packet(r->context, fec, others, n, r->ucfec);
    if (test) {
        zv_media_assertf(test->length == pkt->length, "%s", "test->length==pkt->length");
        rtp_packet_destroy(test);
    }
}

void rtp_fec_receiver_test_recover(rtp_fec_receiver* r, unsigned seq, rtp_packet* pkt)
{
    if (!r || !pkt) {
        return;
    }
    for (rtp_packet* fec : r->fec) {
        if (fec && fec_packet_protects_seq(fec, seq, r->ucfec)) {
            test_recover_packet(r, fec, pkt);
        }
    }
}
