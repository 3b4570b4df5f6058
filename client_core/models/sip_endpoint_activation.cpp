// The SIP endpoint's activation as the hub's active-endpoint handling calls it. Asking the
// server to activate the resource comes with the endpoint's own behaviour; until then these
// print the notice of an operation that is not built yet.
#include "client_core/models/sip_endpoint.h"

#include "common/text_utils/zv_printf.h"

namespace ClientCore {
namespace Models {

void SipEndpoint::activate()
{
    zv_printf("TODO(%s) %s %s:%d\n", "models", "SipEndpoint::activate", __FILE__, __LINE__);
}

void SipEndpoint::deactivate()
{
    zv_printf("TODO(%s) %s %s:%d\n", "models", "SipEndpoint::deactivate", __FILE__, __LINE__);
}

} // namespace Models
} // namespace ClientCore
