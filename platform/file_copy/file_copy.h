// Copies a file's data (not its metadata) to a target path, replacing what is there: the
// target is created when missing (mode 0666 less the umask) or truncated.
#pragma once

// False when either file cannot be opened or a read or write fails (a partial target may
// remain then).
bool file_copy_data(const char* from, const char* to);
