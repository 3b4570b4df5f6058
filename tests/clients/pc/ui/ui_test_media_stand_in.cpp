#include "tests/client_core/models/support/fake_media_session.h"
#include "ui_test_support.h"

namespace uitest {

void initDesktopMedia()
{
    fakemodelmedia::setResourceRequestsSent(false);
}

} // namespace uitest
