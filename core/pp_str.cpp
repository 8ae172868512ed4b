// pp_str.cpp: strings: concatenation, the repetition operator x, and chop and chomp with their engines.
#include "pp_num.h"

#include <crypt.h>
#include <ctype.h>
#include <errno.h>

/* ---- Concatenation. ---- */

#define S_LEFT_FETCHED 1
#define S_RIGHT_FETCHED 2
#define S_OVERLOADED 4

/* Concatenation with a magical operand or a reference: a magical operand is fetched before overloading is
   looked for, which is decided on the value fetched, in the order the strings are read; they are then read
   without a second get. One variable on both sides is fetched once here and once more as the right operand.
   The S_ bits of what was done. */
static int S_concat_gets(SV *targ, SV *left, SV *right)
{
    int done = 0;
    if (targ == right && left != right && SvGMAGICAL(right)) {
        Tarn_mg_get(right);
        done |= S_RIGHT_FETCHED;
    }
    if (SvGMAGICAL(left)) {
        Tarn_mg_get(left);
        done |= S_LEFT_FETCHED;
    }
    if (left != right && !(done & S_RIGHT_FETCHED) && SvGMAGICAL(right)) {
        Tarn_mg_get(right);
        done |= S_RIGHT_FETCHED;
    }
    if (TARNPP_AMAGIC_BIN(TARN_AMG_concat, true))
        done |= S_OVERLOADED;
    return done;
}

OP *Tarn_pp_concat(void)
{
    OP *const op = TL_op;
    SV *const targ = TarnPP_holder(op, TL_stack_sp);
    SV *const left = TL_stack_sp[-1];
    SV *right = TL_stack_sp[0];
    int fetched = 0;
    if (UNLIKELY((SvFLAGS(left) | SvFLAGS(right)) & (SVs_GMG | SVf_ROK))) {
        fetched = S_concat_gets(targ, left, right);
        if (fetched & S_OVERLOADED)
            return op->op_next;
    }
    const bool in_bytes = CopHINTS(TL_curcop) & HINT_BYTES;
    const char *rpv = nullptr;
    STRLEN rlen = 0, llen;
    bool rcopied = false, rbyte = true, lbyte;

    if (targ == right && left != right) {
        /* $x = $y . $x: the right side is read before the target is overwritten with the left */
        rpv = SvPV_flags(right, rlen, (fetched & S_RIGHT_FETCHED) ? 0 : SVarg_GET_MAGIC);
        rbyte = !SvUTF8(right) || in_bytes;
        right = Tarn_newSVpvn_flags(rpv, rlen, SVs_TEMP);
        rpv = SvPVX_const(right);
        rcopied = true;
    }

    if (targ != left) {
        const char *const lpv = SvPV_flags(left, llen, (fetched & S_LEFT_FETCHED) ? 0 : SVarg_GET_MAGIC);
        lbyte = !SvUTF8(left) || in_bytes;
        Tarn_sv_setpvn(targ, lpv, llen);
        if (lbyte)
            SvUTF8_off(targ);
        else
            SvUTF8_on(targ);
    }
    else {
        if (SvGMAGICAL(left) && !(fetched & S_LEFT_FETCHED))
            Tarn_mg_get(left);
        if (!SvOK(left)) {
            /* $x .= $x on an undefined $x is the one append that reads an undefined value */
            if (left == right && Tarn_ckwarn(WARN_UNINITIALIZED))
                Tarn_report_uninit(right);
            Tarn_sv_setpvn(left, "", 0);
        }
        (void)SvPV_flags(left, llen, 0);
        lbyte = !SvUTF8(left) || in_bytes;
        if (in_bytes)
            SvUTF8_off(left);
    }

    if (!rcopied) {
        rpv = SvPV_flags(right, rlen, (fetched & S_RIGHT_FETCHED) ? 0 : SVarg_GET_MAGIC);
        rbyte = !SvUTF8(right) || in_bytes;
    }
    if (lbyte != rbyte) {
        if (lbyte)
            (void)Tarn_sv_utf8_upgrade_flags_grow(targ, 0, rlen + 1);
        else {
            if (!rcopied)
                right = Tarn_newSVpvn_flags(rpv, rlen, SVs_TEMP);
            (void)Tarn_sv_utf8_upgrade_flags_grow(right, 0, 0);
            rpv = SvPV_flags(right, rlen, 0);
        }
    }
    Tarn_sv_catpvn_flags(targ, rpv, rlen, 0);
    return TarnPP_bin_done(targ);
}

/* ---- A whole interpolated string in one step. ----

   The first operand fetch of a left-deep chain of concatenations over constants and plain lexicals
   ("item $i of $n"), chosen by the peephole optimizer for the chain's innermost concat. When every piece is
   a plain defined string or number and the target is a plain value, the lengths are summed, the target grows
   once and the pieces are copied into it (a number gets its text kept, as its string form is read); anything else (magic, references,
   undefined pieces, tainting, the bytes pragma, a target that is a piece) runs the ops as they are. */

static SV *S_chain_piece(const OP *o)
{
    return o->op_type == OP_CONST ? cSVOPx(o)->op_sv : TL_curpad[o->op_targ];
}

/* An operand the chain reads without running its op: a constant, or a lexical fetch that only pushes. */
static bool S_chain_leaf(const OP *o)
{
    return o && (o->op_type == OP_CONST
                 || (o->op_type == OP_PADSV && !(o->op_private & (OPpLVAL_INTRO | OPpDEREF))));
}

/* The concat after last that appends one more leaf to last's result, or null. */
static OP *S_chain_next(const OP *last)
{
    const OP *const leaf = last->op_next;
    if (!S_chain_leaf(leaf))
        return nullptr;
    OP *const next = leaf->op_next;
    if (!next || next->op_type != OP_CONCAT || (next->op_flags & (OPf_STACKED | OPf_KIDS)) != (OPf_STACKED | OPf_KIDS)
        || (next->op_private & OPpTARGET_MY) || cBINOPx(next)->op_first != last)
        return nullptr;
    return next;
}

/* A value written as a whole by the chain: no magic to call, nothing to release or refuse. */
static bool S_chain_plain_target(const SV *sv)
{
    return !(SvFLAGS(sv) & (SVs_MAGICAL | SVf_THINKFIRST)) && SvTYPE(sv) <= SVt_PVMG && SvTYPE(sv) != SVt_BIND;
}

/* The bytes that a piece gains when copied into a UTF-8 string: one for each byte above 0x7f. */
static STRLEN S_variant_bytes(const U8 *s, STRLEN len)
{
    STRLEN n = 0;
    for (const U8 *const end = s + len; s < end; s++)
        n += !UTF8_IS_INVARIANT(*s);
    return n;
}

OP *Tarn_pp_concat_chain(void)
{
    OP *const first = TL_op;
    if (TL_tainting || IN_BYTES)
        return TL_ppaddr[first->op_type]();
    OP *const inner = first->op_next->op_next;
    OP *last = inner;
    while (OP *const next = S_chain_next(last))
        last = next;

    /* where the result goes, and where the run goes on */
    SV *targ;
    OP *resume = last->op_next;
    OP *intro = nullptr;
    bool append = false; /* $s = "$s ...": the target already holds the first piece */
    if (inner->op_private & OPpTARGET_MY) {
        targ = TL_curpad[inner->op_targ];
        append = targ == S_chain_piece(first);
        if (append && !SvPOK(targ))
            return TL_ppaddr[first->op_type]();
    }
    else if (resume && resume->op_type == OP_STRINGIFY && (resume->op_private & OPpTARGET_MY)) {
        targ = TL_curpad[resume->op_targ];
        resume = resume->op_next;
    }
    else if (resume && resume->op_type == OP_PADSV && !(resume->op_private & (OPpDEREF | OPpPAD_STATE))
             && resume->op_next && resume->op_next->op_type == OP_SASSIGN
             && !(resume->op_next->op_private & (OPpASSIGN_BACKWARDS | OPpASSIGN_CV_TO_GV))
             && cBINOPx(resume->op_next)->op_last == resume) {
        /* [my] $s = "...": straight into the lexical */
        targ = TL_curpad[resume->op_targ];
        if (resume->op_private & OPpLVAL_INTRO)
            intro = resume;
        resume = resume->op_next->op_next;
    }
    else
        targ = TL_curpad[inner->op_targ];
    if (!S_chain_plain_target(targ))
        return TL_ppaddr[first->op_type]();

    /* every piece plain and defined: the length of the result, integers counted at their widest */
    STRLEN total = 0, bytes_len = 0;
    bool utf8 = false;
    OP *o = first;
    for (OP *c = inner;; c = c->op_next->op_next) {
        for (; o != c; o = o->op_next) {
            SV *const sv = S_chain_piece(o);
            const U32 flags = SvFLAGS(sv);
            if ((sv == targ && !(append && o == first)) || (flags & (SVs_GMG | SVf_ROK)) || SvTYPE(sv) == SVt_BIND)
                return TL_ppaddr[first->op_type]();
            if (flags & SVf_POK) {
                total += SvCUR(sv);
                if (flags & SVf_UTF8)
                    utf8 = true;
                else
                    bytes_len += SvCUR(sv);
            }
            else if (flags & (SVp_IOK | SVp_NOK)) {
                /* a number's text is kept in it, as any reading of its string keeps it */
                STRLEN len;
                (void)Tarn_sv_2pv_flags(sv, &len, 0);
                total += len;
                bytes_len += len;
            }
            else
                return TL_ppaddr[first->op_type]();
        }
        if (c == last)
            break;
        o = c->op_next;
    }
    if (append && utf8 && !SvUTF8(targ))
        return TL_ppaddr[first->op_type]();
    if (utf8 && bytes_len) {
        /* the byte pieces are upgraded on the way: count what they grow by */
        o = first;
        for (OP *c = inner;; c = c->op_next->op_next) {
            for (; o != c; o = o->op_next) {
                SV *const sv = S_chain_piece(o);
                if ((SvFLAGS(sv) & (SVf_POK | SVf_UTF8)) == SVf_POK)
                    total += S_variant_bytes((const U8 *)SvPVX_const(sv), SvCUR(sv));
            }
            if (c == last)
                break;
            o = c->op_next;
        }
    }

    if (intro)
        S_intro_lexical(&TL_curpad[intro->op_targ]);
    SvUPGRADE(targ, SVt_PV);
    /* in place of $s = "$s ...", the total counts the target's own string */
    char *const buf = SvGROW(targ, total + 1);
    char *d = append ? buf + SvCUR(targ) : buf;
    o = append ? first->op_next : first;
    for (OP *c = inner;; c = c->op_next->op_next) {
        for (; o != c; o = o->op_next) {
            SV *const sv = S_chain_piece(o);
            const U32 flags = SvFLAGS(sv);
            {
                const U8 *s = (const U8 *)SvPVX_const(sv);
                const STRLEN len = SvCUR(sv);
                if (utf8 && !(flags & SVf_UTF8)) {
                    for (const U8 *const end = s + len; s < end; s++) {
                        if (UTF8_IS_INVARIANT(*s))
                            *d++ = (char)*s;
                        else {
                            *d++ = (char)UTF8_EIGHT_BIT_HI(*s);
                            *d++ = (char)UTF8_EIGHT_BIT_LO(*s);
                        }
                    }
                }
                else {
                    memcpy(d, s, len);
                    d += len;
                }
            }
        }
        if (c == last)
            break;
        o = c->op_next;
    }
    *d = '\0';
    SvCUR_set(targ, (STRLEN)(d - buf));
    SvPOK_only(targ);
    if (utf8)
        SvUTF8_on(targ);

    SV **sp = TL_stack_sp;
    EXTEND(sp, 1);
    *++sp = targ;
    TL_stack_sp = sp;
    return resume;
}

/* ======== The repetition operator x, on a string into the op's target, or on a list of values on the
   argument stack (the same values repeated, not copies).

   Both forms check the size asked for before anything is allocated, and fill the result by doubling copies. ======== */

/* The first len bytes of buf, repeated so that count copies of them stand one after the other. */
static void S_repeatcpy(char *buf, size_t len, IV count)
{
    const size_t total = len * (size_t)count;
    size_t done = len;
    while (done < total) {
        const size_t n = done <= total - done ? done : total - done;
        memcpy(buf + done, buf, n);
        done += n;
    }
}

/* A string of len bytes repeated count times must fit the address space (with its NUL). */
static void S_check_size(STRLEN len, IV count)
{
    if (len > (UV_MAX - 1) / (UV)count)
        Tarn_croak("Out of memory during string extend");
}

/* The count: negative values count as 0, those beyond the signed range as the largest signed value. */
static IV S_count(SV *sv, bool get)
{
    if (get && SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    if (SvIOKp(sv)) {
        if (SvIOK(sv) && SvIsUV(sv))
            return SvUVX(sv) > (UV)IV_MAX ? IV_MAX : (IV)SvUVX(sv);
        return SvIVX(sv) < 0 ? 0 : SvIVX(sv);
    }
    if (SvNOKp(sv)) {
        const NV nv = SvNVX(sv);
        if (nv >= NV_2_63)
            return IV_MAX;
        return nv > 0.0 ? (IV)nv : 0; /* negative, and NaN, count as 0 */
    }
    const IV iv = Tarn_sv_2iv_flags(sv, 0); /* get-magic ran above */
    return iv < 0 ? 0 : iv;
}

/* The start of a repetition of one value where either operand is magical or a reference: the gets run once
   each, the count's first, and only then is overloading looked for, on the values fetched; the count is read
   into `count` without a second get. True when an overload method gave the result. */
TARN_NOINLINE static bool S_repeat_fetched(IV *count)
{
    SV *const right = TL_stack_sp[0];
    SV *const left = TL_stack_sp[-1];
    const bool lmg = SvGMAGICAL(left);
    bool counted = false;
    if (SvGMAGICAL(right)) {
        Tarn_mg_get(right);
        /* one variable on both sides is fetched twice: the count is read before the second get */
        if (left == right && !SvAMAGIC(right)) {
            *count = S_count(right, false);
            counted = true;
        }
    }
    if (lmg)
        Tarn_mg_get(left);
    if (TARNPP_AMAGIC_BIN(TARN_AMG_repeat, true))
        return true;
    if (!counted)
        *count = S_count(right, false);
    return false;
}

OP *Tarn_pp_repeat(void)
{
    OP *const op = TL_op;
    const I32 want = op->op_flags & OPf_WANT;
    const I32 gimme = want ? (want == G_ARRAY ? G_ARRAY : G_SCALAR) : Tarn_dowantarray();
    const bool dolist = (op->op_private & OPpREPEAT_DOLIST) != 0;

    /* The list form repeats any number of values: no overload method, which takes two operands, applies.
       A list in scalar context repeats its last value, which may be handed to one; the rest of the list
       and its mark go as they do without the method. */
    const bool no_items = dolist && TL_stack_sp - 1 == TL_stack_base + TOPMARK;
    const bool one_value = !(dolist && gimme == G_ARRAY) && !no_items;
    IV count;
    if (one_value && UNLIKELY((SvFLAGS(TL_stack_sp[-1]) | SvFLAGS(TL_stack_sp[0])) & (SVs_GMG | SVf_ROK))) {
        if (S_repeat_fetched(&count)) {
            if (dolist) {
                SV *const res = *TL_stack_sp;
                TL_stack_sp = TL_stack_base + POPMARK;
                *++TL_stack_sp = res;
            }
            return op->op_next;
        }
    }
    else
        count = S_count(TL_stack_sp[0], !one_value);
    SV *const targ = TarnPP_holder(op, TL_stack_sp);
    dSP;
    sp--;

    if (dolist && gimme == G_ARRAY) {
        SV **mark = TL_stack_base + POPMARK;
        const SSize_t items = sp - mark;
        if (count <= 0)
            sp = mark;
        else if (count > 1 && items > 0) {
            if (count > (IV)I32_MAX / items)
                Tarn_croak("Out of memory during list extend");
            const SSize_t max = items * (SSize_t)count;
            MEXTEND(sp, max - items);
            /* each value now stands several times on the stack: none may be taken over as a temporary */
            for (SV **p = sp; p > mark; p--)
                if (*p)
                    SvTEMP_off(*p);
            S_repeatcpy((char *)(mark + 1), (size_t)items * sizeof(SV *), count);
            sp = mark + max;
        }
        PUTBACK;
        return op->op_next;
    }

    if (no_items)
        Tarn_sv_setpvn(targ, "", 0); /* () x N: there is no last value to repeat */
    else {
        /* the value's get has run (or it has none) */
        SV *const sv = POPs;
        if (sv != targ) {
            if (count > 1) {
                /* the size is checked on the operand, so that a refused repetition leaves the target
                   as it was */
                STRLEN slen;
                (void)SvPV_flags(sv, slen, 0);
                S_check_size(slen, count);
            }
            Tarn_sv_setsv_flags(targ, sv, SVarg_SHARE_KEYS);
        }
    }
    STRLEN len;
    if ((SvFLAGS(targ) & (SVf_POK | SVf_THINKFIRST)) == SVf_POK)
        len = SvCUR(targ);
    else
        (void)Tarn_sv_pvn_force_flags(targ, &len, no_items ? SVarg_GET_MAGIC : 0);
    const bool utf8 = SvUTF8(targ) && !IN_BYTES;
    if (count != 1) {
        if (count < 1)
            SvCUR_set(targ, 0);
        else {
            S_check_size(len, count);
            char *const buf = SvGROW(targ, len * (STRLEN)count + 1);
            S_repeatcpy(buf, len, count);
            SvCUR_set(targ, len * (STRLEN)count);
        }
        SvPVX(targ)[SvCUR(targ)] = '\0';
    }
    SvPOK_only(targ);
    if (utf8)
        SvUTF8_on(targ);

    if (dolist) {
        /* a list in scalar context: only its last value was repeated, the others go */
        sp = TL_stack_base + POPMARK;
    }
    XPUSHs(targ);
    PUTBACK;
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    return op->op_next;
}

/* ---- The chop and chomp engines. ---- */

/* Each element of an array (that exists) or each value of a hash, for chop and chomp alike. */
static I32 S_each_value(SV *agg, SV *targ, I32 (*fn)(SV *targ, SV *sv))
{
    I32 count = 0;
    if (SvTYPE(agg) == SVt_PVAV) {
        AV *const av = (AV *)agg;
        const I32 max = SvRMAGICAL(av) ? Tarn_mg_size((SV *)av) : (I32)AvFILLp(av);
        for (I32 i = 0; i <= max; i++) {
            SV **const svp = Tarn_av_fetch(av, i, 0);
            if (svp && *svp != &TL_sv_undef)
                count += fn(targ, *svp);
        }
    }
    else {
        HV *const hv = (HV *)agg;
        (void)Tarn_hv_iterinit(hv);
        for (HE *he; (he = Tarn_hv_iternext_flags(hv, 0));)
            count += fn(targ, Tarn_hv_iterval(hv, he));
    }
    return count;
}

/* What chop and chomp do before they read a value: a shared key gets its own copy, a read-only value is
   refused, and under a source encoding a byte string is decoded. */
static void S_prepare_edit(SV *sv)
{
    if (SvREADONLY(sv)) {
        if (SvIsCOW_shared_hash(sv))
            Tarn_sv_force_normal_flags(sv, 0);
        if (SvREADONLY(sv))
            Tarn_croak("%s", TL_no_modify);
    }
    if (TL_encoding && !SvUTF8(sv))
        (void)Tarn_sv_recode_to_utf8(sv, TL_encoding);
}

/* The value's string as a buffer of its own, which may be shortened in place. */
static char *S_own_string(SV *sv, STRLEN *len)
{
    char *s = SvPV(sv, *len);
    if (*len && (!SvPOK(sv) || !SvLEN(sv)))
        s = Tarn_sv_pvn_force_flags(sv, len, 0);
    return s;
}

/* The value is cut to its first len bytes and is a string only. */
static void S_cut(SV *sv, char *s, STRLEN len)
{
    s[len] = '\0';
    SvCUR_set(sv, len);
    SvFLAGS(sv) &= ~(U32)(SVf_IOK | SVf_NOK | SVp_IOK | SVp_NOK | SVf_IVisUV);
}

static I32 S_chop_one(SV *targ, SV *sv)
{
    Tarn_do_chop(targ, sv);
    return 0;
}

void Tarn_do_chop(SV *targ, SV *sv)
{
    if (SvTYPE(sv) == SVt_PVAV || SvTYPE(sv) == SVt_PVHV) {
        (void)S_each_value(sv, targ, S_chop_one);
        return;
    }
    S_prepare_edit(sv);
    STRLEN len;
    char *const s = S_own_string(sv, &len);
    if (!len)
        Tarn_sv_setpvn(targ, "", 0);
    else if (SvUTF8(sv) && !IN_BYTES) {
        char *start = s + len - 1;
        while (start > s && UTF8_IS_CONTINUATION(*start))
            start--;
        const STRLEN clen = (STRLEN)(s + len - start);
        /* malformed UTF-8 at the end: nothing is removed, and the target stays as it was */
        if (Tarn_is_utf8_string((const U8 *)start, clen)) {
            Tarn_sv_setpvn(targ, start, clen);
            SvUTF8_on(targ);
            S_cut(sv, s, len - clen);
        }
    }
    else {
        Tarn_sv_setpvn(targ, s + len - 1, 1);
        SvUTF8_off(targ);
        S_cut(sv, s, len - 1);
        SvUTF8_off(sv);
    }
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
}

static I32 S_chomp_one(SV *targ, SV *sv)
{
    TARN_UNUSED(targ);
    return Tarn_do_chomp(sv);
}

/* The number of trailing bytes of s (length len) that match the separator rs, and in *count the characters
   they make; 0 when they do not match. Conversions of the separator to the value's encoding are made in
   new memory and freed before returning. */
static STRLEN S_separator_match(SV *rs, const char *s, STRLEN len, bool sv_utf8, I32 *count)
{
    STRLEN n;
    const char *sep = SvPV_flags(rs, n, 0);
    const bool rs_utf8 = SvUTF8(rs) != 0;
    STRLEN chars = rs_utf8 ? Tarn_sv_len_utf8(rs) : n;
    char *temp = nullptr;
    if (rs_utf8 && !sv_utf8) {
        bool is_utf8 = true;
        const char *const bytes = (const char *)Tarn_bytes_from_utf8((const U8 *)sep, &n, &is_utf8);
        if (is_utf8)
            return 0; /* a character above 0xff cannot end a byte string */
        sep = temp = (char *)bytes;
    }
    else if (!rs_utf8 && sv_utf8) {
        if (TL_encoding) {
            SV *const copy = Tarn_newSVpvn_flags(sep, n, SVs_TEMP);
            (void)Tarn_sv_recode_to_utf8(copy, TL_encoding);
            sep = SvPV_flags(copy, n, 0);
            chars = Tarn_sv_len_utf8(copy);
        }
        else
            sep = temp = (char *)Tarn_bytes_to_utf8((const U8 *)sep, &n);
    }
    STRLEN matched = 0;
    if (n == 1) {
        if (s[len - 1] == *sep) {
            matched = 1;
            *count = 1;
        }
    }
    else if (len >= n && memcmp(s + len - n, sep, n) == 0) {
        matched = n;
        *count = (I32)chars;
    }
    Safefree(temp);
    return matched;
}

I32 Tarn_do_chomp(SV *sv)
{
    SV *const rs = TL_rs;
    /* whole-file mode and record mode have nothing to remove */
    if (!rs || !TarnPP_okflags(rs))
        return 0;
    if (SvROK(rs) && SvIV(SvRV(rs)) > 0)
        return 0;
    if (SvTYPE(sv) == SVt_PVAV || SvTYPE(sv) == SVt_PVHV)
        return S_each_value(sv, nullptr, S_chomp_one);
    S_prepare_edit(sv);
    STRLEN len;
    const char *const s = SvPV(sv, len);
    if (!s || !len)
        return 0;

    I32 count = 0;
    STRLEN rslen;
    (void)SvPV_flags(rs, rslen, 0);
    STRLEN cut = 0;
    if (!rslen) {
        /* paragraph mode: every trailing newline */
        while (cut < len && s[len - 1 - cut] == '\n')
            cut++;
        count = (I32)cut;
    }
    else
        cut = S_separator_match(rs, s, len, SvUTF8(sv) != 0, &count);
    if (!cut)
        return 0;
    STRLEN flen;
    char *const own = S_own_string(sv, &flen);
    S_cut(sv, own, flen - cut);
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
    return count;
}

/* ---- The chop and chomp ops. ---- */

/* The target alone in place of the list above the mark. */
static OP *S_list_done(SV **mark, SV *targ)
{
    SV **sp = mark;
    XPUSHs(targ);
    PUTBACK;
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    return TL_op->op_next;
}

OP *Tarn_pp_schop(void)
{
    SV *const targ = PP_PADTARG(TL_op);
    Tarn_do_chop(targ, *TL_stack_sp);
    return TarnPP_un_done(targ);
}

OP *Tarn_pp_chop(void)
{
    SV *const targ = PP_PADTARG(TL_op);
    SV **const mark = TL_stack_base + POPMARK;
    for (SV **p = mark + 1; p <= TL_stack_sp; p++)
        Tarn_do_chop(targ, *p);
    return S_list_done(mark, targ);
}

OP *Tarn_pp_schomp(void)
{
    SV *const targ = PP_PADTARG(TL_op);
    Tarn_sv_setiv(targ, Tarn_do_chomp(*TL_stack_sp));
    return TarnPP_un_done(targ);
}

OP *Tarn_pp_chomp(void)
{
    SV *const targ = PP_PADTARG(TL_op);
    SV **const mark = TL_stack_base + POPMARK;
    IV count = 0;
    for (SV **p = TL_stack_sp; p > mark; p--)
        count += Tarn_do_chomp(*p);
    Tarn_sv_setiv(targ, count);
    return S_list_done(mark, targ);
}

/* ======== Length, characters and case.

   A character string is a value flagged UTF-8 while the bytes pragma is off; any other value is read one
   byte per character. ======== */

/* A character string, in the current statement. */
static bool S_is_chars(const SV *sv)
{
    return SvUTF8(sv) && !IN_BYTES;
}

/* A case op may write into its operand instead of its target: a mortal pad temporary that is not
   read-only, holding a string of its own. */
static bool S_in_place(const SV *sv)
{
    return (SvFLAGS(sv) & (SVs_PADTMP | SVs_TEMP | SVf_READONLY)) == (SVs_PADTMP | SVs_TEMP) && SvPOK(sv);
}

/* The operand of a case op after its get-magic ran: an undefined value warns and reads as empty. */
static const U8 *S_case_source(SV *sv, STRLEN *len)
{
    if (SvOK(sv))
        return (const U8 *)SvPV_flags(sv, *len, 0);
    if (Tarn_ckwarn(WARN_UNINITIALIZED))
        Tarn_report_uninit(sv);
    *len = 0;
    return (const U8 *)"";
}

/* A result made from bytes under the locale hint depends on the locale, so it is tainted. */
static void S_locale_taint(SV *dest, STRLEN len)
{
    if (!(CopHINTS(TL_curcop) & HINT_LOCALE) || !len)
        return;
    TL_tainted = true;
    if (TL_tainting)
        Tarn_sv_magic(dest, nullptr, TARN_MAGIC_taint, nullptr, 0);
}

/* The target as an empty string with room for size bytes. */
static char *S_target_buffer(SV *targ, STRLEN size)
{
    Tarn_sv_setpvn(targ, "", 0);
    return SvGROW(targ, size);
}

/* The result in dest (len bytes written) replaces the operand; set-magic runs on it. */
static OP *S_case_done(SV *dest, STRLEN len, bool utf8)
{
    SvPVX(dest)[len] = '\0';
    SvCUR_set(dest, len);
    SvPOK_only(dest);
    if (utf8)
        SvUTF8_on(dest);
    *TL_stack_sp = dest;
    if (SvSMAGICAL(dest))
        Tarn_mg_set(dest);
    return TL_op->op_next;
}

OP *Tarn_pp_length(void)
{
    SV *const targ = PP_PADTARG(TL_op);
    SV *const sv = *TL_stack_sp;
    if (SvGMAGICAL(sv) || SvAMAGIC(sv)) {
        /* stringified once, so that magic and overloading run once */
        STRLEN len;
        const char *const p = Tarn_sv_2pv_flags(sv, &len, SVarg_GET_MAGIC | SVarg_UNDEF_NULL);
        if (!p)
            Tarn_sv_setsv_flags(targ, &TL_sv_undef, 0);
        else if (S_is_chars(sv))
            Tarn_sv_setiv(targ, (IV)Tarn_utf8_length((const U8 *)p, (const U8 *)p + len));
        else
            Tarn_sv_setiv(targ, (IV)len);
    }
    else if (SvOK(sv))
        Tarn_sv_setiv(targ, (IV)(S_is_chars(sv) ? Tarn_sv_len_utf8(sv) : Tarn_sv_len(sv)));
    else
        Tarn_sv_setsv_flags(targ, &TL_sv_undef, 0);
    return TarnPP_un_done(targ);
}

OP *Tarn_pp_ord(void)
{
    SV *const targ = PP_PADTARG(TL_op);
    SV *argsv = *TL_stack_sp;
    STRLEN len;
    const U8 *s = (const U8 *)SvPV(argsv, len);
    if (TL_encoding && SvPOK(argsv) && !S_is_chars(argsv)) {
        argsv = Tarn_newSVpvn_flags((const char *)s, len, SVs_TEMP);
        (void)Tarn_sv_recode_to_utf8(argsv, TL_encoding);
        s = (const U8 *)SvPV_flags(argsv, len, 0);
    }
    UV code = 0;
    if (len)
        code = S_is_chars(argsv) ? Tarn_utf8n_to_uvchr(s, len, nullptr, UTF8dec_OK_ANY) : *s;
    Tarn_sv_setuv(targ, code);
    return TarnPP_un_done(targ);
}

OP *Tarn_pp_chr(void)
{
    SV *const targ = PP_PADTARG(TL_op);
    SV *top = *TL_stack_sp;
    const bool bytes = IN_BYTES;
    if (SvGMAGICAL(top))
        top = Tarn_sv_mortalcopy(top); /* get-magic runs once */
    UV value;
    const bool negative = SvIOK(top) && !SvIsUV(top) ? SvIVX(top) < 0 : !SvIOK(top) && Tarn_sv_2nv(top) < 0.0;
    if (negative && !bytes)
        value = 0xfffd;
    else
        value = SvIOK(top) ? SvUVX(top) : negative ? (UV)Tarn_sv_2iv_flags(top, 0) : Tarn_sv_2uv_flags(top, 0);

    U8 buf[UTF8_MAXBYTES + 1];
    if (value > 255 && !bytes) {
        const U8 *const e = Tarn_uvchr_to_utf8_flags(buf, value, 0);
        Tarn_sv_setpvn(targ, (const char *)buf, (STRLEN)(e - buf));
        SvPOK_only(targ);
        SvUTF8_on(targ);
        return TarnPP_un_done(targ);
    }
    buf[0] = (U8)value;
    Tarn_sv_setpvn(targ, (const char *)buf, 1);
    SvPOK_only(targ);
    if (TL_encoding && !bytes) {
        (void)Tarn_sv_recode_to_utf8(targ, TL_encoding);
        STRLEN len;
        const U8 *const s = (const U8 *)SvPV_flags(targ, len, 0);
        STRLEN clen = 0;
        if (!len || !Tarn_is_utf8_string(s, len) || Tarn_utf8n_to_uvchr(s, len, &clen, UTF8dec_OK_ANY) == 0xfffd) {
            Tarn_sv_setpvn(targ, (const char *)buf, 1);
            SvPOK_only(targ);
        }
    }
    return TarnPP_un_done(targ);
}

/* ---- Case of one byte, by the statement's hints. ---- */

static U8 S_byte_lower(U8 c, U32 hints)
{
    if (hints & HINT_LOCALE)
        return (U8)tolower(c);
    if ((hints & (HINT_LATIN1_SEMANTICS | HINT_BYTES)) == HINT_LATIN1_SEMANTICS)
        return TL_latin1_lc[c];
    return isUPPER(c) ? (U8)(c + 0x20) : c;
}

/* The upper case of a byte, except under the Latin-1 rules, where the caller reads the table (and its
   marker) itself. */
static U8 S_byte_upper(U8 c, U32 hints)
{
    if (hints & HINT_LOCALE)
        return (U8)toupper(c);
    return isLOWER(c) ? (U8)(c - 0x20) : c;
}

/* Under the Latin-1 rules: whether the byte string's upper case uses the table. */
static bool S_latin1_rules(U32 hints)
{
    return (hints & (HINT_LATIN1_SEMANTICS | HINT_BYTES | HINT_LOCALE)) == HINT_LATIN1_SEMANTICS;
}

/* Whether a byte string's case, both ways, changes the ASCII letters alone. */
static bool S_ascii_rules(U32 hints)
{
    return !(hints & HINT_LOCALE) && (hints & (HINT_LATIN1_SEMANTICS | HINT_BYTES)) != HINT_LATIN1_SEMANTICS;
}

/* A byte with its case flipped when it is one of the 26 letters from first on. */
static U8 S_ascii_byte_case(U8 c, U8 first)
{
    return (U8)(c - first) < 26 ? (U8)(c ^ 0x20) : c;
}

/* The len bytes at s into d (which may be s) with the ASCII letters in upper (or lower) case, the other
   bytes kept. Eight bytes are mapped at once while none has its top bit set: adding 0x80 - 'a' to each
   sets the top bit of those from 'a' up, adding 0x80 - ('z' + 1) of those past 'z', and no sum carries
   into the next byte; the letters are those whose two top bits differ, and their case bit is flipped. */
static void S_ascii_case(U8 *d, const U8 *s, STRLEN len, bool upper)
{
    const U64 ones = 0x0101010101010101ULL;
    const U64 top = ones * 0x80;
    const U8 first = upper ? 'a' : 'A';
    const U64 from = ones * (U64)(0x80 - first);
    const U64 past = ones * (U64)(0x80 - (first + 26));
    STRLEN i = 0;
    for (; i + 8 <= len; i += 8) {
        U64 w;
        memcpy(&w, s + i, 8);
        if (w & top) {
            for (STRLEN k = i; k < i + 8; k++)
                d[k] = S_ascii_byte_case(s[k], first);
            continue;
        }
        w ^= (((w + from) ^ (w + past)) & top) >> 2;
        memcpy(d + i, &w, 8);
    }
    for (; i < len; i++)
        d[i] = S_ascii_byte_case(s[i], first);
}

/* The UTF-8 upper case of a Latin-1 byte under the Latin-1 rules: one or two bytes written to d. */
static STRLEN S_latin1_upper_utf8(U8 c, U8 *d)
{
    if (c < 0x80) {
        d[0] = TL_mod_latin1_uc[c];
        return 1;
    }
    if (c == 0xdf) {
        d[0] = d[1] = 'S';
        return 2;
    }
    const UV to = c == 0xff ? 0x178 : c == 0xb5 ? 0x39c : TL_mod_latin1_uc[c];
    return (STRLEN)(Tarn_uvchr_to_utf8(d, to) - d);
}

OP *Tarn_pp_ucfirst(void)
{
    const bool upper = TL_op->op_type == OP_UCFIRST;
    const U32 hints = CopHINTS(TL_curcop);
    SV *const sv = *TL_stack_sp;
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    STRLEN slen;
    const U8 *const s = S_case_source(sv, &slen);
    const bool chars = S_is_chars(sv);

    U8 first[UTF8_MAXBYTES * 3 + 1]; /* the mapped first character */
    STRLEN flen = 0, tlen = 0;       /* lengths of the first character and of its mapping */
    bool widen = false;              /* a byte string whose first character's case needs UTF-8 */
    if (slen && chars) {
        flen = UTF8SKIP(s);
        if (flen > slen)
            flen = slen;
        if (upper)
            (void)Tarn_to_utf8_title(s, first, &tlen);
        else
            (void)Tarn_to_utf8_lower(s, first, &tlen);
    }
    else if (slen) {
        flen = tlen = 1;
        if (!upper)
            first[0] = S_byte_lower(*s, hints);
        else if (!S_latin1_rules(hints))
            first[0] = S_byte_upper(*s, hints);
        else if (*s == 0xdf) {
            first[0] = 'S';
            first[1] = 's';
            tlen = 2;
        }
        else if (TL_mod_latin1_uc[*s] == 0xff) {
            tlen = S_latin1_upper_utf8(*s, first);
            widen = true;
        }
        else
            first[0] = TL_mod_latin1_uc[*s];
    }

    if (slen && tlen == flen && !widen && S_in_place(sv)) {
        STRLEN len;
        char *const own = Tarn_sv_pvn_force_flags(sv, &len, 0);
        memcpy(own, first, tlen);
        if (!chars)
            S_locale_taint(sv, len);
        if (SvSMAGICAL(sv))
            Tarn_mg_set(sv);
        return TL_op->op_next;
    }

    SV *const targ = PP_PADTARG(TL_op);
    const STRLEN rest = slen - flen;
    if (widen) {
        /* the rest of the bytes follow as UTF-8 */
        U8 *const d = (U8 *)S_target_buffer(targ, tlen + 2 * rest + 1);
        memcpy(d, first, tlen);
        STRLEN n = tlen;
        for (STRLEN i = flen; i < slen; i++) {
            if (UTF8_IS_INVARIANT(s[i]))
                d[n++] = s[i];
            else {
                d[n++] = UTF8_EIGHT_BIT_HI(s[i]);
                d[n++] = UTF8_EIGHT_BIT_LO(s[i]);
            }
        }
        return S_case_done(targ, n, true);
    }
    char *const d = S_target_buffer(targ, rest + tlen + 1);
    memcpy(d, first, tlen);
    memcpy(d + tlen, s + flen, rest);
    if (!chars)
        S_locale_taint(targ, slen);
    return S_case_done(targ, rest + tlen, SvUTF8(sv) != 0);
}

/* uc and lc: every character of the string mapped. */
/* The case of a byte string other than by the Latin-1 rules for upper case, into d (which may be s). */
static void S_bytes_case(U8 *d, const U8 *s, STRLEN len, bool upper, U32 hints)
{
    if (S_ascii_rules(hints))
        S_ascii_case(d, s, len, upper);
    else
        for (STRLEN i = 0; i < len; i++)
            d[i] = upper ? S_byte_upper(s[i], hints) : S_byte_lower(s[i], hints);
}

static OP *S_case_all(bool upper)
{
    const U32 hints = CopHINTS(TL_curcop);
    SV *const sv = *TL_stack_sp;
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    const bool chars = S_is_chars(sv);
    const bool latin1 = upper && S_latin1_rules(hints);

    if (!chars && !latin1 && !SvAMAGIC(sv) && S_in_place(sv)) {
        STRLEN len;
        U8 *const own = (U8 *)Tarn_sv_pvn_force_flags(sv, &len, 0);
        S_bytes_case(own, own, len, upper, hints);
        S_locale_taint(sv, len);
        if (SvSMAGICAL(sv))
            Tarn_mg_set(sv);
        return TL_op->op_next;
    }

    SV *const targ = PP_PADTARG(TL_op);
    STRLEN slen;
    const U8 *const s = S_case_source(sv, &slen);
    STRLEN size = slen + 1;
    U8 *d = (U8 *)S_target_buffer(targ, size);
    STRLEN n = 0;
    if (chars) {
        for (STRLEN i = 0; i < slen;) {
            STRLEN clen = UTF8SKIP(s + i);
            if (clen > slen - i)
                clen = slen - i;
            U8 mapped[UTF8_MAXBYTES * 3 + 1];
            STRLEN mlen;
            if (upper)
                (void)Tarn_to_utf8_upper(s + i, mapped, &mlen);
            else
                (void)Tarn_to_utf8_lower(s + i, mapped, &mlen);
            if (mlen > clen) {
                size += mlen - clen;
                d = (U8 *)SvGROW(targ, size);
            }
            memcpy(d + n, mapped, mlen);
            n += mlen;
            i += clen;
        }
        return S_case_done(targ, n, true);
    }
    if (!latin1) {
        S_bytes_case(d, s, slen, upper, hints);
        S_locale_taint(targ, slen);
        return S_case_done(targ, slen, SvUTF8(sv) != 0);
    }
    for (STRLEN i = 0; i < slen; i++) {
        const U8 m = TL_mod_latin1_uc[s[i]];
        if (m != 0xff) {
            d[n++] = m;
            continue;
        }
        if (s[i] == 0xdf) {
            d = (U8 *)SvGROW(targ, ++size);
            d[n++] = 'S';
            d[n++] = 'S';
            continue;
        }
        /* an upper case beyond Latin-1: what was written becomes UTF-8, and the rest follows as UTF-8 */
        SvCUR_set(targ, n);
        d[n] = '\0';
        (void)Tarn_sv_utf8_upgrade_flags_grow(targ, 0, 2 * (slen - i) + 1);
        n = SvCUR(targ);
        d = (U8 *)SvGROW(targ, n + 2 * (slen - i) + 1);
        for (; i < slen; i++)
            n += S_latin1_upper_utf8(s[i], d + n);
        return S_case_done(targ, n, true);
    }
    return S_case_done(targ, n, false);
}

OP *Tarn_pp_uc(void)
{
    return S_case_all(true);
}

OP *Tarn_pp_lc(void)
{
    return S_case_all(false);
}

OP *Tarn_pp_quotemeta(void)
{
    SV *const targ = PP_PADTARG(TL_op);
    SV *const sv = *TL_stack_sp;
    STRLEN len;
    const U8 *s = (const U8 *)SvPV(sv, len);
    SvUTF8_off(targ);
    if (!len) {
        Tarn_sv_setpvn(targ, "", 0);
        return TarnPP_un_done(targ);
    }
    const bool chars = S_is_chars(sv);
    char *const d = S_target_buffer(targ, 2 * len + 1);
    STRLEN n = 0;
    for (const U8 *const e = s + len; s < e;) {
        if (chars && !UTF8_IS_INVARIANT(*s)) {
            STRLEN clen = UTF8SKIP(s);
            if (clen > (STRLEN)(e - s))
                clen = (STRLEN)(e - s);
            memcpy(d + n, s, clen);
            n += clen;
            s += clen;
            continue;
        }
        if (!isALNUM(*s))
            d[n++] = '\\';
        d[n++] = (char)*s++;
    }
    return S_case_done(targ, n, chars);
}

/* ======== Substrings, positions and bit vectors.

   Positions count characters in character strings and bytes otherwise; the array base is taken off the
   positions given and added to those returned. ======== */

/* Whether the op's result is assigned to, directly or as the result of an lvalue sub. */
static bool S_lvalue_context(const OP *o)
{
    return (o->op_flags & OPf_MOD) || ((o->op_private & OPpMAYBE_LVSUB) && Tarn_is_lvalue_sub());
}

/* An integer operand, wide enough to hold it whether it is signed or unsigned. */
typedef __int128 S_wide;

static S_wide S_wide_of(SV *sv)
{
    const IV iv = SvIV(sv);
    return SvIOK(sv) && SvIsUV(sv) ? (S_wide)(UV)iv : (S_wide)iv;
}

/* The lvalue value that stands for part of a string: its magic of the kind given writes assignments back. */
static void S_make_lvalue(SV *lv, int how, SV *target, STRLEN off, STRLEN len)
{
    if (SvTYPE(lv) < SVt_PVLV) {
        Tarn_sv_upgrade(lv, SVt_PVLV);
        Tarn_sv_magic(lv, nullptr, how, nullptr, 0);
    }
    LvTYPE(lv) = (char)how;
    if (LvTARG(lv) != target) {
        SV *const old = LvTARG(lv);
        LvTARG(lv) = SvREFCNT_inc(target);
        if (old)
            SvREFCNT_dec(old);
    }
    LvTARGOFF(lv) = off;
    LvTARGLEN(lv) = len;
}

/* The value an lvalue-capable op returns: its target, or a new mortal when the target cannot serve (it is
   of the other kind, or an lvalue that someone else still holds). */
static SV *S_result_holder(SV *targ, bool lvalue)
{
    const bool is_lv = SvTYPE(targ) == SVt_PVLV;
    const bool holds = is_lv || SvOK(targ);
    if (holds && ((!is_lv && lvalue) || (is_lv && (!lvalue || SvREFCNT(targ) > 1))))
        return Tarn_sv_newmortal();
    return targ;
}

/* The start and the length, in characters, that substr's offset and length select from a string of len
   characters; false when they lie outside it. */
static bool S_substr_range(S_wide pos, bool has_len, S_wide n, S_wide len, IV base, STRLEN *startp, STRLEN *lenp)
{
    S_wide s, e;
    bool open = false;
    if (pos >= base) {
        s = pos - base;
        if (s > len)
            return false;
    }
    else if (pos > 0)
        return false;
    else if (pos == 0)
        s = len;
    else {
        s = pos + len;
        open = s <= 0;
    }
    if (!has_len)
        e = len;
    else if (n >= 0) {
        e = s + n;
        if (open && s < 0) {
            if (e < 0)
                return false;
        }
        else if (n > len - s)
            e = len;
    }
    else {
        e = len + n;
        if (e < 0) {
            if (open && s < 0)
                return false;
            e = 0;
        }
    }
    if (s < 0)
        s = 0;
    if (e < s)
        e = s;
    if (e > len)
        e = len;
    *startp = (STRLEN)s;
    *lenp = (STRLEN)(e - s);
    return true;
}

OP *Tarn_pp_substr(void)
{
    OP *const op = TL_op;
    dSP;
    SV *const targ = PP_PADTARG(op);
    const int num_args = op->op_private & 7;
    const bool lvalue = S_lvalue_context(op);
    const bool bytes = IN_BYTES;
    if (TL_tainting)
        Tarn_sv_untaint(targ);
    SvUTF8_off(targ);

    SV *repl_sv = nullptr;
    const char *repl = nullptr;
    STRLEN repl_len = 0;
    bool repl_utf8 = false;
    if (num_args > 3) {
        repl_sv = POPs;
        repl = SvPV(repl_sv, repl_len);
        repl_utf8 = SvUTF8(repl_sv) && !bytes && repl_len;
    }
    S_wide n = 0;
    if (num_args > 2)
        n = S_wide_of(POPs);
    const S_wide pos = S_wide_of(POPs);
    SV *const sv = POPs;
    PUTBACK;

    bool repl_upgrade = false;
    if (repl_sv) {
        if (repl_sv == sv)
            repl = SvPVX_const(repl_sv = Tarn_newSVpvn_flags(repl, repl_len, SVs_TEMP | SvUTF8(sv)));
        if (repl_utf8) {
            if (!SvUTF8(sv))
                (void)Tarn_sv_utf8_upgrade_flags_grow(sv, SVarg_GET_MAGIC, 0);
        }
        else if (SvUTF8(sv) && !bytes)
            repl_upgrade = true;
    }

    STRLEN curlen;
    const char *const tmps = SvPV(sv, curlen);
    const bool chars = S_is_chars(sv);
    STRLEN charlen = curlen;
    /* A value with get-magic is counted in the bytes just fetched: asking it again would run its magic
       again (a second FETCH, a buffer replaced under tmps), and neither its len method nor a position
       cache that its get method leaves alone knows its characters. */
    const bool fetched = SvGMAGICAL(sv);
    if (chars)
        charlen = fetched ? Tarn_utf8_length((const U8 *)tmps, (const U8 *)tmps + curlen) : Tarn_sv_len_utf8(sv);

    STRLEN start, rlen;
    if (!S_substr_range(pos, num_args > 2, n, (S_wide)charlen, S_arybase_at(TL_curcop), &start, &rlen)) {
        if (lvalue || repl_sv)
            Tarn_croak("substr outside of string");
        if (Tarn_ckwarn(WARN_SUBSTR))
            Tarn_warner(packWARN(WARN_SUBSTR), "substr outside of string");
        SPAGAIN;
        XPUSHs(&TL_sv_undef);
        PUTBACK;
        return op->op_next;
    }
    STRLEN byte_pos = start, byte_len = rlen;
    if (chars && charlen != curlen && fetched) {
        const U8 *const from = Tarn_utf8_hop((const U8 *)tmps, (I32)start);
        byte_pos = (STRLEN)(from - (const U8 *)tmps);
        byte_len = (STRLEN)(Tarn_utf8_hop(from, (I32)rlen) - from);
    }
    else if (chars && charlen != curlen)
        byte_pos = Tarn_sv_pos_u2b_flags(sv, start, &byte_len, SVarg_CONST_RESULT);

    SV *const ret = S_result_holder(targ, lvalue);
    Tarn_sv_setpvn(ret, tmps + byte_pos, byte_len);
    (void)Tarn_sv_unmagic(ret, TARN_MAGIC_collxfrm);
    if (chars)
        SvUTF8_on(ret);

    if (repl_sv) {
        if (repl_upgrade) {
            SV *const up = Tarn_newSVpvn_flags(repl, repl_len, SVs_TEMP);
            (void)Tarn_sv_utf8_upgrade_flags_grow(up, 0, 0);
            repl = SvPV_flags(up, repl_len, 0);
        }
        if (!SvOK(sv))
            Tarn_sv_setpvn(sv, "", 0);
        Tarn_sv_insert_flags(sv, byte_pos, byte_len, repl, repl_len, 0);
        if (repl_utf8)
            SvUTF8_on(sv);
    }
    else if (lvalue) {
        if (!SvGMAGICAL(sv)) {
            if (SvROK(sv)) {
                STRLEN ignored;
                (void)Tarn_sv_pvn_force_flags(sv, &ignored, 0);
                if (Tarn_ckwarn(WARN_SUBSTR))
                    Tarn_warner(packWARN(WARN_SUBSTR), "Attempt to use reference as lvalue in substr");
            }
            else if (isGV_with_GP(sv)) {
                STRLEN ignored;
                (void)Tarn_sv_pvn_force_flags(sv, &ignored, 0);
            }
            else if (SvOK(sv))
                SvFLAGS(sv) &= ~(U32)(SVf_IOK | SVf_NOK | SVp_IOK | SVp_NOK | SVf_IVisUV);
            else
                Tarn_sv_setpvn(sv, "", 0);
        }
        S_make_lvalue(ret, TARN_MAGIC_substr, sv, start, rlen);
    }
    SPAGAIN;
    XPUSHs(ret);
    PUTBACK;
    return op->op_next;
}

/* ---- index and rindex ----

   The result is a byte offset into big, or -1. */

/* The first occurrence at or after byte from, and the last one that ends at or before byte end. */
static SSize_t S_find_first(const char *big, STRLEN biglen, STRLEN from, const char *little, STRLEN littlelen)
{
    const char *const found = Tarn_ninstr(big + from, big + biglen, little, little + littlelen);
    return found ? (SSize_t)(found - big) : -1;
}

static SSize_t S_find_last(const char *big, STRLEN end, const char *little, STRLEN littlelen)
{
    const char *const found = Tarn_rninstr(big, big + end, little, little + littlelen);
    return found ? (SSize_t)(found - big) : -1;
}

OP *Tarn_pp_index(void)
{
    OP *const op = TL_op;
    dSP;
    SV *const targ = PP_PADTARG(op);
    const bool rindex = op->op_type == OP_RINDEX;
    const IV base = S_arybase_at(TL_curcop);
    const bool has_pos = (op->op_private & 0xf) >= 3;
    S_wide pos = 0;
    if (has_pos)
        pos = S_wide_of(POPs) - base;
    SV *little = POPs;
    SV *big = POPs;
    PUTBACK;
    SP = TL_stack_sp;

    STRLEN biglen, llen;
    const char *bigp = SvPV(big, biglen);
    const char *lp = SvPV(little, llen);
    /* values whose string may change from one reading to the next are read once */
    if (SvGMAGICAL(big) || SvAMAGIC(big)) {
        big = Tarn_newSVpvn_flags(bigp, biglen, SVs_TEMP | SvUTF8(big));
        bigp = SvPVX_const(big);
    }
    if (SvGMAGICAL(little) || SvAMAGIC(little)) {
        little = Tarn_newSVpvn_flags(lp, llen, SVs_TEMP | SvUTF8(little));
        lp = SvPVX_const(little);
    }
    const bool bytes = IN_BYTES;
    bool big_utf8 = SvUTF8(big) && !bytes;
    const bool little_utf8 = SvUTF8(little) && !bytes;
    char *freed = nullptr;
    if (big_utf8 != little_utf8) {
        if (big_utf8) {
            little = Tarn_newSVpvn_flags(lp, llen, SVs_TEMP);
            if (TL_encoding)
                (void)Tarn_sv_recode_to_utf8(little, TL_encoding);
            else
                (void)Tarn_sv_utf8_upgrade_flags_grow(little, 0, 0);
            lp = SvPV_flags(little, llen, 0);
        }
        else if (TL_encoding) {
            big = Tarn_newSVpvn_flags(bigp, biglen, SVs_TEMP);
            (void)Tarn_sv_recode_to_utf8(big, TL_encoding);
            bigp = SvPV_flags(big, biglen, 0);
            big_utf8 = true;
        }
        else {
            bool is_utf8 = true;
            STRLEN n = llen;
            const U8 *const down = Tarn_bytes_from_utf8((const U8 *)lp, &n, &is_utf8);
            if (is_utf8) {
                /* a character above 0xff cannot occur in a byte string */
                Tarn_sv_setiv(targ, -1 + base);
                XPUSHs(targ);
                PUTBACK;
                if (SvSMAGICAL(targ))
                    Tarn_mg_set(targ);
                return op->op_next;
            }
            lp = freed = (char *)down;
            llen = n;
        }
    }
    if (has_pos && big_utf8 && pos > 0) {
        I32 upos = pos > (S_wide)I32_MAX ? I32_MAX : (I32)pos;
        Tarn_sv_pos_u2b(big, &upos, nullptr);
        pos = upos;
    }
    STRLEN from;
    if (!has_pos)
        from = rindex ? biglen : 0;
    else {
        if (rindex)
            pos += llen;
        from = pos < 0 ? 0 : pos > (S_wide)biglen ? biglen : (STRLEN)pos;
    }
    SSize_t found = rindex ? S_find_last(bigp, from, lp, llen) : S_find_first(bigp, biglen, from, lp, llen);
    Safefree(freed);
    if (found > 0 && big_utf8) {
        I32 off = (I32)found;
        Tarn_sv_pos_b2u(big, &off);
        found = off;
    }
    Tarn_sv_setiv(targ, (IV)found + base);
    XPUSHs(targ);
    PUTBACK;
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    return op->op_next;
}

/* ---- vec ----

   A string as a vector of elements of 1, 2, 4, 8, 16, 32 or 64 bits; elements of 8 bits and more are
   stored most significant byte first, smaller ones from the low bits of each byte up. */

static void S_check_vec_bits(int size)
{
    if (size < 1 || (size & (size - 1)))
        Tarn_croak("Illegal number of bits in vec");
}

/* The byte where an element starts and, for elements smaller than a byte, the bit where it starts in it;
   false when the byte lies beyond any possible string. */
static bool S_vec_place(STRLEN offset, int size, STRLEN *bytep, int *bitp)
{
    *bitp = 0;
    if (size < 8) {
        *bitp = (int)(((offset % 8) * (STRLEN)size) % 8);
        *bytep = offset / (STRLEN)(8 / size);
        return true;
    }
    const STRLEN width = (STRLEN)size / 8;
    if (offset > (STRLEN)IV_MAX / width)
        return false;
    *bytep = offset * width;
    return true;
}

UV Tarn_do_vecget(SV *sv, STRLEN offset, int size)
{
    STRLEN srclen;
    const U8 *s = (const U8 *)SvPV_flags(sv, srclen, SVarg_GET_MAGIC);
    if ((SSize_t)offset < 0)
        return 0;
    S_check_vec_bits(size);
    if (SvUTF8(sv)) {
        (void)Tarn_sv_utf8_downgrade(sv, true);
        s = (const U8 *)SvPV_flags(sv, srclen, 0);
    }
    STRLEN at;
    int bit;
    if (!S_vec_place(offset, size, &at, &bit) || at >= srclen)
        return 0;
    if (size < 8)
        return (UV)(s[at] >> bit) & (((UV)1 << size) - 1);
    if (size > 64)
        return 0;
    if (size == 64 && Tarn_ckwarn(WARN_PORTABLE))
        Tarn_warner(packWARN(WARN_PORTABLE), "Bit vector size > 32 non-portable");
    UV value = 0;
    for (int i = 0; i < size / 8; i++)
        value = (value << 8) | (at + (STRLEN)i < srclen ? s[at + i] : 0); /* missing low bytes count 0 */
    return value;
}

void Tarn_do_vecset(SV *sv)
{
    SV *const targ = LvTARG(sv);
    if (!targ)
        return;
    STRLEN targlen;
    U8 *s = (U8 *)Tarn_sv_pvn_force_flags(targ, &targlen, SVarg_GET_MAGIC);
    if (SvUTF8(targ)) {
        /* characters above 0xff stay: their UTF-8 bytes are then the vector's bytes */
        (void)Tarn_sv_utf8_downgrade(targ, true);
        s = (U8 *)SvPV_flags(targ, targlen, 0);
    }
    SvPOK_only(targ);
    /* the value just assigned: reading it through its get-magic would fetch the element instead */
    const UV lval = SvIOK(sv) ? SvUVX(sv) : Tarn_sv_2uv_flags(sv, 0);
    const STRLEN offset = LvTARGOFF(sv);
    const int size = (int)LvTARGLEN(sv);
    if ((SSize_t)offset < 0)
        Tarn_croak("Negative offset to vec in lvalue context");
    S_check_vec_bits(size);

    STRLEN at;
    int bit;
    /* an element (at most 128 bits) past the largest possible string cannot be stored */
    if (!S_vec_place(offset, size, &at, &bit) || at > (STRLEN)IV_MAX - 32)
        Tarn_croak("%s", TL_no_mem);
    const STRLEN need = at + ((STRLEN)bit + (STRLEN)size + 7) / 8;
    if (need > targlen) {
        s = (U8 *)SvGROW(targ, need + 1);
        memset(s + targlen, 0, need + 1 - targlen);
        SvCUR_set(targ, need);
    }
    if (size < 8) {
        const U8 mask = (U8)((1U << size) - 1);
        s[at] = (U8)((s[at] & ~(mask << bit)) | ((lval & mask) << bit));
    }
    else if (size <= 64) {
        if (size == 64 && Tarn_ckwarn(WARN_PORTABLE))
            Tarn_warner(packWARN(WARN_PORTABLE), "Bit vector size > 32 non-portable");
        for (int i = size / 8 - 1, shift = 0; i >= 0; i--, shift += 8)
            s[at + i] = (U8)(lval >> shift);
    }
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
}

/* The bit width as do_vecget and do_vecset take it: widths that are powers of two beyond 64 all read 0 and
   write nothing, so they are carried as 128; any other width beyond the int range is refused as 0 is. */
static int S_vec_width(SV *sv)
{
    const S_wide bits = S_wide_of(sv);
    if (bits <= 128)
        return bits < 0 ? 0 : (int)bits;
    return (bits & (bits - 1)) ? 0 : 128;
}

OP *Tarn_pp_vec(void)
{
    OP *const op = TL_op;
    dSP;
    SV *targ = PP_PADTARG(op);
    const int size = S_vec_width(POPs);
    const S_wide off = S_wide_of(POPs);
    SV *const src = POPs;
    PUTBACK;
    /* an element index beyond the signed range lies past any string: it reads 0 and cannot be stored */
    const STRLEN offset = off < 0 ? (STRLEN)-1 : off > (S_wide)IV_MAX ? (STRLEN)IV_MAX : (STRLEN)off;
    if (TL_tainting)
        Tarn_sv_untaint(targ);
    if (S_lvalue_context(op)) {
        if (SvREFCNT(targ) > 1)
            targ = Tarn_sv_newmortal();
        S_make_lvalue(targ, TARN_MAGIC_vec, src, offset, (STRLEN)size);
    }
    Tarn_sv_setuv(targ, Tarn_do_vecget(src, offset, size));
    SPAGAIN;
    XPUSHs(targ);
    PUTBACK;
    return op->op_next;
}

/* ---- sprintf and crypt ---- */

SV *Tarn_do_sprintf(SV *targ, I32 len, SV **sarg)
{
    STRLEN patlen;
    const char *const pat = SvPV(*sarg, patlen);
    bool tainted = false;
    SvUTF8_off(targ);
    if (S_is_chars(*sarg))
        SvUTF8_on(targ);
    Tarn_sv_vsetpvfn(targ, pat, patlen, nullptr, sarg + 1, len - 1, &tainted);
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    if (tainted && TL_tainting)
        Tarn_sv_magic(targ, nullptr, TARN_MAGIC_taint, nullptr, 0);
    return targ;
}

OP *Tarn_pp_sprintf(void)
{
    OP *const op = TL_op;
    SV *const targ = PP_PADTARG(op);
    SV **const mark = TL_stack_base + POPMARK;
    if (TL_tainting && SvMAGICAL(mark[1]) && Tarn_sv_tainted(mark[1]))
        Tarn_taint_proper(nullptr, "sprintf");
    (void)Tarn_do_sprintf(targ, (I32)(TL_stack_sp - mark), mark + 1);
    if (SvMAGICAL(targ) && Tarn_sv_tainted(targ))
        TL_tainted = true;
    SV **sp = mark;
    XPUSHs(targ);
    PUTBACK;
    return op->op_next;
}

OP *Tarn_pp_crypt(void)
{
    dSP;
    SV *const targ = PP_PADTARG(TL_op);
    SV *const salt_sv = POPs;
    SV *const key_sv = TOPs;
    PUTBACK;
    STRLEN len;
    const char *key = SvPV(key_sv, len);
    if (S_is_chars(key_sv)) {
        SV *const bytes = Tarn_newSVpvn_flags(key, len, SVs_TEMP | SVf_UTF8);
        (void)Tarn_sv_utf8_downgrade(bytes, false);
        key = SvPV_flags(bytes, len, 0);
    }
    const char *const salt = SvPV_nolen(salt_sv);
    errno = 0;
    const char *const result = crypt(key, salt);
    if (result)
        Tarn_sv_setpvn(targ, result, strlen(result));
    else {
        if (!errno)
            errno = EINVAL;
        Tarn_sv_setsv_flags(targ, &TL_sv_undef, 0);
    }
    SPAGAIN;
    SETs(targ);
    PUTBACK;
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    return TL_op->op_next;
}
