// Names the calling thread for debuggers, `top -H` and crash reports.
#pragma once

// Sets the calling thread's name; names longer than the system allows (15 characters on
// Linux) are cut. Returns false when the system refuses.
bool platform_thread_set_name(const char* name);
