// Checks for code that runs in a fresh process of its own (a death test in the
// "threadsafe" style, which re-executes the binary), where the process-wide state
// starts as it does at load.
#pragma once

#include <cstdio>
#include <cstdlib>

// Ends the process with status 1 after the first failed check, its text on stderr for
// the parent's report. A fresh process that passes every check ends with
// std::exit(0).
#define CHECK_OR_EXIT(condition)                              \
  do {                                                        \
    if (!(condition)) {                                       \
      std::fprintf(stderr, "check failed: %s\n", #condition); \
      std::exit(1);                                           \
    }                                                         \
  } while (0)
