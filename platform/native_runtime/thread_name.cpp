#include "platform/native_runtime/thread_name.h"

#include <pthread.h>
#include <string.h>

bool platform_thread_set_name(const char* name)
{
    // The kernel keeps 16 bytes including the terminator and refuses longer names outright.
    char shortName[16];
    strncpy(shortName, name, sizeof(shortName) - 1);
    shortName[sizeof(shortName) - 1] = '\0';
    return pthread_setname_np(pthread_self(), shortName) == 0;
}
