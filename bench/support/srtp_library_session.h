// The system SRTP library's session (AES-128 counter mode, 80-bit tag) for the bare rivals of
// the RTP paths, so that their SRTP rows do the same crypto as ours: 30 bytes of master key
// and salt, any SSRC, protect or unprotect in place. The library's own header stays in the
// .cpp: its names would clash with our SRTP headers.
#pragma once

#include <cstdint>

class SrtpLibrarySession
{
public:
    SrtpLibrarySession(const unsigned char* key30, bool outbound);
    ~SrtpLibrarySession();
    SrtpLibrarySession(const SrtpLibrarySession&) = delete;
    SrtpLibrarySession& operator=(const SrtpLibrarySession&) = delete;

    bool ok() const { return m_session != nullptr; }
    // `packet` has room for the 10-byte tag after `*length` bytes.
    bool protect(uint8_t* packet, int* length);
    bool unprotect(uint8_t* packet, int* length);

private:
    void* m_session = nullptr;
};
