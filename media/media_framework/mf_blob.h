// The instance's blob store (uploaded images and sounds, named by handle).
#pragma once

// Once per process, at instance start-up.
void mf_blob_init();
