// arena.cpp: creating, upgrading and freeing values through the arenas, beside plain malloc/free of the same
// sizes, in the same run. Prints nanoseconds per value for each.
#include <chrono>
#include <cstdio>
#include <vector>

#include "tarn.h"

static double now_ns()
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int main(int argc, char **argv)
{
    const long n = argc > 1 ? atol(argv[1]) : 2000000;
    U8 *interp = tarn_alloc();
    tarn_construct(interp);
    std::vector<SV *> svs((size_t)n);
    std::vector<void *> heads((size_t)n), bodies((size_t)n), bodies2((size_t)n);

    for (int round = 0; round < 2; round++) {
        double t0 = now_ns();
        for (long i = 0; i < n; i++) {
            SV *sv = Tarn_newSViv(i);      /* head only */
            Tarn_sv_upgrade(sv, SVt_PVNV); /* a body */
            Tarn_sv_upgrade(sv, SVt_PVMG); /* a larger body, the old one back on its list */
            svs[(size_t)i] = sv;
        }
        for (long i = 0; i < n; i++)
            SvREFCNT_dec(svs[(size_t)i]);
        double t1 = now_ns();
        for (long i = 0; i < n; i++) {
            heads[(size_t)i] = malloc(24);
            bodies[(size_t)i] = calloc(1, 32);
            bodies2[(size_t)i] = calloc(1, 48);
            memcpy(bodies2[(size_t)i], bodies[(size_t)i], 32);
            free(bodies[(size_t)i]);
            ((long *)heads[(size_t)i])[0] = i;
        }
        for (long i = 0; i < n; i++) {
            free(bodies2[(size_t)i]);
            free(heads[(size_t)i]);
        }
        double t2 = now_ns();
        if (round == 1)
            printf("values: %ld\narenas (new, upgrade twice, free): %.1f ns/value\n"
                   "malloc/calloc/free of the same sizes: %.1f ns/value\nratio: %.2f\n",
                   n, (t1 - t0) / n, (t2 - t1) / n, (t1 - t0) / (t2 - t1));
    }
    return 0;
}
