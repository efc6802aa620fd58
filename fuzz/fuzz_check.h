// What a fuzz target asserts: a rule of the parser that must hold for every input. A broken rule
// prints what broke and aborts, which libFuzzer reports as a crash (with the input kept) and the
// replay test as a failure.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond, what)                                                             \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            std::fprintf(stderr, "%s:%d: broken rule: %s (%s)\n", __FILE__, __LINE__, what, #cond); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)
