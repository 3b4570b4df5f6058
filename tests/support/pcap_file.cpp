#include "tests/support/pcap_file.h"

#include <cstdio>
#include <cstring>

namespace zvtest {

bool writeUdpPcap(const std::string& path, const std::vector<std::vector<uint8_t>>& messages,
                  unsigned short port)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    const uint32_t header[] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 101};
    fwrite(header, 1, 24, file);
    uint32_t seconds = 1;
    for (const std::vector<uint8_t>& m : messages) {
        std::vector<uint8_t> packet(28, 0);
        unsigned total = unsigned(28 + m.size());
        packet[0] = 0x45;
        packet[2] = uint8_t(total >> 8), packet[3] = uint8_t(total);
        packet[8] = 64, packet[9] = 17;
        const unsigned char addresses[] = {127, 0, 0, 1, 127, 0, 0, 2};
        memcpy(&packet[12], addresses, 8);
        unsigned sum = 0;
        for (int i = 0; i < 20; i += 2)
            sum += packet[i] << 8 | packet[i + 1];
        while (sum >> 16)
            sum = (sum & 0xFFFF) + (sum >> 16);
        packet[10] = uint8_t(~sum >> 8), packet[11] = uint8_t(~sum);
        packet[20] = 0xC3, packet[21] = 0x50; // source port 50000
        packet[22] = uint8_t(port >> 8), packet[23] = uint8_t(port);
        unsigned udp = unsigned(8 + m.size());
        packet[24] = uint8_t(udp >> 8), packet[25] = uint8_t(udp);
        packet.insert(packet.end(), m.begin(), m.end());
        const uint32_t record[] = {seconds++, 0, uint32_t(packet.size()), uint32_t(packet.size())};
        fwrite(record, 1, 16, file);
        fwrite(packet.data(), 1, packet.size(), file);
    }
    return fclose(file) == 0;
}

} // namespace zvtest
