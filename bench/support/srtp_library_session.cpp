#include "bench/support/srtp_library_session.h"

#include <srtp2/srtp.h>

#include <cstring>

SrtpLibrarySession::SrtpLibrarySession(const unsigned char* key30, bool outbound)
{
    static bool initialised = (srtp_init(), true);
    (void)initialised;
    srtp_policy_t policy;
    std::memset(&policy, 0, sizeof policy);
    srtp_crypto_policy_set_rtp_default(&policy.rtp);
    srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
    policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
    policy.key = const_cast<unsigned char*>(key30);
    policy.window_size = 1024;
    srtp_t session = nullptr;
    if (srtp_create(&session, &policy) == srtp_err_status_ok)
        m_session = session;
}

SrtpLibrarySession::~SrtpLibrarySession()
{
    if (m_session)
        srtp_dealloc(static_cast<srtp_t>(m_session));
}

bool SrtpLibrarySession::protect(uint8_t* packet, int* length)
{
    return srtp_protect(static_cast<srtp_t>(m_session), packet, length) == srtp_err_status_ok;
}

bool SrtpLibrarySession::unprotect(uint8_t* packet, int* length)
{
    return srtp_unprotect(static_cast<srtp_t>(m_session), packet, length) == srtp_err_status_ok;
}
