#pragma once

#include <QString>

#include <cstdio>
#include <cstdlib>

// A broken invariant ends the run, so libFuzzer keeps the input that broke it.
#define FUZZ_CHECK(condition, detail)                                                             \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: %s\n  %s\n", __FILE__, __LINE__, #condition,             \
                         qUtf8Printable(QString(detail)));                                        \
            std::abort();                                                                         \
        }                                                                                         \
    } while (false)
