// The annotation request of a media stream: it goes to the server object that owns the stream.
#include "client_core/models/media_stream.h"

#include "client_core/models/server_object.h"

namespace ClientCore {
namespace Models {

bool MediaStream::requestAnnotation(bool requested)
{
    if (requested == m_annotationRequested)
        return true;
    if (requested && !canAnnotate())
        return false;
    m_annotationRequested = requested;
    return m_owner->requestBackchannel(this, requested, false);
}

} // namespace Models
} // namespace ClientCore
