// The compiled-in resource bundles of the desktop ("pc_client_resources" and
// "pc_client_resources_x2"). They live in a static library, so nothing registers them until
// this is called; start-up calls it before anything reads ":/" files.
#pragma once

namespace PcClient {
namespace Resources {

// Registers the normal-resolution bundle. Any thread; repeated calls are harmless.
void initCompiledResources();
// Registers the high-resolution ("@2x") bundle.
void initCompiledResourcesX2();

} // namespace Resources
} // namespace PcClient
