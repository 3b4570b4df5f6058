// Parses arbitrary text as a GUID through every reader. A GUID that parses must print as 36
// characters that read back to the same GUID.
#include "common/zv_random/zv_guid.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition) {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    ZvGuid guid;
    CharArrayPointer counted = {size, text};
    if (zv_guid_from_string(&guid, counted)) {
        char printed[ZV_GUID_STRING_SIZE];
        zv_guid_to_string(printed, &guid);
        check(strlen(printed) == ZV_GUID_STRING_LENGTH);
        ZvGuid again;
        check(zv_guid_from_string(&again, printed));
        check(zv_guids_equal(&guid, &again));
    }
    // The terminated readers get a terminated copy.
    std::string terminated(text, size);
    unsigned char bytes[16];
    int count = write_guid_string_as_byte_array(bytes, sizeof(bytes), terminated.c_str());
    check(count >= -1 && count <= 16);
    zv_guid_from_string(&guid, terminated.c_str());
    return 0;
}
