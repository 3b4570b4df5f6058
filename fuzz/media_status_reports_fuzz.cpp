// Status texts of the media framework's objects as the client core's status up-call receives
// them (in remote camera mode from another process): the first byte picks the status kind and
// the object, the rest is the text. Each text goes through the up-call and is parsed on its own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "client_core/media/client_core_media_status_reports.h"

using namespace ClientCore::Media;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    mf_status_t kind = mf_status_t(data[0] & 7);
    uint64_t object = (data[0] >> 3) & 3; // object 0 is the instance itself
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    mfStatusCallback(0x1BEEF, object, kind, text.c_str());
    std::unique_ptr<ObjectState> state(new ObjectState());
    parseStatusReport(state.get(), kind, text.c_str());
    return 0;
}
