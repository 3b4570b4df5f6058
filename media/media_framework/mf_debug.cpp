// The debug commands arrive with the control language; until then there is nothing to register.
#include "media/media_framework/mf_debug.h"

void mf_register_debug_commands() {}
