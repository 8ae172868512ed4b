// sv_peek.cpp: the one-line description of a value that the dumps and the debugging op loop show.
#include "tarn.h"

/* The locale pragma: the statement's hints at run time, the hints being compiled while compiling. */
static bool S_in_locale(void)
{
    if (TL_curcop == &TL_compiling)
        return (TL_hints & HINT_LOCALE) != 0;
    // A null TL_curcop counts as no locale, so callers need no check of their own.
    return TL_curcop && (CopHINTS(TL_curcop) & HINT_LOCALE);
}

/* ---- The one-line description of a value. ---- */

/* Whether an immortal still has the flags and contents it was made with. */
static bool S_immortal_intact(const SV *sv)
{
    const U32 flags = SvFLAGS(sv);
    // These two hold nothing, so only flags are tested: none of the masked bits, and still
    // read-only.
    if (sv == &TL_sv_undef || sv == &TL_sv_placeholder)
        return !(flags & (0xff00 | SVf_OOK | SVs_OBJECT | SVs_MAGICAL)) && (flags & SVf_READONLY);
    // String and float flags are required, public and private. Integer flags are not looked at, so
    // an added integer does not count as damage.
    const U32 want = SVf_POK | SVf_NOK | SVf_READONLY | SVp_POK | SVp_NOK;
    if ((flags & (SVf_ROK | SVf_OOK | SVs_OBJECT | SVs_MAGICAL)) || (flags & want) != want)
        return false;
    if (sv == &TL_sv_no)
        return SvCUR(sv) == 0 && SvNVX(sv) == 0.0;
    return SvCUR(sv) == 1 && SvPVX_const(sv) && SvPVX_const(sv)[0] == '1' && SvNVX(sv) == 1.0;
}

static const char *S_immortal_name(const SV *sv)
{
    if (sv == &TL_sv_undef)
        return "SV_UNDEF";
    if (sv == &TL_sv_no)
        return "SV_NO";
    if (sv == &TL_sv_yes)
        return "SV_YES";
    if (sv == &TL_sv_placeholder)
        return "SV_PLACEHOLDER";
    return nullptr;
}

// Indexed by SvTYPE, so the order must follow svtype. Subs are described before the lookup, but
// "CV" still has to hold its place for the entries after it.
static const char *const S_peek_type_names[] = {"UNDEF", "BIND", "IV", "NV",  "PV", "PVIV", "PVNV", "PVMG",
                                                "REGEXP", "GV", "PVLV", "AV", "HV", "CV", "FM",   "IO"};

/* The scalar contents of a value that is not a reference: its string, float or integer. */
static void S_peek_contents(SV *t, SV *sv)
{
    SV *const tmp = Tarn_sv_newmortal();
    // The order decides what is shown: a value with a string and a number shows only the string,
    // and a float hides an integer.
    if (SvFLAGS(sv) & SVp_POK) {
        if (!SvPVX_const(sv)) {
            Tarn_sv_catpvn(t, "(null)", 6);
            return;
        }
        Tarn_sv_catpvn(t, "(", 1);
        // Bytes cut off by Tarn_sv_chop still lie before the string. Chopping 3 from "abcdef"
        // leaves delta 3, and the brackets show a, b and a byte of value 3, because the chop keeps
        // its offset in the last cut byte.
        if (SvOOK(sv)) {
            const STRLEN delta = Tarn_sv_ook_offset(sv);
            Tarn_sv_catpvf(t, "[%s]", Tarn_pv_display(tmp, SvPVX_const(sv) - delta, delta, 0, 127));
        }
        Tarn_sv_catpvf(t, "%s)", Tarn_pv_display(tmp, SvPVX_const(sv), SvCUR(sv), SvLEN(sv), 127));
        if (SvUTF8(sv))
            Tarn_sv_catpvf(t, " [UTF8 \"%s\"]", Tarn_sv_uni_display(tmp, sv, 6 * SvCUR(sv), 3));
    }
    else if (SvFLAGS(sv) & SVp_NOK) {
        // The saved flag ties both switches together, so the local setting comes back exactly when
        // it was left.
        const bool switched = TL_numeric_local && S_in_locale();
        if (switched)
            Tarn_set_numeric_standard();
        Tarn_sv_catpvf(t, "(%g)", SvNVX(sv));
        if (switched)
            Tarn_set_numeric_local();
    }
    else if (SvFLAGS(sv) & SVp_IOK) {
        // With the signed format, an unsigned value above the signed maximum would print as
        // negative.
        if (SvIsUV(sv))
            Tarn_sv_catpvf(t, "(%lu)", (unsigned long)SvUVX(sv));
        else
            Tarn_sv_catpvf(t, "(%ld)", (long)SvIVX(sv));
    }
    else {
        Tarn_sv_catpvn(t, "()", 2);
    }
}

// Follows references, adding one backslash for each, until it reaches something else: a reference
// to the integer 5 gives \IV(5). The text belongs to a mortal value, so a caller that keeps it
// must copy it.
char *Tarn_sv_peek(SV *sv)
{
    SV *const t = Tarn_sv_newmortal();
    int unref = 0;
    Tarn_sv_setpvn(t, "", 0);
    for (;;) {
        if (!sv) {
            Tarn_sv_catpvn(t, "VOID", 4);
            break;
        }
        // The address is compared first, so that a pointer with this value is not dereferenced
        // here.
        if ((UV)sv == 0x55555555 || SvTYPE(sv) == 'U') {
            Tarn_sv_catpvn(t, "WILD", 4);
            break;
        }
        const char *const immortal = S_immortal_name(sv);
        if (immortal) {
            Tarn_sv_catpvn(t, immortal, strlen(immortal));
            // An altered immortal goes on after a colon, so that its present contents show too.
            if (S_immortal_intact(sv))
                break;
            Tarn_sv_catpvn(t, ":", 1);
        }
        if (SvREFCNT(sv) == 0) {
            Tarn_sv_catpvn(t, "(", 1);
            unref++;
        }
        else if (TL_debug & 0x40000) {
            bool on_tmps = false;
            for (SSize_t ix = TL_tmps_ix; ix >= 0 && !on_tmps; ix--)
                on_tmps = TL_tmps_stack[ix] == sv;
            // A count of 2 on the temporaries stack gives <2T>, a count of 1 there gives <T>, and
            // a count of 1 elsewhere adds nothing.
            if (SvREFCNT(sv) > 1)
                Tarn_sv_catpvf(t, "<%lu%s>", (unsigned long)SvREFCNT(sv), on_tmps ? "T" : "");
            else if (on_tmps)
                Tarn_sv_catpvn(t, "<T>", 3);
        }
        if (SvROK(sv)) {
            Tarn_sv_catpvn(t, "\\", 1);
            // Also ends reference cycles. With no other marks, the eleventh backslash makes the
            // length 11, and the text is cut to three backslashes and "...".
            if (SvCUR(t) + unref > 10) {
                SvCUR_set(t, unref + 3);
                *SvEND(t) = '\0';
                Tarn_sv_catpvn(t, "...", 3);
                break;
            }
            sv = SvRV(sv);
            continue;
        }
        const U32 type = SvTYPE(sv);
        if (type == SVt_PVCV) {
            const GV *const gv = CvGV(sv);
            Tarn_sv_catpvf(t, "CV(%s)", gv ? GvNAME(gv) : "");
            break;
        }
        // Keeps the index inside the name table.
        if (type > SVt_PVIO) {
            Tarn_sv_catpvn(t, "FREED", 5);
            break;
        }
        Tarn_sv_catpvn(t, S_peek_type_names[type], strlen(S_peek_type_names[type]));
        if (type != SVt_NULL)
            S_peek_contents(t, sv);
        break;
    }
    while (unref-- > 0)
        Tarn_sv_catpvn(t, ")", 1);
    // Here sv is the value where the walk stopped, not the argument, and it is null after VOID.
    if (TL_tainting && sv && SvMAGICAL(sv) && Tarn_sv_tainted(sv))
        Tarn_sv_catpvn(t, " [tainted]", 10);
    return SvPVX(t);
}
