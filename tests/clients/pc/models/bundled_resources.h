// The desktop's compiled-in resource bundles, registered for tests that read their icons.
#pragma once

namespace desktoptest {

// Once per process; both bundles, as the program does at start-up.
void initBundledResources();

} // namespace desktoptest
