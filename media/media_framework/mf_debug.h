// The framework's debug commands.
#pragma once

// Registers the commands; called at the end of instance start-up.
void mf_register_debug_commands();
