// oploop_bench.h: what the op-loop benchmarks share: a clock, and the loop-end op that starts the body
// again while rounds remain.
#ifndef TARN_OPLOOP_BENCH_H
#define TARN_OPLOOP_BENCH_H

#include <chrono>

#include "tarn.h"

static inline double now_ns()
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/* The loop's end: drops what the body left, counts down, and starts the body again while rounds remain. */
static long bench_left;
static OP *bench_first;
static OP *bench_again(void)
{
    TL_stack_sp = TL_stack_base;
    return --bench_left > 0 ? bench_first : nullptr;
}

/* One pass: the body from `first` run `rounds` times through the op loop; nanoseconds per round. */
static inline double bench_pass(OP *first, long rounds)
{
    bench_first = first;
    bench_left = rounds;
    const double t0 = now_ns();
    TL_op = bench_first;
    while (TL_op)
        TL_op = TL_op->op_ppaddr();
    return (now_ns() - t0) / (double)rounds;
}

/* The best of five passes, so that one disturbed pass does not count. */
static inline double bench_best_pass(OP *first, long rounds)
{
    double best = 1e30;
    for (int pass = 0; pass < 5; pass++) {
        const double t = bench_pass(first, rounds);
        if (t < best)
            best = t;
    }
    return best;
}

#endif
