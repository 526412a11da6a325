// SPDX-License-Identifier: GPL-2.0-or-later
// A leak of our own, for the sanitizer build: with tests/lsan.supp in force
// LeakSanitizer must still report it (the suppressions are that narrow).
#include <cstdio>
#include <cstring>

namespace {
char* volatile kept = nullptr;
} // namespace

int main() {
    char* block = new char[5784];
    std::memset(block, 1, 5784);
    kept = block;
    kept = nullptr; // the only pointer gone: a leak
    std::puts("leaked");
    return 0;
}
