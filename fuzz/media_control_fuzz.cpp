// Walks arbitrary bytes as media-control messages and appends them to a container, which must
// then hold only whole, valid messages; every message is visited and filtered as a receiver
// would. The walk must stay inside the input.
#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/media_environment/media_environment.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void visit(void* user, const zv_media_control_header* h)
{
    const uint8_t* payload = zv_media_control_header_payload(h);
    unsigned n = zv_media_control_header_payload_length(h);
    unsigned sum = 0;
    for (unsigned i = 0; i < n; ++i) {
        sum += payload[i];
    }
    *static_cast<unsigned*>(user) += sum + zv_media_control_header_uid(h);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        zv_media_environment_init(-1);
        return true;
    }();
    (void)ready;
    if (size > 20000) {
        return 0;
    }
    std::vector<uint8_t> bytes(data, data + size);
    unsigned sum = 0;
    bool valid = zv_media_control_container_iterate_raw("fuzz", bytes.data(), int(bytes.size()),
                                                        &sum, visit);
    zv_media_control_container* c = zv_media_control_container_create(nullptr, "fuzz", 2048);
    bool appended = zv_media_control_container_append_raw(c, bytes.data(), int(bytes.size()));
    if (appended && !valid) {
        __builtin_trap();
    }
    zv_media_control_container_verify(c, "fuzz");
    zv_media_control_container_iterate(c, &sum, visit);
    zv_media_control_container* kept = zv_media_control_container_filter_remove(c, 0x23, 0);
    char names[128] = "";
    zv_media_control_container_get_server_name(c, 0, names, sizeof names);
    uint8_t head[512];
    zv_media_control_container_extract_head(c, sizeof head, head);
    zv_media_control_container_destroy(kept);
    zv_media_control_container_destroy(c);
    return 0;
}
