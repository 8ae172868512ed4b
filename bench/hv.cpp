// hv.cpp: one million distinct keys stored, fetched and deleted in a hash, beside std::unordered_map doing
// the same work in the same run. Prints nanoseconds per operation for each and the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "tarn.h"

static double now_ns()
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int main(int argc, char **argv)
{
    const long n = argc > 1 ? atol(argv[1]) : 1000000;
    U8 *interp = tarn_alloc();
    tarn_construct(interp);

    std::vector<std::string> keys((size_t)n);
    for (long i = 0; i < n; i++)
        keys[(size_t)i] = "key" + std::to_string(i * 7919);

    /* The machine is shared: each figure is the best of several rounds, the two kinds interleaved. */
    const int rounds = 5;
    double t[2][3] = {{1e18, 1e18, 1e18}, {1e18, 1e18, 1e18}};
    long check = 0;
    for (int round = 0; round < rounds; round++) {
        /* The hash: values are integer scalars, as a script's hash holds them. */
        HV *hv = (HV *)Tarn_newSV_type(SVt_PVHV);
        double t0 = now_ns();
        for (long i = 0; i < n; i++) {
            const std::string &k = keys[(size_t)i];
            hv_store(hv, k.data(), (I32)k.size(), Tarn_newSViv(i), 0);
        }
        double t1 = now_ns();
        for (long i = 0; i < n; i++) {
            const std::string &k = keys[(size_t)i];
            check += SvIVX(*hv_fetch(hv, k.data(), (I32)k.size(), 0));
        }
        double t2 = now_ns();
        for (long i = 0; i < n; i++) {
            const std::string &k = keys[(size_t)i];
            hv_delete(hv, k.data(), (I32)k.size(), HVACT_DISCARD);
        }
        double t3 = now_ns();
        if (HvTOTALKEYS(hv) != 0 || HvTOTALKEYS(TL_strtab) != 0)
            fprintf(stderr, "hash not empty after the deletes\n");
        SvREFCNT_dec(hv);

        /* The baseline: the same keys and operations; a node holds a copy of the key and the integer. */
        std::unordered_map<std::string, long> map;
        double u0 = now_ns();
        for (long i = 0; i < n; i++)
            map.emplace(keys[(size_t)i], i);
        double u1 = now_ns();
        for (long i = 0; i < n; i++)
            check -= map.find(keys[(size_t)i])->second;
        double u2 = now_ns();
        for (long i = 0; i < n; i++)
            map.erase(keys[(size_t)i]);
        double u3 = now_ns();

        const double ours[3] = {t1 - t0, t2 - t1, t3 - t2}, theirs[3] = {u1 - u0, u2 - u1, u3 - u2};
        for (int i = 0; i < 3; i++) {
            t[0][i] = std::min(t[0][i], ours[i] / n);
            t[1][i] = std::min(t[1][i], theirs[i] / n);
        }
    }
    if (check != 0)
        fprintf(stderr, "fetched values differ\n");

    const char *ops[3] = {"store", "fetch", "delete"};
    printf("%ld distinct keys, ns per operation (best of %d rounds)\n", n, rounds);
    printf("%-8s %10s %14s %8s\n", "op", "hash", "unordered_map", "ratio");
    for (int i = 0; i < 3; i++)
        printf("%-8s %10.1f %14.1f %8.2f\n", ops[i], t[0][i], t[1][i], t[0][i] / t[1][i]);
    return 0;
}
