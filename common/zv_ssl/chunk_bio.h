// A pair of in-memory BIOs that keep datagram boundaries: every write into one end becomes one
// chunk queued on the other end, and a read never returns bytes of two writes at once. A read
// with a smaller buffer returns the chunk's first part and the next read the rest.
//
// How to use:
//  1. createChunkBioPair(&network, &ssl); hand `ssl` to an SSL object as its read and write BIO.
//  2. Write received datagrams into `network`; read datagrams to send from `network`.
//  3. Free each end with BIO_free (the SSL object frees its own end).
// One mutex guards both queues, so the two ends may be used on different threads.
#pragma once

struct bio_st;

namespace Ssl {

// The BIO type number of the chunk BIO method.
const int kChunkBioType = 0x413;

bool createChunkBioPair(bio_st** networkSide, bio_st** sslSide);

} // namespace Ssl
