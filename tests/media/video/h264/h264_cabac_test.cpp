// CABAC: the encoding and decoding engines against each other (random bins, binarisations,
// carries through held-back chunks, the flush), context initialisation, and CABAC streams of
// the second encoder's main profile decoded bit for bit like ffmpeg.
#include "media/media_common/bitstream/bitstream.h"
#include "media/video/h264/h264_cabac.h"
#include "media/video/h264/h264_decoder.h"
#include "tests/media/video/h264/h264_decoder_test_support.h"
#include "tests/support/audio_peer.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// One coded symbol of a round trip.
struct Symbol
{
    enum Kind { CONTEXT, BYPASS, FINAL, UNARY, UNARY_MAX, LEVEL, MV, EG } kind;
    unsigned value;
    int ctx;
    unsigned max;
};

struct Coded
{
    std::vector<unsigned char> bytes;
    int length = 0;
};

Coded encodeSymbols(const std::vector<Symbol>& symbols, int contexts)
{
    Coded out;
    out.bytes.assign(16 * symbols.size() + 64, 0);
    bs_wr w;
    bs_wr_init(&w, out.bytes.data(), static_cast<int>(out.bytes.size()));
    EncodingEnvironment eep;
    arienco_start_encoding(&eep, &w);
    std::vector<BiContextType> ctx(contexts);
    for (int i = 0; i < contexts; ++i) {
        h264_cabac_init_context(&ctx[i], (i * 7) % 40 - 20, 40 + i % 50, 26);
    }
    for (const Symbol& s : symbols) {
        BiContextType* c = &ctx[s.ctx];
        switch (s.kind) {
        case Symbol::CONTEXT:
            biari_encode_symbol(&eep, static_cast<short>(s.value), c);
            break;
        case Symbol::BYPASS:
            biari_encode_symbol_eq_prob(&eep, static_cast<short>(s.value));
            break;
        case Symbol::FINAL:
            biari_encode_symbol_final(&eep, static_cast<short>(s.value));
            break;
        case Symbol::UNARY:
            unary_bin_encode(&eep, s.value, c, 1);
            break;
        case Symbol::UNARY_MAX:
            unary_bin_max_encode(&eep, s.value, c, 1, s.max);
            break;
        case Symbol::LEVEL:
            unary_exp_golomb_level_encode(&eep, s.value, c);
            break;
        case Symbol::MV:
            unary_exp_golomb_mv_encode(&eep, s.value, c, 3);
            break;
        case Symbol::EG:
            exp_golomb_encode_eq_prob(&eep, s.value, static_cast<int>(s.max));
            break;
        }
    }
    biari_encode_symbol_final(&eep, 1);
    arienco_done_encoding(&eep);
    bs_wr_flush(&w);
    out.length = bs_wr_num_bits(&w) / 8;
    return out;
}

// Decodes the symbols back; returns the index of the first mismatch or -1.
int decodeSymbols(const Coded& coded, const std::vector<Symbol>& symbols, int contexts)
{
    std::vector<unsigned char> buf(coded.bytes.begin(), coded.bytes.begin() + coded.length);
    buf.resize(buf.size() + 8, 0xFF);
    DecodingEnvironment dep;
    int position = 0;
    arideco_start_decoding(&dep, coded.length + 3, buf.data(), 0, &position);
    std::vector<BiContextType> ctx(contexts);
    for (int i = 0; i < contexts; ++i) {
        h264_cabac_init_context(&ctx[i], (i * 7) % 40 - 20, 40 + i % 50, 26);
    }
    for (size_t i = 0; i < symbols.size(); ++i) {
        const Symbol& s = symbols[i];
        BiContextType* c = &ctx[s.ctx];
        unsigned got = 0;
        switch (s.kind) {
        case Symbol::CONTEXT:
            got = static_cast<unsigned>(biari_decode_symbol(&dep, c));
            break;
        case Symbol::BYPASS:
            got = static_cast<unsigned>(biari_decode_symbol_eq_prob(&dep));
            break;
        case Symbol::FINAL:
            got = static_cast<unsigned>(biari_decode_final(&dep));
            break;
        case Symbol::UNARY:
            got = unary_bin_decode(&dep, c, 1);
            break;
        case Symbol::UNARY_MAX:
            // The decoder takes one less than the encoder.
            got = unary_bin_max_decode(&dep, c, 1, s.max - 1);
            break;
        case Symbol::LEVEL:
            got = unary_exp_golomb_level_decode(&dep, c);
            break;
        case Symbol::MV:
            got = unary_exp_golomb_mv_decode(&dep, c, 3);
            break;
        case Symbol::EG:
            got = exp_golomb_decode_eq_prob(&dep, static_cast<int>(s.max));
            break;
        }
        if (got != s.value) {
            return static_cast<int>(i);
        }
    }
    if (biari_decode_final(&dep) != 1) {
        return static_cast<int>(symbols.size());
    }
    return -1;
}

} // namespace

TEST(H264Cabac, RandomSymbolsRoundTrip)
{
    std::mt19937 rng(72);
    const int contexts = 24;
    for (int round = 0; round < 200; ++round) {
        std::vector<Symbol> symbols;
        int count = 1 + static_cast<int>(rng() % 600);
        // Skewed bins drive the states far from equiprobable, which makes long runs of
        // 0xFFFF chunks and carries through them.
        unsigned skew = rng() % 4;
        for (int i = 0; i < count; ++i) {
            Symbol s{Symbol::CONTEXT, 0, static_cast<int>(rng() % 20), 0};
            unsigned pick = rng() % 100;
            if (pick < 60) {
                s.value = skew ? (rng() % (8 * skew) == 0 ? 1 : 0) : rng() % 2;
            } else if (pick < 75) {
                s.kind = Symbol::BYPASS;
                s.value = skew == 3 ? 1 : rng() % 2;
            } else if (pick < 78) {
                s.kind = Symbol::FINAL;
                s.value = 0;
            } else if (pick < 83) {
                s.kind = Symbol::UNARY;
                s.value = rng() % 20;
            } else if (pick < 88) {
                s.kind = Symbol::UNARY_MAX;
                s.max = 1 + rng() % 4;
                s.value = rng() % (s.max + 1);
            } else if (pick < 93) {
                s.kind = Symbol::LEVEL;
                s.value = rng() % 4 == 0 ? rng() % 5000 : rng() % 20;
            } else if (pick < 97) {
                s.kind = Symbol::MV;
                s.value = rng() % 3 == 0 ? rng() % 3000 : rng() % 12;
            } else {
                s.kind = Symbol::EG;
                s.max = rng() % 4;
                s.value = rng() % 100000;
            }
            symbols.push_back(s);
        }
        Coded coded = encodeSymbols(symbols, contexts);
        ASSERT_EQ(-1, decodeSymbols(coded, symbols, contexts)) << "round " << round;
        ASSERT_GT(coded.length, 0);
        // The flush ends on the stop bit.
        unsigned char last = coded.bytes[coded.length - 1];
        EXPECT_NE(0, last) << "round " << round;
    }
}

// Binarisations as bin strings: the number of bins each value takes, checked by decoding the
// bins one by one as bypass-equivalent context bins.
TEST(H264Cabac, BinarisationEdges)
{
    struct Case
    {
        const char* title;
        Symbol symbol;
        std::vector<int> bins; // expected bins on the first context and the others
    };
    const Case cases[] = {
        {"unary max 2: 2 is two ones without a zero", {Symbol::UNARY_MAX, 2, 0, 2}, {1, 1}},
        {"unary max 2: 1 is a one and a zero", {Symbol::UNARY_MAX, 1, 0, 2}, {1, 0}},
        {"unary max 1: 1 is a single one", {Symbol::UNARY_MAX, 1, 0, 1}, {1}},
        {"unary max 1: 0 is a single zero", {Symbol::UNARY_MAX, 0, 0, 1}, {0}},
        {"level 12: twelve ones and a zero",
         {Symbol::LEVEL, 12, 0, 0},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
        {"level 13: thirteen ones, then Exp-Golomb 0 as one bypass zero",
         {Symbol::LEVEL, 13, 0, 0},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        // Encode the symbol, then read the same number of bins back through the plain bin
        // decoders: context bins on fresh contexts, a bypass bin for the level suffix.
        std::vector<Symbol> symbols{c.symbol};
        Coded coded = encodeSymbols(symbols, 4);
        std::vector<unsigned char> buf(coded.bytes.begin(), coded.bytes.begin() + coded.length);
        buf.resize(buf.size() + 8, 0xFF);
        DecodingEnvironment dep;
        int position = 0;
        arideco_start_decoding(&dep, coded.length + 3, buf.data(), 0, &position);
        BiContextType ctx[4];
        for (int i = 0; i < 4; ++i) {
            h264_cabac_init_context(&ctx[i], (i * 7) % 40 - 20, 40 + i % 50, 26);
        }
        std::vector<int> got;
        for (size_t i = 0; i < c.bins.size(); ++i) {
            bool suffix = c.symbol.kind == Symbol::LEVEL && i == 13;
            BiContextType* cx = c.symbol.kind == Symbol::LEVEL || i == 0 ? &ctx[0] : &ctx[1];
            got.push_back(suffix ? biari_decode_symbol_eq_prob(&dep)
                                 : biari_decode_symbol(&dep, cx));
        }
        EXPECT_EQ(c.bins, got) << c.title;
        EXPECT_EQ(1, biari_decode_final(&dep)) << c.title;
    }
}

TEST(H264Cabac, EngineEdges)
{
    // A context bin that uses up the last look-ahead bit refills before returning; a bypass bin
    // with one look-ahead bit left refills before comparing.
    std::vector<unsigned char> data = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE,
                                       0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    DecodingEnvironment dep;
    int position = 0;
    arideco_start_decoding(&dep, 9, data.data(), 0, &position);
    EXPECT_EQ(31, h264_cabac_lookahead_bits(&dep));
    EXPECT_EQ(510u, dep.range);
    EXPECT_EQ(5, position);
    EXPECT_EQ(3, h264_cabac_word_position(&dep));
    BiContextType ctx{0};
    while (h264_cabac_lookahead_bits(&dep) > 1) {
        biari_decode_symbol(&dep, &ctx);
    }
    EXPECT_GE(h264_cabac_lookahead_bits(&dep), 1);
    int before = position;
    biari_decode_symbol_eq_prob(&dep);
    EXPECT_EQ(32, h264_cabac_lookahead_bits(&dep));
    EXPECT_EQ(before + 4, position);
    // The word at 5 is the data's, the one at 7 filler: it ends at the length.
    EXPECT_EQ((0xBCDE7777u << 1) | 1, static_cast<uint32_t>(dep.value));

    // The terminating bin returning 1 leaves the engine untouched.
    DecodingEnvironment end;
    std::vector<unsigned char> ones(16, 0xFF);
    position = 0;
    arideco_start_decoding(&end, 16, ones.data(), 0, &position);
    DecodingEnvironment saved = end;
    EXPECT_EQ(1, biari_decode_final(&end));
    EXPECT_EQ(saved.range, end.range);
    EXPECT_EQ(saved.value, end.value);
    EXPECT_EQ(position, 5);

    // Reads past the length give filler words (offset, look-ahead bits, sentinel bit).
    std::vector<unsigned char> two = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    position = 0;
    arideco_start_decoding(&end, 2, two.data(), 0, &position);
    EXPECT_EQ((uint64_t(0xAA) << 34) | (uint64_t(0x77777777) << 2) | 2u, end.value);

    // Carry through held-back 0xFFFF chunks: the chunks become 0x0000 and the pending byte
    // gains one.
    std::vector<unsigned char> out(64, 0);
    bs_wr w;
    bs_wr_init(&w, out.data(), static_cast<int>(out.size()));
    EncodingEnvironment eep;
    arienco_start_encoding(&eep, &w);
    eep.buffer = 0x1234;
    eep.pending = 1;
    eep.chunks_outstanding = 2;
    eep.low = (1u << 26) - 1;
    eep.bits_to_go = 16;
    biari_encode_symbol_eq_prob(&eep, 1);
    EXPECT_EQ(0u, eep.chunks_outstanding);
    EXPECT_EQ(1, eep.pending);
    EXPECT_EQ(0u, eep.buffer);
    bs_wr_flush(&w);
    ASSERT_EQ(32, bs_wr_num_bits(&w));
    EXPECT_EQ((std::vector<unsigned char>{0x12, 0x35, 0x00, 0x00}),
              std::vector<unsigned char>(out.begin(), out.begin() + 4));
}

// The tables over context codes (state * 2 + MPS) against entries of the standard's state
// tables: the encoder shares them, so a wrong entry would still round-trip.
TEST(H264Cabac, ContextCodeTables)
{
    struct Case
    {
        int state, mps, lps; // before, and the kind of symbol
        int next_state, next_mps;
    };
    const Case transitions[] = {
        {0, 0, 0, 1, 0},   {0, 1, 1, 0, 0},   {0, 0, 1, 0, 1},   {1, 1, 1, 0, 1},
        {62, 1, 0, 62, 1}, {61, 0, 0, 62, 0}, {62, 0, 1, 38, 0}, {30, 1, 1, 23, 1},
    };
    for (const Case& c : transitions) {
        int code = 2 * c.state + c.mps;
        int next = h264_cabac_tables.transition[c.lps ? 127 - code : 128 + code];
        EXPECT_EQ(c.next_state, next >> 1) << c.state << "/" << c.mps << " lps " << c.lps;
        EXPECT_EQ(c.next_mps, next & 1) << c.state << "/" << c.mps << " lps " << c.lps;
    }
    struct Lps
    {
        int state;
        unsigned range;
        int rlps;
    };
    const Lps lps[] = {{0, 256, 128}, {0, 510, 240}, {12, 383, 94}, {62, 448, 9}, {40, 320, 22}};
    for (const Lps& l : lps) {
        for (int mps = 0; mps < 2; ++mps) {
            int code = 2 * l.state + mps;
            EXPECT_EQ(l.rlps,
                      static_cast<int>(h264_cabac_tables.lps_range[code * 8 + (l.range >> 6)]))
                << "state " << l.state << " range " << l.range;
        }
    }
}

// The decoding process done one bit at a time, as the standard writes it: 9-bit range and
// offset, renormalised by doubling.
struct ReferenceDecoder
{
    const std::vector<unsigned char>& data;
    size_t bit = 0;
    unsigned range = 510;
    unsigned offset = 0;

    explicit ReferenceDecoder(const std::vector<unsigned char>& bytes) : data(bytes)
    {
        for (int i = 0; i < 9; ++i) {
            offset = (offset << 1) | nextBit();
        }
    }
    unsigned nextBit()
    {
        unsigned b = (data[bit / 8] >> (7 - bit % 8)) & 1;
        ++bit;
        return b;
    }
    int decode(uint8_t* code)
    {
        unsigned rlps = h264_cabac_tables.lps_range[*code * 8 + 4 + ((range >> 6) & 3)];
        range -= rlps;
        int bin;
        if (offset >= range) {
            bin = !(*code & 1);
            offset -= range;
            range = rlps;
            *code = h264_cabac_tables.transition[127 - *code];
        } else {
            bin = *code & 1;
            *code = h264_cabac_tables.transition[128 + *code];
        }
        while (range < 256) {
            range <<= 1;
            offset = (offset << 1) | nextBit();
        }
        return bin;
    }
    int bypass()
    {
        offset = (offset << 1) | nextBit();
        if (offset >= range) {
            offset -= range;
            return 1;
        }
        return 0;
    }
};

// Context bins in every state, both symbols and every range quarter, and bypass bins between
// them, against the reference: the engine renormalises from tables rather than bit by bit.
TEST(H264Cabac, EngineMatchesBitByBitDecoding)
{
    std::mt19937 rng(1127);
    for (int round = 0; round < 40; ++round) {
        std::vector<unsigned char> data(4096);
        // Runs of zero or one bytes hold the offset near either end of the range, where the
        // less probable symbol of skewed states comes out.
        int fill = static_cast<int>(rng() % 3);
        for (unsigned char& b : data) {
            b = fill == 0
                    ? static_cast<unsigned char>(rng())
                    : (rng() % 8 ? (fill == 1 ? 0x00 : 0xFF) : static_cast<unsigned char>(rng()));
        }
        // A first offset of 510 or 511 is not a stream; any other keeps the offset in range.
        data[0] &= 0x7F;
        DecodingEnvironment dep;
        int position = 0;
        arideco_start_decoding(&dep, static_cast<int>(data.size()), data.data(), 0, &position);
        ReferenceDecoder ref(data);
        std::vector<BiContextType> ours(126);
        std::vector<uint8_t> theirs(126);
        for (int i = 0; i < 126; ++i) {
            ours[i].code = static_cast<uint8_t>(i);
            theirs[i] = static_cast<uint8_t>(i);
        }
        // Stay clear of the end: the engine reads whole words ahead.
        while (ref.bit + 64 < 8 * data.size()) {
            if (rng() % 5 == 0) {
                ASSERT_EQ(ref.bypass(), biari_decode_symbol_eq_prob(&dep)) << "round " << round;
            } else {
                int c = static_cast<int>(rng() % 126);
                ASSERT_EQ(ref.decode(&theirs[c]), biari_decode_symbol(&dep, &ours[c]))
                    << "round " << round << " context " << c;
                ASSERT_EQ(theirs[c], ours[c].code) << "round " << round;
            }
            ASSERT_EQ(ref.range, dep.range) << "round " << round;
            ASSERT_EQ(ref.offset, dep.value >> 33) << "round " << round;
            // The slice decoder's count of bytes taken, as by an engine of 16-bit words: an
            // odd number (the first byte, then words), 1 to 16 bits ahead of the bits used.
            int words = h264_cabac_word_position(&dep);
            ASSERT_EQ(1, words & 1) << "round " << round;
            ASSERT_GE(8 * static_cast<size_t>(words), ref.bit + 1) << "round " << round;
            ASSERT_LE(8 * static_cast<size_t>(words), ref.bit + 16) << "round " << round;
        }
    }
}

TEST(H264Cabac, ContextInitialisation)
{
    struct Case
    {
        int m, n, qp;
        int state, mps;
    };
    const Case cases[] = {
        {20, -15, 0, 62, 0},   {0, 64, 51, 0, 1},     {0, 63, 26, 0, 0},
        {-28, 127, 51, 26, 0}, {127, 127, 51, 62, 1}, {-30, 127, 26, 14, 1},
    };
    for (const Case& c : cases) {
        BiContextType ctx;
        h264_cabac_init_context(&ctx, c.m, c.n, c.qp);
        EXPECT_EQ(c.state, h264_cabac_state(ctx)) << c.m << "," << c.n << " qp " << c.qp;
        EXPECT_EQ(c.mps, h264_cabac_mps(ctx)) << c.m << "," << c.n << " qp " << c.qp;
    }
    // I slices leave the P-only motion contexts alone; every model differs on mb_skip.
    MotionInfoContexts motion;
    TextureInfoContexts texture;
    std::memset(&motion, 0xAB, sizeof(motion));
    h264_encoder_init_cabac_contexts(&motion, &texture, true, 26, 0);
    EXPECT_EQ(0xAB, motion.mv_res_contexts[0][0].code);
    BiContextType skip[3];
    for (int model = 0; model < 3; ++model) {
        h264_encoder_init_cabac_contexts(&motion, &texture, false, 26, model);
        skip[model] = motion.mb_type_contexts[1][0];
    }
    EXPECT_FALSE(skip[0].code == skip[1].code && skip[1].code == skip[2].code);
}

// ---------------------------------------------------------------------------------------------
// Streams

namespace {

// A CABAC stream through the encoder library behind ffmpeg, for parameters its command line
// does not offer (cabac_init_idc).
std::string libx264Stream(const std::string& dir, const std::string& size, int frames,
                          const std::string& params, std::string* log)
{
    std::string path = dir + "/libx264.264";
    int status = 0;
    *log =
        zvtest::runPeer("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" + size +
                            ":rate=25 -frames:v " + std::to_string(frames) +
                            " -pix_fmt yuv420p -c:v libx264 -profile:v main -x264-params " +
                            params + " -f h264 " + path,
                        &status);
    return status == 0 ? zvtest::readFile(path) : std::string();
}

// The cabac_init_idc values the slices of a stream carry, as ffmpeg's header trace shows them.
std::string cabacInitIdcs(const std::string& dir, const std::string& stream)
{
    std::string path = dir + "/idc.264";
    std::ofstream(path, std::ios::binary) << stream;
    int status = 0;
    std::string trace = zvtest::runPeer(
        "ffmpeg -hide_banner -i " + path + " -c copy -bsf:v trace_headers -f null - 2>&1", &status);
    std::string idcs;
    size_t at = 0;
    while ((at = trace.find("cabac_init_idc", at)) != std::string::npos) {
        size_t eq = trace.find("= ", at);
        idcs += trace.substr(eq + 2, 1);
        at = eq;
    }
    return idcs;
}

} // namespace

TEST(H264CabacStreams, MatchFfmpeg)
{
    if (!zvtest::haveProgram("x264") || !zvtest::haveProgram("ffmpeg")) {
        GTEST_SKIP() << "x264 or ffmpeg missing";
    }
    const std::string subset =
        "--profile main --bframes 0 --ref 1 --weightp 0 --partitions p8x8,i4x4 --no-8x8dct ";
    struct Case
    {
        const char* title;
        const char* size;
        int width;
        int height;
        int frames;
        const char* options; // x264 command line, or libx264 parameters when lib is set
        bool lib;
    };
    const Case cases[] = {
        {"QCIF, qp 26", "176x144", 176, 144, 8, "--qp 26", false},
        {"QCIF, qp 10, 3 slices", "176x144", 176, 144, 5, "--qp 10 --slices 3", false},
        {"QCIF, qp 48, deblocking -2:3", "176x144", 176, 144, 6, "--qp 48 --deblock -2:3", false},
        {"QCIF, qp 34, constrained intra, keyint 3", "176x144", 176, 144, 7,
         "--qp 34 --constrained-intra --keyint 3", false},
        {"CIF, qp 20, 3 slices", "352x288", 352, 288, 3, "--qp 20 --slices 3", false},
        {"720p, crf 23", "1280x720", 1280, 720, 2, "--crf 23 --preset fast", false},
        {"cabac_init_idc 1", "176x144", 176, 144, 5,
         "bframes=0:ref=1:weightp=0:partitions=p8x8,i4x4:8x8dct=0:cabac-idc=1:qp=24", true},
        {"cabac_init_idc 2", "176x144", 176, 144, 5,
         "bframes=0:ref=1:weightp=0:partitions=p8x8,i4x4:8x8dct=0:cabac-idc=2:qp=30", true},
    };
    zvtest::TempDir dir;
    std::vector<zvtest::ReferenceRequest> requests;
    for (const Case& c : cases) {
        std::string log;
        std::string stream =
            c.lib ? libx264Stream(dir.path(), c.size, c.frames, c.options, &log)
                  : zvtest::x264Stream(dir.path(), c.size, c.frames, subset + c.options, &log);
        ASSERT_FALSE(stream.empty()) << c.title << log;
        requests.push_back({stream, c.width, c.height});
    }
    EXPECT_EQ(std::string(4, '1'), cabacInitIdcs(dir.path(), requests[6].stream));
    EXPECT_EQ(std::string(4, '2'), cabacInitIdcs(dir.path(), requests[7].stream));
    std::string log;
    auto references = zvtest::ffmpegPictures(dir.path(), requests, &log);
    for (size_t i = 0; i < requests.size(); ++i) {
        const Case& c = cases[i];
        ASSERT_EQ(static_cast<size_t>(c.frames), references[i].size()) << c.title << log;
        zvtest::RecordingDecoder dec;
        dec.decodeAnnexB(requests[i].stream);
        EXPECT_EQ("", zvtest::firstDifference(dec.pictures(), references[i])) << c.title;
        for (const zvtest::DecodedOutput& o : dec.outputs) {
            EXPECT_EQ(0, o.error) << c.title;
        }
    }
}

// Outside the supported subset the arithmetic decoder would lose step: the slice ends at that
// macroblock with error 37 (sub-macroblocks below 8x8) or 38 (two active references); the
// intra picture before it still comes out, and the damaged ones are the frame level's to judge.
TEST(H264CabacStreams, OutOfSubsetEndsTheSlice)
{
    if (!zvtest::haveProgram("x264")) {
        GTEST_SKIP() << "x264 missing";
    }
    struct Case
    {
        const char* title;
        const char* options;
        video_decoder_error_t error;
    };
    const Case cases[] = {
        {"4x4 partitions", "--partitions p8x8,p4x4,i4x4 --ref 1 --qp 20", 37},
        {"two references", "--partitions p8x8,i4x4 --ref 2 --qp 26", 38},
    };
    zvtest::TempDir dir;
    for (const Case& c : cases) {
        std::string log;
        std::string stream = zvtest::x264Stream(
            dir.path(), "176x144", 6,
            std::string("--profile main --bframes 0 --weightp 0 --no-8x8dct ") + c.options, &log);
        ASSERT_FALSE(stream.empty()) << c.title << log;
        zvtest::RecordingDecoder dec;
        dec.decodeAnnexB(stream);
        bool seen = false;
        for (const zvtest::DecodedOutput& o : dec.outputs) {
            seen |= o.error == c.error;
        }
        EXPECT_TRUE(seen) << c.title;
        EXPECT_GE(dec.pictures().size(), 1u) << c.title;
    }
}
