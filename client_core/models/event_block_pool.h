// Recycled memory for the small event objects of the model path: core model events made on the
// receive threads and the Qt events that tell the UI thread about them. A burst of presence
// changes makes and frees thousands of them within one pass of the UI thread; the pool hands
// the freed blocks out again instead of going through the heap (whose top the frees give back
// to the system and the next burst faults in again).
//
// Use through a class's operator new and operator delete (sized): eventBlockAllocate(size) and
// eventBlockRelease(block, size) with the same size. Any thread. Blocks above the largest class
// and, in AddressSanitizer builds, every block go to the heap, so that use after free stays
// visible.
#pragma once

#include <cstddef>

namespace ClientCore {
namespace Models {

void* eventBlockAllocate(std::size_t size);
void eventBlockRelease(void* block, std::size_t size);

} // namespace Models
} // namespace ClientCore
