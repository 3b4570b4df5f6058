// The blob store's start-up. The store itself arrives with the control language; until then
// there is nothing to set up.
#include "media/media_framework/mf_blob.h"

void mf_blob_init() {}
