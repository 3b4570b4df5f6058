// A stand-in for the debug graphs' start-up hook until the video surfaces library provides it:
// it only counts its calls, so tests can see that media start-up runs it.
#pragma once

namespace zvtest {

int checkGraphConfigCalls();

} // namespace zvtest
