#include "client_core/media/client_core_media_setup_clock.h"

#include "common/text_utils/zv_printf.h"

#include <cstdio>

namespace ClientCore {
namespace Media {

double setupClockReport(SetupClock* clock)
{
    if (clock == nullptr || clock->m_reported.exchange(true))
        return -1;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                clock->m_answerApplied)
                          .count();
    zv_printf("Media set-up: first media packet to a decoder %.1f ms after the session answer\n",
              ms);
    fflush(stdout); // read by whoever watches the log, while the call goes on
    return ms;
}

} // namespace Media
} // namespace ClientCore
