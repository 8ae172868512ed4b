// RealCompatprobe.cpp: the main unit of Compatprobe, the test module of the extension interface. Each native
// sub exercises one operation, calling convention or interpreter variable of the interface and hands back
// values that a script compares with known answers. Also the boot, the per-interpreter context and this
// unit's share of the cross-unit tests.
#include <string.h>

#include "Compatprobe.h"

#define TARN_XS_VERSION "3.19"

/* The per-interpreter context: one counter, 42 after the boot. */
struct my_cxt_t {
    I32 count;
};
// One static object serves the whole module. The boot sets the count to 42, MY_CXT_1 raises it and
// MY_CXT_2 reads it, so those two give their expected answers only when called once each, in that
// order, after the boot.
static my_cxt_t my_cxt;

// Static storage makes the state start out zero-filled. compatprobe_field falls back to it while
// TL_parser is null, so the parser tests below can read and write fields even when nothing is
// being compiled.
static compatprobe_parser Compatprobe_dummy_TL_parser;

/* A wrong argument count croaks with the sub's parameter list. */
#define CP_ARGS(n, list)                      \
    do {                                      \
        if (items != (n))                     \
            Tarn_croak_xs_usage(cv, (list));  \
    } while (0)
// For the subs that take a variable tail. It checks the lower bound only, so the callers deal with
// extra arguments themselves. Like CP_ARGS it must stand before the first use of ST(), because the
// slots below the minimum are read without another check.
#define CP_ARGS_MIN(n, list)                  \
    do {                                      \
        if (items < (n))                      \
            Tarn_croak_xs_usage(cv, (list));  \
    } while (0)

/* One integer result in the calling op's target, room made for it when the sub got no argument. */
#define CP_IV(v)                \
    do {                        \
        EXTEND(sp, 1);          \
        XSRETURN_IV(v);         \
    } while (0)

/* ---- The cross-unit tests ---- */

void call_newCONSTSUB_1(void)
{
    // The stash is looked up with create set to 0, which relies on the package existing already;
    // the boot has by then registered subs under that name. Until this runs,
    // Compatprobe::test_value_1 is not defined by this unit; afterwards it is a constant sub that
    // yields 1.
    Tarn_newCONSTSUB(Tarn_gv_stashpv("Compatprobe", 0), "test_value_1", Tarn_newSViv(1));
}

// This unit's reading of the variable. compare_TL_signals sets it beside the readings taken in the
// other two units, to show that the three see the same value.
U32 get_TL_signals_1(void)
{
    return TL_signals;
}

// Answers 1 on the first call after the boot and 0 on later ones, since the call itself moves the
// counter from 42 to 43.
TARN_XS(XS_Compatprobe_MY_CXT_1)
{
    CP_ARGS(0, "");
    // Taken before the increment, as the answer is about the value the boot left and not the one
    // this call leaves.
    const IV was = my_cxt.count == 42;
    my_cxt.count++;
    CP_IV(was);
}

// Expects exactly one earlier call of MY_CXT_1: with none the count is still 42, with two it is
// 44, and both give 0.
TARN_XS(XS_Compatprobe_MY_CXT_2)
{
    CP_ARGS(0, "");
    CP_IV(my_cxt.count == 43);
}

// A fixed answer: the counter is neither copied nor changed here, so the call can stand anywhere
// between the other two context tests.
TARN_XS(XS_Compatprobe_MY_CXT_CLONE)
{
    CP_ARGS(0, "");
    CP_IV(42);
}

// The three subs of this group return nothing. Their effect is the constant sub that the called
// unit adds, which a script has to call afterwards to see a result.
TARN_XS(XS_Compatprobe_call_newCONSTSUB_1)
{
    CP_ARGS(0, "");
    call_newCONSTSUB_1();
    XSRETURN_EMPTY;
}

TARN_XS(XS_Compatprobe_call_newCONSTSUB_2)
{
    CP_ARGS(0, "");
    call_newCONSTSUB_2();
    XSRETURN_EMPTY;
}

TARN_XS(XS_Compatprobe_call_newCONSTSUB_3)
{
    CP_ARGS(0, "");
    call_newCONSTSUB_3();
    XSRETURN_EMPTY;
}

// The first reading is kept and compared with the second and the third, so the answer is 1 only if
// all three units agree. If the second differs, the third is not asked for.
TARN_XS(XS_Compatprobe_compare_TL_signals)
{
    CP_ARGS(0, "");
    const U32 one = get_TL_signals_1();
    CP_IV(one == get_TL_signals_2() && one == get_TL_signals_3());
}

// The argument is narrowed to int and handed to the unit function unchanged; the integer that
// comes back is the result.
TARN_XS(XS_Compatprobe_no_dummy_parser_vars)
{
    CP_ARGS(1, "check");
    CP_IV(no_dummy_parser_vars((int)cp_iv(ST(0))));
}

TARN_XS(XS_Compatprobe_dummy_parser_warning)
{
    CP_ARGS(0, "");
    CP_IV(dummy_parser_warning());
}

// The flag goes straight through to exception(). If that call leaves by throwing, no result is put
// on the stack here.
TARN_XS(XS_Compatprobe_exception)
{
    CP_ARGS(1, "throw_e");
    CP_IV(exception((int)cp_iv(ST(0))));
}


/* ---- String access: each variant compares the string with "qob" and answers a number of its own. ---- */

static const char S_qob[] = "qob";

/* The string with its length: straight from a valid string, else through the core's conversion. */
static const char *S_read(SV *sv, STRLEN *lenp, I32 opts)
{
    // With a valid string the options are not looked at, and the core is not called. They matter
    // only for a value that still has to be converted, such as a plain number or a reference.
    if ((SvFLAGS(sv) & SVf_POK) == SVf_POK) {
        if (lenp)
            *lenp = SvCUR(sv);
        return SvPVX(sv);
    }
    return Tarn_sv_2pv_flags(sv, lenp, opts);
}

/* The string of a plain writable string straight, anything else made one by the core. */
static const char *S_force(SV *sv, STRLEN *lenp, I32 opts)
{
    // All four flags are tested at once: the string must be valid, and the value must be neither a
    // reference, nor marked FAKE, nor read-only. A string with one of those marks fails the
    // comparison and goes to the core, because the caller wants a buffer that it may write to.
    if ((SvFLAGS(sv) & (SVf_POK | SVf_ROK | SVf_FAKE | SVf_READONLY)) == SVf_POK) {
        if (lenp)
            *lenp = SvCUR(sv);
        return SvPVX(sv);
    }
    return Tarn_sv_pvn_force_flags(sv, lenp, opts);
}

// The answer is length plus k for a match and the bare length otherwise. SvPV_const given "qob"
// answers 3 + 40 = 43, and given "abcd" answers 4. As strcmp stops at the first NUL, a string that
// has "qob", a NUL and more text also counts as a match, but its greater length shows in the
// answer.
#define CP_PV_LEN(name, access, opts, k)                                  \
    TARN_XS(XS_Compatprobe_##name)                                        \
    {                                                                     \
        CP_ARGS(1, "sv");                                                 \
        STRLEN len;                                                       \
        const char *const pv = access(ST(0), &len, (opts));               \
        CP_IV(strcmp(pv, S_qob) == 0 ? (IV)len + (k) : (IV)len);    \
    }
// Without a length to add, k is the whole answer for a match, and a miss gives 0. The accessor
// gets a null length pointer, which S_read and S_force test before they store through it on their
// direct path.
#define CP_PV_NOLEN(name, access, opts, k)                                \
    TARN_XS(XS_Compatprobe_##name)                                        \
    {                                                                     \
        CP_ARGS(1, "sv");                                                 \
        const char *const pv = access(ST(0), nullptr, (opts));            \
        CP_IV(strcmp(pv, S_qob) == 0 ? (k) : 0);                    \
    }

// For "qob" the variants from here down answer 42, 43, 44 and so on up to 60 in the order of the
// lines, so a wrong number tells which one ran. The length variants therefore carry a k three
// below their answer: SvPV_mutable has 41 and gives 44. A new variant needs a number outside that
// run.
CP_PV_NOLEN(SvPV_nolen, S_read, 0x2, 42)
CP_PV_LEN(SvPV_const, S_read, 0x22, 40)
CP_PV_LEN(SvPV_mutable, S_read, 0x42, 41)
CP_PV_LEN(SvPV_flags, S_read, 0x2, 42)
CP_PV_LEN(SvPV_flags_const, S_read, 0x22, 43)
CP_PV_NOLEN(SvPV_flags_const_nolen, S_read, 0x22, 47)
CP_PV_LEN(SvPV_flags_mutable, S_read, 0x42, 45)
CP_PV_LEN(SvPV_force, S_force, 0x2, 46)
CP_PV_NOLEN(SvPV_force_nolen, S_force, 0x2, 50)
CP_PV_LEN(SvPV_force_mutable, S_force, 0x42, 48)
CP_PV_LEN(SvPV_force_nomg, S_force, 0, 49)
CP_PV_NOLEN(SvPV_force_nomg_nolen, S_force, 0, 53)
CP_PV_LEN(SvPV_force_flags, S_force, 0x2, 51)
CP_PV_NOLEN(SvPV_force_flags_nolen, S_force, 0x2, 55)
CP_PV_LEN(SvPV_force_flags_mutable, S_force, 0x42, 53)
CP_PV_NOLEN(SvPV_nolen_const, S_read, 0x22, 57)
CP_PV_LEN(SvPV_nomg, S_read, 0, 55)
CP_PV_LEN(SvPV_nomg_const, S_read, 0x20, 56)
CP_PV_NOLEN(SvPV_nomg_const_nolen, S_read, 0x20, 60)

TARN_XS(XS_Compatprobe_SvPVbyte)
{
    CP_ARGS(1, "sv");
    SV *const sv = ST(0);
    STRLEN len;
    const char *pv;
    // The direct path needs a valid string that is not marked as UTF-8. A marked string may hold
    // characters of several bytes, so it goes through the core's byte conversion instead of being
    // read as it is stored.
    if ((SvFLAGS(sv) & (SVf_POK | SVf_UTF8)) == SVf_POK) {
        len = SvCUR(sv);
        pv = SvPVX(sv);
    } else
        pv = Tarn_sv_2pvbyte(sv, &len);
    // "qob" gives its length, 3. The miss value is -1 and not 0, so that it can't be confused with
    // a length.
    CP_IV(strcmp(pv, S_qob) == 0 ? (IV)len : -1);
}

/* The buffer itself, never converted: a value without a string buffer compares as a miss. */
static const char *S_buffer(SV *sv)
{
    // The type is tested first because bodies below SVt_PV have no string slot to read. After that
    // come the string flag and the pointer, so callers get either a buffer or null and must test
    // for null before strcmp.
    return SvTYPE(sv) >= SVt_PV && SvPOKp(sv) && SvPVX(sv) ? SvPVX_const(sv) : nullptr;
}

TARN_XS(XS_Compatprobe_TestSvPVX_const)
{
    CP_ARGS(1, "sv");
    const char *const pv = S_buffer(ST(0));
    // The numbers 43 here and 44 in the mutable variant tell the two subs apart, since both get
    // their buffer from S_buffer.
    CP_IV(pv && strcmp(pv, S_qob) == 0 ? 43 : -1);
}

TARN_XS(XS_Compatprobe_TestSvPVX_mutable)
{
    CP_ARGS(1, "sv");
    // The cast takes away the const that S_buffer adds. The buffer is compared and not written, so
    // the value stays as it was.
    char *const pv = (char *)S_buffer(ST(0));
    CP_IV(pv && strcmp(pv, S_qob) == 0 ? 44 : -1);
}

/* Sets the buffer of sv to nlen bytes holding insv's text. Only a buffer sv owns can be resized, and nlen
   must leave room for the text and its NUL: anything else croaks rather than write past the block. */
TARN_XS(XS_Compatprobe_SvPV_renew)
{
    CP_ARGS(3, "sv, nlen, insv");
    SV *const sv = ST(0);
    const IV nlen = cp_iv(ST(1));
    STRLEN inlen;
    // Read before the slots are reused: ST(1) and ST(2) are overwritten with results further down,
    // while this pointer and the length are still needed for the copy.
    const char *const in = S_read(ST(2), &inlen, 0x22);
    // A capacity of 0 marks a buffer that the value does not own, for example a shared one, and
    // such a block must not be given to realloc. The type comes first again, because the smaller
    // bodies have no buffer or capacity fields.
    if (SvTYPE(sv) < SVt_PV || !SvPVX(sv) || SvLEN(sv) == 0 || SvREADONLY(sv))
        Tarn_croak("SvPV_renew: sv holds no string buffer of its own");
    // The sign is tested before the cast, as a negative nlen would become a huge unsigned number
    // and pass the second test. For "qob" the text length is 3, so nlen 3 is refused and 4 is the
    // smallest size accepted: three bytes and the NUL.
    if (nlen <= 0 || (STRLEN)nlen <= inlen)
        Tarn_croak("SvPV_renew: a buffer of %" IVdf " bytes cannot hold %lu bytes and a NUL", nlen,
                   (unsigned long)inlen);
    // Room for the three results: the value itself, its capacity before the change and its
    // capacity after it.
    EXTEND(sp, 3);
    ST(0) = sv;
    // The old capacity has to be captured here, because the next statement replaces it with nlen.
    ST(1) = Tarn_sv_2mortal(Tarn_newSViv((IV)SvLEN(sv)));
    SvLEN_set(sv, (STRLEN)nlen);
    // realloc may move the block, so the pointer it returns is stored before anything is written
    // through SvPVX.
    SvPV_set(sv, (char *)Tarn_safesysrealloc(SvPVX(sv), (size_t)nlen));
    // The count includes the NUL, which keeps the buffer a valid C string. The size check above
    // guarantees that inlen + 1 is at most nlen.
    memcpy(SvPVX(sv), in, inlen + 1);
    SvCUR_set(sv, inlen);
    ST(2) = Tarn_sv_2mortal(Tarn_newSViv((IV)SvLEN(sv)));
    XSRETURN(3);
}

/* ---- The stack and the results ---- */

/* Neither reads past the stack top: called without an argument they take 0. */
TARN_XS(XS_Compatprobe_dXSTARG)
{
    // The argument count is looked at before ST(0), which is what lets the sub run without an
    // argument. It then answers 1, and with the argument 5 it answers 6.
    const IV iv = items > 0 ? cp_iv(ST(0)) : 0;
    dXSTARG;
    Tarn_sv_setiv(targ, iv + 1);
    // The target may carry set-magic, and sv_setiv does not run it, so it is run by hand once the
    // new value is in.
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    EXTEND(sp, 1);
    ST(0) = targ;
    XSRETURN(1);
}

TARN_XS(XS_Compatprobe_dAXMARK)
{
    const IV iv = items > 0 ? cp_iv(ST(0)) : 0;
    EXTEND(sp, 1);
    // The counterpart of dXSTARG: it counts down instead of up and returns a new mortal rather
    // than the op's target. The argument 5 gives 4, and no argument gives -1.
    ST(0) = Tarn_sv_2mortal(Tarn_newSViv(iv - 1));
    XSRETURN(1);
}

TARN_XS(XS_Compatprobe_xsreturn)
{
    CP_ARGS(1, "two");
    // The flag is read before ST(0) is overwritten with the first result, since both use the same
    // slot.
    const IV two = cp_iv(ST(0));
    // Two results can come from one argument, so the second slot has to be made before ST(1) is
    // written.
    EXTEND(sp, 2);
    ST(0) = Tarn_newSVpvn_flags("test1", 5, SVs_TEMP);
    if (two) {
        ST(1) = Tarn_newSVpvn_flags("test2", 5, SVs_TEMP);
        // The number given to XSRETURN decides how many values the caller sees. A true argument
        // gives "test1" and "test2", a false one gives "test1" alone.
        XSRETURN(2);
    }
    XSRETURN(1);
}

// Returns 42 through the op's target, by pushing from the mark instead of storing into ST(0).
TARN_XS(XS_Compatprobe_prepush)
{
    CP_ARGS(0, "");
    dXSTARG;
    // The stack pointer goes back to just below the first argument, so that the push lands where
    // the caller expects its first result.
    sp = mark;
    Tarn_sv_setiv(targ, 42);
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    EXTEND(sp, 1);
    PUSHs(targ);
    // Writes the local sp back to the interpreter's stack top. Without it the caller would not see
    // the pushed value.
    PUTBACK;
}

/* Three mortal values each, pushed after making room for all three or one slot at a time. */
static SV *S_mortal_iv(IV iv) { SV *sv = Tarn_sv_newmortal(); Tarn_sv_setiv(sv, iv); return sv; }
static SV *S_mortal_uv(UV uv) { SV *sv = Tarn_sv_newmortal(); Tarn_sv_setuv(sv, uv); return sv; }
static SV *S_mortal_nv(NV nv) { SV *sv = Tarn_sv_newmortal(); Tarn_sv_setnv(sv, nv); return sv; }

// The makers in this group answer for i from 0 to 2, the range that the push loops use. This one
// mixes kinds: "foo" with its length measured, "bar" as the first 3 bytes of "bar13", and the
// integer 42.
static SV *S_three_s(int i)
{
    switch (i) {
    case 0: return Tarn_sv_2mortal(Tarn_newSVpv("foo", 0));
    case 1: return Tarn_sv_2mortal(Tarn_newSVpv("bar13", 3));
    default: return Tarn_sv_2mortal(Tarn_newSViv(42));
    }
}
// The index is not checked against the array, so i must stay below 3. The SVs_TEMP flag makes the
// new value mortal at once, without a separate call.
static SV *S_three_p(int i)
{
    static const char *const texts[] = {"one", "two", "three"};
    return Tarn_newSVpvn_flags(texts[i], strlen(texts[i]), SVs_TEMP);
}
// The three fractions are powers of two with a sign, so binary floating point holds them exactly
// and a script can compare them with equality.
static SV *S_three_n(int i) { static const NV nvs[] = {0.5, -0.25, 0.125}; return S_mortal_nv(nvs[i]); }
static SV *S_three_i(int i) { static const IV ivs[] = {-1, 2, -3}; return S_mortal_iv(ivs[i]); }
// Gives 1, 2 and 3, made as unsigned values.
static SV *S_three_u(int i) { return S_mortal_uv((UV)i + 1); }

// Room for three is made once, before the first push, because PUSHs does not check for space. The
// maker is called inside the push, in the order of the results. PUTBACK at the end publishes all
// three together.
#define CP_PUSH3(name, make)                 \
    TARN_XS(XS_Compatprobe_##name)           \
    {                                        \
        CP_ARGS(0, "");                      \
        sp = mark;                           \
        EXTEND(sp, 3);                       \
        for (int i = 0; i < 3; i++)          \
            PUSHs(make(i));                  \
        PUTBACK;                             \
    }
// Has no EXTEND of its own: XPUSHs makes room for one value each time. The results must equal
// those of the CP_PUSH3 sub with the same maker.
#define CP_XPUSH3(name, make)                \
    TARN_XS(XS_Compatprobe_##name)           \
    {                                        \
        CP_ARGS(0, "");                      \
        sp = mark;                           \
        for (int i = 0; i < 3; i++)          \
            XPUSHs(make(i));                 \
        PUTBACK;                             \
    }
// Each maker is used twice, once with either way of pushing, so a difference between mPUSHs and
// mXPUSHs, for instance, points to the pushing and not to the values.
CP_PUSH3(mPUSHs, S_three_s)
CP_PUSH3(mPUSHp, S_three_p)
CP_PUSH3(mPUSHn, S_three_n)
CP_PUSH3(mPUSHi, S_three_i)
CP_PUSH3(mPUSHu, S_three_u)
CP_XPUSH3(mXPUSHs, S_three_s)
CP_XPUSH3(mXPUSHp, S_three_p)
CP_XPUSH3(mXPUSHn, S_three_n)
CP_XPUSH3(mXPUSHi, S_three_i)
CP_XPUSH3(mXPUSHu, S_three_u)

TARN_XS(XS_Compatprobe_PUSHu)
{
    CP_ARGS(0, "");
    // The value is complete before the stack is touched; only the finished mortal is then pushed
    // over the mark.
    SV *const sv = S_mortal_uv(42);
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
    sp = mark;
    EXTEND(sp, 1);
    PUSHs(sv);
    PUTBACK;
}

TARN_XS(XS_Compatprobe_XPUSHu)
{
    CP_ARGS(0, "");
    // Answers 43 where PUSHu answers 42, and leaves the making of room to XPUSHs.
    sp = mark;
    XPUSHs(S_mortal_uv(43));
    PUTBACK;
}

TARN_XS(XS_Compatprobe_XSRETURN_UV)
{
    CP_ARGS(0, "");
    EXTEND(sp, 1);
    // The unsigned value is made here and stored in the first slot directly, so this sub needs no
    // push and no PUTBACK.
    ST(0) = Tarn_sv_2mortal(Tarn_newSVuv(42));
    XSRETURN(1);
}

// The three constants are handed out as numbers so that a script can pass them on as the flags of
// eval_sv and the call_ subs.
TARN_XS(XS_Compatprobe_G_SCALAR) { CP_ARGS(0, ""); CP_IV(G_SCALAR); }
TARN_XS(XS_Compatprobe_G_ARRAY) { CP_ARGS(0, ""); CP_IV(G_ARRAY); }
TARN_XS(XS_Compatprobe_G_DISCARD) { CP_ARGS(0, ""); CP_IV(G_DISCARD); }


/* ---- Construction, assignment and reference counts ---- */

/* The five strings of the newSVpvn tests: "test", "te", "", and two undefined values from null text. */
static const struct { const char *pv; STRLEN len; } S_pvn_cases[] = {
    {"test", 4}, {"test", 2}, {"test", 0}, {nullptr, 2}, {nullptr, 0}};

TARN_XS(XS_Compatprobe_newSVpvn)
{
    CP_ARGS(0, "");
    sp = mark;
    EXTEND(sp, 5);
    // The value is created first and made mortal by a second call, where newSVpvn_flags below does
    // both through SVs_TEMP. Both subs walk the same table, so their five results should be alike.
    // The second entry gives "te", since the length and not the NUL ends the text.
    for (const auto &c : S_pvn_cases)
        PUSHs(Tarn_sv_2mortal(Tarn_newSVpvn(c.pv, c.len)));
    PUTBACK;
}

TARN_XS(XS_Compatprobe_newSVpvn_flags)
{
    CP_ARGS(0, "");
    sp = mark;
    EXTEND(sp, 5);
    for (const auto &c : S_pvn_cases)
        PUSHs(Tarn_newSVpvn_flags(c.pv, c.len, SVs_TEMP));
    PUTBACK;
}

/* One new mortal value as the result. */
#define CP_SV(v)                \
    do {                        \
        EXTEND(sp, 1);          \
        XSRETURN_SV(v);         \
    } while (0)

TARN_XS(XS_Compatprobe_newSVpvn_utf8)
{
    // "test" is plain ASCII, so marking it as UTF-8 changes the flag of the value but not its
    // bytes.
    CP_ARGS(0, "");
    CP_SV(Tarn_newSVpvn_flags("test", 4, SVf_UTF8 | SVs_TEMP));
}

TARN_XS(XS_Compatprobe_newSVpvs)
{
    CP_ARGS(0, "");
    CP_SV(Tarn_sv_2mortal(newSVpvs("newSVpvs")));
}

TARN_XS(XS_Compatprobe_newSVpvs_flags)
{
    CP_ARGS(0, "");
    // STR_WITH_LEN supplies the literal and its length as two arguments, so no length is counted
    // by hand or measured at run time.
    CP_SV(Tarn_newSVpvn_flags(STR_WITH_LEN("newSVpvs_flags"), SVs_TEMP));
}

/* A reference to the found glob or stash; undef when it is not there. */
static SV *S_ref_or_undef(SV *target)
{
    // newRV takes a count of its own on the target, so dropping the mortal reference later leaves
    // the glob or stash with the count it had. The undef in the other case is the interpreter's
    // own value and is not made mortal.
    return target ? Tarn_sv_2mortal(Tarn_newRV(target)) : &TL_sv_undef;
}

TARN_XS(XS_Compatprobe_gv_fetchpvn_flags)
{
    CP_ARGS(0, "");
    // The length is written out here: 11 for "Compatprobe", 2 for the colons and 7 for "VERSION"
    // make 20. The lookup flags are 0, so a missing variable should be reported as undef and not
    // created. gv_fetchpvs does the same with a measured literal.
    CP_SV(S_ref_or_undef((SV *)Tarn_gv_fetchpvn_flags("Compatprobe::VERSION", 20, 0, SVt_PV)));
}

TARN_XS(XS_Compatprobe_gv_fetchpvs)
{
    CP_ARGS(0, "");
    CP_SV(S_ref_or_undef((SV *)Tarn_gv_fetchpvn_flags(STR_WITH_LEN("Compatprobe::VERSION"), 0, SVt_PV)));
}

TARN_XS(XS_Compatprobe_gv_stashpvs)
{
    CP_ARGS(0, "");
    CP_SV(S_ref_or_undef((SV *)Tarn_gv_stashpvn(STR_WITH_LEN("Compatprobe"), 0)));
}

TARN_XS(XS_Compatprobe_newSV_type)
{
    CP_ARGS(0, "");
    static const svtype types[] = {SVt_NULL, SVt_PVIV, SVt_PVHV, SVt_PVAV};
    IV right = 0;
    for (const svtype t : types) {
        SV *const sv = Tarn_newSV_type(t);
        // Adds 1 when the new value really has the type that was asked for, so 4 is the full
        // score. The type is read before the value is freed.
        right += SvTYPE(sv) == t;
        Tarn_sv_free(sv);
    }
    CP_IV(right);
}

// The three immortal values are returned as mortal copies, so a script that changes its result
// does not touch the interpreter's own undef, yes or no.
TARN_XS(XS_Compatprobe_TL_sv_undef) { CP_ARGS(0, ""); CP_SV(Tarn_sv_2mortal(Tarn_newSVsv(&TL_sv_undef))); }
TARN_XS(XS_Compatprobe_TL_sv_yes) { CP_ARGS(0, ""); CP_SV(Tarn_sv_2mortal(Tarn_newSVsv(&TL_sv_yes))); }
TARN_XS(XS_Compatprobe_TL_sv_no) { CP_ARGS(0, ""); CP_SV(Tarn_sv_2mortal(Tarn_newSVsv(&TL_sv_no))); }

TARN_XS(XS_Compatprobe_boolSV)
{
    CP_ARGS(1, "value");
    // The argument is read as an integer and not by string truth, so text with no leading number
    // counts as false. The chosen immortal is copied, as in the subs above.
    CP_SV(Tarn_sv_2mortal(Tarn_newSVsv(cp_iv(ST(0)) ? &TL_sv_yes : &TL_sv_no)));
}

// Scores one point for each check that holds: the copied text, the block after zeroing, the block
// after filling it with 0xEF, and a fresh calloc block. The full score is 4.
TARN_XS(XS_Compatprobe_checkmem)
{
    CP_ARGS(0, "");
    static const char zeros[6] = {0};
    IV right = 0;
    char *p = (char *)Tarn_safesysmalloc(6);
    // Six bytes are the five letters and the NUL, which fill the block exactly.
    memcpy(p, "Hello", 6);
    right += memcmp(p, "Hello", 6) == 0;
    memset(p, 0, 6);
    right += memcmp(p, zeros, 6) == 0;
    memset(p, 0xEF, 6);
    right += memcmp(p, zeros, 6) != 0;
    Tarn_safesysfree(p);
    p = (char *)Tarn_safesyscalloc(6, 1);
    // Nothing is written to this block before the test, so the point depends on the allocator
    // zeroing it.
    right += memcmp(p, zeros, 6) == 0;
    Tarn_safesysfree(p);
    // The overflow check for 3 * sizeof(short) stands before the multiplication is used as a size.
    // This last allocation adds no point; it has to succeed and be freed.
    MEM_WRAP_CHECK(3, short);
    p = (char *)Tarn_safesysmalloc(3 * sizeof(short));
    Tarn_safesysfree(p);
    CP_IV(right);
}

TARN_XS(XS_Compatprobe_SvREFCNT)
{
    CP_ARGS(0, "");
    sp = mark;
    SV *const sv = Tarn_newSV(0);
    // One result for the new value, two for each of the four counted increments, one for each of
    // the four void increments and one at the end: 1 + 8 + 4 + 1 = 14. A changed loop range needs
    // a changed number here, as PUSHs does not check for room.
    EXTEND(sp, 14);
    PUSHs(S_mortal_iv(SvREFCNT(sv) == 1));
    for (U32 want = 2; want <= 5; want++) {
        // The increment must return the value it was given. This push has to come before the next
        // line, which expects the raised count.
        PUSHs(S_mortal_iv(SvREFCNT_inc(sv) == sv));
        PUSHs(S_mortal_iv(SvREFCNT(sv) == want));
    }
    for (U32 want = 6; want <= 9; want++) {
        // This form returns nothing, so just the count is tested: it goes from 5 to 9 over the
        // loop.
        SvREFCNT_inc_simple_void_NN(sv);
        PUSHs(S_mortal_iv(SvREFCNT(sv) == want));
    }
    // Gives back the eight extra counts, from 9 down to 1. The last count is kept for the test
    // below and released after it, which ends the life of the value.
    while (SvREFCNT(sv) > 1)
        Tarn_sv_free(sv);
    PUSHs(S_mortal_iv(SvREFCNT(sv) == 1));
    Tarn_sv_free(sv);
    PUTBACK;
}

/* The key hash of a string, one byte at a time from the seed. */
static U32 S_key_hash(const char *s, STRLEN len)
{
    // The arithmetic is in U32 and wraps on overflow, which is part of the hash. The seed comes
    // from the interpreter, so the result is comparable with the core's hashes within the same run
    // and must not be kept as a fixed number.
    U32 h = (U32)TL_hash_seed;
    for (STRLEN i = 0; i < len; i++) {
        // The cast to U8 keeps bytes above 127 positive; as signed char they would be
        // sign-extended and give a different sum.
        h += (U8)s[i];
        h += h << 10;
        h ^= h >> 6;
    }
    // The final mixing runs once after the last byte. An empty string skips the loop and still
    // goes through it, starting from the seed alone.
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

TARN_XS(XS_Compatprobe_newSVpvn_share)
{
    CP_ARGS(0, "");
    IV right = 0;
    // The hash argument is 0 here, and the next line checks that the value ends up with the hash
    // that S_key_hash computes. In the second case the hash is computed first and passed in. Three
    // checks for either string make a full score of 6.
    SV *sv = Tarn_newSVpvn_share("qob", 3, 0);
    right += SvSHARED_HASH(sv) == S_key_hash("qob", 3);
    right += strcmp(SvPVX_const(sv), "qob") == 0;
    right += SvCUR(sv) == 3;
    Tarn_sv_free(sv);
    const U32 hash = S_key_hash("foobar", 6);
    // The length is given as -6 to pass the sign convention for UTF-8 keys; the length check below
    // still expects 6.
    sv = Tarn_newSVpvn_share("foobar", -6, hash);
    right += strcmp(SvPVX_const(sv), "foobar") == 0;
    right += SvSHARED_HASH(sv) == hash;
    right += SvCUR(sv) == 6;
    Tarn_sv_free(sv);
    CP_IV(right);
}

TARN_XS(XS_Compatprobe_newRV_inc_REFCNT)
{
    CP_ARGS(0, "");
    SV *const sv = Tarn_newSViv(42);
    SV *const rv = Tarn_newRV(sv);
    // The count goes 1 on creation, 2 through newRV and back to 1 here. The reference now holds
    // the last count, so sv stays readable until the mortal reference is freed, which happens
    // after the return value is taken.
    Tarn_sv_free(sv);
    Tarn_sv_2mortal(rv);
    EXTEND(sp, 1);
    XSRETURN_UV(SvREFCNT(sv));
}

TARN_XS(XS_Compatprobe_newRV_noinc_REFCNT)
{
    CP_ARGS(0, "");
    SV *const sv = Tarn_newSViv(42);
    // newRV_noinc takes over the count that newSViv gave, so there is nothing to free here. The
    // result is 1, the same as in the counting variant, reached without the extra step.
    Tarn_sv_2mortal(Tarn_newRV_noinc(sv));
    EXTEND(sp, 1);
    XSRETURN_UV(SvREFCNT(sv));
}

TARN_XS(XS_Compatprobe_sv_setuv)
{
    CP_ARGS(1, "uv");
    // Starts as the integer 1, so that the result shows that sv_setuv replaced a value already
    // there. The one argument slot is reused for the result and no room has to be made.
    SV *const sv = Tarn_newSViv(1);
    Tarn_sv_setuv(sv, cp_uv(ST(0)));
    XSRETURN_SV(Tarn_sv_2mortal(sv));
}

TARN_XS(XS_Compatprobe_newSVuv)
{
    CP_ARGS(1, "uv");
    XSRETURN_SV(Tarn_sv_2mortal(Tarn_newSVuv(cp_uv(ST(0)))));
}

TARN_XS(XS_Compatprobe_sv_2uv)
{
    CP_ARGS(1, "sv");
    // Calls the core's conversion even for a value whose integer is already valid, in contrast to
    // SvUVx below, which takes the slot directly in that case. The two should give the same
    // answer.
    XSRETURN_UV(Tarn_sv_2uv_flags(ST(0), SVarg_GET_MAGIC));
}

TARN_XS(XS_Compatprobe_SvUVx)
{
    CP_ARGS(1, "sv");
    XSRETURN_UV(cp_uv(ST(0)));
}

TARN_XS(XS_Compatprobe_sv_catpvs)
{
    CP_ARGS(1, "sv");
    // Changes the caller's own value in place, so the script looks at its variable and not at a
    // result. Calling it twice appends the text twice; sv_setpvs replaces the old content instead.
    Tarn_sv_catpvn_flags(ST(0), STR_WITH_LEN("sv_catpvs"), SVarg_GET_MAGIC);
    XSRETURN_EMPTY;
}

TARN_XS(XS_Compatprobe_sv_setpvs)
{
    CP_ARGS(1, "sv");
    Tarn_sv_setpvn(ST(0), STR_WITH_LEN("sv_setpvs"));
    XSRETURN_EMPTY;
}

/* The hash a reference points to; null for anything else. */
static HV *S_hash_of(SV *ref)
{
    // Get-magic runs first, since a tied or otherwise magical value may hold its reference only
    // after that.
    if (SvGMAGICAL(ref))
        Tarn_mg_get(ref);
    return SvROK(ref) && SvTYPE(SvRV(ref)) == SVt_PVHV ? (HV *)SvRV(ref) : nullptr;
}

TARN_XS(XS_Compatprobe_hv_fetchs)
{
    CP_ARGS(1, "hv");
    HV *const hv = S_hash_of(ST(0));
    // A lookup without a value to store. The answer is the address of the slot, or null when the
    // key is absent; a first argument that is not a hash reference gives null too.
    SV **const slot = hv ? (SV **)Tarn_hv_common(hv, nullptr, STR_WITH_LEN("hv_fetchs"), 0, HVACT_SLOT, nullptr, 0)
                         : nullptr;
    // A copy is returned, so later changes to the hash entry do not show in the script's result.
    // An absent key and an argument without a hash both give undef.
    XSRETURN_SV(slot && *slot ? Tarn_sv_mortalcopy(*slot) : &TL_sv_undef);
}

TARN_XS(XS_Compatprobe_hv_stores)
{
    CP_ARGS(2, "hv, sv");
    HV *const hv = S_hash_of(ST(0));
    if (hv) {
        // The hash keeps the caller's value itself and not a copy, so it needs a count of its own.
        // If the store returns null, nobody has taken that count and it is given back at once;
        // otherwise the value would leak.
        SV *const val = SvREFCNT_inc(ST(1));
        if (!Tarn_hv_common(hv, nullptr, STR_WITH_LEN("hv_stores"), 0, HVACT_STORE | HVACT_SLOT, val, 0))
            Tarn_sv_free(val);
    }
    XSRETURN_EMPTY;
}

TARN_XS(XS_Compatprobe_sv_catpv_mg)
{
    CP_ARGS(2, "sv, string");
    Tarn_sv_catpv_mg(ST(0), cp_pv(ST(1)));
    XSRETURN_EMPTY;
}

// Takes the second argument with its length, so text with a NUL inside is appended whole.
// sv_catpv_mg works from a C string and ends at the first NUL.
TARN_XS(XS_Compatprobe_sv_catpvn_mg)
{
    CP_ARGS(2, "sv, sv2");
    STRLEN len;
    const char *const pv = SvPV(ST(1), len);
    // The two flags ask for get-magic before the old content is read and for set-magic after the
    // new content is in place.
    Tarn_sv_catpvn_flags(ST(0), pv, len, SVarg_GET_MAGIC | SVarg_SET_MAGIC);
    XSRETURN_EMPTY;
}

TARN_XS(XS_Compatprobe_sv_catsv_mg)
{
    CP_ARGS(2, "sv, sv2");
    Tarn_sv_catsv_flags(ST(0), ST(1), SVarg_GET_MAGIC | SVarg_SET_MAGIC);
    XSRETURN_EMPTY;
}

// The subs of this group set the first argument in place and return nothing. They differ in the
// conversion of the second argument, which is done before the set call: cp_iv, cp_nv, cp_pv and
// cp_uv, or none for sv_setsv_mg, which passes the value itself.
TARN_XS(XS_Compatprobe_sv_setiv_mg) { CP_ARGS(2, "sv, iv"); Tarn_sv_setiv_mg(ST(0), cp_iv(ST(1))); XSRETURN_EMPTY; }
TARN_XS(XS_Compatprobe_sv_setnv_mg) { CP_ARGS(2, "sv, nv"); Tarn_sv_setnv_mg(ST(0), cp_nv(ST(1))); XSRETURN_EMPTY; }
TARN_XS(XS_Compatprobe_sv_setpv_mg) { CP_ARGS(2, "sv, pv"); Tarn_sv_setpv_mg(ST(0), cp_pv(ST(1))); XSRETURN_EMPTY; }
TARN_XS(XS_Compatprobe_sv_setsv_mg) { CP_ARGS(2, "sv, sv2"); Tarn_sv_setsv_mg(ST(0), ST(1)); XSRETURN_EMPTY; }
TARN_XS(XS_Compatprobe_sv_setuv_mg) { CP_ARGS(2, "sv, uv"); Tarn_sv_setuv_mg(ST(0), cp_uv(ST(1))); XSRETURN_EMPTY; }

TARN_XS(XS_Compatprobe_sv_setpvn_mg)
{
    CP_ARGS(2, "sv, sv2");
    STRLEN len;
    const char *const pv = SvPV(ST(1), len);
    Tarn_sv_setpvn_mg(ST(0), pv, len);
    XSRETURN_EMPTY;
}

TARN_XS(XS_Compatprobe_sv_usepvn_mg)
{
    CP_ARGS(2, "sv, sv2");
    STRLEN len;
    const char *const pv = SvPV(ST(1), len);
    // The value takes this block as its buffer, so it must come from the core's allocator and must
    // not be freed here. The text is copied first because the source buffer belongs to the second
    // argument. One byte more than the length holds the NUL.
    char *const block = (char *)Tarn_safesysmalloc(len + 1);
    memcpy(block, pv, len + 1);
    Tarn_sv_usepvn_flags(ST(0), block, len, SVarg_SET_MAGIC);
    XSRETURN_EMPTY;
}

TARN_XS(XS_Compatprobe_SvVSTRING_mg)
{
    CP_ARGS(1, "sv");
    SV *const sv = ST(0);
    // The magic flags are tested before the search, so a value without magic answers 0 without
    // calling mg_find. The answer is 1 when magic of kind 'V' is attached.
    CP_IV(SvMAGICAL(sv) && Tarn_mg_find(sv, 'V') != nullptr);
}

TARN_XS(XS_Compatprobe_sv_magic_portable)
{
    CP_ARGS(1, "sv");
    static const char foo[] = "foo";
    SV *const sv = ST(0);
    // A length of 0 asks for the pointer itself to be kept rather than a copy of the text. That is
    // why the final test compares addresses and not contents.
    Tarn_sv_magic(sv, nullptr, '~', foo, 0);
    const MAGIC *const mg = Tarn_mg_find(sv, '~');
    // Read before the magic is removed, as sv_unmagic takes away the structure that mg points to.
    // With no magic found this is null and the answer is 0.
    const char *const kept = mg ? mg->mg_ptr : nullptr;
    Tarn_sv_unmagic(sv, '~');
    CP_IV(kept == foo);
}

/* The integer slot is written straight, so only a value whose body holds the integer can take it (a
   reference keeps its referent in that slot). */
TARN_XS(XS_Compatprobe_TestSvUV_set)
{
    CP_ARGS(2, "sv, val");
    SV *const sv = ST(0);
    const svtype t = SvTYPE(sv);
    // Four body types are accepted. The reference test is separate because a reference can have
    // one of these types while its slot holds a pointer; writing an integer there would destroy
    // it.
    if ((t != SVt_IV && t != SVt_PVIV && t != SVt_PVNV && t != SVt_PVMG) || SvROK(sv))
        Tarn_croak("TestSvUV_set: sv has no integer slot");
    SvUV_set(sv, cp_uv(ST(1)));
    // A fixed answer that shows the write was reached; the script reads the new number from its
    // own variable.
    CP_IV(42);
}

/* The class stash is written straight, so only a referent whose body has the slot can take it. */
TARN_XS(XS_Compatprobe_TestSvSTASH_set)
{
    CP_ARGS(2, "sv, name");
    SV *const ref = ST(0);
    if (SvGMAGICAL(ref))
        Tarn_mg_get(ref);
    // The reference is tested before SvRV is followed. The comparison with SVt_PVMG relies on the
    // order of the types: bodies below it have no class slot.
    if (!SvROK(ref) || SvTYPE(SvRV(ref)) < SVt_PVMG)
        Tarn_croak("TestSvSTASH_set: sv does not refer to a value with a class slot");
    SV *const sv = SvRV(ref);
    // The lookup does not create the package. An unknown name gives null, which is then stored and
    // leaves the referent without a class stash.
    HV *const stash = Tarn_gv_stashpv(cp_pv(ST(1)), 0);
    HV *const old = SvSTASH(sv);
    // The new stash gets its count before the old one loses its own. If both are the same stash,
    // the opposite order could free it while it is still being stored.
    if (stash)
        SvREFCNT_inc(stash);
    SvSTASH(sv) = stash;
    // Released last, after the slot has stopped pointing to it, so that anything run by the
    // release sees the new stash.
    if (old)
        Tarn_sv_free((SV *)old);
    XSRETURN_EMPTY;
}

/* ---- Interpreter variables, symbol tables and statements ---- */

TARN_XS(XS_Compatprobe_ptrtests)
{
    CP_ARGS(0, "");
    int local = 0;
    int *const p = &local;
    IV bits = 0;
    bits |= (uintptr_t)p != 0 ? 1 : 0;
    bits |= (unsigned long)p != 0 ? 2 : 0;
    bits |= (UV)p != 0 ? 4 : 0;
    bits |= (IV)p != 0 ? 8 : 0;
    bits |= (NV)(UV)p != 0.0 ? 16 : 0;
    bits |= (uintptr_t)p > (uintptr_t)(int *)(uintptr_t)0 ? 32 : 0;
    CP_IV(bits);
}

TARN_XS(XS_Compatprobe_gv_stashpvn)
{
    CP_ARGS(2, "name, create");
    const char *const name = cp_pv(ST(0));
    // The create argument is passed on as it is: with 0 the sub asks whether the stash exists, and
    // with a true value the question itself may bring it into being. The same holds for the four
    // get_ subs below.
    CP_IV(Tarn_gv_stashpvn(name, (U32)strlen(name), (I32)cp_iv(ST(1))) != nullptr);
}

TARN_XS(XS_Compatprobe_get_sv) { CP_ARGS(2, "name, create"); CP_IV(Tarn_get_sv(cp_pv(ST(0)), (I32)cp_iv(ST(1))) != nullptr); }
TARN_XS(XS_Compatprobe_get_av) { CP_ARGS(2, "name, create"); CP_IV(Tarn_get_av(cp_pv(ST(0)), (I32)cp_iv(ST(1))) != nullptr); }
TARN_XS(XS_Compatprobe_get_hv) { CP_ARGS(2, "name, create"); CP_IV(Tarn_get_hv(cp_pv(ST(0)), (I32)cp_iv(ST(1))) != nullptr); }
TARN_XS(XS_Compatprobe_get_cv) { CP_ARGS(2, "name, create"); CP_IV(Tarn_get_cv(cp_pv(ST(0)), (I32)cp_iv(ST(1))) != nullptr); }

/* The global $_, its slot made when empty. */
static SV **S_defsv_slot(void)
{
    // An empty slot is filled before its address is taken, so callers can dereference the result
    // without a null test.
    if (!GvSV(TL_defgv))
        Tarn_gv_add_by_type(TL_defgv, SVt_NULL);
    return &GvSV(TL_defgv);
}

TARN_XS(XS_Compatprobe_DEFSV)
{
    CP_ARGS(0, "");
    // A copy, so a later change of $_ does not alter the result that the script already holds.
    CP_SV(Tarn_sv_mortalcopy(*S_defsv_slot()));
}

/* The slot is saved by pointer and restored without counting, so the value put in meanwhile is mortal:
   the scope's end drops it, and nothing leaks. */
TARN_XS(XS_Compatprobe_DEFSV_modify)
{
    CP_ARGS(0, "");
    // Three results follow: $_ as it was, the string "DEFSV" while the scope is open, and $_ again
    // after the scope has closed. The first and the third should be equal.
    sp = mark;
    XPUSHs(Tarn_sv_mortalcopy(*S_defsv_slot()));
    Tarn_push_scope();
    SV **const slot = S_defsv_slot();
    // Must come before the assignment below, since it records the pointer that is in the slot at
    // this moment. Restoring then happens in pop_scope.
    Tarn_save_sptr(slot);
    *slot = Tarn_sv_2mortal(Tarn_newSVpvn("DEFSV", 5));
    XPUSHs(Tarn_sv_mortalcopy(*slot));
    Tarn_pop_scope();
    // The slot is looked up afresh after the restore, so the third result reads the state that the
    // scope's end has left.
    XPUSHs(Tarn_sv_mortalcopy(*S_defsv_slot()));
    PUTBACK;
}

TARN_XS(XS_Compatprobe_ERRSV)
{
    CP_ARGS(0, "");
    // The error variable may have no value yet, so its slot is filled as S_defsv_slot does for $_.
    if (!GvSV(TL_errgv))
        Tarn_gv_add_by_type(TL_errgv, SVt_NULL);
    SV *const sv = GvSV(TL_errgv);
    bool truth;
    // The truth of a string without calling the core: more than one byte is true, a single byte is
    // true unless it is '0', and the empty string is false. So "0" is false and "00" is true.
    // Valid integers and numbers are compared with zero, and anything else goes to sv_2bool.
    if (SvPOK(sv))
        truth = SvCUR(sv) > 1 || (SvCUR(sv) == 1 && *SvPVX_const(sv) != '0');
    else if (SvIOK(sv))
        truth = SvIVX(sv) != 0;
    else if (SvNOK(sv))
        truth = SvNVX(sv) != 0.0;
    else
        truth = Tarn_sv_2bool(sv);
    CP_IV(truth);
}

TARN_XS(XS_Compatprobe_UNDERBAR)
{
    CP_ARGS(0, "");
    // Asks where the running code finds its $_. NOT_IN_PAD means the global one; any other result
    // is an index into the pad, used for both the names and the values.
    const PADOFFSET off = Tarn_find_rundefsvoffset();
    SV *sv;
    // The name is fetched only for an offset inside the pad. The null tests on the next line cover
    // a missing entry, in which case the value is taken from the pad.
    SV **const name = off == NOT_IN_PAD ? nullptr : Tarn_av_fetch(TL_comppad_name, (I32)off, 0);
    if (off == NOT_IN_PAD || (name && *name && (SvFLAGS(*name) & 0x40040000) == 0x40040000))
        sv = *S_defsv_slot();
    else
        sv = TL_curpad[off];
    CP_SV(Tarn_sv_mortalcopy(sv));
}

static GV *S_gvtest(void)
{
    // Creates the glob on first use and finds the same one afterwards, so the two tests that call
    // this share Compatprobe::GvTest.
    return Tarn_gv_fetchpvn_flags(STR_WITH_LEN("Compatprobe::GvTest"), GVarg_ADDMULTI, SVt_PVGV);
}

TARN_XS(XS_Compatprobe_GvSVn)
{
    CP_ARGS(0, "");
    GV *const gv = S_gvtest();
    // Fills the scalar slot if it is empty, which makes the second and later calls skip the step.
    // The answer is whether the slot holds a value afterwards.
    if (!GvSV(gv))
        Tarn_gv_add_by_type(gv, SVt_NULL);
    CP_IV(GvSV(gv) != nullptr);
}

TARN_XS(XS_Compatprobe_isGV_with_GP)
{
    CP_ARGS(0, "");
    GV *const gv = S_gvtest();
    // Two independent points: the fetched glob has its body, and the undefined value is not of the
    // glob type. The full answer is 2.
    CP_IV((isGV_with_GP(gv) ? 1 : 0) + (SvTYPE(&TL_sv_undef) != SVt_PVGV ? 1 : 0));
}

static HV *S_named_hash(CV *cv, SV *ref)
{
    (void)cv;
    if (SvGMAGICAL(ref))
        Tarn_mg_get(ref);
    // Unlike S_hash_of, which returns null for a wrong argument, this croaks, so the callers use
    // the result without a test.
    if (!SvROK(ref) || SvTYPE(SvRV(ref)) != SVt_PVHV)
        Tarn_croak("hv is not a hash reference");
    return (HV *)SvRV(ref);
}

TARN_XS(XS_Compatprobe_HvNAME_get)
{
    CP_ARGS(1, "hv");
    HV *const hv = S_named_hash(cv, ST(0));
    const char *const name = HvNAME_get(hv);
    // The name is copied with its stored length and so does not depend on a NUL. A hash that is
    // not a symbol table has no name and gives undef.
    XSRETURN_SV(name ? Tarn_newSVpvn_flags(name, (STRLEN)HvNAMELEN_get(hv), SVs_TEMP) : &TL_sv_undef);
}

TARN_XS(XS_Compatprobe_HvNAMELEN_get)
{
    CP_ARGS(1, "hv");
    HV *const hv = S_named_hash(cv, ST(0));
    // The length is asked for only when there is a name; a hash without one answers 0.
    CP_IV(HvNAME_get(hv) ? (IV)HvNAMELEN_get(hv) : 0);
}

TARN_XS(XS_Compatprobe_TL_na)
{
    CP_ARGS(1, "string");
    // Writes the length to the interpreter variable and reads it back for the result, so "foobar"
    // gives 6. strlen stops at the first NUL in the text.
    TL_na = strlen(cp_pv(ST(0)));
    CP_IV((IV)TL_na);
}

TARN_XS(XS_Compatprobe_TL_Sv)
{
    CP_ARGS(0, "");
    TL_Sv = Tarn_newSVpv("qob", 0);
    CP_SV(Tarn_sv_2mortal(TL_Sv));
}

TARN_XS(XS_Compatprobe_TL_tokenbuf)
{
    CP_ARGS(0, "");
    const char *const buf = (const char *)compatprobe_field(&Compatprobe_dummy_TL_parser, TARN_PF_TOKENBUF);
    // The first byte is given as a signed number. Without an active parser it comes from the
    // zero-filled dummy state and the answer is 0.
    CP_SV(S_mortal_iv((signed char)buf[0]));
}

// Tells whether the parser tests in this unit work on the live state or on the dummy: 1 for an
// active parser, 0 for none.
TARN_XS(XS_Compatprobe_TL_parser) { CP_ARGS(0, ""); CP_SV(S_mortal_iv(TL_parser != nullptr)); }
TARN_XS(XS_Compatprobe_TL_hexdigit) { CP_ARGS(0, ""); CP_SV(Tarn_sv_2mortal(Tarn_newSVpv(TL_hexdigit, 0))); }
TARN_XS(XS_Compatprobe_TL_hints) { CP_ARGS(0, ""); CP_SV(S_mortal_iv((IV)TL_hints)); }

/* One parser field read, written back twice through its address; each access looks at the parser afresh. */
template <typename T> static bool S_field_round(U32 field)
{
    // T has to match the width of the field, since the value is read and stored with the size of
    // T; a wider type would reach into the neighbouring fields. The same value is written back
    // both times, so a live parser is left with the content it had.
    const T value = *(T *)compatprobe_field(&Compatprobe_dummy_TL_parser, field);
    T *const at = (T *)compatprobe_field(&Compatprobe_dummy_TL_parser, field);
    *(T *)compatprobe_field(&Compatprobe_dummy_TL_parser, field) = value;
    *(T *)compatprobe_field(&Compatprobe_dummy_TL_parser, field) = *at;
    // The round trip is what is being exercised, and the answer reports that the field has an
    // address.
    return compatprobe_field(&Compatprobe_dummy_TL_parser, field) != nullptr;
}

TARN_XS(XS_Compatprobe_other_variables)
{
    // Returns 36 values: 24 for the addresses of interpreter variables and then 12 for the parser
    // fields. The order of the two lists is the order of the results, so a new entry shifts those
    // after it.
    CP_ARGS(0, "");
    const void *const vars[] = {&TL_DBsignal, &TL_DBsingle, &TL_DBsub, &TL_DBtrace, &TL_compiling, &TL_curcop,
        &TL_curstash, &TL_debstash, &TL_defgv, &TL_diehook, &TL_dirty, &TL_dowarn, &TL_errgv, &TL_laststatval,
        &TL_no_modify, &TL_tarn_destruct_level, &TL_tarndb, &TL_stack_base, &TL_stack_sp, &TL_statcache,
        &TL_stdingv, &TL_sv_arenaroot, &TL_tainted, &TL_tainting};
    sp = mark;
    for (const void *v : vars)
        XPUSHs(S_mortal_iv(v != nullptr));
    // The fields are exercised while this array is being built, in the order written, and pushed
    // afterwards. The type in angle brackets is the width of the field.
    const bool fields[] = {S_field_round<U8>(TARN_PF_EXPECT), S_field_round<U32>(TARN_PF_STATEMENT_LINE),
        S_field_round<void *>(TARN_PF_INPUT), S_field_round<void *>(TARN_PF_FILTERS),
        S_field_round<void *>(TARN_PF_LINESTR), S_field_round<void *>(TARN_PF_BUFPTR),
        S_field_round<void *>(TARN_PF_BUFEND), S_field_round<U8>(TARN_PF_LEXER_STATE),
        S_field_round<void *>(TARN_PF_QUOTED_TEXT), S_field_round<U8>(TARN_PF_ERRORS),
        S_field_round<U16>(TARN_PF_IN_DECLARATION), S_field_round<void *>(TARN_PF_DECLARATION_STASH)};
    for (const bool f : fields)
        XPUSHs(S_mortal_iv(f));
    PUTBACK;
}

TARN_XS(XS_Compatprobe_CopSTASHPV)
{
    CP_ARGS(0, "");
    // Each step down to the name may be null: no current statement, no stash for it, or a stash
    // without a name. Any of these ends in undef.
    HV *const stash = TL_curcop ? CopSTASH(TL_curcop) : nullptr;
    const char *const name = stash ? HvNAME_get(stash) : nullptr;
    CP_SV(name ? Tarn_newSVpvn_flags(name, (STRLEN)HvNAMELEN_get(stash), SVs_TEMP) : &TL_sv_undef);
}

TARN_XS(XS_Compatprobe_CopFILE)
{
    CP_ARGS(0, "");
    // The file name is the scalar of the statement's file glob, reached in three steps that may
    // each be null. The text is copied up to its first NUL.
    GV *const gv = TL_curcop ? CopFILEGV(TL_curcop) : nullptr;
    SV *const sv = gv ? GvSV(gv) : nullptr;
    CP_SV(sv ? Tarn_newSVpvn_flags(SvPV_nolen(sv), strlen(SvPV_nolen(sv)), SVs_TEMP) : &TL_sv_undef);
}


/* ---- Number parsing and formatted output ---- */

/* The text of the argument for the parsers, get-magic run. */
static const char *S_text(SV *sv, STRLEN *lenp)
{
    return SvPV(sv, *lenp);
}

/* The recogniser's integer, 0 when it recognised a number that it delivers no integer for (an infinity, a
   NaN, an integer part too large). */
#define CP_GROK_NUMBER(name)                                            \
    TARN_XS(XS_Compatprobe_##name)                                      \
    {                                                                   \
        CP_ARGS(1, "string");                                           \
        STRLEN len;                                                     \
        const char *const pv = S_text(ST(0), &len);                     \
        UV value = 0;                                                   \
        if (!Tarn_grok_number(pv, len, &value))                         \
            XSRETURN_SV(&TL_sv_undef);                                  \
        XSRETURN_UV(value);                                             \
    }
/* The parsers are given no options: no underscores, a prefix taken, a bad digit warned about. */
#define CP_GROK_RADIX(name, parser)                                     \
    TARN_XS(XS_Compatprobe_##name)                                      \
    {                                                                   \
        CP_ARGS(1, "string");                                           \
        STRLEN len;                                                     \
        const char *const pv = S_text(ST(0), &len);                     \
        I32 flags = 0;                                                  \
        XSRETURN_UV(parser(pv, &len, &flags, nullptr));                 \
    }
// The plain and the prefixed name of each parser run the same code, so the two subs of a pair must
// agree on any input. A string that is not a number gives undef from the two grok_number subs,
// while the radix parsers return an integer for whatever they could read.
CP_GROK_NUMBER(grok_number)
CP_GROK_NUMBER(Tarn_grok_number)
CP_GROK_RADIX(grok_bin, Tarn_grok_bin)
CP_GROK_RADIX(grok_hex, Tarn_grok_hex)
CP_GROK_RADIX(grok_oct, Tarn_grok_oct)
CP_GROK_RADIX(Tarn_grok_bin, Tarn_grok_bin)
CP_GROK_RADIX(Tarn_grok_hex, Tarn_grok_hex)
CP_GROK_RADIX(Tarn_grok_oct, Tarn_grok_oct)

static_assert(sizeof(IV) == IVSIZE && sizeof(UV) == UVSIZE, "the interface's integer sizes");
// The assertion above stops the build if the sizes differ, so the two size subs answer 1 wherever
// the module compiles. The type subs add that IV is signed, UV is unsigned and both have the width
// of the 64-bit types.
TARN_XS(XS_Compatprobe_iv_size) { CP_ARGS(0, ""); CP_IV(sizeof(IV) == IVSIZE); }
TARN_XS(XS_Compatprobe_uv_size) { CP_ARGS(0, ""); CP_IV(sizeof(UV) == UVSIZE); }
TARN_XS(XS_Compatprobe_iv_type) { CP_ARGS(0, ""); CP_IV((IV)-1 < 0 && sizeof(IV) == sizeof(I64)); }
TARN_XS(XS_Compatprobe_uv_type) { CP_ARGS(0, ""); CP_IV((UV)-1 > 0 && sizeof(UV) == sizeof(U64)); }

/* The absolute value of the low 32 bits, taken in 64 bits so that the lowest 32-bit integer has one. */
TARN_XS(XS_Compatprobe_TARN_ABS)
{
    CP_ARGS(1, "a");
    // The cast drops the upper half of the argument: 2^32 + 5 is treated as 5. The widening in the
    // next line matters for -2147483648, whose absolute value 2147483648 does not fit in I32.
    const I32 a = (I32)cp_iv(ST(0));
    CP_IV(a < 0 ? -(IV)a : (IV)a);
}

TARN_XS(XS_Compatprobe_croak_NVgf)
{
    CP_ARGS(1, "num");
    // The number is delivered as the text of the exception, so a script has to catch it to see the
    // result. Twenty significant digits are more than the 17 that identify a double.
    Tarn_croak("%.20g\n", (double)cp_nv(ST(0)));
}

TARN_XS(XS_Compatprobe_SVf)
{
    CP_ARGS(1, "x");
    // The value itself is passed to the formatter, which puts its text between the brackets. The
    // single argument slot takes the result, so no room is made.
    XSRETURN_SV(Tarn_sv_2mortal(Tarn_newSVpvf("[%-p]", ST(0))));
}

/* The formatted length and text as two results. */
static void S_length_and_text(SV **sp, I32 ax, int len, const char *buf)
{
    // The callers take no arguments, so both slots have to be made here. ST() works through the
    // index ax, which stays valid if the stack moves while growing; the caller then finishes with
    // XSRETURN(2).
    EXTEND(sp, 2);
    ST(0) = S_mortal_iv(len);
    ST(1) = Tarn_sv_2mortal(Tarn_newSVpv(buf, 0));
}

TARN_XS(XS_Compatprobe_my_snprintf)
{
    CP_ARGS(0, "");
    char buf[128];
    // Gives 8 and "foobar42". my_sprintf formats the same text through the system's function, so
    // the two subs should return the same pair.
    S_length_and_text(sp, ax, Tarn_my_snprintf(buf, sizeof buf, "foo%s%d", "bar", 42), buf);
    XSRETURN(2);
}

/* The system's formatting, bounded by the buffer. */
TARN_XS(XS_Compatprobe_my_sprintf)
{
    CP_ARGS(0, "");
    char buf[128];
    S_length_and_text(sp, ax, snprintf(buf, sizeof buf, "foo%s%d", "bar", 42), buf);
    XSRETURN(2);
}

TARN_XS(XS_Compatprobe_my_strlfunc)
{
    CP_ARGS(0, "");
    static const struct { bool cat; const char *src; } steps[] = {
        {false, "foo"}, {true, "bar"}, {true, "baz"}, {false, "1234567890"}, {false, "1234"}, {true, "567890123456"}};
    // Eight bytes hold seven characters and the NUL. The buffer is not initialised, so the first
    // step has to be a copy; starting with an append would search for the end of the text in
    // undefined bytes.
    char buf[8];
    sp = mark;
    EXTEND(sp, 12);
    for (const auto &step : steps) {
        // The returned length is that of the full text wanted, even when it was cut. "foobar" plus
        // "baz" returns 9 and leaves "foobarb"; copying "1234567890" returns 10 and leaves
        // "1234567"; the last append to "1234" returns 16 and leaves "1234567" again. A result of
        // 8 or more therefore means truncation.
        const size_t len = step.cat ? Tarn_my_strlcat(buf, step.src, sizeof buf)
                                    : Tarn_my_strlcpy(buf, step.src, sizeof buf);
        PUSHs(S_mortal_iv((IV)len));
        PUSHs(Tarn_sv_2mortal(Tarn_newSVpv(buf, 0)));
    }
    PUTBACK;
}

/* The three variadic wrappers: a format and its arguments handed on as a list. */
static SV *test_vnewSVpvf(const char *pat, ...)
{
    // The core takes a pointer to the list, so the list must be started here and ended only after
    // the call has returned.
    va_list args;
    va_start(args, pat);
    SV *const sv = Tarn_vnewSVpvf(pat, &args);
    va_end(args);
    return sv;
}

// Appends to what sv already holds, where test_sv_vsetpvf replaces it. Both change the value they
// are given, so their callers pass a copy.
static void test_sv_vcatpvf(SV *sv, const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarn_sv_vcatpvf(sv, pat, &args);
    va_end(args);
}

static void test_sv_vsetpvf(SV *sv, const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarn_sv_vsetpvf(sv, pat, &args);
    va_end(args);
}

TARN_XS(XS_Compatprobe_vnewSVpvf)
{
    CP_ARGS(0, "");
    CP_SV(Tarn_sv_2mortal(test_vnewSVpvf("%s-%d", "Tarn", 42)));
}

TARN_XS(XS_Compatprobe_sv_vcatpvf)
{
    CP_ARGS(1, "sv");
    // Works on a copy, so the script's argument stays unchanged. With "x" as the argument the
    // result is "xTarn-42"; sv_vsetpvf, given the same, returns just "Tarn-42".
    SV *const copy = Tarn_newSVsv(ST(0));
    test_sv_vcatpvf(copy, "%s-%d", "Tarn", 42);
    XSRETURN_SV(Tarn_sv_2mortal(copy));
}

TARN_XS(XS_Compatprobe_sv_vsetpvf)
{
    CP_ARGS(1, "sv");
    SV *const copy = Tarn_newSVsv(ST(0));
    test_sv_vsetpvf(copy, "%s-%d", "Tarn", 42);
    XSRETURN_SV(Tarn_sv_2mortal(copy));
}

// Works on the caller's value in place and returns nothing. The text and number differ between the
// subs, so a script can tell from the content which of them ran.
#define CP_PVF_MG(name, fn, text, num)               \
    TARN_XS(XS_Compatprobe_##name)                   \
    {                                                \
        CP_ARGS(1, "sv");                            \
        fn(ST(0), "%s-%d", text, num);               \
        XSRETURN_EMPTY;                              \
    }
// Run in this order on one variable, the three append subs add "Tarn-42", "-Tarn-43" and
// "-Tarn-44". The three set subs leave only their own text: "qob-42", "foo-43" or "bar-44".
CP_PVF_MG(sv_catpvf_mg, Tarn_sv_catpvf_mg, "Tarn", 42)
CP_PVF_MG(Tarn_sv_catpvf_mg, Tarn_sv_catpvf_mg, "-Tarn", 43)
CP_PVF_MG(sv_catpvf_mg_nocontext, Tarn_sv_catpvf_mg, "-Tarn", 44)
CP_PVF_MG(sv_setpvf_mg, Tarn_sv_setpvf_mg, "qob", 42)
CP_PVF_MG(Tarn_sv_setpvf_mg, Tarn_sv_setpvf_mg, "foo", 43)
CP_PVF_MG(sv_setpvf_mg_nocontext, Tarn_sv_setpvf_mg, "bar", 44)

TARN_XS(XS_Compatprobe_pv_escape_can_unicode)
{
    CP_ARGS(0, "");
    // A constant yes, by which a script can decide whether to run the Unicode cases of pv_pretty.
    CP_SV(&TL_sv_yes);
}

/* Two UTF-8 samples: ten characters in twelve bytes, and thirteen in fifteen that start with a letter above
   127 and have another as their third character. */
static const char S_utf8_sample_1[] = "H\xc3\xa9llo W\xc3\xb6rl";
// The two counts in the comment are used differently below: pv_pretty is given the length in
// bytes, 12 and 15, so an edit of a sample needs a new number in the table.
static const char S_utf8_sample_2[] = "\xc3\xa9t\xc3\xa9 in London";

TARN_XS(XS_Compatprobe_pv_pretty)
{
    CP_ARGS(0, "");
    static const struct { const char *str; STRLEN len, max; const char *start, *end; U32 flags; } forms[] = {
        {"foobarbaz", 9, 40, nullptr, nullptr, 0},
        {"pv_p\retty\n", 10, 40, "left", "right", 4},
        {S_utf8_sample_1, 12, 20, nullptr, nullptr, 0x200},
        {S_utf8_sample_2, 15, 18, nullptr, nullptr, 0x202},
    };
    sp = mark;
    EXTEND(sp, 8);
    for (const auto &f : forms) {
        SV *const buf = Tarn_sv_newmortal();
        // The buffer is pushed while it is still empty and filled by the call that follows. The
        // stack holds a pointer, so the caller sees the finished text. The second result of each
        // pair is a copy of the returned string, and the two should be equal.
        PUSHs(buf);
        const char *const s = Tarn_pv_pretty(buf, f.str, f.len, f.max, f.start, f.end, f.flags);
        PUSHs(Tarn_sv_2mortal(Tarn_newSVpv(s, 0)));
    }
    PUTBACK;
}

TARN_XS(XS_Compatprobe_pv_display)
{
    CP_ARGS(0, "");
    // The first text has a NUL after "foob", so its length of 9 must be stated and can't be
    // measured. len is one more than cur in both forms, for the closing NUL. The limit of 5 in the
    // second form is below its 10 characters and exercises the shortening.
    static const struct { const char *pv; STRLEN cur, len, lim; } forms[] = {
        {"foob\0rbaz", 9, 10, 20}, {"pv_display", 10, 11, 5}};
    sp = mark;
    EXTEND(sp, 4);
    for (const auto &f : forms) {
        // The same pairing as in pv_pretty: the buffer is pushed first and filled afterwards,
        // followed by a copy of the returned text.
        SV *const buf = Tarn_sv_newmortal();
        PUSHs(buf);
        const char *const s = Tarn_pv_display(buf, f.pv, f.cur, f.len, f.lim);
        PUSHs(Tarn_sv_2mortal(Tarn_newSVpv(s, 0)));
    }
    PUTBACK;
}


/* ---- Calls, evals, module loading and warnings ---- */

TARN_XS(XS_Compatprobe_eval_sv)
{
    CP_ARGS(2, "sv, flags");
    SV *const src = ST(0);
    // Both arguments are read before the stack top is set back to the mark, because from then on
    // the evaluated code may overwrite their slots.
    const I32 flags = (I32)cp_iv(ST(1));
    // Takes the two arguments off, so that the results of the eval begin where the results of this
    // sub have to begin.
    TL_stack_sp = mark;
    const I32 count = Tarn_eval_sv(src, flags);
    // The evaluated code moves the stack top and may move the stack itself, so the local sp is
    // loaded again before the push. The count then lies above the results, as the last value the
    // script receives.
    SPAGAIN;
    XPUSHs(S_mortal_iv(count));
    PUTBACK;
}

TARN_XS(XS_Compatprobe_eval_pv)
{
    CP_ARGS(2, "p, croak_on_error");
    const char *const p = cp_pv(ST(0));
    const I32 croak_on_error = (I32)cp_iv(ST(1));
    // As in eval_sv, the arguments are taken off before the call. Here a single value comes back
    // as the return value, so it is pushed by hand and no count is added.
    TL_stack_sp = mark;
    SV *const result = Tarn_eval_pv(p, croak_on_error);
    SPAGAIN;
    XPUSHs(result);
    PUTBACK;
}

/* The callee receives exactly the extra arguments: they move down over the callee and the flags, under a
   mark of their own. The count of results goes on top of them. */
enum S_call_kind { CALL_SV, CALL_PV, CALL_METHOD, CALL_SV_METHOD };

static void S_call(CV *cv, SV **mark, I32 ax, I32 items, S_call_kind kind, const char *list)
{
    if (items < 2)
        Tarn_croak_xs_usage(cv, list);
    // The callee, the flags and the name are fetched before the loop below, which overwrites the
    // slots they came from.
    SV *const callee = ST(0);
    const I32 flags = (I32)cp_iv(ST(1));
    const char *const name = kind == CALL_PV || kind == CALL_METHOD ? cp_pv(callee) : nullptr;
    // With the arguments callee, flags, a and b, items is 4: a moves from slot 2 to 0 and b from 3
    // to 1. Going upwards is right here, as each slot is read before a later step writes to it.
    for (I32 i = 2; i < items; i++)
        ST(i - 2) = ST(i);
    SV **sp = mark;
    // The mark is set below the moved arguments and sp is then raised by their number, so the
    // callee sees exactly those. With no extra arguments sp stays on the mark and the callee gets
    // an empty list.
    PUSHMARK(sp);
    sp += items - 2;
    PUTBACK;
    I32 count;
    switch (kind) {
    case CALL_SV: count = Tarn_call_sv(callee, flags); break;
    case CALL_PV: count = Tarn_call_pv(name, flags); break;
    case CALL_METHOD: count = Tarn_call_method(name, flags); break;
    // The method call by value differs from CALL_SV only by the added G_METHOD flag, which lets
    // call_sv do what call_method does with a name.
    default: count = Tarn_call_sv(callee, flags | G_METHOD); break;
    }
    SPAGAIN;
    XPUSHs(S_mortal_iv(count));
    PUTBACK;
}

// The four subs pass on their own cv so that the usage message names the sub the script called,
// together with the parameter list given here.
TARN_XS(XS_Compatprobe_call_sv) { S_call(cv, mark, ax, items, CALL_SV, "sv, flags, ..."); }
TARN_XS(XS_Compatprobe_call_pv) { S_call(cv, mark, ax, items, CALL_PV, "subname, flags, ..."); }
TARN_XS(XS_Compatprobe_call_method) { S_call(cv, mark, ax, items, CALL_METHOD, "methname, flags, ..."); }
TARN_XS(XS_Compatprobe_call_sv_G_METHOD) { S_call(cv, mark, ax, items, CALL_SV_METHOD, "sv, flags, ..."); }

TARN_XS(XS_Compatprobe_call_argv)
{
    CP_ARGS_MIN(2, "subname, flags, ...");
    const char *const subname = cp_pv(ST(0));
    const I32 flags = (I32)cp_iv(ST(1));
    // The limit fits the array below: eight items are the name, the flags and six arguments, which
    // with the closing null fill all seven places. More arguments give undef, and the sub is not
    // called.
    if (items > 8)
        XSRETURN_SV(&TL_sv_undef);
    char *args[7];
    I32 n = 0;
    for (I32 i = 2; i < items; i++)
        args[n++] = (char *)cp_pv(ST(i));
    // The callee finds the end of the list by this null, so it is needed even when there are no
    // extra arguments.
    args[n] = nullptr;
    // The strings were collected first; now the stack can be cut back, and call_argv pushes them
    // again from the array.
    TL_stack_sp = mark;
    const I32 count = Tarn_call_argv(subname, flags, args);
    SPAGAIN;
    XPUSHs(S_mortal_iv(count));
    PUTBACK;
}

TARN_XS(XS_Compatprobe_load_module)
{
    CP_ARGS_MIN(3, "flags, name, version, ...");
    const U32 flags = (U32)cp_uv(ST(0));
    SV *const name = ST(1);
    SV *const version = SvOK(ST(2)) ? ST(2) : nullptr; /* undef asks for no version */
    // load_module uses up one count of the name and of the version. The arguments still belong to
    // the caller, so an extra count is taken for each; without it the script's own values would be
    // released too early. Arguments after the third are ignored.
    SvREFCNT_inc(name);
    if (version)
        SvREFCNT_inc(version);
    Tarn_load_module(flags, name, version, nullptr);
    XSRETURN_EMPTY;
}

/* The op's run-time function called directly, as the op loop would, on a mortal copy of the string. */
static void S_run_case_op(SV **mark, I32 ax, int opnum)
{
    // The op may change its operand in place, so it gets a copy and the script's string keeps its
    // content.
    SV *const copy = Tarn_sv_mortalcopy(ST(0));
    SV **sp = mark;
    // The op finds its operand through the interpreter's stack top. The mark is pushed below it,
    // the copy takes the first slot, and PUTBACK makes that slot the top before the function is
    // entered.
    PUSHMARK(sp);
    ST(0) = copy;
    sp = &ST(0);
    PUTBACK;
    Tarn_push_scope();
    // The op leaves its result in the slot of the operand, where the caller's XSRETURN(1) picks it
    // up. The scope around it undoes whatever the op saved.
    TL_ppaddr[opnum]();
    Tarn_pop_scope();
}

TARN_XS(XS_Compatprobe_Tarn_ppaddr_t)
{
    CP_ARGS(1, "string");
    (void)cp_pv(ST(0));
    // Differs from TL_ppaddr below only in the index into the op table. Both run through
    // S_run_case_op.
    S_run_case_op(mark, ax, 124);
    XSRETURN(1);
}

TARN_XS(XS_Compatprobe_TL_ppaddr)
{
    CP_ARGS(1, "string");
    (void)cp_pv(ST(0));
    S_run_case_op(mark, ax, 123);
    XSRETURN(1);
}

// The three warner subs send the same arguments with a different prefix, such as "warner bar:42",
// so a script's warning handler can tell from the text which of them ran.
TARN_XS(XS_Compatprobe_warner) { CP_ARGS(0, ""); Tarn_warner(packWARN(12), "warner %s:%d", "bar", 42); XSRETURN_EMPTY; }
TARN_XS(XS_Compatprobe_Tarn_warner) { CP_ARGS(0, ""); Tarn_warner(packWARN(12), "Tarn_warner %s:%d", "bar", 42); XSRETURN_EMPTY; }
TARN_XS(XS_Compatprobe_Tarn_warner_nocontext)
{
    CP_ARGS(0, "");
    Tarn_warner(packWARN(12), "Tarn_warner_nocontext %s:%d", "bar", 42);
    XSRETURN_EMPTY;
}

TARN_XS(XS_Compatprobe_ckWARN)
{
    CP_ARGS(0, "");
    // Here the category is asked about first, and with the warning switched off nothing is
    // formatted or sent. The subs above call the warner without that question.
    if (Tarn_ckwarn(packWARN(12)))
        Tarn_warner(packWARN(12), "ckWARN %s:%d", "bar", 42);
    XSRETURN_EMPTY;
}

TARN_XS(XS_Compatprobe_no_THX_arg)
{
    CP_ARGS(1, "sv");
    // Answers the integer value plus 1. The conversion function is called directly, even for a
    // value that already holds an integer.
    CP_IV(Tarn_sv_2iv_flags(ST(0), SVarg_GET_MAGIC) + 1);
}

TARN_XS(XS_Compatprobe_with_THX_arg)
{
    CP_ARGS(1, "error");
    // The text goes in as an argument of "%s" and not as the format, so a percent sign in it is
    // printed as it stands and does not ask for further arguments.
    Tarn_croak("%s", cp_pv(ST(0)));
}

/* Registered in this order; dXSTARG and dAXMARK come last. */
static const struct tarn_xs_entry S_subs[] = {
    {"Compatprobe::ptrtests", XS_Compatprobe_ptrtests, nullptr, 0},
    {"Compatprobe::gv_stashpvn", XS_Compatprobe_gv_stashpvn, nullptr, 0},
    {"Compatprobe::get_sv", XS_Compatprobe_get_sv, nullptr, 0},
    {"Compatprobe::get_av", XS_Compatprobe_get_av, nullptr, 0},
    {"Compatprobe::get_hv", XS_Compatprobe_get_hv, nullptr, 0},
    {"Compatprobe::get_cv", XS_Compatprobe_get_cv, nullptr, 0},
    {"Compatprobe::xsreturn", XS_Compatprobe_xsreturn, nullptr, 0},
    {"Compatprobe::boolSV", XS_Compatprobe_boolSV, nullptr, 0},
    {"Compatprobe::DEFSV", XS_Compatprobe_DEFSV, nullptr, 0},
    {"Compatprobe::DEFSV_modify", XS_Compatprobe_DEFSV_modify, nullptr, 0},
    {"Compatprobe::ERRSV", XS_Compatprobe_ERRSV, nullptr, 0},
    {"Compatprobe::UNDERBAR", XS_Compatprobe_UNDERBAR, nullptr, 0},
    {"Compatprobe::prepush", XS_Compatprobe_prepush, nullptr, 0},
    {"Compatprobe::TARN_ABS", XS_Compatprobe_TARN_ABS, nullptr, 0},
    {"Compatprobe::SVf", XS_Compatprobe_SVf, nullptr, 0},
    {"Compatprobe::Tarn_ppaddr_t", XS_Compatprobe_Tarn_ppaddr_t, nullptr, 0},
    {"Compatprobe::G_SCALAR", XS_Compatprobe_G_SCALAR, nullptr, 0},
    {"Compatprobe::G_ARRAY", XS_Compatprobe_G_ARRAY, nullptr, 0},
    {"Compatprobe::G_DISCARD", XS_Compatprobe_G_DISCARD, nullptr, 0},
    {"Compatprobe::eval_sv", XS_Compatprobe_eval_sv, nullptr, 0},
    {"Compatprobe::eval_pv", XS_Compatprobe_eval_pv, nullptr, 0},
    {"Compatprobe::call_sv", XS_Compatprobe_call_sv, nullptr, 0},
    {"Compatprobe::call_pv", XS_Compatprobe_call_pv, nullptr, 0},
    {"Compatprobe::call_argv", XS_Compatprobe_call_argv, nullptr, 0},
    {"Compatprobe::call_method", XS_Compatprobe_call_method, nullptr, 0},
    {"Compatprobe::call_sv_G_METHOD", XS_Compatprobe_call_sv_G_METHOD, nullptr, 0},
    {"Compatprobe::load_module", XS_Compatprobe_load_module, nullptr, 0},
    {"Compatprobe::my_snprintf", XS_Compatprobe_my_snprintf, nullptr, 0},
    {"Compatprobe::vnewSVpvf", XS_Compatprobe_vnewSVpvf, nullptr, 0},
    {"Compatprobe::sv_vcatpvf", XS_Compatprobe_sv_vcatpvf, nullptr, 0},
    {"Compatprobe::sv_vsetpvf", XS_Compatprobe_sv_vsetpvf, nullptr, 0},
    {"Compatprobe::sv_catpvf_mg", XS_Compatprobe_sv_catpvf_mg, nullptr, 0},
    {"Compatprobe::Tarn_sv_catpvf_mg", XS_Compatprobe_Tarn_sv_catpvf_mg, nullptr, 0},
    {"Compatprobe::sv_catpvf_mg_nocontext", XS_Compatprobe_sv_catpvf_mg_nocontext, nullptr, 0},
    {"Compatprobe::sv_setpvf_mg", XS_Compatprobe_sv_setpvf_mg, nullptr, 0},
    {"Compatprobe::Tarn_sv_setpvf_mg", XS_Compatprobe_Tarn_sv_setpvf_mg, nullptr, 0},
    {"Compatprobe::sv_setpvf_mg_nocontext", XS_Compatprobe_sv_setpvf_mg_nocontext, nullptr, 0},
    {"Compatprobe::MY_CXT_1", XS_Compatprobe_MY_CXT_1, nullptr, 0},
    {"Compatprobe::MY_CXT_2", XS_Compatprobe_MY_CXT_2, nullptr, 0},
    {"Compatprobe::MY_CXT_CLONE", XS_Compatprobe_MY_CXT_CLONE, nullptr, 0},
    {"Compatprobe::GvSVn", XS_Compatprobe_GvSVn, nullptr, 0},
    {"Compatprobe::isGV_with_GP", XS_Compatprobe_isGV_with_GP, nullptr, 0},
    {"Compatprobe::grok_number", XS_Compatprobe_grok_number, nullptr, 0},
    {"Compatprobe::grok_bin", XS_Compatprobe_grok_bin, nullptr, 0},
    {"Compatprobe::grok_hex", XS_Compatprobe_grok_hex, nullptr, 0},
    {"Compatprobe::grok_oct", XS_Compatprobe_grok_oct, nullptr, 0},
    {"Compatprobe::Tarn_grok_number", XS_Compatprobe_Tarn_grok_number, nullptr, 0},
    {"Compatprobe::Tarn_grok_bin", XS_Compatprobe_Tarn_grok_bin, nullptr, 0},
    {"Compatprobe::Tarn_grok_hex", XS_Compatprobe_Tarn_grok_hex, nullptr, 0},
    {"Compatprobe::Tarn_grok_oct", XS_Compatprobe_Tarn_grok_oct, nullptr, 0},
    {"Compatprobe::HvNAME_get", XS_Compatprobe_HvNAME_get, nullptr, 0},
    {"Compatprobe::HvNAMELEN_get", XS_Compatprobe_HvNAMELEN_get, nullptr, 0},
    {"Compatprobe::croak_NVgf", XS_Compatprobe_croak_NVgf, nullptr, 0},
    {"Compatprobe::checkmem", XS_Compatprobe_checkmem, nullptr, 0},
    {"Compatprobe::SvREFCNT", XS_Compatprobe_SvREFCNT, nullptr, 0},
    {"Compatprobe::mPUSHs", XS_Compatprobe_mPUSHs, nullptr, 0},
    {"Compatprobe::mPUSHp", XS_Compatprobe_mPUSHp, nullptr, 0},
    {"Compatprobe::mPUSHn", XS_Compatprobe_mPUSHn, nullptr, 0},
    {"Compatprobe::mPUSHi", XS_Compatprobe_mPUSHi, nullptr, 0},
    {"Compatprobe::mPUSHu", XS_Compatprobe_mPUSHu, nullptr, 0},
    {"Compatprobe::mXPUSHs", XS_Compatprobe_mXPUSHs, nullptr, 0},
    {"Compatprobe::mXPUSHp", XS_Compatprobe_mXPUSHp, nullptr, 0},
    {"Compatprobe::mXPUSHn", XS_Compatprobe_mXPUSHn, nullptr, 0},
    {"Compatprobe::mXPUSHi", XS_Compatprobe_mXPUSHi, nullptr, 0},
    {"Compatprobe::mXPUSHu", XS_Compatprobe_mXPUSHu, nullptr, 0},
    {"Compatprobe::newSVpvn", XS_Compatprobe_newSVpvn, nullptr, 0},
    {"Compatprobe::newSVpvn_flags", XS_Compatprobe_newSVpvn_flags, nullptr, 0},
    {"Compatprobe::newSVpvn_utf8", XS_Compatprobe_newSVpvn_utf8, nullptr, 0},
    {"Compatprobe::iv_size", XS_Compatprobe_iv_size, nullptr, 0},
    {"Compatprobe::uv_size", XS_Compatprobe_uv_size, nullptr, 0},
    {"Compatprobe::iv_type", XS_Compatprobe_iv_type, nullptr, 0},
    {"Compatprobe::uv_type", XS_Compatprobe_uv_type, nullptr, 0},
    {"Compatprobe::newSVpvs", XS_Compatprobe_newSVpvs, nullptr, 0},
    {"Compatprobe::newSVpvs_flags", XS_Compatprobe_newSVpvs_flags, nullptr, 0},
    {"Compatprobe::sv_catpvs", XS_Compatprobe_sv_catpvs, nullptr, 0},
    {"Compatprobe::sv_setpvs", XS_Compatprobe_sv_setpvs, nullptr, 0},
    {"Compatprobe::hv_fetchs", XS_Compatprobe_hv_fetchs, nullptr, 0},
    {"Compatprobe::hv_stores", XS_Compatprobe_hv_stores, nullptr, 0},
    {"Compatprobe::gv_fetchpvn_flags", XS_Compatprobe_gv_fetchpvn_flags, nullptr, 0},
    {"Compatprobe::gv_fetchpvs", XS_Compatprobe_gv_fetchpvs, nullptr, 0},
    {"Compatprobe::gv_stashpvs", XS_Compatprobe_gv_stashpvs, nullptr, 0},
    {"Compatprobe::sv_catpv_mg", XS_Compatprobe_sv_catpv_mg, nullptr, 0},
    {"Compatprobe::sv_catpvn_mg", XS_Compatprobe_sv_catpvn_mg, nullptr, 0},
    {"Compatprobe::sv_catsv_mg", XS_Compatprobe_sv_catsv_mg, nullptr, 0},
    {"Compatprobe::sv_setiv_mg", XS_Compatprobe_sv_setiv_mg, nullptr, 0},
    {"Compatprobe::sv_setnv_mg", XS_Compatprobe_sv_setnv_mg, nullptr, 0},
    {"Compatprobe::sv_setpv_mg", XS_Compatprobe_sv_setpv_mg, nullptr, 0},
    {"Compatprobe::sv_setpvn_mg", XS_Compatprobe_sv_setpvn_mg, nullptr, 0},
    {"Compatprobe::sv_setsv_mg", XS_Compatprobe_sv_setsv_mg, nullptr, 0},
    {"Compatprobe::sv_setuv_mg", XS_Compatprobe_sv_setuv_mg, nullptr, 0},
    {"Compatprobe::sv_usepvn_mg", XS_Compatprobe_sv_usepvn_mg, nullptr, 0},
    {"Compatprobe::SvVSTRING_mg", XS_Compatprobe_SvVSTRING_mg, nullptr, 0},
    {"Compatprobe::sv_magic_portable", XS_Compatprobe_sv_magic_portable, nullptr, 0},
    {"Compatprobe::warner", XS_Compatprobe_warner, nullptr, 0},
    {"Compatprobe::Tarn_warner", XS_Compatprobe_Tarn_warner, nullptr, 0},
    {"Compatprobe::Tarn_warner_nocontext", XS_Compatprobe_Tarn_warner_nocontext, nullptr, 0},
    {"Compatprobe::ckWARN", XS_Compatprobe_ckWARN, nullptr, 0},
    {"Compatprobe::my_strlfunc", XS_Compatprobe_my_strlfunc, nullptr, 0},
    {"Compatprobe::call_newCONSTSUB_1", XS_Compatprobe_call_newCONSTSUB_1, nullptr, 0},
    {"Compatprobe::call_newCONSTSUB_2", XS_Compatprobe_call_newCONSTSUB_2, nullptr, 0},
    {"Compatprobe::call_newCONSTSUB_3", XS_Compatprobe_call_newCONSTSUB_3, nullptr, 0},
    {"Compatprobe::no_THX_arg", XS_Compatprobe_no_THX_arg, nullptr, 0},
    {"Compatprobe::with_THX_arg", XS_Compatprobe_with_THX_arg, nullptr, 0},
    {"Compatprobe::compare_TL_signals", XS_Compatprobe_compare_TL_signals, nullptr, 0},
    {"Compatprobe::TL_sv_undef", XS_Compatprobe_TL_sv_undef, nullptr, 0},
    {"Compatprobe::TL_sv_yes", XS_Compatprobe_TL_sv_yes, nullptr, 0},
    {"Compatprobe::TL_sv_no", XS_Compatprobe_TL_sv_no, nullptr, 0},
    {"Compatprobe::TL_na", XS_Compatprobe_TL_na, nullptr, 0},
    {"Compatprobe::TL_Sv", XS_Compatprobe_TL_Sv, nullptr, 0},
    {"Compatprobe::TL_tokenbuf", XS_Compatprobe_TL_tokenbuf, nullptr, 0},
    {"Compatprobe::TL_parser", XS_Compatprobe_TL_parser, nullptr, 0},
    {"Compatprobe::TL_hexdigit", XS_Compatprobe_TL_hexdigit, nullptr, 0},
    {"Compatprobe::TL_hints", XS_Compatprobe_TL_hints, nullptr, 0},
    {"Compatprobe::TL_ppaddr", XS_Compatprobe_TL_ppaddr, nullptr, 0},
    {"Compatprobe::other_variables", XS_Compatprobe_other_variables, nullptr, 0},
    {"Compatprobe::no_dummy_parser_vars", XS_Compatprobe_no_dummy_parser_vars, nullptr, 0},
    {"Compatprobe::dummy_parser_warning", XS_Compatprobe_dummy_parser_warning, nullptr, 0},
    {"Compatprobe::exception", XS_Compatprobe_exception, nullptr, 0},
    {"Compatprobe::newSV_type", XS_Compatprobe_newSV_type, nullptr, 0},
    {"Compatprobe::SvPVbyte", XS_Compatprobe_SvPVbyte, nullptr, 0},
    {"Compatprobe::SvPV_nolen", XS_Compatprobe_SvPV_nolen, nullptr, 0},
    {"Compatprobe::SvPV_const", XS_Compatprobe_SvPV_const, nullptr, 0},
    {"Compatprobe::SvPV_mutable", XS_Compatprobe_SvPV_mutable, nullptr, 0},
    {"Compatprobe::SvPV_flags", XS_Compatprobe_SvPV_flags, nullptr, 0},
    {"Compatprobe::SvPV_flags_const", XS_Compatprobe_SvPV_flags_const, nullptr, 0},
    {"Compatprobe::SvPV_flags_const_nolen", XS_Compatprobe_SvPV_flags_const_nolen, nullptr, 0},
    {"Compatprobe::SvPV_flags_mutable", XS_Compatprobe_SvPV_flags_mutable, nullptr, 0},
    {"Compatprobe::SvPV_force", XS_Compatprobe_SvPV_force, nullptr, 0},
    {"Compatprobe::SvPV_force_nolen", XS_Compatprobe_SvPV_force_nolen, nullptr, 0},
    {"Compatprobe::SvPV_force_mutable", XS_Compatprobe_SvPV_force_mutable, nullptr, 0},
    {"Compatprobe::SvPV_force_nomg", XS_Compatprobe_SvPV_force_nomg, nullptr, 0},
    {"Compatprobe::SvPV_force_nomg_nolen", XS_Compatprobe_SvPV_force_nomg_nolen, nullptr, 0},
    {"Compatprobe::SvPV_force_flags", XS_Compatprobe_SvPV_force_flags, nullptr, 0},
    {"Compatprobe::SvPV_force_flags_nolen", XS_Compatprobe_SvPV_force_flags_nolen, nullptr, 0},
    {"Compatprobe::SvPV_force_flags_mutable", XS_Compatprobe_SvPV_force_flags_mutable, nullptr, 0},
    {"Compatprobe::SvPV_nolen_const", XS_Compatprobe_SvPV_nolen_const, nullptr, 0},
    {"Compatprobe::SvPV_nomg", XS_Compatprobe_SvPV_nomg, nullptr, 0},
    {"Compatprobe::SvPV_nomg_const", XS_Compatprobe_SvPV_nomg_const, nullptr, 0},
    {"Compatprobe::SvPV_nomg_const_nolen", XS_Compatprobe_SvPV_nomg_const_nolen, nullptr, 0},
    {"Compatprobe::SvPV_renew", XS_Compatprobe_SvPV_renew, nullptr, 0},
    {"Compatprobe::newRV_inc_REFCNT", XS_Compatprobe_newRV_inc_REFCNT, nullptr, 0},
    {"Compatprobe::newRV_noinc_REFCNT", XS_Compatprobe_newRV_noinc_REFCNT, nullptr, 0},
    {"Compatprobe::sv_setuv", XS_Compatprobe_sv_setuv, nullptr, 0},
    {"Compatprobe::newSVuv", XS_Compatprobe_newSVuv, nullptr, 0},
    {"Compatprobe::sv_2uv", XS_Compatprobe_sv_2uv, nullptr, 0},
    {"Compatprobe::SvUVx", XS_Compatprobe_SvUVx, nullptr, 0},
    {"Compatprobe::XSRETURN_UV", XS_Compatprobe_XSRETURN_UV, nullptr, 0},
    {"Compatprobe::PUSHu", XS_Compatprobe_PUSHu, nullptr, 0},
    {"Compatprobe::XPUSHu", XS_Compatprobe_XPUSHu, nullptr, 0},
    {"Compatprobe::TestSvUV_set", XS_Compatprobe_TestSvUV_set, nullptr, 0},
    {"Compatprobe::TestSvPVX_const", XS_Compatprobe_TestSvPVX_const, nullptr, 0},
    {"Compatprobe::TestSvPVX_mutable", XS_Compatprobe_TestSvPVX_mutable, nullptr, 0},
    {"Compatprobe::TestSvSTASH_set", XS_Compatprobe_TestSvSTASH_set, nullptr, 0},
    {"Compatprobe::CopSTASHPV", XS_Compatprobe_CopSTASHPV, nullptr, 0},
    {"Compatprobe::CopFILE", XS_Compatprobe_CopFILE, nullptr, 0},
    {"Compatprobe::my_sprintf", XS_Compatprobe_my_sprintf, nullptr, 0},
    {"Compatprobe::newSVpvn_share", XS_Compatprobe_newSVpvn_share, nullptr, 0},
    {"Compatprobe::pv_escape_can_unicode", XS_Compatprobe_pv_escape_can_unicode, nullptr, 0},
    {"Compatprobe::pv_pretty", XS_Compatprobe_pv_pretty, nullptr, 0},
    {"Compatprobe::pv_display", XS_Compatprobe_pv_display, nullptr, 0},
    {"Compatprobe::dXSTARG", XS_Compatprobe_dXSTARG, nullptr, 0},
    {"Compatprobe::dAXMARK", XS_Compatprobe_dAXMARK, nullptr, 0},
};

TARN_BOOT(Compatprobe)
{
    // Checked before any sub is registered. The parser tests address fields by the core's layout
    // inside a block of fixed size, so a larger state would put some of them beyond its end. When
    // this croaks, COMPATPROBE_PARSER_BYTES has to grow.
    if (Tarn_parser_state_size() > COMPATPROBE_PARSER_BYTES)
        Tarn_croak("Compatprobe: the parser state outgrew the module's dummy state");
    // A sub becomes callable from a script through its entry in S_subs, so a new test needs a line
    // in that table as well as its function.
    TARN_XS_REGISTER(S_subs, "RealCompatprobe.cpp");
    // Set during the boot, before a script can call MY_CXT_1, which looks for exactly this number.
    // Booting the module again would start the count over.
    my_cxt.count = 42;
    TARN_BOOT_DONE;
}
