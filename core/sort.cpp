// sort.cpp: sorting an array of value pointers with a caller's comparison: the stable natural-run merge
// sort, and the quicksort with its growing insertion-sort cutoff, made stable on request.
#include <alloca.h>
#include <stdlib.h>

#include "tarn.h"

/* Up to this many elements the scratch arrays live in the sorting routine's frame. */
#define S_SMALLSORT 200

/* ---- Comparisons that wrap the caller's, which they reach through TL_sort_RealCmp. ---- */

/* The sign reversed; the value itself is not negated, so that the lowest integer cannot overflow. */
static I32 S_cmp_desc(SV *x, SV *y)
{
    const I32 r = TL_sort_RealCmp(x, y);
    return r > 0 ? -1 : r < 0 ? 1 : 0;
}

/* For the stable quicksort the elements sorted are pointers into the array: equal values keep the order
   of their positions. */
static I32 S_cmpindir(SV *pa, SV *pb)
{
    SV **const a = (SV **)pa;
    SV **const b = (SV **)pb;
    const I32 r = TL_sort_RealCmp(*a, *b);
    if (r)
        return r;
    return a > b ? 1 : a < b ? -1 : 0;
}

/* Descending, but equal values still keep the order of their positions. */
static I32 S_cmpindir_desc(SV *pa, SV *pb)
{
    SV **const a = (SV **)pa;
    SV **const b = (SV **)pb;
    const I32 r = TL_sort_RealCmp(*a, *b);
    if (r)
        return r > 0 ? -1 : 1;
    return a > b ? 1 : a < b ? -1 : 0;
}

/* The comparison in use is saved on the save stack, so that a die out of a comparison restores it too
   and an outer sort that caught the die goes on with its own. */
static void S_set_realcmp(sortsv_cmp cmp)
{
    SAVEVPTR(TL_sort_RealCmp);
    TL_sort_RealCmp = cmp;
}

/* A scratch array of n pointers: on the caller's frame when small, and then only as long as needed (a
   comparison may sort again, and each nested sort keeps its frame on the native stack); else allocated
   and freed when the sort's scope is left, also by a die. */
#define S_SCRATCH(n) ((n) <= S_SMALLSORT ? (SV **)alloca((n) * sizeof(SV *)) : S_scratch_big(n))

static SV **S_scratch_big(size_t n)
{
    SV **big;
    Newx(big, n, SV *);
    SAVEFREEPV(big);
    return big;
}

/* ---- The merge sort. ---- */

/* Runs are found in the array and chained through the scratch array: the slot of a run's first element
   points to the slot of the next run's first element. */
struct msort {
    SV **base;                  /* the array */
    SV **aux;                   /* the scratch array, as long */
    sortsv_cmp cmp;
    size_t next_run;            /* the first element of the next run to be built */
};

static void S_reverse(SV **from, SV **to)
{
    while (from < --to) {
        SV *const t = *from;
        *from++ = *to;
        *to = t;
    }
}

/* A run [start, end) joins the chain; a descending one (strictly so) is turned round. */
static void S_record_run(struct msort *m, size_t start, size_t end, bool descending)
{
    m->aux[start] = (SV *)(m->aux + end);
    if (descending)
        S_reverse(m->base + start, m->base + end);
}

/* Does the comparison of x with y have the sense of the segment? */
static bool S_has_sense(struct msort *m, SV *x, SV *y, bool descending)
{
    const I32 r = m->cmp(x, y);
    return descending ? r > 0 : r <= 0;
}

/* Finds the natural runs of the array, working on pairs, and returns their number. Within a segment of
   pairs that all have one sense, a probe 8 pairs ahead is checked backwards to the part already known, so
   that short runs cost no comparisons beyond those of their pairs. */
static size_t S_dynprep(struct msort *m, size_t n) /* n >= 2 */
{
    SV **const a = m->base;
    size_t runs = 0;
    size_t seg = 0;
    const size_t pairs_end = n & ~(size_t)1;
    bool descending = m->cmp(a[0], a[1]) > 0;

    while (seg < pairs_end) {
        /* the segment: the pairs from seg on whose own comparisons have the sense; the first one does */
        size_t end = seg + 2;
        bool next_sense = descending;
        while (end < pairs_end) {
            next_sense = m->cmp(a[end], a[end + 1]) > 0;
            if (next_sense != descending)
                break;
            end += 2;
        }

        size_t s = seg;
        size_t known = seg;     /* the first element of the last pair known to continue the run from s */
        while (s < end) {
            size_t probe = s + 16;
            size_t stop;
            if (probe >= end)
                probe = end - 2;
            /* walk back from the probe pair while the boundaries continue the sense */
            stop = probe;
            while (stop > known && S_has_sense(m, a[stop - 1], a[stop], descending))
                stop -= 2;
            size_t run_end;     /* the end of the run from s that is recorded now */
            size_t next_known;
            if (stop == known) {
                /* one run from s through the probe, extended while the boundaries go on */
                run_end = probe + 2;
                while (run_end < end && S_has_sense(m, a[run_end - 1], a[run_end], descending))
                    run_end += 2;
                if (run_end == end && end + 1 == n && run_end - s > 2
                    && S_has_sense(m, a[end - 1], a[end], descending))
                    run_end++;
                S_record_run(m, s, run_end, descending);
                runs++;
                s = run_end;
                next_known = s;
            }
            else {
                size_t pair = s;
                if (known > s) {
                    S_record_run(m, s, known + 2, descending);
                    runs++;
                    pair = known + 2;
                }
                for (; pair < stop; pair += 2) {
                    S_record_run(m, pair, pair + 2, descending);
                    runs++;
                }
                s = stop;
                next_known = probe;
            }
            known = next_known;
        }
        if (s == n - 1) {
            /* the last element, left alone */
            S_record_run(m, s, n, false);
            runs++;
        }
        seg = end;
        descending = next_sense;
    }
    return runs;
}

/* The number of leading elements of [from, end) that go before the pivot: stepping one at a time, after 6
   steps doubling the step, then a binary search in the last interval. The first element is known to go
   before it. `pivot_first`: the pivot belongs to the earlier run (it is then the comparison's first
   value and the elements go before it when they are strictly less); else the elements go before it when
   they are not greater. */
static size_t S_gallop(struct msort *m, SV **from, size_t len, SV *pivot, bool pivot_first)
{
    size_t good = 0;            /* from[good] is known to go before the pivot */
    size_t step = 1;
    int steps = 0;
    size_t bad;                 /* from[bad] is known not to, or len */
    for (;;) {
        if (good == len - 1)
            return len;
        size_t probe = good + step;
        if (probe >= len)
            probe = len - 1;
        const bool before = pivot_first ? m->cmp(pivot, from[probe]) > 0 : m->cmp(from[probe], pivot) <= 0;
        if (!before) {
            bad = probe;
            break;
        }
        good = probe;
        if (++steps >= 6)
            step *= 2;
    }
    size_t lo = good + 1;
    size_t hi = bad;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo - 1) / 2;
        const bool before = pivot_first ? m->cmp(pivot, from[mid]) > 0 : m->cmp(from[mid], pivot) <= 0;
        if (before)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

/* Merges the adjacent runs [f1, f2) and [f2, end) of one area into the same places of the other. The
   comparison always gets the element of the earlier run first. */
static void S_merge(struct msort *m, SV **from, SV **to, size_t f1, size_t f2, size_t end)
{
    SV **p1 = from + f1;
    SV **const e1 = from + f2;
    SV **p2 = from + f2;
    SV **const e2 = from + end;
    SV **out = to + f1;
    while (p1 < e1 && p2 < e2) {
        if (m->cmp(*p1, *p2) <= 0) {
            SV *const pivot = *p2++;
            const size_t k = S_gallop(m, p1, (size_t)(e1 - p1), pivot, false);
            Copy(p1, out, k, SV *);
            out += k;
            p1 += k;
            *out++ = pivot;
        }
        else {
            SV *const pivot = *p1++;
            const size_t k = S_gallop(m, p2, (size_t)(e2 - p2), pivot, true);
            Copy(p2, out, k, SV *);
            out += k;
            p2 += k;
            *out++ = pivot;
        }
    }
    if (p1 < e1)
        Copy(p1, out, e1 - p1, SV *);
    else if (p2 < e2)
        Copy(p2, out, e2 - p2, SV *);
}

/* Builds the next `runs` runs of the chain into one run, in the array at an even depth and in the scratch
   array at an odd one: the first half (the larger) first, then the second, then the merge of the two,
   so that recently touched runs are merged first. Returns the run's end; its start is where it began. */
static size_t S_build(struct msort *m, size_t runs, unsigned depth)
{
    const size_t start = m->next_run;
    if (runs == 1) {
        const size_t end = (size_t)((SV **)m->aux[start] - m->aux);
        m->next_run = end;
        if (depth & 1)
            Copy(m->base + start, m->aux + start, end - start, SV *);
        return end;
    }
    const size_t second = runs / 2;
    const size_t mid = S_build(m, runs - second, depth + 1);
    const size_t end = S_build(m, second, depth + 1);
    SV **const from = (depth & 1) ? m->base : m->aux;
    SV **const to = (depth & 1) ? m->aux : m->base;
    S_merge(m, from, to, start, mid, end);
    return end;
}

static void S_mergesortsv(SV **base, size_t n, sortsv_cmp cmp, U32 flags)
{
    if (n <= 1)
        return;
    ENTER;
    struct msort m;
    m.base = base;
    m.cmp = cmp;
    if (flags & SORTSV_DESC) {
        S_set_realcmp(cmp);
        m.cmp = S_cmp_desc;
    }
    m.aux = S_SCRATCH(n);
    m.next_run = 0;
    const size_t runs = S_dynprep(&m, n);
    if (runs > 1)
        S_build(&m, runs, 0);
    LEAVE;
}

/* ---- The quicksort. ---- */

struct qpart {
    I32 left;
    I32 right;
    I32 cutoff;
};

#define S_QSORT_CUTOFF 6
#define S_QSORT_STACK 32

/* Elements at or below the cutoff's distance are sorted by insertion: each goes after the last element of
   the sorted part that it is not less than, so equal ones keep their order. */
static void S_insertion_sort(SV **a, I32 left, I32 right, sortsv_cmp cmp)
{
    for (I32 i = left + 1; i <= right; i++) {
        SV *const elem = a[i];
        I32 j = i - 1;
        while (j >= left && cmp(a[j], elem) > 0)
            j--;
        if (j + 1 < i) {
            Move(a + j + 1, a + j + 2, i - j - 1, SV *);
            a[j + 1] = elem;
        }
    }
}

#define S_SWAP(a, i, j)            \
    do {                           \
        SV *const sw_ = (a)[i];    \
        (a)[i] = (a)[j];           \
        (a)[j] = sw_;              \
    } while (0)

/* a[i] takes a[j], a[j] takes a[k], a[k] takes a[i]. */
#define S_ROTATE(a, i, j, k)       \
    do {                           \
        SV *const ro_ = (a)[i];    \
        (a)[i] = (a)[j];           \
        (a)[j] = (a)[k];           \
        (a)[k] = ro_;              \
    } while (0)

/* The middle three elements in order; the pivot chunk [*pc_left, *pc_right] holds the middle one and the
   neighbours equal to it. Returns the swaps made. */
static int S_median_of_three(SV **a, I32 m, I32 *pc_left, I32 *pc_right, sortsv_cmp cmp)
{
    const I32 l = m - 1, r = m + 1;
    const I32 lc = cmp(a[l], a[m]);
    const I32 cr = cmp(a[m], a[r]);
    if (lc < 0) {
        if (cr < 0)
            return 0;
        if (cr == 0) {
            *pc_right = r;
            return 0;
        }
        const I32 lr = cmp(a[l], a[r]);
        if (lr < 0) {
            S_SWAP(a, m, r);
        }
        else if (lr == 0) {
            S_SWAP(a, m, r);
            *pc_left = l;
        }
        else {
            /* r, l, c */
            S_ROTATE(a, l, r, m);
        }
        return 1;
    }
    if (lc == 0) {
        if (cr < 0) {
            *pc_left = l;
            return 0;
        }
        if (cr == 0) {
            *pc_left = l;
            *pc_right = r;
            return 0;
        }
        S_SWAP(a, l, r);
        *pc_right = r;
        return 1;
    }
    if (cr < 0) {
        const I32 lr = cmp(a[l], a[r]);
        if (lr < 0) {
            S_SWAP(a, l, m);
        }
        else if (lr == 0) {
            S_SWAP(a, l, m);
            *pc_right = r;
        }
        else {
            /* c, r, l */
            S_ROTATE(a, l, m, r);
        }
        return 1;
    }
    S_SWAP(a, l, r);
    if (cr == 0)
        *pc_left = l;
    return 1;
}

/* Splits [left, right] around the middle element's value: less to the left, equal in the chunk, greater to
   the right. Each element is compared with the pivot once; the comparison gets the element that stands
   further left first. Returns the swaps made. */
static int S_partition(SV **a, I32 left, I32 right, I32 *chunk_left, I32 *chunk_right, sortsv_cmp cmp)
{
    const I32 m = left + (right - left) / 2;
    I32 pc_left = m, pc_right = m;
    int swaps = S_median_of_three(a, m, &pc_left, &pc_right, cmp);
    I32 u_right = m - 2;        /* the next unscanned element on the left, going outwards */
    I32 u_left = m + 2;         /* the next on the right */
    for (;;) {
        bool left_stopped = false, right_stopped = false;
        while (u_right >= left) {
            const I32 r = cmp(a[u_right], a[pc_left]);
            if (r < 0) {
                u_right--;
            }
            else if (r == 0) {
                if (u_right != --pc_left) {
                    S_SWAP(a, u_right, pc_left);
                    swaps++;
                }
                u_right--;
            }
            else {
                left_stopped = true;
                break;
            }
        }
        while (u_left <= right) {
            const I32 r = cmp(a[pc_right], a[u_left]);
            if (r < 0) {
                u_left++;
            }
            else if (r == 0) {
                if (u_left != ++pc_right) {
                    S_SWAP(a, u_left, pc_right);
                    swaps++;
                }
                u_left++;
            }
            else {
                right_stopped = true;
                break;
            }
        }
        if (left_stopped && right_stopped) {
            S_SWAP(a, u_right, u_left);
            swaps++;
            u_right--;
            u_left++;
        }
        else if (left_stopped) {
            /* the greater element goes to the right of the chunk, which moves one place left */
            if (u_right == pc_left - 1)
                S_SWAP(a, u_right, pc_right);
            else
                S_ROTATE(a, u_right, pc_left - 1, pc_right);
            swaps++;
            pc_left--;
            pc_right--;
            u_right--;
        }
        else if (right_stopped) {
            if (u_left == pc_right + 1)
                S_SWAP(a, u_left, pc_left);
            else
                S_ROTATE(a, u_left, pc_right + 1, pc_left);
            swaps++;
            pc_left++;
            pc_right++;
            u_left++;
        }
        else {
            break;
        }
    }
    *chunk_left = pc_left;
    *chunk_right = pc_right;
    return swaps;
}

/* The unstable quicksort proper. Large inputs are shuffled first, from the language's random stream, so
   that no input order makes it quadratic. */
static void S_qsortsvu(SV **a, size_t n, sortsv_cmp cmp)
{
    if (n <= 1)
        return;
    if (n > 255) {
        for (size_t k = n; k > 1;) {
            const size_t j = (size_t)((double)k * drand48());
            --k;
            S_SWAP(a, j, k);
        }
    }
    struct qpart stack[S_QSORT_STACK];
    int top = 0;
    I32 left = 0, right = (I32)(n - 1), cutoff = S_QSORT_CUTOFF;
    for (;;) {
        bool next = true;
        if (right - left < cutoff) {
            S_insertion_sort(a, left, right, cmp);
        }
        else {
            I32 pc_left, pc_right;
            const int swaps = S_partition(a, left, right, &pc_left, &pc_right, cmp);
            if (swaps >= 3)
                cutoff = S_QSORT_CUTOFF;
            else if (cutoff <= INT32_MAX / 2)
                cutoff *= 2;
            const bool has_left = pc_left > left, has_right = pc_right < right;
            if (has_left && has_right) {
                const I32 left_size = pc_left - left, right_size = right - pc_right;
                if (left_size >= right_size) {
                    stack[top].left = left;
                    stack[top].right = pc_left - 1;
                    stack[top].cutoff = cutoff;
                    left = pc_right + 1;
                }
                else {
                    stack[top].left = pc_right + 1;
                    stack[top].right = right;
                    stack[top].cutoff = cutoff;
                    right = pc_left - 1;
                }
                top++;
                next = false;
            }
            else if (has_left) {
                right = pc_left - 1;
                next = false;
            }
            else if (has_right) {
                left = pc_right + 1;
                next = false;
            }
        }
        if (next) {
            if (!top)
                return;
            top--;
            left = stack[top].left;
            right = stack[top].right;
            cutoff = stack[top].cutoff;
        }
    }
}

static void S_qsortsv(SV **base, size_t n, sortsv_cmp cmp, U32 flags)
{
    if ((flags & SORTSV_STABLE) && n >= 2) {
        ENTER;
        SV **const ptrs = S_SCRATCH(n);
        for (size_t i = 0; i < n; i++)
            ptrs[i] = (SV *)(base + i);
        S_set_realcmp(cmp);
        S_qsortsvu(ptrs, n, (flags & SORTSV_DESC) ? S_cmpindir_desc : S_cmpindir);
        /* ptrs[i] is where the element for place i stands: each cycle of the permutation is followed from
           its highest place, with one element held aside, so that each element moves once */
        for (size_t i = n; i-- > 0;) {
            if ((SV **)ptrs[i] == base + i)
                continue;
            SV *const held = base[i];
            size_t j = i;
            for (;;) {
                const size_t k = (size_t)((SV **)ptrs[j] - base);
                ptrs[j] = (SV *)(base + j);
                if (k == i) {
                    base[j] = held;
                    break;
                }
                base[j] = base[k];
                j = k;
            }
        }
        LEAVE;
    }
    else if (flags & SORTSV_DESC) {
        ENTER;
        S_set_realcmp(cmp);
        S_qsortsvu(base, n, S_cmp_desc);
        LEAVE;
    }
    else {
        S_qsortsvu(base, n, cmp);
    }
}

void Tarn_sortsv_flags(SV **array, size_t nmemb, sortsv_cmp cmp, U32 flags)
{
    if (flags & SORTSV_QSORT)
        S_qsortsv(array, nmemb, cmp, flags);
    else
        S_mergesortsv(array, nmemb, cmp, flags);
}

void Tarn_sortsv(SV **array, size_t nmemb, sortsv_cmp cmp)
{
    Tarn_sortsv_flags(array, nmemb, cmp, 0);
}
