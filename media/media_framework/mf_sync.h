// Rendezvous of objects in their message queues, connections between objects, and
// configuration groups.
//
// An operation over several objects (synchronize, connect, disconnect, destroying a font, the
// end of a configuration group) queues one mf_synchronize_t to each object. Each object stops at
// the record; the last to arrive carries out the operation while the others wait, then all pass.
#pragma once

#include <atomic>
#include <cstdint>

struct mf_global_context_t;
struct mf_object_t;

enum mf_synchronize_type_t : int32_t {
    MF_SYNCHRONIZE_PLAIN = 0,
    MF_SYNCHRONIZE_CONNECT = 1,
    MF_SYNCHRONIZE_DISCONNECT = 2,
    MF_SYNCHRONIZE_DESTROY_FONT = 3,
    MF_SYNCHRONIZE_END_CONFIGURATION = 4
};

struct mf_synchronize_t
{
    std::atomic<int32_t> in_count;  // objects still to arrive, plus 1
    std::atomic<int32_t> out_count; // objects still to pass
    mf_synchronize_type_t type;
    uint8_t speculative;
    mf_object_t* producer;
    mf_object_t* consumer;
    uint32_t font_index;
    uint16_t producer_index;
    uint16_t consumer_index;
};

mf_synchronize_t* mf_synchronize_alloc(mf_global_context_t* mf);
void mf_synchronize_free(mf_global_context_t* mf, mf_synchronize_t* record);
// Queues the record to each object (in_count and out count set from their number).
void mf_synchronize_post(mf_global_context_t* mf, mf_synchronize_t* record,
                         mf_object_t* const* objects, unsigned count);

// The synchronize message at the head of the object's queue (on its worker). False while the
// object must wait: the record stays at the head and the object stops for this pass.
bool mf_object_synchronize(mf_global_context_t* mf, mf_object_t* object, mf_synchronize_t* record);

// The calling thread's configuration group. Unpaired calls are reported and ignored.
void mf_start_configuration(mf_global_context_t* mf, const uint64_t* handles, unsigned count);
void mf_end_configuration(mf_global_context_t* mf);
