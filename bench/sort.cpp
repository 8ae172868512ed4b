// sort.cpp: sorting value pointers by their integers: the merge sort and the quicksort of the sorting routines
// beside the C++ library's stable sort and the C library's qsort, all with one comparison of the same values
// in the same run, on random, sorted, reversed and few-key inputs. Prints nanoseconds per element, best of
// five passes, and the ratios to the library's stable sort.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tarn.h"

static double now_ns()
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

static I32 S_by_iv(SV *a, SV *b)
{
    const IV x = SvIVX(a), y = SvIVX(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

static int S_qsort_cmp(const void *a, const void *b)
{
    return S_by_iv(*(SV *const *)a, *(SV *const *)b);
}

enum { TARN_MERGE, TARN_QUICK, LIB_STABLE, LIB_QSORT, WAYS };

/* One pass of one way over a fresh copy of the input; ns per element. */
static double run(int way, const std::vector<SV *> &input)
{
    std::vector<SV *> v(input);
    const double t0 = now_ns();
    switch (way) {
    case TARN_MERGE: Tarn_sortsv_flags(v.data(), v.size(), S_by_iv, 0); break;
    case TARN_QUICK: Tarn_sortsv_flags(v.data(), v.size(), S_by_iv, SORTSV_QSORT); break;
    case LIB_STABLE:
        std::stable_sort(v.begin(), v.end(), [](SV *a, SV *b) { return S_by_iv(a, b) < 0; });
        break;
    default: qsort(v.data(), v.size(), sizeof(SV *), S_qsort_cmp); break;
    }
    const double t = (now_ns() - t0) / (double)v.size();
    for (size_t i = 1; i < v.size(); i++)
        if (SvIVX(v[i - 1]) > SvIVX(v[i])) {
            fprintf(stderr, "way %d left the values out of order\n", way);
            exit(1);
        }
    return t;
}

int main(int argc, char **argv)
{
    const long n = argc > 1 ? atol(argv[1]) : 1000000;
    U8 *interp = tarn_alloc();
    tarn_construct(interp);
    srand48(1);

    const char *const shapes[] = {"random", "sorted", "reversed", "few keys"};
    printf("elements: %ld; ns per element, best of five\n", n);
    printf("%-10s %8s %8s %8s %8s | %7s %7s\n", "input", "merge", "quick", "stable", "qsort", "m/st", "q/st");
    for (int shape = 0; shape < 4; shape++) {
        std::vector<SV *> input((size_t)n);
        for (long i = 0; i < n; i++) {
            const IV v = shape == 0 ? (IV)(drand48() * 1e9) : shape == 1 ? i : shape == 2 ? n - i : (IV)(drand48() * 8);
            input[(size_t)i] = Tarn_newSViv(v);
        }
        double best[WAYS];
        for (int way = 0; way < WAYS; way++) {
            best[way] = run(way, input);
            for (int round = 1; round < 5; round++)
                best[way] = std::min(best[way], run(way, input));
        }
        printf("%-10s %8.1f %8.1f %8.1f %8.1f | %7.2f %7.2f\n", shapes[shape], best[TARN_MERGE], best[TARN_QUICK],
               best[LIB_STABLE], best[LIB_QSORT], best[TARN_MERGE] / best[LIB_STABLE],
               best[TARN_QUICK] / best[LIB_STABLE]);
        for (SV *sv : input)
            SvREFCNT_dec(sv);
    }
    return 0;
}
