#include "media/media_framework/mf_debug.h"

const char* mf_debug_string = "mf debug";
bool mf_debug_crash_commands_enabled = false;

void mf_register_debug_commands() {}
void mf_debug(uint64_t, const char*, mf_debug_print_fn) {}
