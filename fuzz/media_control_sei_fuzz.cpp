// Reads arbitrary bytes as the serialised SEI body of a media-control container through the bit
// reader; the first two bytes give the byte length the caller would claim. The reader must not
// load past the data and the container must stay valid.
#include "media/media_common/bitstream/bitstream.h"
#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/media_environment/media_environment.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        zv_media_environment_init(-1);
        return true;
    }();
    (void)ready;
    if (size < 2 || size > 20000) {
        return 0;
    }
    int claimed = (data[0] << 8) | data[1];
    std::vector<uint8_t> body(data + 2, data + size);
    zv_media_control_container* c = zv_media_control_container_create(nullptr, "sei", 2048);
    bs_rd reader;
    bs_rd_init(&reader, body.data(), int(body.size()) * 8);
    zv_media_control_container_deserialise_append(c, &reader, claimed);
    zv_media_control_container_verify(c, "sei fuzz");
    zv_media_control_container_destroy(c);
    return 0;
}
