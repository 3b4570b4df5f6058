// The media side's debug operations as the UI's tests see them, in a file of their own: a program
// that links the media side itself takes its definitions instead.
#include "client_core/media/media_factory.h"
#include "client_core/media/media_session.h"
#include "common/text_utils/text_writer.h"
#include "tests/fakes/fake_media_services.h"

namespace ClientCore {
namespace Media {

// A fixed text; commands are recorded.
void writeDebug(TextWriter* writer)
{
    writer->stringCopyTerminated("fake media: idle\n");
}

void sendMfDebug(const char* command)
{
    std::lock_guard<std::mutex> lock(fakemedia::state().m_mutex);
    fakemedia::state().m_mfDebug.push_back(command);
}

} // namespace Media

} // namespace ClientCore
