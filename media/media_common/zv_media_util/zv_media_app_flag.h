// The media-application flag behind zv_is_media_app, set only by zv_media_app_init (which lives
// in a source file of its own).
#pragma once

void zv_media_util_set_media_app();
