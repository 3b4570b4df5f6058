// The termination request of the system or a session manager (SIGTERM) as a readable
// descriptor, so the program can end through its own quit path on its event loop instead of
// dying in the middle of whatever it was doing.
//
// 1. fd = zv_quit_signal_install() once, early; -1 on failure (the signal keeps its default).
// 2. Watch fd for reading on the event loop; when readable, zv_quit_signal_take(fd) empties it
//    and says whether a termination was asked.
#pragma once

int zv_quit_signal_install();
bool zv_quit_signal_take(int fd);
