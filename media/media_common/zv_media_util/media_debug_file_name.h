// File names given in control messages (recordings, WAV dumps, pcap files): every such name is
// a plain name inside the media debug folder, so a message cannot write elsewhere.
#pragma once

static const unsigned MEDIA_DEBUG_FILE_NAME_MAX = 255;

// True and the full path in out when name is a plain file name: not empty, at most 255 bytes,
// no '/' and not "." or "..". False otherwise (out becomes empty).
bool media_debug_file_name(const char* name, char* out, int size);
