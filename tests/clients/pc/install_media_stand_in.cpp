// The desktop's test programs link the media side for the devices of the call settings and the
// displays, and run the models over the recording media side: the recording stand-in is
// installed before main, so the media side's services to the models and the debug windows go to
// it.
#include "client_core/media/media_stand_in.h"
#include "tests/client_core/models/support/fake_media.h"

namespace {

const bool g_installed = [] {
    ClientCore::Media::setMediaStandIn(&fakemodelmedia::standIn());
    return true;
}();

} // namespace
