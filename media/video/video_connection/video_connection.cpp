#include "media/video/video_connection/video_connection.h"

#include "media/media_common/include/zv_media_debug.h"

#include <cstring>

namespace {

void video_connection_notify(video_notify_fn notify, void* context, int connected, int phase)
{
    if (notify) {
        notify(context, connected, phase);
    }
}

} // namespace

void video_input_init(video_input* input)
{
    std::memset(static_cast<void*>(input), 0, sizeof *input);
    zv_media_marker_init(&input->marker);
}

void video_output_init(video_output* output)
{
    std::memset(static_cast<void*>(output), 0, sizeof *output);
    zv_media_marker_init(&output->marker);
}

void video_connect(video_output* output, video_input* input)
{
    zv_media_assertf(output->connected_to == nullptr, "o->connected_to==0");
    zv_media_marker_check(&output->marker, "video_connect output");
    zv_media_marker_check(&input->marker, "video_connect input");
    zv_media_assertf(input->connected_to == nullptr, "i->connected_to==0");
    video_connection_notify(input->notify, input->notify_context, 1, 0);
    video_connection_notify(output->notify, output->notify_context, 1, 0);
    output->connected_to = input;
    input->connected_to = output;
    output->consumer_context = input->consumer_context;
    output->push = input->push;
    output->backchannel = input->backchannel;
    output->connect_counter++;
    input->change_counter++;
    video_connection_notify(input->notify, input->notify_context, 1, 1);
    video_connection_notify(output->notify, output->notify_context, 1, 1);
}

void video_disconnect(video_output* output)
{
    zv_media_marker_check(&output->marker, "video_disconnect output");
    video_input* input = output->connected_to;
    zv_media_assertf(input != nullptr, "o->connected_to!=0");
    zv_media_marker_check(&input->marker, "video_disconnect input");
    zv_media_assertf(input->connected_to == output, "o->connected_to->connected_to==o");
    video_connection_notify(input->notify, input->notify_context, 0, 0);
    video_connection_notify(output->notify, output->notify_context, 0, 0);
    output->connected_to = nullptr;
    input->connected_to = nullptr;
    output->consumer_context = nullptr;
    output->push = nullptr;
    output->backchannel = nullptr;
    output->disconnect_counter++;
    input->change_counter++;
    video_connection_notify(input->notify, input->notify_context, 0, 1);
    video_connection_notify(output->notify, output->notify_context, 0, 1);
}

void video_input_destroy(video_input* input)
{
    zv_media_assertf(input->connected_to == nullptr, "i->connected_to==0");
    zv_media_marker_destroy(&input->marker, "video_input_destroy");
}

void video_output_destroy(video_output* output)
{
    zv_media_assertf(output->connected_to == nullptr, "o->connected_to==0");
    zv_media_marker_destroy(&output->marker, "video_output_destroy");
}
