// The peak resident size of the test process, for tests that compare the
// memory of two operations of one run (never against a fixed figure).
// Header-only.
#pragma once

#include <malloc.h>

#include <fstream>
#include <iostream>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QELTEST_SANITIZED_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QELTEST_SANITIZED_ALLOCATOR 1
#endif

namespace qeltest {

// Whether peaks compare soundly in this build. Under a sanitizer freed
// memory waits in a quarantine instead of being reused, so the peak grows
// with what an operation freed as well as with what it held, by an amount
// that depends on the order the threads ran in: there the comparison is left
// out, and the test says so (what it checks besides still runs).
inline bool PeakMemoryTells(const std::string& what) {
#ifdef QELTEST_SANITIZED_ALLOCATOR
  std::cout << "[ NOTE     ] " << what
            << ": peak-memory comparison left out, as the sanitizer's quarantine keeps freed memory resident"
            << std::endl;
  return false;
#else
  (void)what;
  return true;
#endif
}

// The peak resident size since the last ResetPeakMemory, in bytes; -1 when
// /proc cannot tell.
inline long long PeakMemory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmHWM:") == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}

// Lowers the peak to the present resident size, after handing the free
// memory back: pages an earlier case freed would hide a later one's growth.
inline bool ResetPeakMemory() {
  malloc_trim(0);
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace qeltest
