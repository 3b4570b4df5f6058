// Assertions of the runtime's own invariants. Unlike assert(), ZV_ASSERT stays active in every
// build: a broken invariant ends the process (and so produces a crash report) rather than
// letting it run on with damaged state. Never use it on outside input.
#pragma once

#include <assert.h>

#define ZV_ASSERT(condition)                                                                       \
    ((condition) ? (void)0 : __assert_fail(#condition, __FILE__, __LINE__, __func__))
