// Writes datagrams into a pcap file (raw IPv4 link type, 127.0.0.1 to 127.0.0.2), so that a
// dissector such as tshark can read what a test built without capturing live traffic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zvtest {

// One UDP datagram per message, from port 50000 to the given port, a second apart. False when
// the file cannot be written.
bool writeUdpPcap(const std::string& path, const std::vector<std::vector<uint8_t>>& messages,
                  unsigned short port);

} // namespace zvtest
