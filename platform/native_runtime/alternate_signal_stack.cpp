#include "platform/native_runtime/alternate_signal_stack.h"

#include <cstring>
#include <sys/mman.h>

bool platform_alternate_signal_stack_install(PlatformAlternateSignalStack* stack)
{
    stack->memory = nullptr;
    std::memset(&stack->previous, 0, sizeof(stack->previous));
    stack->previous.ss_flags = SS_DISABLE;
    if (sigaltstack(nullptr, &stack->previous) == 0 && !(stack->previous.ss_flags & SS_DISABLE) &&
        stack->previous.ss_size >= PLATFORM_ALTERNATE_SIGNAL_STACK_SIZE)
        return true;
    // Mapped, not taken from the heap: a crash inside the allocator may still use it.
    void* memory = mmap(nullptr, PLATFORM_ALTERNATE_SIGNAL_STACK_SIZE, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
        return false;
    stack_t own;
    std::memset(&own, 0, sizeof(own));
    own.ss_sp = memory;
    own.ss_size = PLATFORM_ALTERNATE_SIGNAL_STACK_SIZE;
    if (sigaltstack(&own, nullptr) != 0) {
        munmap(memory, PLATFORM_ALTERNATE_SIGNAL_STACK_SIZE);
        return false;
    }
    stack->memory = memory;
    return true;
}

void platform_alternate_signal_stack_remove(PlatformAlternateSignalStack* stack)
{
    if (!stack->memory)
        return;
    stack_t previous = stack->previous;
    if (previous.ss_flags & SS_DISABLE) {
        std::memset(&previous, 0, sizeof(previous));
        previous.ss_flags = SS_DISABLE;
    }
    // Refused only while a signal handler runs on the stack, which is never the case here.
    if (sigaltstack(&previous, nullptr) != 0)
        return;
    munmap(stack->memory, PLATFORM_ALTERNATE_SIGNAL_STACK_SIZE);
    stack->memory = nullptr;
}
