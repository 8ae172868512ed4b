// overload.cpp: operator overloading: the per-class table of operator methods, the destructor lookup
// through it, and the dispatch of an operator to the method of one of its operands.
#include "tarn.h"

// Builds and caches a table of operator methods for each class, and runs an operator through the
// method it finds there. Tarn_Gv_AMupdate fills the table and attaches it to the stash as magic,
// and S_stamp together with TL_amagic_generation decides whether it is still current.
// Tarn_gv_handler reads a single slot, while Tarn_amagic_call tries the left operand, substitutes
// for unary operators, the right operand, <=> or cmp, and then nomethod. A null result from
// Tarn_amagic_call means that no method was run and no error was raised. A slot number is a
// position in the name array, so names, lengths and the enum must change together.
const char *const TL_AMG_names[OVL_SLOTS] = {
    "()",     "(${}",  "(@{}",  "(%{}",      "(*{}",  "(&{}",   "(++",   "(--",  "(bool",  "(0+",
    "(\"\"",  "(!",    "(=",    "(abs",      "(neg",  "(<>",    "(int",  "(<",   "(<=",    "(>",
    "(>=",    "(==",   "(!=",   "(lt",       "(le",   "(gt",    "(ge",   "(eq",  "(ne",    "(nomethod",
    "(+",     "(+=",   "(-",    "(-=",       "(*",    "(*=",    "(/",    "(/=",  "(%",     "(%=",
    "(**",    "(**=",  "(<<",   "(<<=",      "(>>",   "(>>=",   "(&",    "(&=",  "(|",     "(|=",
    "(^",     "(^=",   "(<=>",  "(cmp",      "(~",    "(atan2", "(cos",  "(sin", "(exp",   "(log",
    "(sqrt",  "(x",    "(x=",   "(.",        "(.=",   "(~~",    "(-X",   "(qr",  "DESTROY",
};

// Lengths count the leading parenthesis, so "(atan2" is 6 and "(+" is 2. They are passed to the
// method lookup along with the names, so an entry that is out of step would look up the wrong
// name.
const U8 TL_AMG_namelens[OVL_SLOTS] = {
    2, 4, 4, 4, 4, 4, 3, 3, 5, 3, 3, 2, 2, 4, 4, 3, 4, 2, 3, 2,
    3, 3, 3, 3, 3, 3, 3, 3, 3, 9, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3,
    3, 4, 3, 4, 3, 4, 2, 3, 2, 3, 2, 3, 4, 4, 2, 6, 4, 4, 4, 4,
    5, 2, 3, 2, 3, 3, 3, 3, 7,
};

/* Slots the dispatcher treats specially. */
enum {
    // Slots 1 to 5 are the dereference operators, and range tests rely on them being contiguous.
    S_deref_last = 5,
    S_inc = 6,
    S_dec = 7,
    S_bool = 8,
    S_numer = 9,
    S_string = 10,
    S_not = 11,
    S_copy = 12,
    S_abs = 13,
    S_neg = 14,
    S_iter = 15,
    S_int = 16,
    S_lt = 17,
    S_le = 18,
    S_gt = 19,
    S_ge = 20,
    // The numeric comparisons run from 17 to 22 and the string ones from 23 to 28, both in the
    // order lt, le, gt, ge, eq, ne. The substitution through <=> and cmp depends on both the
    // ranges and the order.
    S_eq = 21,
    S_ne = 22,
    S_slt = 23,
    S_sne = 28,
    S_nomethod = 29,
    S_add = 30,
    // An assignment variant sits directly after its plain operator: the dispatcher reaches += (31)
    // as + (30) plus one.
    S_add_ass = 31,
    S_subtr = 32,
    S_subtr_ass = 33,
    S_ncmp = 52,
    S_scmp = 53,
    S_repeat = 61,
    S_repeat_ass = 62,
    S_concat = 63,
    S_concat_ass = 64,
    S_ftest = 66,
    S_regexp = 67,
};

/* The table's header: all that a class without any method found stores. */
#define OVL_HEADER_BYTES 16

/* The stamp a table must carry to be current: any change of methods or ISA above the class moves it. */
static U32 S_stamp(HV *stash, struct linorder_meta **metap)
{
    struct linorder_meta *meta = SvOOK(stash) ? HvAUX(stash)->xhv_linorder_meta : nullptr;
    // A stash that has no linearization data yet gets it here, so asking for a stamp can modify
    // the stash.
    if (!meta)
        meta = Tarn_linorder_meta_init(stash);
    if (metap)
        *metap = meta;
    return TL_sub_generation + meta->pkg_gen + meta->cache_gen;
}

static OVERLOAD_TABLE *S_table_of(HV *stash)
{
    MAGIC *const mg = Tarn_mg_find((SV *)stash, TARN_MAGIC_overload_table);
    return mg ? (OVERLOAD_TABLE *)(void *)mg->mg_ptr : nullptr;
}

static bool S_current(const OVERLOAD_TABLE *amt, U32 stamp)
{
    // Both counters must match. They are set even in a table without methods, so a negative answer
    // can be current too.
    return amt && amt->amagic_generation == (I64)TL_amagic_generation && amt->sub_generation == stamp;
}

/* An overload declared by method name is a glob holding the stub overload::nil, with the method's name in
   the glob's scalar. */
static bool S_is_name_stub(const CV *cv)
{
    const GV *const gv = CvGV(cv);
    if (!gv || !GvSTASH(gv))
        return false;
    const char *const pkg = HvNAME_get(GvSTASH(gv));
    return pkg && strEQ(pkg, "overload") && GvNAME_HEK(gv) && strEQ(GvNAME(gv), "nil");
}

// Returns 1 if the class has operator methods, 0 if it has none (a destructor alone also gives 0),
// and -1 if a method named by an overload can't be resolved during destruction.
int Tarn_Gv_AMupdate(HV *stash, bool destructing)
{
    const U32 stamp = S_stamp(stash, nullptr);
    OVERLOAD_TABLE *const old = S_table_of(stash);
    if (old) {
        if (S_current(old, stamp))
            return (old->flags & OVLf_OVERLOADED) ? 1 : 0;
        // The stale table goes before the lookups start, so a failed rebuild leaves the class with
        // no table rather than an outdated one.
        Tarn_sv_unmagic((SV *)stash, TARN_MAGIC_overload_table);
    }

    OVERLOAD_TABLE amt;
    Zero(&amt, 1, OVERLOAD_TABLE);
    amt.sub_generation = stamp;
    amt.amagic_generation = (I64)TL_amagic_generation;
    amt.fallback = OVLfall_NO;

    // Without a "()" entry the class overloads nothing, so the loop below starts at the last slot
    // and looks up only DESTROY.
    I32 first = OVL_DESTROY;
    GV *const fb = Tarn_gv_fetchmeth(stash, "()", 2, -1);
    if (fb) {
        SV *const sv = GvSV(fb);
        // The scalar of "()" holds the fallback setting: undefined gives NO, true gives YES, and
        // defined but false gives NEVER. NEVER forbids substitutes, while NO allows them but still
        // raises an error when nothing fits.
        if (!sv || !SvOK(sv))
            amt.fallback = OVLfall_NO;
        else
            amt.fallback = SvTRUE(sv) ? OVLfall_YES : OVLfall_NEVER;
        first = 1;
    }

    bool filled = false, overloaded = false;
    for (I32 i = first; i < OVL_SLOTS; i++) {
        GV *const gv = i < OVL_DESTROY ? Tarn_gv_fetchmeth(stash, TL_AMG_names[i], TL_AMG_namelens[i], -1)
                                       : Tarn_gv_fetchmeth_autoload(stash, "DESTROY", 7, 0);
        // An unfilled slot stays null from the Zero above, which the dispatcher reads as no
        // method.
        if (!gv)
            continue;
        CV *cv = GvCV(gv);
        if (cv) {
            // The method name is resolved from the class being built, not from the package that
            // declared the overload, so a subclass that redefines the named method gets its own
            // version.
            if (S_is_name_stub(cv)) {
                SV *const name = GvSV(gv);
                GV *ngv = nullptr;
                if (name && SvPOK(name))
                    ngv = Tarn_gv_fetchmethod_autoload(stash, SvPVX(name), false);
                if (!ngv || !GvCV(ngv)) {
                    // Destruction reports the failure to the caller instead of dying;
                    // Tarn_gv_handler then looks up DESTROY directly.
                    if (destructing)
                        return -1;
                    Tarn_croak("%s method \"%.256s\" overloading \"%s\" in package \"%.256s\"",
                               GvCVGEN(gv) ? "Stub found while resolving" : "Can't resolve",
                               name && SvPOK(name) ? SvPVX(name) : "???", TL_AMG_names[i] + 1,
                               HvNAME_get(GvSTASH(gv)) ? HvNAME_get(GvSTASH(gv)) : "");
                }
                cv = GvCV(ngv);
            }
            // The table holds its own reference to each method.
            amt.table[i] = (CV *)SvREFCNT_inc((SV *)cv);
            filled = true;
            if (i < OVL_DESTROY)
                overloaded = true;
        } else {
            /* A destructor that exists only through AUTOLOAD: the glob is resolved when it is called. */
            amt.table[i] = (CV *)SvREFCNT_inc((SV *)gv);
            filled = true;
        }
    }

    if (filled) {
        amt.flags = OVLf_FILLED | (overloaded ? OVLf_OVERLOADED : 0);
        Tarn_sv_magicext((SV *)stash, nullptr, TARN_MAGIC_overload_table, &TL_vtbl_ovrld, (const char *)&amt,
                         (I32)sizeof(OVERLOAD_TABLE));
        return overloaded ? 1 : 0;
    }
    // A header without methods is stored as well, so later calls don't repeat the lookups until a
    // generation counter moves. The slots lie beyond what is stored here, so test OVLf_FILLED
    // before reading any of them.
    Tarn_sv_magicext((SV *)stash, nullptr, TARN_MAGIC_overload_table, &TL_vtbl_ovrld, (const char *)&amt,
                     OVL_HEADER_BYTES);
    return 0;
}

CV *Tarn_gv_handler(HV *stash, I32 id)
{
    if (!stash || !HvNAME_get(stash))
        return nullptr;
    // The stamp is taken before a possible rebuild, and the rebuilt table is checked against this
    // same value.
    const U32 stamp = S_stamp(stash, nullptr);
    OVERLOAD_TABLE *amt = S_table_of(stash);
    if (!S_current(amt, stamp)) {
        if (Tarn_Gv_AMupdate(stash, id == OVL_DESTROY) == -1) {
            if (id != OVL_DESTROY)
                return nullptr;
            GV *const gv = Tarn_gv_fetchmethod_autoload(stash, "DESTROY", true);
            return gv ? GvCV(gv) : nullptr;
        }
        amt = S_table_of(stash);
        if (!S_current(amt, stamp))
            return nullptr;
    }
    if (!(amt->flags & OVLf_FILLED))
        return nullptr;
    CV *const slot = amt->table[id];
    // A glob in the slot stands for a destructor reachable only through AUTOLOAD. The lookup is
    // repeated by name to get the code to call.
    if (slot && SvTYPE((SV *)slot) == SVt_PVGV) {
        GV *const gv = Tarn_gv_fetchmethod_autoload(stash, TL_AMG_names[id], true);
        if (gv && GvCV(gv))
            return GvCV(gv);
    }
    return slot;
}

/* ---- Dispatch. ---- */

/* The current table of an overloaded operand, or null: the operand must be a reference to a referent
   marked as overloaded whose class has a filled table. A table made stale by a method change is
   rebuilt first. */
static OVERLOAD_TABLE *S_operand_table(SV *sv)
{
    if (!SvROK(sv))
        return nullptr;
    SV *const rv = SvRV(sv);
    if (!SvOBJECT(rv) || !(SvFLAGS(rv) & SVf_OVERLOAD))
        return nullptr;
    HV *const stash = SvSTASH(rv);
    if (!stash)
        return nullptr;
    OVERLOAD_TABLE *amt = S_table_of(stash);
    // A marked referent whose class has no table yet counts as not overloaded; this function
    // refreshes tables but doesn't create the first one.
    if (!amt)
        return nullptr;
    if (!S_current(amt, S_stamp(stash, nullptr))) {
        Tarn_Gv_AMupdate(stash, false);
        amt = S_table_of(stash);
    }
    return amt && (amt->flags & OVLf_FILLED) ? amt : nullptr;
}

/* Whether the scope being run switched overloading off for this operator. */
static bool S_lexically_off(int method)
{
    if (!TL_curcop || !(CopHINTS(TL_curcop) & HINT_NO_AMAGIC))
        return false;
    SV *const lex = Tarn_refcounted_he_fetch(TL_curcop->cop_hints_hash, nullptr, "overloading", 11, 0, 0);
    // With the hint set and no "overloading" entry, every operator is off.
    if (!lex || !SvOK(lex))
        return true;
    if (SvPOK(lex)) {
        // The string is a bit mask indexed by slot: + is slot 30, so byte 3, bit 6. Slots past the
        // end of the string stay on. An assignment is tested under its plain operator's slot.
        const STRLEN byte = (STRLEN)method / 8;
        if (byte < SvCUR(lex) && (((const U8 *)SvPVX(lex))[byte] & (1u << (method % 8))))
            return true;
    }
    return false;
}

/* What happens to a method's result before it is handed back. */
enum S_post {
    S_post_none,
    S_post_cmp,     /* substituted through <=> or cmp: the comparison of the result with 0 */
    S_post_assign,  /* ++ or -- through + or -: the result is assigned to the operand */
    S_post_not,     /* ! through a conversion: the negated truth */
};

static TARN_NORETURN void S_no_method(int off, int flags, SV *left, SV *right, const OVERLOAD_TABLE *ltab,
                                      const OVERLOAD_TABLE *rtab)
{
    const bool unary = (flags & OVLcall_UNARY) != 0;
    const char *const lname = ltab ? HvNAME_get(SvSTASH(SvRV(left))) : nullptr;
    const char *const rname = rtab ? HvNAME_get(SvSTASH(SvRV(right))) : nullptr;
    // Adding 1 to the name skips its parenthesis. A unary operator gets a single line about its
    // argument, a binary one describes left and right separately.
    Tarn_croak("Operation \"%s\": no method found,%sargument %s%s%s%s", TL_AMG_names[off] + 1,
               unary ? " " : "\n\tleft ", ltab ? "in overloaded package " : "has no overloaded magic",
               ltab && lname ? lname : "",
               unary ? "" : rtab ? ",\n\tright argument in overloaded package " : ",\n\tright argument has no overloaded magic",
               !unary && rtab && rname ? rname : "");
}

/* Calls an operator method on the argument stack of a stack set of its own. */
static SV *S_call_method(CV *cv, SV *self, SV *other, SV *swapped, int nomethod_of)
{
    const bool oldcatch = TL_top_env->je_mustcatch;
    TL_top_env->je_mustcatch = true;

    UNOP myop;
    // The op lives on the C stack and is zeroed, so its next pointer is null and the run loop
    // stops once the method returns.
    Zero(&myop, 1, UNOP);
    myop.op_flags = OPf_WANT_SCALAR | OPf_STACKED;
    myop.op_first = (OP *)&myop;
    myop.op_type = OP_ENTERSUB;
    myop.op_ppaddr = TL_ppaddr[OP_ENTERSUB];
    if ((TL_tarndb & TARNDB_SUB) && TL_curstash != TL_debstash)
        myop.op_private |= OPpENTERSUB_DB;

    PUSHSTACKi(TARNSI_OVERLOAD);
    ENTER;
    Tarn_save_pushptr(TL_op, SAVEt_OP);
    TL_op = (OP *)&myop;
    {
        // The stack pointer is fetched after PUSHSTACKi, because that switches to another argument
        // stack.
        dSP;
        PUSHMARK(sp);
        // Room for three arguments, the optional operator name for nomethod, and the method
        // itself, which goes last.
        EXTEND(sp, 5);
        PUSHs(self);
        PUSHs(other);
        PUSHs(swapped);
        if (nomethod_of >= 0)
            PUSHs(Tarn_newSVpvn_flags(TL_AMG_names[nomethod_of] + 1, TL_AMG_namelens[nomethod_of] - 1, SVs_TEMP));
        PUSHs((SV *)cv);
        PUTBACK;
    }
    // A null return means the call has already finished, so the run loop is entered only when
    // there are ops left to run.
    if ((TL_op = TL_ppaddr[OP_ENTERSUB]()))
        TL_runops();
    LEAVE;
    SV *res;
    {
        // The pointer is read afresh, since the method may have moved or grown the stack. The
        // result is taken off before POPSTACK leaves this stack.
        dSP;
        res = POPs;
        PUTBACK;
    }
    POPSTACK;
    TL_top_env->je_mustcatch = oldcatch;
    return res;
}

SV *Tarn_amagic_call(SV *left, SV *right, int method, int flags)
{
    if (S_lexically_off(method))
        return nullptr;

    const bool assign_wanted = (flags & OVLcall_ASSIGN) != 0;
    bool assign = assign_wanted;
    OVERLOAD_TABLE *ltab = nullptr, *rtab = nullptr;
    CV *cv = nullptr;
    int off = method;
    bool swapped = false, force_cpy = false, notfound = false;
    enum S_post post = S_post_none;

    if (!(flags & OVLcall_NOLEFT) && (ltab = S_operand_table(left))) {
        CV **const cvp = ltab->table;
        // For += the variant in slot 31 is tried first, then + in slot 30 unless fallback is
        // NEVER. The final value of off tells the copy step below which one was found.
        off = assign_wanted ? method + 1 : method;
        cv = off < OVL_SLOTS ? cvp[off] : nullptr;
        if (!cv && assign_wanted && ltab->fallback > OVLfall_NEVER)
            cv = cvp[off = method];

        if (!cv && ltab->fallback > OVLfall_NEVER && (flags & OVLcall_UNARY)) {
            switch (method) {
            case S_inc:
            case S_dec: {
                // ++ becomes += 1, or failing that + 1 with the result assigned back. The +=
                // method may change its operand in place, hence the forced copy.
                const int plain = method == S_inc ? S_add : S_subtr;
                if ((cv = cvp[off = plain + 1]))
                    force_cpy = true;
                else if ((cv = cvp[off = plain]))
                    post = S_post_assign;
                right = &TL_sv_yes;
                assign = true;
                break;
            }
            // Each conversion can stand in for the others, in a fixed order: bool tries numeric
            // then string, while numeric and string try each other before bool.
            case S_bool:
                (cv = cvp[off = S_numer]) || (cv = cvp[off = S_string]);
                break;
            case S_numer:
                (cv = cvp[off = S_string]) || (cv = cvp[off = S_bool]);
                break;
            case S_string:
                (cv = cvp[off = S_numer]) || (cv = cvp[off = S_bool]);
                break;
            case S_not:
                (cv = cvp[off = S_bool]) || (cv = cvp[off = S_numer]) || (cv = cvp[off = S_string]);
                if (cv)
                    post = S_post_not;
                break;
            case S_copy: {
                SV *const referent = SvRV(left);
                // Only a plain scalar referent can be copied without a method. The result is the
                // new referent itself, not a reference to it, and the caller owns its count.
                if (!SvROK(referent) && SvTYPE(referent) <= SVt_PVMG) {
                    SV *const copy = Tarn_newSVsv(referent);
                    SvUPGRADE(copy, SVt_PVMG);
                    SvSTASH(copy) = (HV *)SvREFCNT_inc((SV *)SvSTASH(referent));
                    SvFLAGS(copy) |= SVs_OBJECT | SVf_OVERLOAD;
                    return copy;
                }
                break;
            }
            case S_abs:
                // abs needs a way to test the sign and a way to negate. For -3 the test against 0
                // is true, then neg runs, or subtraction computes 0 - (-3) = 3. A value that isn't
                // negative is returned as it is.
                if ((cvp[S_lt] || cvp[S_ncmp]) && (cvp[S_neg] || cvp[S_subtr])) {
                    SV *const zero = Tarn_sv_2mortal(Tarn_newSViv(0));
                    bool negative;
                    if (cvp[S_lt]) {
                        SV *const lessp = Tarn_amagic_call(left, zero, S_lt, OVLcall_NORIGHT);
                        negative = SvTRUE(lessp);
                    } else {
                        SV *const lessp = Tarn_amagic_call(left, zero, S_ncmp, OVLcall_NORIGHT);
                        negative = SvNV(lessp) < 0;
                    }
                    if (!negative)
                        return left;
                    if ((cv = cvp[off = S_neg]))
                        break;
                    /* 0 minus the operand, called on the operand's side */
                    right = left;
                    left = zero;
                    cv = cvp[off = S_subtr];
                    swapped = true;
                }
                break;
            case S_neg:
                // Negation as 0 minus the operand: for 5 the method receives (5, 0, true) and
                // computes 0 - 5.
                if ((cv = cvp[off = S_subtr])) {
                    right = left;
                    left = Tarn_sv_2mortal(Tarn_newSViv(0));
                    swapped = true;
                }
                break;
            case S_iter:
            case S_int:
            case S_ftest:
            case S_regexp:
                return nullptr;
            default:
                if (method >= 1 && method <= S_deref_last)
                    return left;
                break;
            }
            // A failed unary substitution skips the right operand and the comparison step and goes
            // straight to nomethod.
            if (!cv)
                notfound = true;
        }
    }

    // The right operand is asked only for the plain operator, even for an assignment, because an
    // assignment variant would change the wrong side.
    if (!cv && !notfound && !(flags & OVLcall_NORIGHT) && (rtab = S_operand_table(right))
        && (cv = rtab->table[off = method]))
        swapped = true;

    if (!cv && !notfound && !(flags & OVLcall_UNARY)) {
        OVERLOAD_TABLE *tab = nullptr;
        bool from_right = false;
        if (ltab && ltab->fallback > OVLfall_NEVER)
            tab = ltab;
        else if (rtab && rtab->fallback > OVLfall_NEVER) {
            tab = rtab;
            from_right = true;
        }
        if (tab) {
            switch (method) {
            case S_repeat:
            case S_repeat_ass:
            case S_concat:
            case S_concat_ass:
                // Repetition and concatenation return null here, before nomethod is considered.
                return nullptr;
            default:
                if (method >= S_lt && method <= S_ne)
                    cv = tab->table[off = S_ncmp];
                else if (method >= S_slt && method <= S_sne)
                    cv = tab->table[off = S_scmp];
                if (cv) {
                    post = S_post_cmp;
                    swapped = from_right;
                }
                break;
            }
        }
    }

    int nomethod_of = -1;
    if (!cv) {
        /* not found */
        if (method >= 1 && method <= S_deref_last)
            return left;
        // Errors and nomethod see the operator as written, so "+=" and not "+".
        const int shown = assign_wanted ? method + 1 : method;
        if (ltab && (cv = ltab->table[S_nomethod])) {
            swapped = false;
        } else if (rtab && (cv = rtab->table[S_nomethod])) {
            swapped = true;
        }
        if (cv) {
            nomethod_of = shown;
            off = S_nomethod;
            post = S_post_none;
            if (assign_wanted)
                force_cpy = true;
        } else {
            const OVERLOAD_TABLE *const last = rtab ? rtab : ltab;
            // Null is returned when neither side has a table or fallback is YES; otherwise the
            // missing method is an error. When both tables are known, the right one's setting
            // decides.
            if (!last || last->fallback == OVLfall_YES)
                return nullptr;
            S_no_method(shown, flags, left, right, ltab, rtab);
        }
    }

    /* An operator that changes its operand works on a copy of a shared referent. */
    if (!swapped
        && ((assign_wanted && off == method + 1) || ((method == S_inc || method == S_dec) && off == method)
            || force_cpy)
        && SvROK(left) && SvREFCNT(SvRV(left)) > 1) {
        // After $b = $a both share one referent, so a method changing $a in place would also
        // change $b. A plain + used for += needs no copy. If no copy is returned, the operand
        // stays shared.
        SV *const copy = Tarn_amagic_call(left, &TL_sv_undef, S_copy, OVLcall_NORIGHT | OVLcall_UNARY);
        if (copy) {
            SV *const oldref = SvRV(left);
            // The reference takes over the count that came with the copy, so only the old
            // referent's count is dropped.
            SvRV_set(left, copy);
            SvREFCNT_dec(oldref);
        }
    }

    // The third argument is true when the operands are reversed, undefined for an assignment (also
    // when the plain method serves it), and false otherwise.
    SV *const swapped_sv = swapped ? &TL_sv_yes : assign ? &TL_sv_undef : &TL_sv_no;
    SV *const res = swapped ? S_call_method(cv, right, left, swapped_sv, nomethod_of)
                            : S_call_method(cv, left, right, swapped_sv, nomethod_of);

    switch (post) {
    case S_post_cmp: {
        // The method was told about any reversal, so its sign already fits the original order: -1
        // makes lt and le true, and 0 makes le, ge and eq true.
        const IV v = SvIV(res);
        bool ans;
        switch (method) {
        case S_lt: case S_slt: ans = v < 0; break;
        case S_le: case S_slt + 1: ans = v <= 0; break;
        case S_gt: case S_slt + 2: ans = v > 0; break;
        case S_ge: case S_slt + 3: ans = v >= 0; break;
        case S_eq: case S_slt + 4: ans = v == 0; break;
        default: ans = v != 0; break;
        }
        return ans ? &TL_sv_yes : &TL_sv_no;
    }
    case S_post_assign:
        // A method may return the operand itself, and then there is nothing to assign.
        if (res != left)
            Tarn_sv_setsv_flags(left, res, SVarg_GET_MAGIC | SVarg_SHARE_KEYS);
        return left;
    case S_post_not:
        return SvTRUE(res) ? &TL_sv_no : &TL_sv_yes;
    case S_post_none:
        break;
    }
    if (method == S_copy) {
        if (!SvROK(res))
            Tarn_croak("Copy method did not return a reference");
        // As with the built-in scalar copy, the caller receives the referent with a count of its
        // own.
        return SvREFCNT_inc(SvRV(res));
    }
    return res;
}
