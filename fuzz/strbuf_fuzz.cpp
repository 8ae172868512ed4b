// strbuf_fuzz.cpp: arbitrary sequences of the operations that make, copy, grow, edit, take over and free
// string buffers, over a few values and a few bare blocks, checked after every step against a plain copy
// of the bytes each should hold. Short buffers live in slots of their own blocks and long ones in system
// blocks, and a buffer moves between the two as it grows or is taken over: no sequence may lose or change
// a byte, free a block twice or touch one after its free (which the sanitizer sees), or leak.
//
// The input is a list of steps: one byte picks the operation and the value it works on, the next bytes
// are its operands.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_interp.h"

static U8 *S_interp;

#define S_VALUES 6
#define S_BLOCKS 4
#define S_MAX 600 /* no value grows past this many bytes */

/* What each value and each bare block must hold. */
struct S_model {
    char bytes[S_MAX + 64];
    size_t len;
};

static SV *S_sv[S_VALUES];
static S_model S_want[S_VALUES];
static char *S_block[S_BLOCKS];
static size_t S_block_size[S_BLOCKS];
static S_model S_block_want[S_BLOCKS];

/* The operand reader: a byte at a time, 0 once the input is used up. */
struct S_reader {
    const uint8_t *at, *end;
};

static unsigned S_byte(S_reader *r)
{
    return r->at < r->end ? *r->at++ : 0;
}

static void S_check(int i)
{
    STRLEN len;
    const char *pv = Tarn_sv_2pv_flags(S_sv[i], &len, 0);
    if (len != S_want[i].len || memcmp(pv, S_want[i].bytes, len) != 0) {
        fprintf(stderr, "value %d holds %lu bytes, not the %lu it should\n", i, (unsigned long)len,
                (unsigned long)S_want[i].len);
        abort();
    }
}

static void S_check_block(int b)
{
    if (S_block[b] && memcmp(S_block[b], S_block_want[b].bytes, S_block_want[b].len) != 0) {
        fprintf(stderr, "block %d lost its bytes\n", b);
        abort();
    }
}

/* Bytes for an operand: n of them from the input (cycled), never a NUL so that lengths stay plain. */
static void S_fill(S_reader *r, char *to, size_t n)
{
    const unsigned seed = S_byte(r);
    for (size_t k = 0; k < n; k++)
        to[k] = (char)(((seed + k * 7) % 255) + 1);
}

static void S_step(S_reader *r)
{
    const unsigned op = S_byte(r);
    const int i = (int)((op >> 4) % S_VALUES);
    SV *const sv = S_sv[i];
    S_model *const want = &S_want[i];
    char tmp[S_MAX + 64];
    switch (op % 16) {
    case 0: { /* an integer, read as a string: it caches its text */
        IV v = 0;
        for (int k = 0; k < 8; k++)
            v = (IV)(((UV)v << 8) | S_byte(r));
        v >>= S_byte(r) % 64;
        Tarn_sv_setiv(sv, v);
        want->len = (size_t)snprintf(want->bytes, sizeof want->bytes, "%ld", (long)v);
        break;
    }
    case 1: { /* a copy of another value */
        const int j = (int)(S_byte(r) % S_VALUES);
        Tarn_sv_setsv_flags(sv, S_sv[j], 0);
        S_want[i] = S_want[j];
        break;
    }
    case 2: { /* appended bytes */
        const size_t n = S_byte(r) % 40;
        if (want->len + n > S_MAX)
            break;
        S_fill(r, tmp, n);
        Tarn_sv_catpvn(sv, tmp, n);
        memcpy(want->bytes + want->len, tmp, n);
        want->len += n;
        break;
    }
    case 3: { /* set outright */
        const size_t n = S_byte(r) % 40;
        S_fill(r, tmp, n);
        Tarn_sv_setpvn(sv, tmp, n);
        memcpy(want->bytes, tmp, n);
        want->len = n;
        break;
    }
    case 4: { /* the front chopped off in place */
        S_check(i);
        if (!want->len)
            break;
        const size_t k = S_byte(r) % (want->len + 1);
        Tarn_sv_chop(sv, SvPVX(sv) + k);
        memmove(want->bytes, want->bytes + k, want->len - k);
        want->len -= k;
        break;
    }
    case 5: { /* a span replaced by other bytes */
        S_check(i);
        const size_t off = S_byte(r) % (want->len + 1);
        const size_t len = S_byte(r) % (want->len - off + 1);
        const size_t n = S_byte(r) % 24;
        if (want->len - len + n > S_MAX)
            break;
        S_fill(r, tmp, n);
        Tarn_sv_insert_flags(sv, off, len, tmp, n, 0);
        memmove(want->bytes + off + n, want->bytes + off + len, want->len - off - len);
        memcpy(want->bytes + off, tmp, n);
        want->len = want->len - len + n;
        break;
    }
    case 6: /* room made ahead */
        S_check(i);
        Tarn_sv_grow(sv, S_byte(r) % 64 + 1);
        break;
    case 7: { /* the value dropped and a new one made */
        const size_t n = S_byte(r) % 24;
        S_fill(r, tmp, n);
        SvREFCNT_dec(sv);
        S_sv[i] = Tarn_newSVpvn(tmp, n);
        memcpy(want->bytes, tmp, n);
        want->len = n;
        break;
    }
    case 8: /* upgraded to UTF-8 and back */
        S_check(i);
        Tarn_sv_utf8_upgrade_flags_grow(sv, 0, 0);
        (void)Tarn_sv_utf8_downgrade(sv, true);
        break;
    case 9: { /* handed a system block of its own */
        const size_t n = S_byte(r) % 24;
        char *const block = (char *)Tarn_safesysmalloc(n + 1);
        S_fill(r, block, n);
        memcpy(want->bytes, block, n);
        want->len = n;
        Tarn_sv_usepvn_flags(sv, block, n, 0);
        break;
    }
    case 10: { /* a temporary's buffer taken over */
        const size_t n = S_byte(r) % 24;
        S_fill(r, tmp, n);
        SV *const t = Tarn_sv_2mortal(Tarn_newSVpvn(tmp, n));
        Tarn_sv_setsv_flags(sv, t, 0);
        memcpy(want->bytes, tmp, n);
        want->len = n;
        break;
    }
    case 11: /* read as numbers: floats upgrade the value's body */
        S_check(i);
        (void)Tarn_sv_2nv_flags(sv, 0);
        (void)Tarn_sv_2iv_flags(sv, 0);
        break;
    case 12: /* a body with room for magic */
        S_check(i);
        if (SvTYPE(sv) < SVt_PVMG)
            Tarn_sv_upgrade(sv, SVt_PVMG);
        break;
    case 13: { /* a bare block made or resized */
        const int b = (int)(S_byte(r) % S_BLOCKS);
        const size_t n = S_byte(r) % 48 + 1;
        S_block[b] = (char *)Tarn_safesysrealloc(S_block[b], n);
        const size_t keep = S_block_size[b] < n ? S_block_size[b] : n;
        S_fill(r, S_block[b] + keep, n - keep);
        memcpy(S_block_want[b].bytes + keep, S_block[b] + keep, n - keep);
        S_block_size[b] = S_block_want[b].len = n;
        S_check_block(b);
        break;
    }
    case 14: { /* a bare block freed, or a short one taken from the slots */
        const int b = (int)(S_byte(r) % S_BLOCKS);
        Tarn_safesysfree(S_block[b]);
        S_block[b] = nullptr;
        S_block_size[b] = S_block_want[b].len = 0;
        const size_t n = S_byte(r) % (TARN_SHORTBUF_MAX + 1);
        if (n) {
            S_block[b] = Tarn_sv_shortbuf_alloc(n);
            if (S_block[b]) {
                S_fill(r, S_block[b], n);
                memcpy(S_block_want[b].bytes, S_block[b], n);
                S_block_size[b] = S_block_want[b].len = n;
            }
        }
        break;
    }
    default: { /* a plain integer assigned: the text goes, and comes back when read */
        const IV v = (IV)S_byte(r) - 128;
        SV *const n = Tarn_newSViv(v);
        Tarn_sv_setsv_flags(sv, n, 0);
        SvREFCNT_dec(n);
        want->len = (size_t)snprintf(want->bytes, sizeof want->bytes, "%ld", (long)v);
        break;
    }
    }
    S_check(i);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!S_interp)
        S_interp = fuzz_start_interpreter();
    TL_curcop = &TL_compiling;
    TL_op = nullptr;
    const fuzz_input_scope sc = fuzz_input_begin();
    for (int i = 0; i < S_VALUES; i++) {
        S_sv[i] = Tarn_newSV(0);
        S_want[i].len = 0;
    }
    S_reader r = {data, data + size};
    int level;
    dJMPENV;
    JMPENV_PUSH(level);
    if (level == 0) {
        while (r.at < r.end)
            S_step(&r);
        for (int i = 0; i < S_VALUES; i++)
            S_check(i);
        for (int b = 0; b < S_BLOCKS; b++)
            S_check_block(b);
    }
    JMPENV_POP;
    if (level != 0) {
        fprintf(stderr, "a step died: %s\n", SvPV_nolen(ERRSV));
        abort();
    }
    for (int i = 0; i < S_VALUES; i++) {
        SvREFCNT_dec(S_sv[i]);
        S_sv[i] = nullptr;
    }
    for (int b = 0; b < S_BLOCKS; b++) {
        Tarn_safesysfree(S_block[b]);
        S_block[b] = nullptr;
        S_block_size[b] = S_block_want[b].len = 0;
    }
    fuzz_input_end(sc);
    return 0;
}
