#include "bundled_resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares the bundle's registration function in the enclosing namespace: it
// has to be called from the global one.
static void registerDesktopBundles()
{
    Q_INIT_RESOURCE(pc_client_resources);
    Q_INIT_RESOURCE(pc_client_resources_x2);
}

namespace desktoptest {

void initBundledResources()
{
    static bool done = false;
    if (!done)
        registerDesktopBundles();
    done = true;
}

} // namespace desktoptest
