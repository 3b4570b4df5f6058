// What the stand-ins of the screens not built yet were asked: one line per call, oldest first,
// such as "StartingCallWindow::joinCall(call)". Tests read and clear it; the program only adds.
#pragma once

#include <string>
#include <vector>

namespace PcClient {
namespace StandIns {

std::vector<std::string>& calls();

} // namespace StandIns
} // namespace PcClient
