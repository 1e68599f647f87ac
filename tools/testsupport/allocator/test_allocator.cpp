// Linked into every test program, and into none of the programs the tests start.
//
// A test program runs a build, an image check or a reader hundreds of times in
// one process. glibc's allocator gives each buffer above its mapping threshold
// pages of its own and hands freed memory at the top of the heap back to the
// kernel, so every run had the kernel map and clear the same pages again: page
// faults took more than half of the processor time of the build's fault sweeps.
// Here buffers of up to 32 MiB (the largest threshold glibc takes) come from
// the heap, and freed memory stays with the process for the next run. What the
// tests check is the same either way.
#include <malloc.h>

namespace {

[[maybe_unused]] const bool velnomar_test_allocator_set = [] {
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
  return true;
}();

}  // namespace
