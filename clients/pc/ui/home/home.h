// The home screens' one-time preparation at UI start (their lookup event types). The home
// screens provide the body; until they land the program links a stand-in.
#pragma once

namespace PcClient {
namespace Ui {

void initHome();

} // namespace Ui
} // namespace PcClient
