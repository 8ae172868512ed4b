// opreg.cpp: a model of the op loop, without the interpreter: the same chain of small ops run once with each op
// reading the current op and the argument stack's pointer from memory (as the interpreter's ops read TL_op and
// TL_stack_sp, the loop storing the op each op returns), and once with both handed over in registers (each op
// a function of the op and the pointer returning the next op and the pointer in two registers); and, for
// comparison, threaded: one function whose ops each end in a jump to the next one's work. Two chains: a single
// op that only finds the next one, and six ops that push, pop and add through the stack and a pad. Prints
// nanoseconds per op (the best of five passes) of each way.
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

struct model_op;
struct model_step {
    model_op *next;
    long **sp;
};
typedef model_op *(*memory_fn)(void);
typedef model_step (*register_fn)(model_op *, long **);
enum model_kind { K_HOP, K_PUSH, K_POP, K_ADD, K_STEP };
struct model_op {
    model_op *next;
    memory_fn by_memory;
    register_fn by_register;
    long targ;
    model_kind kind; /* the work, for the threaded loop */
};

model_op *cur_op;   /* the current op, as TL_op */
long **cur_sp;      /* the stack's top, as TL_stack_sp */
long *pad[8];       /* the slots the ops read and write */
long values[8];
long *stack[64];

double now_ns()
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/* The ops' work, given the op and the stack's top, returning the new top: nothing; a slot pushed; the top
   popped and added into a value; one slot added to another; a slot stepped. */
inline long **w_hop(model_op *, long **sp)
{
    return sp;
}
inline long **w_push(model_op *op, long **sp)
{
    *++sp = pad[op->targ];
    return sp;
}
inline long **w_pop(model_op *op, long **sp)
{
    values[op->targ] += **sp--;
    return sp;
}
inline long **w_add(model_op *op, long **sp)
{
    *pad[op->targ] += *pad[5];
    return sp;
}
inline long **w_step(model_op *op, long **sp)
{
    ++*pad[op->targ];
    return sp;
}

/* Each op both ways: reading the op (and, where its work uses the stack, the stack's top) from memory and
   storing the new top back; or taking both and returning the next op and the top. */
template <long **(*work)(model_op *, long **), bool uses_stack>
__attribute__((noinline)) model_op *by_memory(void)
{
    model_op *const op = cur_op;
    if (uses_stack)
        cur_sp = work(op, cur_sp);
    else
        (void)work(op, nullptr);
    return op->next;
}

template <long **(*work)(model_op *, long **)>
__attribute__((noinline)) model_step by_register(model_op *op, long **sp)
{
    return {op->next, work(op, sp)};
}

enum model_way { BY_MEMORY, BY_REGISTER, THREADED };

/* The threaded way, for comparison: all the ops' work in one function, each op ending in a jump through a
   table of labels to the next op's work, the op and the stack's top in registers throughout. */
void run_threaded(model_op *op, long count)
{
    static void *const work[] = {&&hop, &&push, &&pop, &&add, &&step};
    long **sp = stack;
#define MODEL_NEXT                    \
    do {                              \
        if (--count <= 0)             \
            goto done;                \
        op = op->next;                \
        goto *work[op->kind];         \
    } while (0)
#define MODEL_OP(label, fn) \
    label:                  \
    sp = fn(op, sp);        \
    MODEL_NEXT;
    goto *work[op->kind];
    MODEL_OP(hop, w_hop)
    MODEL_OP(push, w_push)
    MODEL_OP(pop, w_pop)
    MODEL_OP(add, w_add)
    MODEL_OP(step, w_step)
#undef MODEL_OP
#undef MODEL_NEXT
done:
    cur_sp = sp;
}

/* One pass of `count` ops from `first` one way; nanoseconds. */
double pass(model_op *first, long count, model_way way)
{
    const double t0 = now_ns();
    if (way == THREADED) {
        run_threaded(first, count);
    }
    else if (way == BY_REGISTER) {
        model_op *op = first;
        long **sp = stack;
        while (count--) {
            const model_step s = op->by_register(op, sp);
            op = s.next;
            sp = s.sp;
        }
        cur_sp = sp;
    }
    else {
        model_op *op = cur_op = first;
        cur_sp = stack;
        while (count--)
            op = cur_op = op->by_memory();
    }
    return now_ns() - t0;
}

/* The best of five passes, per op. */
double best(model_op *first, long count, model_way way)
{
    double least = 1e300;
    for (int round = 0; round < 5; round++) {
        const double t = pass(first, count, way);
        if (t < least)
            least = t;
    }
    return least / (double)count;
}

void report(const char *name, model_op *first, long count)
{
    const double m = best(first, count, BY_MEMORY);
    const double r = best(first, count, BY_REGISTER);
    const double t = best(first, count, THREADED);
    printf("%-30s %12.3f %12.3f %12.3f\n", name, m, r, t);
}

} // namespace

int main(int argc, char **argv)
{
    const long count = argc > 1 ? atol(argv[1]) : 60000000;
    for (int i = 0; i < 8; i++) {
        values[i] = i;
        pad[i] = &values[i];
    }
    static model_op hop;
    hop = {&hop, by_memory<w_hop, false>, by_register<w_hop>, 1, K_HOP};
    static model_op chain[6];
    const memory_fn mf[6] = {by_memory<w_push, true>, by_memory<w_push, true>, by_memory<w_pop, true>,
                             by_memory<w_pop, true>, by_memory<w_add, false>, by_memory<w_step, false>};
    const register_fn rf[6] = {by_register<w_push>, by_register<w_push>, by_register<w_pop>,
                               by_register<w_pop>, by_register<w_add>, by_register<w_step>};
    const model_kind kinds[6] = {K_PUSH, K_PUSH, K_POP, K_POP, K_ADD, K_STEP};
    for (int i = 0; i < 6; i++)
        chain[i] = {&chain[(i + 1) % 6], mf[i], rf[i], i % 4, kinds[i]};
    printf("%-30s %12s %12s %12s\n", "chain (ns per op)", "memory", "registers", "threaded");
    report("the next op found alone", &hop, count);
    report("push push pop pop add step", chain, count);
    printf("(checksum %ld)\n", values[0] + values[5]);
    return 0;
}
