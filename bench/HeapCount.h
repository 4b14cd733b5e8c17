// The live heap of the process and its high-water mark, counted by the allocation
// functions HeapCount.cpp defines in place of glibc's (malloc, calloc, realloc, free
// and the aligned ones), which forward to glibc. Every allocation of the process goes
// through them, operator new's and Open CASCADE's Standard::Allocate's included, since
// both end in malloc. Counting is off until StartHeapCount: the allocation functions then
// only forward and test a flag.
#pragma once

namespace zot::bench {

// From now on, count the heap's bytes (malloc_usable_size) from zero, so that a block
// freed that was made before counts as negative.
void StartHeapCount();
// Stops counting; the highest count reached since StartHeapCount, in bytes.
double StopHeapCount();

}  // namespace zot::bench
