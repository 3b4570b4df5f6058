// Process-wide switches of the video compositor, changed by the framework's debug commands.
#pragma once

// Defined by the video compositor (media/video/video_compose): heads-up text drawn over
// compositions (off at start).
void video_compose_enable_hud(bool on);
// Defined by the video compositor: automatic cropping of pane pictures (on at start).
void video_compose_enable_auto_cropping(bool on);
