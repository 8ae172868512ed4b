// match_fuzz.cpp: compiles a fuzzed pattern and matches it against a fuzzed subject through the engine
// table, as the match operator does, once or as a /g loop, then reads every capture and named capture: no
// input may crash the matcher, read or write out of bounds, exhaust the native stack, leave a capture
// outside the subject, or leak. Pattern errors and the matcher's own limits are fine: they end one input.
//
// The input is three header bytes, the pattern and the subject:
//   byte 0: the modifiers (its low six bits); 0x40 makes the subject UTF-8, 0x80 the pattern;
//   byte 1: 0x1 studies the subject, 0x2 runs a /g loop, 0x4 asks for a private subject copy;
//   byte 2: the subject's length (modulo what follows, at most 64 bytes), taken from the input's end.
// Bytes marked UTF-8 are taken as they are when they are well-formed UTF-8 and upgraded from Latin-1
// otherwise, so that the subject the matcher walks is always well-formed.
//
// Code blocks are refused, as at run time, and so never run script code. Backreferences and conditions
// turn off the cache that keeps loops from backtracking exponentially, so patterns with them are matched
// only against short subjects: a slow input would otherwise stall the run.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_interp.h"
#include "pp.h"

extern "C" OP *Tarn_pp_study(void);

extern "C" const char *__asan_default_options(void)
{
    return "allocator_may_return_null=1";
}

static U8 *S_interp;

/* A statement that is not the one being compiled: code blocks in the pattern are refused. */
static COP S_runtime_cop;

/* The subject length above which a pattern that can switch off the loop cache is not matched. */
#define S_SHORT_SUBJECT 12
#define S_MAX_SUBJECT 64
#define S_MAX_PASSES 32

/* Whether the pattern text may hold a backreference or a condition. */
static bool S_may_switch_off_cache(const char *p, size_t len)
{
    for (size_t i = 0; i + 1 < len; i++) {
        if (p[i] == '\\' && ((p[i + 1] >= '1' && p[i + 1] <= '9') || p[i + 1] == 'g' || p[i + 1] == 'k'))
            return true;
        if (p[i] == '(' && p[i + 1] == '?' && i + 2 < len && (p[i + 2] == '(' || p[i + 2] == 'P'))
            return true;
    }
    return false;
}

/* A new mortal holding the bytes; marked UTF-8 when asked, upgraded when they are not well-formed. */
static SV *S_text(const uint8_t *s, size_t len, bool utf8)
{
    SV *const sv = Tarn_sv_2mortal(Tarn_newSVpvn((const char *)s, len));
    if (utf8) {
        /* a length of 0 would have the test measure the bytes up to a zero byte */
        if (!len || Tarn_is_utf8_string((const U8 *)SvPVX(sv), len))
            SvUTF8_on(sv);
        else
            (void)Tarn_sv_utf8_upgrade_flags_grow(sv, SVarg_GET_MAGIC, 0);
    }
    return sv;
}

/* Every capture of the last match must lie inside the subject; each is fetched as a script would. */
static void S_read_captures(REGEXP *rx, STRLEN len)
{
    struct regexp *const r = RX_BODY(rx);
    for (U32 i = 0; i <= r->group_count; i++) {
        const I32 start = r->offs[i].start, end = r->offs[i].end;
        if (start != -1 && end != -1 && (start < 0 || end < start || (STRLEN)end > len))
            abort();
    }
    SV *const got = Tarn_sv_newmortal();
    for (I32 paren = -2; paren <= (I32)r->group_count; paren++)
        r->engine_table->numbered_buff_fetch(rx, paren, got);
    if (!RX_GROUP_NAMES(rx))
        return;
    static const U32 scopes[] = {RXapif_ONE, RXapif_ALL};
    for (U32 scope : scopes) {
        SV *key = r->engine_table->named_buff_iter(rx, nullptr, RXapif_FIRSTKEY | scope);
        while (key) {
            Tarn_sv_2mortal(key);
            SV *const value = r->engine_table->named_buff(rx, key, nullptr, RXapif_FETCH | scope);
            if (value)
                Tarn_sv_2mortal(value);
            key = r->engine_table->named_buff_iter(rx, key, RXapif_NEXTKEY | scope);
        }
    }
}

/* Studies the subject as the study op does; the op's tables keep the subject until the next study. */
static void S_study(SV *subject)
{
    static OP study_op;
    OP *const old_op = TL_op;
    TL_op = &study_op;
    SV **sp = TL_stack_sp;
    XPUSHs(subject);
    TL_stack_sp = sp;
    (void)Tarn_pp_study();
    TL_stack_sp--;
    TL_op = old_op;
}

/* One match, or a /g loop, as the match operator runs them. */
static void S_match(REGEXP *rx, SV *subject, U8 options)
{
    struct regexp *const r = RX_BODY(rx);
    STRLEN len;
    char *const base = SvPV(subject, len);
    char *const strend = base + len;
    const bool subject_utf8 = SvUTF8(subject) != 0;
    U32 flags = EXECf_SKIP_INTUIT;
    if (options & 0x4)
        flags |= EXECf_SAVE_SUBJECT;
    if ((SvFLAGS(subject) & (SVp_SCREAM | SVp_POK)) == (SVp_SCREAM | SVp_POK))
        flags |= EXECf_STUDIED;
    char *s = base;
    I32 minend = 0;
    for (int pass = 0; pass < S_MAX_PASSES; pass++) {
        if (s + r->minlen > strend)
            return;
        if ((r->extflags & (RXf_USE_INTUIT_NOML | RXf_USE_INTUIT_ML)) && subject_utf8 == (SvUTF8(rx) != 0)) {
            TL_reg_state.subject_base = base;
            s = r->engine_table->intuit_start(rx, subject, s, strend, flags, nullptr);
            if (!s)
                return;
        }
        if (!r->engine_table->exec(rx, s, strend, base, minend, subject, nullptr, flags))
            return;
        S_read_captures(rx, len);
        if (!(options & 0x2))
            return;
        /* the next pass starts at the end of this one; after an empty match it must end further on */
        s = base + r->offs[0].end - r->gpos_offset;
        if (s < base)
            return;
        minend = r->offs[0].start + (I32)r->gpos_offset == r->offs[0].end;
        flags |= EXECf_IGNOREPOS | EXECf_NOT_FIRST;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!S_interp) {
        S_interp = fuzz_start_interpreter();
        S_runtime_cop = TL_compiling;
    }
    if (size < 3)
        return 0;
    const U8 mode = data[0], options = data[1];
    const size_t rest = size - 3;
    const size_t limit = rest < S_MAX_SUBJECT ? rest : S_MAX_SUBJECT;
    const size_t slen = data[2] % (limit + 1);
    const size_t plen = rest - slen;
    const uint8_t *const pat = data + 3;
    if (slen > S_SHORT_SUBJECT && S_may_switch_off_cache((const char *)pat, plen))
        return 0;
    TL_curcop = &S_runtime_cop;
    TL_curpm = nullptr;
    const fuzz_input_scope sc = fuzz_input_begin();
    int level;
    dJMPENV;
    JMPENV_PUSH(level);
    if (level == 0) {
        SV *const pattern = S_text(pat, plen, (mode & 0x80) != 0);
        SV *const subject = S_text(pat + plen, slen, (mode & 0x40) != 0);
        REGEXP *const rx = Tarn_pregcomp(pattern, mode & RXf_PMf_COMPILETIME);
        /* freed with the input's temporaries, also when the match croaks */
        Tarn_sv_2mortal((SV *)rx);
        if (options & 0x1)
            S_study(subject);
        S_match(rx, subject, options);
    }
    JMPENV_POP;
    fuzz_input_end(sc);
    return 0;
}
