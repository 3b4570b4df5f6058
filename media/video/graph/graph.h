// On-video debug graphs.
#pragma once

// Reads the configuration parameter "graph" and sets up the debug graphs accordingly. Media
// programs call it at start-up, before anything else of the application runs.
void check_graph_config();
