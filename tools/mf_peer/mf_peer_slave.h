// mf_peer's slave role (--slave): the peer's instance is a slave of a master process that drives
// it over the remote link. The link reads MF_HOST (this host's identifier), MF_MASTER (the
// master's address, "address[:port]") and MF_TOKEN (the master's link token in hex); every
// status and data text of the instance goes to the master, not to standard output, and the
// process ends when the master goes.
#pragma once

#include <cstdint>

// Starts the instance as a slave; its handle (0 when it did not start).
uint64_t mf_peer_start_slave(int workers);
