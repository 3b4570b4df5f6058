// Start-up of stand-alone media programs, above every layer it starts: the media runtime, the
// signal kit and the debug graphs.
#pragma once

// Builds the default media environment with the clock mode, then once per process marks the
// process as a media application, sets up the work queue and the signal kit, gives the calling
// thread a debug trace ring and arms the crash handler; on every call it sets up the debug graphs
// from the configuration file. Defined in a source file of its own: programs that never call it
// need not link the graphs.
void zv_media_app_init(int clock_mode);
