// Alternate signal stacks: a crash handler installed with SA_ONSTACK runs on one, so a thread
// that has used up its own stack still gets its crash reported.
//
// 1. platform_alternate_signal_stack_install() on the thread, before its work: the thread gets
//    a stack of its own unless it already has one at least PLATFORM_ALTERNATE_SIGNAL_STACK_SIZE
//    big (a sanitizer's, or one installed before).
// 2. platform_alternate_signal_stack_remove() on the same thread when its work is done: the
//    previous stack is back and this one is freed. A thread that never ends need not call it.
#pragma once

#include <cstddef>
#include <signal.h>

// Room for the crash handler and for a sanitizer's handler that it hands on to.
const size_t PLATFORM_ALTERNATE_SIGNAL_STACK_SIZE = 128 * 1024;

struct PlatformAlternateSignalStack
{
    void* memory;     // null when the thread kept the stack it had
    stack_t previous; // what was installed before
};

// True when the calling thread has an alternate stack of at least the size afterwards.
bool platform_alternate_signal_stack_install(PlatformAlternateSignalStack* stack);
void platform_alternate_signal_stack_remove(PlatformAlternateSignalStack* stack);
