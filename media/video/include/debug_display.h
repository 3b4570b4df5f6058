// The video pipeline's debug display: a window of its own that shows pictures. The debug graphs
// make one for their plots.
#pragma once

struct display;
struct videosurface;

// A debug window named name at screen position x, y; null when none can be made.
display* display_create(const char* name, int x, int y);
// Shows the picture (the display takes its own reference); nothing when either is null.
void display_draw(display* d, videosurface* s);
