// Feeds arbitrary text to the media peer's signalling record reader (what zv-media-peer reads
// from its standard input). A record that reads must write back to text that reads again to
// the same record.
#include "tools/media_peer/media_peer_record.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    MediaPeer::Record record;
    std::string error;
    if (!MediaPeer::parseRecord(text, size, &record, &error))
        return 0;
    const std::string written = MediaPeer::formatRecord(record);
    MediaPeer::Record again;
    if (!MediaPeer::parseRecord(written.data(), written.size(), &again, &error) ||
        MediaPeer::formatRecord(again) != written)
        abort();
    return 0;
}
