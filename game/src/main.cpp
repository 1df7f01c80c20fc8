/*
 * Returns 0, or prints a caught quillon::Panic to stderr and returns 101.
 */
#include "quillon/panic.hpp"

#include <cstdio>

int main() {
    try {
        return 0;
    } catch (const quillon::Panic& panic) {
        std::fprintf(stderr, "panic: %s\n", panic.what());
        return 101;
    }
}
