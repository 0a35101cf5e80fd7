// Benchmark driver of ValToStr, timed from outside as a whole process:
//   valtostr_bench fixed N    N conversions in the fixed formats the panels use
//   valtostr_bench best N     N conversions in the best-fit format 0Ah
//   valtostr_bench printf N   the same values as "fixed" through the C library's %*.*Lf
// The values are the same pseudo-random mix in every mode; a checksum of the texts is printed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/kesmora.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: valtostr_bench fixed|best|printf N\n");
        return 2;
    }
    std::string mode = argv[1];
    long n = std::atol(argv[2]);
    static const uint8_t formats[] = {0x48, 0x58, 0x63, 0x68, 0x70, 0x78};
    uint32_t x = 1;
    unsigned long sum = 0;
    for (long i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // Times, rates, sizes and levels: 0 .. 10^7 with up to three decimals.
        long double v = static_cast<long double>(x % 10000000u) / ((x >> 28) % 4 == 0 ? 1000.0L : 1.0L);
        uint8_t w = formats[i % 6];
        if (mode == "fixed") {
            PString s = ValToStr(v, w);
            sum += s[0] + s[s[0]];
        } else if (mode == "best") {
            PString s = ValToStr(v, 0x0A);
            sum += s[0] + s[s[0]];
        } else {
            char buf[64];
            int len = std::snprintf(buf, sizeof buf, "%*.*Lf", ((w >> 3) & 7) + (w & 7) + 1, w & 7, v);
            sum += static_cast<unsigned long>(len) + static_cast<uint8_t>(buf[len - 1]);
        }
    }
    std::printf("%lu\n", sum);
    return 0;
}
