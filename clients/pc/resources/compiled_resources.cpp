#include "clients/pc/resources/compiled_resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares the bundle's registration function: it must be used outside any
// namespace.
static void initNormalBundle()
{
    Q_INIT_RESOURCE(pc_client_resources);
}

static void initHighResolutionBundle()
{
    Q_INIT_RESOURCE(pc_client_resources_x2);
}

namespace PcClient {
namespace Resources {

void initCompiledResources()
{
    initNormalBundle();
}

void initCompiledResourcesX2()
{
    initHighResolutionBundle();
}

} // namespace Resources
} // namespace PcClient
