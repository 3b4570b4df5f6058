// The pipe manager: carries a video connection between objects of two framework instances
// through a pipe source in the producer's instance and a pipe sink in each consumer instance.
// It keeps shadows (bookkeeping) of hosts, producers, their outputs and the sinks, and creates,
// connects and destroys the pipe objects only by the control messages it sends.
//
// It also watches every control message on its way to an object: an "output_pane" (an output
// filter) sent to a producer and a global "destroy" of an object. Outputs with equal filters
// share one pipe source. Instances take part once registered (mf_pipe_manager_register_host).
#pragma once

#include <cstdint>

class MemoryAllocator;
struct mf_global_context_t;
struct mf_pipe_manager;

struct mf_pipe_manager_stats
{
    uint32_t hosts_added;
    uint32_t hosts_removed;
    uint32_t connections_made;
    uint32_t connections_removed;
    uint32_t filtered_connections_made;
    uint32_t filtered_connections_removed;
    uint32_t outputs_tracked;
    uint32_t sources;
    uint32_t sinks;
    uint32_t sleeping_sinks;
    uint32_t filtered_sources;
    uint32_t source_connections;
    uint32_t sink_connections;
    uint32_t pipe_sink_objects;
    uint32_t pipe_source_objects;
    uint32_t pipe_connections;
    uint32_t max_filtered_source_outputs;
    // Errors.
    uint32_t no_host;
    uint32_t connect_already_connected;
    uint32_t disconnect_mismatch;
    uint32_t disconnect_not_connected;
    uint32_t set_output_filter_when_connected;
    uint32_t destroy_when_connected;
    uint32_t deregister_with_producers;
    uint32_t deregister_with_consumers;
    uint32_t deregister_with_objects;
    uint32_t deregister_not_registered;
    uint32_t register_already_registered;
};

struct mf_pipe_manager_global_message_t
{
    uint64_t handle; // destroy
};

struct mf_pipe_manager_object_message_t
{
    uint16_t producer_index; // output_pane
    uint32_t uid;
    uint8_t uid_present;
};

mf_pipe_manager* mf_pipe_manager_create(MemoryAllocator* allocator, const char* name);
void mf_pipe_manager_destroy(mf_pipe_manager* manager);
// The default manager, made on first use.
mf_pipe_manager* mf_pipe_manager_init();

void mf_pipe_manager_register_host(uint64_t instance, mf_pipe_manager* manager);
void mf_pipe_manager_deregister_host(uint64_t instance, mf_pipe_manager* manager);
// A "connect" or "disconnect" between two instances.
void mf_pipe_manager_control(uint64_t producer_instance, uint64_t consumer_instance,
                             const char* text, uint32_t length, mf_pipe_manager* manager);
// The watch alone: filters ("output_pane" to an object) and destruction ("destroy", object 0).
void mf_pipe_manager_watch(uint64_t instance, uint64_t object, const char* text, uint32_t length,
                           mf_pipe_manager* manager);
// The watch, then mf_control_internal.
void mf_pipe_manager_control(uint64_t instance, uint64_t object, const char* text, uint32_t length,
                             const uint8_t* payload, uint32_t payload_length,
                             mf_pipe_manager* manager);
// The watch, then mf_remote_control_internal.
void mf_pipe_manager_remote_control(uint64_t instance, uint64_t object, const char* text,
                                    uint32_t length, const uint8_t* payload,
                                    uint32_t payload_length, mf_pipe_manager* manager);

void mf_pipe_manager_get_stats(mf_pipe_manager_stats* out, mf_pipe_manager* manager);
uint32_t mf_pipe_manager_get_total_errors(const mf_pipe_manager_stats* stats);
uint32_t mf_pipe_manager_get_formatted_report(char* buffer, uint32_t size,
                                              const mf_pipe_manager_stats* stats);
void mf_pipe_manager_set_logging_enabled(bool on, mf_pipe_manager* manager);

// Where the manager's own messages go instead of the instances (null: to the instances), for
// reading its transcript.
typedef void (*mf_pipe_manager_send_fn)(void* user, uint64_t instance, uint64_t object,
                                        const char* text);
void mf_pipe_manager_set_send_function(mf_pipe_manager* manager, mf_pipe_manager_send_fn send,
                                       void* user);

unsigned mf_process_pipe_manager_global_message(mf_global_context_t* mf, uint64_t instance,
                                                mf_pipe_manager_global_message_t* out, char* text,
                                                uint32_t length);
unsigned mf_process_pipe_manager_object_message(mf_global_context_t* mf, uint64_t instance,
                                                mf_pipe_manager_object_message_t* out, char* text,
                                                uint32_t length);
