// Reads arbitrary texts as the media framework's status report and as packed parameter strings
// (the first byte splits the input into the packed string and the name looked up in it).
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    mf_parsed_report report = {};
    parse_mf_status_report(&text[0], &report);

    if (size > 0) {
        size_t split = data[0] % size;
        std::string packed(text.c_str() + 1, split > 0 ? split - 1 : 0);
        std::string name(text.c_str() + (split > 0 ? split : 1));
        int value = 0;
        bool flag = false;
        short s16 = 0;
        parse_packed_parameter_string_int(packed.c_str(), name.c_str(), &value);
        parse_packed_parameter_string_bool(packed.c_str(), name.c_str(), &flag);
        parse_packed_parameter_string_s16(packed.c_str(), name.c_str(), &s16);
        zv_media_util_atoh(packed.c_str());
        zv_media_util_parse_unsigned(name.c_str());
    }
    return 0;
}
