// What the media engine's audio nodes and the start-up take from the media framework.
#pragma once

struct audio_codec_info;

// The framework's default description of a codec name (a read-only row: callers copy it before
// applying configure parameters), or null for a name it does not know.
const audio_codec_info* mf_find_audio_codec(const char* name);

// The folder for the framework's debug files and the company name in their paths.
void mf_set_debug_file_path(const char* folder, const char* company);
