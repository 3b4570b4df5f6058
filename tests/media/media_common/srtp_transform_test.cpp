// Our SRTP transform against the system SRTP library, byte for byte, and the RFC 3711 vectors.
#include "media/media_common/encryption/srtp_crypto.h"
#include "media/media_common/encryption/srtp_transform.h"
#include "tests/media/media_common/srtp_oracle.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace zvsrtp;

int keyLength(int profile)
{
    return profile == 3 || profile == 4 ? 46 : 30;
}

// One of our sessions over a single policy.
class OurSession
{
public:
    OurSession(int profile, const std::vector<uint8_t>& key, uint32_t ssrc, bool wildcard,
               bool send)
        : m_key(key)
    {
        srtp_policy_t policy;
        std::memset(&policy, 0, sizeof(policy));
        EXPECT_EQ(err_status_ok, crypto_policy_set_from_profile_for_rtp(
                                     &policy.rtp, static_cast<srtp_profile_t>(profile)));
        EXPECT_EQ(err_status_ok, crypto_policy_set_from_profile_for_rtcp(
                                     &policy.rtcp, static_cast<srtp_profile_t>(profile)));
        policy.ssrc.type = wildcard ? (send ? ssrc_any_outbound : ssrc_any_inbound) : ssrc_specific;
        policy.ssrc.value = ssrc;
        policy.key = m_key.data();
        EXPECT_EQ(err_status_ok, srtp_create(&m_session, &policy));
    }
    ~OurSession() { srtp_dealloc(m_session); }

    int run(std::vector<uint8_t>& p, bool protect, bool rtcp, unsigned trailing = 0)
    {
        int length = static_cast<int>(p.size());
        p.resize(p.size() + SRTP_MAX_TRAILER_LEN);
        err_status_t err;
        if (rtcp) {
            err = protect ? srtp_protect_rtcp(m_session, p.data(), &length)
                          : srtp_unprotect_rtcp(m_session, p.data(), &length);
        } else {
            err = protect
                      ? srtp_protect_with_trailing_bytes(m_session, p.data(), &length, trailing)
                      : srtp_unprotect_with_trailing_bytes(m_session, p.data(), &length, trailing);
        }
        p.resize(err == err_status_ok ? length : p.size() - SRTP_MAX_TRAILER_LEN);
        return err;
    }
    srtp_t session() { return m_session; }

private:
    std::vector<uint8_t> m_key;
    srtp_t m_session = nullptr;
};

struct CrossCase
{
    int profile;
    int payload;
    int csrcs;
    int extension_words;
};

class SrtpTransformCross : public ::testing::TestWithParam<CrossCase>
{
};

// Twelve packets across the sequence-number wrap: both sides produce the same bytes, each
// unprotects the other's, and both refuse a replay and a tampered packet with the same code.
TEST_P(SrtpTransformCross, MatchesTheSystemLibraryAcrossTheWrap)
{
    const CrossCase c = GetParam();
    const uint32_t ssrc = 0x11223344;
    std::vector<uint8_t> key = makeKey(keyLength(c.profile), 0x21);
    OurSession ours_tx(c.profile, key, ssrc, false, true);
    OurSession ours_rx(c.profile, key, ssrc, false, false);
    SrtpOracle lib_tx(c.profile, key, ssrc, false, true);
    SrtpOracle lib_rx(c.profile, key, ssrc, false, false);
    ASSERT_TRUE(lib_tx.ok() && lib_rx.ok());
    for (int i = 0; i < 12; ++i) {
        uint16_t seq = static_cast<uint16_t>(65530 + i);
        std::vector<uint8_t> clear =
            makeRtpBytes({seq, ssrc, c.csrcs, c.extension_words, c.payload, uint8_t(i)});
        std::vector<uint8_t> ours = clear;
        std::vector<uint8_t> theirs = clear;
        ASSERT_EQ(0, ours_tx.run(ours, true, false));
        ASSERT_EQ(0, lib_tx.protect(theirs));
        ASSERT_EQ(theirs, ours) << "packet " << i;
        std::vector<uint8_t> by_lib = ours;
        ASSERT_EQ(0, lib_rx.unprotect(by_lib));
        EXPECT_EQ(clear, by_lib);
        std::vector<uint8_t> by_us = theirs;
        ASSERT_EQ(0, ours_rx.run(by_us, false, false));
        EXPECT_EQ(clear, by_us);
        if (i == 6) {
            std::vector<uint8_t> again_ours = ours, again_lib = theirs;
            EXPECT_EQ(err_status_replay_fail, ours_rx.run(again_ours, false, false));
            EXPECT_EQ(err_status_replay_fail, lib_rx.unprotect(again_lib));
        }
    }
    // A tampered packet: one payload bit flipped.
    std::vector<uint8_t> tampered =
        makeRtpBytes({20, ssrc, c.csrcs, c.extension_words, c.payload, 0});
    ASSERT_EQ(0, ours_tx.run(tampered, true, false));
    tampered[tampered.size() - 12] ^= 1;
    std::vector<uint8_t> tampered_lib = tampered;
    EXPECT_EQ(err_status_auth_fail, ours_rx.run(tampered, false, false));
    EXPECT_EQ(err_status_auth_fail, lib_rx.unprotect(tampered_lib));
}

std::vector<CrossCase> crossCases()
{
    std::vector<CrossCase> cases;
    for (int profile = 1; profile <= 5; ++profile) {
        for (int payload : {160, 1200}) {
            cases.push_back({profile, payload, 0, 0});
            cases.push_back({profile, payload, 3, 2});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Profiles, SrtpTransformCross, ::testing::ValuesIn(crossCases()),
                         [](const ::testing::TestParamInfo<CrossCase>& info) {
                             return "p" + std::to_string(info.param.profile) + "_" +
                                    std::to_string(info.param.payload) +
                                    (info.param.csrcs ? "_csrc_ext" : "_plain");
                         });

class SrtcpTransformCross : public ::testing::TestWithParam<int>
{
};

TEST_P(SrtcpTransformCross, MatchesTheSystemLibrary)
{
    const int profile = GetParam();
    const uint32_t ssrc = 0xCAFE0001;
    std::vector<uint8_t> key = makeKey(keyLength(profile), 0x5A);
    OurSession ours_tx(profile, key, ssrc, false, true);
    OurSession ours_rx(profile, key, ssrc, false, false);
    SrtpOracle lib_tx(profile, key, ssrc, false, true);
    SrtpOracle lib_rx(profile, key, ssrc, false, false);
    ASSERT_TRUE(lib_tx.ok() && lib_rx.ok());
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> clear = makeRtcpBytes(ssrc, static_cast<uint8_t>(i));
        std::vector<uint8_t> ours = clear, theirs = clear;
        ASSERT_EQ(0, ours_tx.run(ours, true, true));
        ASSERT_EQ(0, lib_tx.protectRtcp(theirs));
        ASSERT_EQ(theirs, ours) << "packet " << i;
        // Index word after the packet; an 80-bit tag for every profile.
        EXPECT_EQ(clear.size() + 4 + 10, ours.size());
        std::vector<uint8_t> by_lib = ours, by_us = theirs;
        ASSERT_EQ(0, lib_rx.unprotectRtcp(by_lib));
        ASSERT_EQ(0, ours_rx.run(by_us, false, true));
        EXPECT_EQ(clear, by_lib);
        EXPECT_EQ(clear, by_us);
        if (i == 2) {
            std::vector<uint8_t> again_ours = ours, again_lib = theirs;
            EXPECT_EQ(err_status_replay_fail, ours_rx.run(again_ours, false, true));
            EXPECT_EQ(err_status_replay_fail, lib_rx.unprotectRtcp(again_lib));
        }
    }
    std::vector<uint8_t> bad_ours = makeRtcpBytes(ssrc, 0x40);
    ASSERT_EQ(0, ours_tx.run(bad_ours, true, true));
    bad_ours[9] ^= 0x80;
    std::vector<uint8_t> bad_lib = bad_ours;
    EXPECT_EQ(err_status_auth_fail, ours_rx.run(bad_ours, false, true));
    EXPECT_EQ(err_status_auth_fail, lib_rx.unprotectRtcp(bad_lib));
}

INSTANTIATE_TEST_SUITE_P(Profiles, SrtcpTransformCross, ::testing::Values(1, 2, 3, 4, 5));

// RFC 3711 appendix B.2 (AES-CM keystream) and B.3 (key derivation).
TEST(SrtpTransformVectors, KeystreamAndKeyDerivation)
{
    std::vector<uint8_t> session_key = fromHex("2B7E151628AED2A6ABF7158809CF4F3C");
    std::vector<uint8_t> iv = fromHex("F0F1F2F3F4F5F6F7F8F9FAFBFCFD0000");
    srtp_aes_cm* cm = srtp_aes_cm_create(session_key.data(), 16);
    ASSERT_NE(nullptr, cm);
    std::vector<uint8_t> stream(16 * 0x10000, 0);
    ASSERT_TRUE(srtp_aes_cm_apply(cm, iv.data(), stream.data(), stream.size()));
    srtp_aes_cm_destroy(cm);
    const struct
    {
        size_t block;
        const char* hex;
    } blocks[] = {
        {0, "E03EAD0935C95E80E166B16DD92B4EB4"},      {1, "D23513162B02D0F72A43A2FE4A5F97AB"},
        {2, "41E95B3BB0A2E8DD477901E4FCA894C0"},      {0xFEFF, "EC8CDF7398607CB0F2D21675EA9EA1E4"},
        {0xFF00, "362B7C3C6773516318A077D7FC5073AE"}, {0xFF01, "6A2CC3787889374FBEB4C81B17BA6C44"}};
    for (const auto& b : blocks) {
        EXPECT_EQ(fromHex(b.hex), std::vector<uint8_t>(stream.begin() + 16 * b.block,
                                                       stream.begin() + 16 * b.block + 16))
            << "block " << b.block;
    }

    std::vector<uint8_t> master_key = fromHex("E1F97A0D3E018BE0D64FA32C06DE4139");
    std::vector<uint8_t> master_salt = fromHex("0EC675AD498AFEEBB6960B3AABE6");
    const struct
    {
        int label;
        const char* hex;
    } derived[] = {{SRTP_LABEL_RTP_ENCRYPTION, "C61E7A93744F39EE10734AFE3FF7A087"},
                   {SRTP_LABEL_RTP_SALT, "30CBBC08863D8C85D49DB34A9AE1"},
                   {SRTP_LABEL_RTP_AUTH, "CEBE321F6FF7716B6FD4AB49AF256A156D38BAA4"}};
    for (const auto& d : derived) {
        std::vector<uint8_t> expected = fromHex(d.hex);
        std::vector<uint8_t> out(expected.size());
        ASSERT_TRUE(
            srtp_kdf(master_key.data(), 16, master_salt.data(), d.label, out.data(), out.size()));
        EXPECT_EQ(expected, out) << "label " << d.label;
    }
}

// The clear trailer: the encrypted part is the system library's encryption of the same bytes,
// the trailer is sent as it is, the tag covers it, and a round trip restores the packet.
TEST(SrtpTransformTrailer, LeavesTheTrailerClearAndAuthenticated)
{
    const uint32_t ssrc = 0x0A0B0C0D;
    std::vector<uint8_t> key = makeKey(30, 3);
    std::vector<uint8_t> clear = makeRtpBytes({100, ssrc, 1, 1, 100, 9});
    const size_t header = 12 + 4 + 8;
    OurSession tx(1, key, ssrc, false, true);
    SrtpOracle lib(1, key, ssrc, false, true);
    std::vector<uint8_t> ours = clear, theirs = clear;
    ASSERT_EQ(0, tx.run(ours, true, false, 4));
    ASSERT_EQ(0, lib.protect(theirs));
    ASSERT_EQ(clear.size() + 10, ours.size());
    EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + header + 96, theirs.begin()));
    EXPECT_TRUE(std::equal(ours.begin() + header + 96, ours.begin() + header + 100,
                           clear.begin() + header + 96));

    OurSession rx(1, key, ssrc, false, false);
    std::vector<uint8_t> altered = ours;
    altered[header + 98] ^= 0x40;
    EXPECT_EQ(err_status_auth_fail, rx.run(altered, false, false, 4));
    std::vector<uint8_t> back = ours;
    ASSERT_EQ(0, rx.run(back, false, false, 4));
    EXPECT_EQ(clear, back);

    // A trailer longer than the payload: the whole payload is encrypted, as without one.
    OurSession tx2(1, key, ssrc, false, true);
    std::vector<uint8_t> whole = clear;
    ASSERT_EQ(0, tx2.run(whole, true, false, 200));
    EXPECT_EQ(theirs, whole);
}

// Packet index access: reading follows the rollover, setting clears the replay window, a
// rollover counter below the current one is refused, and an unknown SSRC answers 1.
TEST(SrtpTransformIndex, GetSetAndReplayWindow)
{
    const uint32_t ssrc = 0x77;
    std::vector<uint8_t> key = makeKey(30, 1);
    OurSession tx(1, key, ssrc, false, true);
    OurSession rx(1, key, ssrc, false, false);
    std::vector<uint8_t> kept;
    for (int i = 0; i < 5; ++i) {
        std::vector<uint8_t> p = makeRtpBytes({uint16_t(65534 + i), ssrc, 0, 0, 20, 0});
        ASSERT_EQ(0, tx.run(p, true, false));
        if (i == 4) {
            kept = p;
        }
        ASSERT_EQ(0, rx.run(p, false, false));
    }
    uint64_t index = 0;
    ASSERT_EQ(0, srtp_get_packet_index(rx.session(), htonl(ssrc), &index));
    EXPECT_EQ(0x10002u, index);
    uint32_t roc = 0;
    ASSERT_EQ(0, srtp_get_ROC(tx.session(), htonl(ssrc), &roc));
    EXPECT_EQ(1u, roc);
    EXPECT_EQ(1, srtp_get_packet_index(rx.session(), htonl(ssrc + 1), &index));
    EXPECT_EQ(1, srtp_set_packet_index(rx.session(), htonl(ssrc + 1), 5));

    std::vector<uint8_t> replay = kept;
    EXPECT_EQ(err_status_replay_fail, rx.run(replay, false, false));
    ASSERT_EQ(0, srtp_set_packet_index(rx.session(), htonl(ssrc), 0x10001));
    replay = kept;
    EXPECT_EQ(err_status_ok, rx.run(replay, false, false));

    EXPECT_EQ(err_status_replay_old, srtp_set_ROC(rx.session(), htonl(ssrc), 0));
    EXPECT_EQ(0, srtp_set_ROC(rx.session(), htonl(ssrc), 3));
    ASSERT_EQ(0, srtp_get_packet_index(rx.session(), htonl(ssrc), &index));
    EXPECT_EQ(0x30002u, index);
}

// A wildcard policy is cloned once per SSRC; profiles the tables cannot build are refused.
TEST(SrtpTransformPolicy, WildcardClonesAndRefusedProfiles)
{
    std::vector<uint8_t> key = makeKey(30, 9);
    OurSession tx(1, key, 0, true, true);
    SrtpOracle rx(1, key, 0, true, false);
    int sent = 0;
    for (uint32_t ssrc : {1u, 2u, 1u}) {
        std::vector<uint8_t> clear =
            makeRtpBytes({uint16_t(ssrc * 10 + sent++), ssrc, 0, 0, 30, 0});
        std::vector<uint8_t> p = clear;
        ASSERT_EQ(0, tx.run(p, true, false));
        ASSERT_EQ(0, rx.unprotect(p));
        EXPECT_EQ(clear, p);
    }
    EXPECT_NE(nullptr, srtp_get_stream(tx.session(), htonl(1)));
    EXPECT_NE(nullptr, srtp_get_stream(tx.session(), htonl(2)));
    EXPECT_EQ(nullptr, srtp_get_stream(tx.session(), htonl(3)));

    crypto_policy_t policy = {};
    for (int profile : {0, 6, 7}) {
        EXPECT_EQ(err_status_bad_param, crypto_policy_set_from_profile_for_rtp(
                                            &policy, static_cast<srtp_profile_t>(profile)));
    }
    // Bad lengths and no session.
    int length = 8;
    uint8_t small[64] = {0x80};
    EXPECT_EQ(err_status_bad_param, srtp_protect(tx.session(), small, &length));
    EXPECT_EQ(err_status_bad_param, srtp_protect(nullptr, small, &length));
}

} // namespace
