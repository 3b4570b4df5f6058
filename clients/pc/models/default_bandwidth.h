// The bandwidths every call and resource starts with, and that setDefaultBandwidth
// (models_facade.h) changes for all of them.
#pragma once

#include <cstdint>

namespace PcClient {
namespace Models {

extern uint32_t txBandwidth;
extern uint32_t rxBandwidth;

} // namespace Models
} // namespace PcClient
