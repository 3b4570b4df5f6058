// The media-application flag behind zv_is_media_app, set only by zv_media_app_init (in the media
// framework, above the layers it starts).
#pragma once

void zv_media_util_set_media_app();
