#include "clients/pc/models/default_bandwidth.h"

namespace PcClient {
namespace Models {

uint32_t txBandwidth = 2000000;
uint32_t rxBandwidth = 2000000;

} // namespace Models
} // namespace PcClient
