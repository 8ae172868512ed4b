// pp_ref.cpp: the run-time functions that make references, follow them and name things by reference: glob,
// scalar and code dereferences, symbolic names, lexical aggregates, reference constructors, ref and bless,
// glob elements, array length proxies, pos, prototypes and the empty statement.
#include "tarn.h"
#include "parse.h"
#include "pp.h"
#include "overload.h"

const char TL_no_usym[] = "Can't use an undefined value as %s reference";
const char TL_no_localize_ref[] = "Can't localize through a reference";
static const char S_no_symref_sv[] = "Can't use string (\"%-32p\"%s) as %s ref while \"strict refs\" in use";

/* The compiler copies "strict refs" into this private bit of the dereference ops. */
#define PP_STRICT_REFS(o) ((o)->op_private & HINT_STRICT_REFS)

/* ---- Shared steps. ---- */

/* Follows overloaded dereference (method slot `method`) from a reference until a reference that is not
   overloaded, or one the method hands back unchanged. The caller has put the stack back: a method runs
   script code. */
SV *Tarn_amagic_deref_call(SV *ref, int method)
{
    while (SvAMAGIC(ref)) {
        SV *const tmpsv = Tarn_amagic_call(ref, &TL_sv_undef, method, OVLcall_NORIGHT | OVLcall_UNARY);
        if (!tmpsv)
            break;
        if (!SvROK(tmpsv))
            Tarn_croak("Overloaded dereference did not return a reference");
        if (tmpsv == ref || SvRV(tmpsv) == SvRV(ref)) {
            ref = tmpsv;
            break;
        }
        ref = tmpsv;
    }
    return ref;
}

/* Dies for a string used as a reference under "strict refs": the string is cut to 32 bytes and "..."
   says that it was. */
static TARN_NORETURN void S_die_symref(SV *sv, const char *what)
{
    STRLEN len;
    (void)Tarn_sv_2pv_flags(sv, &len, 0);
    Tarn_die(S_no_symref_sv, sv, len > 32 ? "..." : "", what);
}

/* defined and the like (OPf_SPECIAL outside lvalue use) look a name up without creating it */
#define PP_LOOKUP_ONLY(o) (((o)->op_flags & (OPf_SPECIAL | OPf_MOD)) == OPf_SPECIAL)

/* The glob of an existing name, or of one that gets magic, made now; null for any other name. */
static GV *S_lookup_only(SV *name, svtype type)
{
    GV *const gv = Tarn_gv_fetchsv(name, 0, type);
    return gv || !Tarn_is_gv_magical_sv(name, 0) ? gv : Tarn_gv_fetchsv(name, GVarg_ADD, type);
}

GV *Tarn_softref2xv(SV *sv, const char *what, svtype type, SV ***spp)
{
    OP *const op = TL_op;
    /* Lookups may load code that moves the stack: the slot is kept as an offset. */
    const SSize_t off = *spp - TL_stack_base;
    GV *gv = nullptr;
    if (PP_STRICT_REFS(op)) {
        if (SvOK(sv))
            S_die_symref(sv, what);
        Tarn_die(TL_no_usym, what);
    }
    if (!SvOK(sv)) {
        if (op->op_flags & OPf_REF)
            Tarn_die(TL_no_usym, what);
        if (Tarn_ckwarn(WARN_UNINITIALIZED))
            Tarn_report_uninit(sv);
        if (type != SVt_PV && OP_GIMME(op) == G_ARRAY) {
            TL_stack_sp = *spp = TL_stack_base + off - 1; /* an empty list */
            return nullptr;
        }
    }
    else {
        gv = PP_LOOKUP_ONLY(op) ? S_lookup_only(sv, type) : Tarn_gv_fetchsv(sv, GVarg_ADD, type);
    }
    *spp = TL_stack_base + off;
    if (!gv)
        **spp = &TL_sv_undef;
    TL_stack_sp = *spp;
    return gv;
}

/* ---- The empty statement. ---- */

OP *Tarn_pp_stub(void)
{
    dSP;
    if (OP_GIMME(TL_op) == G_SCALAR)
        XPUSHs(&TL_sv_undef);
    PUTBACK;
    return TL_op->op_next;
}

/* ---- Globs. ---- */

/* Makes the undefined value sv a reference to a new glob, for open(my $fh, ...) and the like: the glob
   is named after the lexical when the compiler left its name in the op's target. */
static void S_vivify_glob(SV *sv, const OP *op)
{
    GV *gv;
    if (op->op_targ) {
        STRLEN len;
        const char *const name = Tarn_sv_2pv_flags(TL_curpad[op->op_targ], &len, 0);
        gv = (GV *)Tarn_newSV(0);
        Tarn_gv_init(gv, CopSTASH(TL_curcop), name, len, 0);
    }
    else {
        /* The stash keeps its count on a generated glob; the reference takes one of its own. */
        HV *const stash = CopSTASH(TL_curcop);
        const char *const pack = stash && HvNAME_get(stash) ? HvNAME_get(stash) : "main";
        gv = (GV *)SvREFCNT_inc(Tarn_newGVgen(pack));
    }
    S_sv_make_ref(sv, (SV *)gv);
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
}

OP *Tarn_pp_rv2gv(void)
{
    dSP;
    OP *const op = TL_op;
    SV *sv = TOPs;
    if (!SvROK(sv) && !isGV_with_GP(sv) && SvGMAGICAL(sv)) {
        PUTBACK;
        Tarn_mg_get(sv);
        SPAGAIN;
    }
    if (!SvROK(sv) && !isGV_with_GP(sv)) {
        if (!SvOK(sv) && sv != &TL_sv_undef) {
            if (SvREADONLY(sv))
                Tarn_croak("%s", TL_no_modify);
            if (!(op->op_private & OPpDEREF)) {
                if ((op->op_flags & OPf_REF) || PP_STRICT_REFS(op))
                    Tarn_die(TL_no_usym, "a symbol");
                if (Tarn_ckwarn(WARN_UNINITIALIZED)) {
                    PUTBACK;
                    Tarn_report_uninit(sv);
                    SPAGAIN;
                }
                SETs(&TL_sv_undef);
                return op->op_next;
            }
            PUTBACK;
            S_vivify_glob(sv, op);
            SPAGAIN;
        }
        else if (PP_LOOKUP_ONLY(op)) {
            PUTBACK;
            GV *const gv = S_lookup_only(sv, SVt_PVGV);
            SPAGAIN;
            if (!gv) {
                SETs(&TL_sv_undef);
                return op->op_next;
            }
            sv = (SV *)gv;
        }
        else {
            if (PP_STRICT_REFS(op))
                S_die_symref(sv, "a symbol");
            /* a code reference assigned to *{"name"} is stored by the assignment itself */
            if ((op->op_private & (OPpLVAL_INTRO | OPpDONT_INIT_GV)) == OPpDONT_INIT_GV)
                return op->op_next;
            PUTBACK;
            sv = (SV *)Tarn_gv_fetchsv(sv, GVarg_ADD, SVt_PVGV);
            SPAGAIN;
            if (!sv) { /* a name in a package being freed: nothing to make, as for a symbolic scalar */
                SETs(&TL_sv_undef);
                return op->op_next;
            }
        }
    }
    if (SvROK(sv)) {
        PUTBACK;
        sv = SvRV(Tarn_amagic_deref_call(sv, OVL_to_gv));
        SPAGAIN;
        if (SvTYPE(sv) == SVt_PVIO) {
            /* A bare handle is wrapped in a nameless temporary glob. */
            GV *const gv = (GV *)Tarn_sv_newmortal();
            Tarn_gv_init(gv, nullptr, "", 0, 0);
            GvIOp(gv) = (IO *)SvREFCNT_inc(sv);
            sv = (SV *)gv;
        }
        else if (!isGV_with_GP(sv)) {
            Tarn_die("Not a GLOB reference");
        }
    }
    if (op->op_private & OPpLVAL_INTRO) {
        PUTBACK;
        Tarn_save_gp((GV *)sv, !(op->op_flags & OPf_SPECIAL));
        SPAGAIN;
    }
    SETs(sv);
    PUTBACK;
    return op->op_next;
}

/* ---- Scalars. ---- */

OP *Tarn_pp_rv2sv(void)
{
    dSP;
    OP *const op = TL_op;
    SV *sv = TOPs;
    GV *gv = nullptr;
    if (!SvROK(sv) && !isGV_with_GP(sv) && SvGMAGICAL(sv)) {
        PUTBACK;
        Tarn_mg_get(sv);
        SPAGAIN;
    }
    if (SvROK(sv)) {
        PUTBACK;
        sv = SvRV(Tarn_amagic_deref_call(sv, OVL_to_sv));
        SPAGAIN;
        switch (SvTYPE(sv)) {
        case SVt_PVAV:
        case SVt_PVHV:
        case SVt_PVCV:
        case SVt_PVFM:
        case SVt_PVIO:
            Tarn_die("Not a SCALAR reference");
        default:
            break;
        }
    }
    else {
        gv = (GV *)sv;
        if (!isGV_with_GP(gv)) {
            PUTBACK;
            gv = Tarn_softref2xv(sv, "a SCALAR", SVt_PV, &sp);
            if (!gv)
                return op->op_next;
        }
        if (!GvSV(gv)) {
            PUTBACK;
            Tarn_gv_add_by_type(gv, SVt_NULL);
            SPAGAIN;
        }
        sv = GvSV(gv);
    }
    if (op->op_flags & OPf_MOD) {
        if (op->op_private & OPpLVAL_INTRO) {
            PUTBACK;
            if (cUNOPx(op)->op_first->op_type == OP_NULL && isGV_with_GP(TOPs))
                sv = Tarn_save_scalar((GV *)TOPs); /* the glob itself was on the stack */
            else if (gv)
                sv = Tarn_save_scalar(gv);
            else
                Tarn_croak("%s", TL_no_localize_ref);
            SPAGAIN;
        }
        else if (op->op_private & OPpDEREF) {
            PUTBACK;
            (void)Tarn_vivify_ref(sv, op->op_private & OPpDEREF);
            SPAGAIN;
        }
    }
    SETs(sv);
    PUTBACK;
    return op->op_next;
}

/* ---- Lexical aggregates. ---- */

/* An op in an lvalue sub's return, while that sub runs in lvalue context. */
static bool S_lvalue_return(const OP *o)
{
    return (o->op_private & OPpMAYBE_LVSUB) && Tarn_is_lvalue_sub();
}

/* The context of ops that see void as scalar: list, or scalar for everything else. */
static I32 S_list_or_scalar(const OP *o)
{
    const I32 want = o->op_flags & OPf_WANT;
    if (!want)
        return Tarn_dowantarray();
    return want == OPf_WANT_LIST ? G_ARRAY : G_SCALAR;
}

static TARN_NOINLINE OP *S_padav_general(void)
{
    dSP;
    OP *const op = TL_op;
    AV *const av = (AV *)TL_curpad[op->op_targ];
    if ((op->op_private & (OPpLVAL_INTRO | OPpPAD_STATE)) == OPpLVAL_INTRO) {
        PUTBACK;
        S_intro_lexical(&TL_curpad[op->op_targ]);
        SPAGAIN;
    }
    if (op->op_flags & OPf_REF) {
        XPUSHs((SV *)av);
        PUTBACK;
        return op->op_next;
    }
    if (S_lvalue_return(op)) {
        if (S_list_or_scalar(op) != G_ARRAY)
            Tarn_die("Can't return array to lvalue scalar context");
        XPUSHs((SV *)av);
        PUTBACK;
        return op->op_next;
    }
    const I32 gimme = OP_GIMME(op);
    if (gimme == G_ARRAY) {
        PUTBACK;
        const I32 count = (SvRMAGICAL(av) ? Tarn_mg_size((SV *)av) : AvFILLp(av)) + 1;
        SPAGAIN;
        EXTEND(sp, count);
        if (SvMAGICAL(av)) {
            /* Each fetch may run code on the stack: it starts above the elements already placed. */
            const SSize_t base = sp - TL_stack_base;
            for (I32 i = 0; i < count; i++) {
                TL_stack_sp = TL_stack_base + base + i;
                SV **const svp = Tarn_av_fetch(av, i, 0);
                TL_stack_base[base + 1 + i] = svp ? *svp : &TL_sv_undef;
            }
            sp = TL_stack_base + base;
        }
        else if (count > 0) {
            Copy(AvARRAY(av), sp + 1, count, SV *);
        }
        sp += count;
    }
    else if (gimme == G_SCALAR) {
        PUTBACK;
        SV *const n = Tarn_sv_2mortal(Tarn_newSViv((SvRMAGICAL(av) ? Tarn_mg_size((SV *)av) : AvFILLp(av)) + 1));
        SPAGAIN;
        XPUSHs(n);
    }
    PUTBACK;
    return op->op_next;
}

/* The array itself as an operand (push, pop, shift, splice...), the usual case, at once: out of line
   anything that introduces it or needs the stack grown. */
OP *Tarn_pp_padav(void)
{
    const OP *const op = TL_op;
    SV **const sp = TL_stack_sp;
    if (UNLIKELY(TL_stack_max - sp < 1) || !(op->op_flags & OPf_REF) || (op->op_private & OPpLVAL_INTRO))
        return S_padav_general();
    sp[1] = TL_curpad[op->op_targ];
    TL_stack_sp = sp + 1;
    return op->op_next;
}

/* A lexical array whose count is only tested for truth (the peephole optimizer's choice for a padav in
   scalar context under a boolean test): whether the count is zero, pushed as yes or no, without a value
   made for the count. A tied array's FETCHSIZE is called as for the count. */
OP *Tarn_pp_padav_bool(void)
{
    OP *const op = TL_op;
    AV *const av = (AV *)TL_curpad[op->op_targ];
    const I32 count = (SvRMAGICAL(av) ? Tarn_mg_size((SV *)av) : AvFILLp(av)) + 1;
    SV **sp = TL_stack_sp;
    EXTEND(sp, 1);
    *++sp = count ? &TL_sv_yes : &TL_sv_no;
    TL_stack_sp = sp;
    return op->op_next;
}

OP *Tarn_pp_padhv(void)
{
    dSP;
    OP *const op = TL_op;
    HV *const hv = (HV *)TL_curpad[op->op_targ];
    XPUSHs((SV *)hv);
    PUTBACK;
    if ((op->op_private & (OPpLVAL_INTRO | OPpPAD_STATE)) == OPpLVAL_INTRO)
        S_intro_lexical(&TL_curpad[op->op_targ]);
    if (op->op_flags & OPf_REF)
        return op->op_next;
    if (S_lvalue_return(op)) {
        if (S_list_or_scalar(op) != G_ARRAY)
            Tarn_die("Can't return hash to lvalue scalar context");
        return op->op_next;
    }
    const I32 gimme = OP_GIMME(op);
    if (gimme == G_ARRAY)
        return Tarn_do_kv(); /* the keys and values replace the hash */
    if (gimme == G_SCALAR) {
        SV *const res = Tarn_hv_scalar(hv);
        SPAGAIN;
        SETs(res);
    }
    return op->op_next;
}

/* ---- Array lengths and match positions. ---- */

OP *Tarn_pp_av2arylen(void)
{
    dSP;
    OP *const op = TL_op;
    AV *const av = (AV *)TOPs;
    PUTBACK;
    SV *res;
    if ((op->op_flags & OPf_MOD) || S_lvalue_return(op)) {
        /* $#a as an lvalue: the array's length proxy, whose magic reads and sets the last index */
        SV **const slot = Tarn_av_arylen_p(av);
        if (!*slot) {
            *slot = Tarn_newSV_type(SVt_PVMG);
            Tarn_sv_magic(*slot, (SV *)av, TARN_MAGIC_arylen, nullptr, 0);
        }
        res = *slot;
    }
    else {
        const IV last = SvRMAGICAL(av) ? Tarn_mg_size((SV *)av) : AvFILLp(av);
        res = Tarn_sv_2mortal(Tarn_newSViv(last + S_arybase_at(TL_curcop)));
    }
    SPAGAIN;
    SETs(res);
    return op->op_next;
}

OP *Tarn_pp_pos(void)
{
    dSP;
    OP *const op = TL_op;
    SV *const targ = TL_curpad[op->op_targ];
    SV *const sv = TOPs;
    if ((op->op_flags & OPf_MOD) || S_lvalue_return(op)) {
        /* pos($x) = ...: the target stands for the position; its magic reads and sets it */
        if (SvTYPE(targ) < SVt_PVLV) {
            Tarn_sv_upgrade(targ, SVt_PVLV);
            Tarn_sv_magic(targ, nullptr, TARN_MAGIC_pos, nullptr, 0);
        }
        LvTYPE(targ) = '.';
        if (LvTARG(targ) != sv) {
            SV *const old = LvTARG(targ);
            LvTARG(targ) = SvREFCNT_inc(sv);
            if (old)
                SvREFCNT_dec(old);
        }
        SETs(targ);
        return op->op_next;
    }
    MAGIC *const mg = SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv) ? Tarn_mg_find(sv, TARN_MAGIC_regex_global) : nullptr;
    if (!mg || mg->mg_len < 0) {
        SETs(&TL_sv_undef);
        return op->op_next;
    }
    I32 pos = mg->mg_len;
    PUTBACK;
    if (SvUTF8(sv) && !(CopHINTS(TL_curcop) & HINT_BYTES))
        Tarn_sv_pos_b2u(sv, &pos);
    Tarn_sv_setiv(targ, (IV)pos + S_arybase_at(TL_curcop));
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    SPAGAIN;
    SETs(targ);
    return op->op_next;
}

/* ---- Code. ---- */

OP *Tarn_pp_rv2cv(void)
{
    dSP;
    OP *const op = TL_op;
    /* defined &name and exists &name look without creating; \&name may meet a constant stored as a
       plain reference in the table; anything else creates the entry so that AUTOLOAD can be found */
    I32 flags = GVarg_ADD;
    if (op->op_flags & OPf_SPECIAL)
        flags = 0;
    else if ((op->op_private & (OPpMAY_RETURN_CONSTANT | OPpLVAL_INTRO)) == OPpMAY_RETURN_CONSTANT)
        flags = GVarg_ADD | GVarg_NOEXPAND;
    HV *stash;
    GV *gv = nullptr;
    PUTBACK;
    CV *cv = Tarn_sv_2cv(TOPs, &stash, &gv, flags);
    SV *res;
    if (cv) {
        if (CvFLAGS(cv) & CVf_CLONE)
            cv = (CV *)Tarn_sv_2mortal((SV *)Tarn_cv_clone(cv));
        if (op->op_private & OPpLVAL_INTRO) {
            if (gv && GvCV(gv) == cv && (gv = Tarn_gv_autoload4(GvSTASH(gv), nullptr, GvNAME(gv), GvNAMELEN(gv), 0)))
                cv = GvCV(gv);
            if (!(CvFLAGS(cv) & CVf_LVALUE))
                Tarn_die("Can't modify non-lvalue subroutine call");
        }
        res = (SV *)cv;
    }
    else if (flags == (GVarg_ADD | GVarg_NOEXPAND) && gv && SvROK(gv)) {
        res = (SV *)gv;
    }
    else {
        res = &TL_sv_undef;
    }
    SPAGAIN;
    SETs(res);
    return op->op_next;
}

OP *Tarn_pp_anoncode(void)
{
    dSP;
    CV *cv = (CV *)TL_curpad[TL_op->op_targ];
    if (CvFLAGS(cv) & CVf_CLONE) {
        /* a closure: each evaluation captures the lexicals of its own run */
        PUTBACK;
        cv = (CV *)Tarn_sv_2mortal((SV *)Tarn_cv_clone(cv));
        SPAGAIN;
    }
    XPUSHs((SV *)cv);
    PUTBACK;
    return TL_op->op_next;
}

/* Operator prototypes of the built-ins that do not follow their op's operand table. */
static const struct {
    const char *name;
    const char *proto; /* null: the built-in has none */
} S_core_protos[] = {
    {"chop", nullptr},   {"chomp", nullptr},      {"exec", nullptr},      {"system", nullptr},
    {"mkdir", "_;$"},    {"keys", "\\[@%]"},      {"values", "\\[@%]"},   {"each", "\\[@%]"},
};

/* The prototype of the built-in `name` (a keyword that can be overridden), as a new mortal string, or
   undef. */
static SV *S_core_prototype(const char *name, STRLEN len)
{
    for (const auto &p : S_core_protos)
        if (strlen(p.name) == len && memEQ(p.name, name, len))
            return p.proto ? Tarn_sv_2mortal(Tarn_newSVpvn(p.proto, strlen(p.proto))) : &TL_sv_undef;
    if (len == 8 && memEQ(name, "readpipe", 8)) {
        name = "backtick";
        len = 8;
    }
    I32 type = -1;
    for (I32 i = 0; i < MAXO && type < 0; i++)
        if (strlen(TL_op_name[i]) == len && memEQ(TL_op_name[i], name, len))
            type = i;
    for (I32 i = 0; i < MAXO && type < 0; i++)
        if (strlen(TL_op_desc[i]) == len && memEQ(TL_op_desc[i], name, len))
            type = i;
    if (type < 0)
        Tarn_die("Can't find an opnumber for \"%s\"", name);

    /* Five operand fields at most, each written as at most ';', '\' and its character. */
    char str[16];
    int n = 0;
    bool seen_optional = false;
    const bool defgv = TL_opargs[type] & OA_DEFGV;
    for (U32 oa = TL_opargs[type] >> OASHIFT; oa; oa >>= 4) {
        const U32 kind = oa & (OA_OPTIONAL - 1);
        if ((oa & OA_OPTIONAL) && !seen_optional && !defgv) {
            seen_optional = true;
            str[n++] = ';';
        }
        /* references to aggregates, code and scalars; a handle is one already */
        if (kind >= OA_AVREF && kind <= OA_SCALARREF && kind != OA_FILEREF)
            str[n++] = '\\';
        str[n++] = "?$@@%&*$"[kind];
    }
    if (defgv && n > 0 && str[n - 1] == '$')
        str[n - 1] = '_';
    return Tarn_sv_2mortal(Tarn_newSVpvn(str, (STRLEN)n));
}

OP *Tarn_pp_prototype(void)
{
    dSP;
    SV *const sv = TOPs;
    SV *res = &TL_sv_undef;
    PUTBACK;
    if (SvPOK(sv) && SvCUR(sv) >= 7 && memEQ(SvPVX(sv), "CORE::", 6)) {
        const char *const name = SvPVX(sv) + 6;
        const STRLEN len = SvCUR(sv) - 6;
        const I32 code = Tarn_keyword(name, (I32)len, true);
        if (!code)
            Tarn_die("Can't find an opnumber for \"%s\"", name);
        if (code < 0)
            res = S_core_prototype(name, len);
    }
    else {
        HV *stash;
        GV *gv = nullptr;
        CV *const cv = Tarn_sv_2cv(sv, &stash, &gv, 0);
        if (cv && SvPOK(cv))
            res = Tarn_sv_2mortal(Tarn_newSVpvn(SvPVX(cv), SvCUR(cv)));
    }
    SPAGAIN;
    SETs(res);
    return TL_op->op_next;
}

/* ---- Reference constructors. ---- */

/* A new mortal reference to sv. An element that does not exist yet is made first; a pad temporary is
   copied, since the op that owns it will overwrite it. */
static SV *S_refto(SV *sv)
{
    if (SvTYPE(sv) == SVt_PVLV && LvTYPE(sv) == 'y') {
        if (LvTARGLEN(sv))
            Tarn_vivify_defelem(sv);
        sv = LvTARG(sv) ? LvTARG(sv) : &TL_sv_undef;
        SvREFCNT_inc_simple_void_NN(sv);
    }
    else if (SvTYPE(sv) == SVt_PVAV) {
        if (!AvREAL((AV *)sv) && AvREIFY((AV *)sv))
            Tarn_av_reify((AV *)sv);
        SvTEMP_off(sv);
        SvREFCNT_inc_simple_void_NN(sv);
    }
    else if (SvPADTMP(sv)) {
        sv = Tarn_newSVsv(sv);
    }
    else {
        SvTEMP_off(sv);
        SvREFCNT_inc_simple_void_NN(sv);
    }
    SV *const rv = Tarn_sv_newmortal();
    Tarn_sv_upgrade(rv, SVt_IV);
    SvRV_set(rv, sv);
    SvROK_on(rv);
    return rv;
}

OP *Tarn_pp_srefgen(void)
{
    dSP;
    PUTBACK;
    SV *const rv = S_refto(TOPs);
    SPAGAIN;
    SETs(rv);
    return TL_op->op_next;
}

OP *Tarn_pp_refgen(void)
{
    dSP;
    dMARK;
    const SSize_t first = mark + 1 - TL_stack_base;
    const SSize_t last = sp - TL_stack_base;
    PUTBACK;
    if (S_list_or_scalar(TL_op) == G_ARRAY) {
        /* \(@list): one reference each */
        if (TL_tmps_ix + (last - first + 1) >= TL_tmps_max)
            Tarn_tmps_grow(last - first + 1);
        for (SSize_t i = first; i <= last; i++) {
            SV *const rv = S_refto(TL_stack_base[i]);
            TL_stack_base[i] = rv;
        }
        return TL_op->op_next;
    }
    SV *const rv = S_refto(first <= last ? TL_stack_base[last] : &TL_sv_undef);
    SPAGAIN;
    SV **slot = TL_stack_base + first;
    if (slot > TL_stack_max) {
        sp = Tarn_stack_grow(sp, slot, 0);
        slot = TL_stack_base + first;
    }
    *slot = rv;
    TL_stack_sp = slot;
    return TL_op->op_next;
}

/* ---- What a reference is and which class it belongs to. ---- */

OP *Tarn_pp_ref(void)
{
    dSP;
    SV *const sv = TOPs;
    SV *const targ = TL_curpad[TL_op->op_targ];
    PUTBACK;
    if (sv && SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    SV *res = &TL_sv_no;
    if (sv && SvROK(sv)) {
        Tarn_sv_setpv(targ, Tarn_sv_reftype(SvRV(sv), 1));
        if (SvSMAGICAL(targ))
            Tarn_mg_set(targ);
        res = targ;
    }
    SPAGAIN;
    SETs(res);
    return TL_op->op_next;
}

OP *Tarn_pp_bless(void)
{
    dSP;
    HV *stash;
    if ((TL_op->op_private & 0x0f) == 1) {
        stash = CopSTASH(TL_curcop);
    }
    else {
        SV *const ssv = POPs;
        PUTBACK;
        if (!SvGMAGICAL(ssv) && !SvAMAGIC(ssv) && SvROK(ssv))
            Tarn_croak("Attempt to bless into a reference");
        STRLEN len;
        const char *const name = Tarn_sv_2pv_flags(ssv, &len, SVarg_GET_MAGIC);
        if (len == 0)
            Tarn_ck_warner(packWARN(WARN_MISC), "Explicit blessing to '' (assuming package main)");
        stash = Tarn_gv_stashpvn(name, (U32)len, GVarg_ADD);
        SPAGAIN;
    }
    PUTBACK;
    (void)Tarn_sv_bless(TOPs, stash);
    return TL_op->op_next;
}

/* ---- Glob elements. ---- */

enum { GELEM_ARRAY, GELEM_CODE, GELEM_FILEHANDLE, GELEM_FORMAT, GELEM_GLOB, GELEM_HASH, GELEM_IO, GELEM_NAME,
       GELEM_PACKAGE, GELEM_SCALAR };
static const struct {
    const char *name;
    int which;
} S_gelem_names[] = {
    {"ARRAY", GELEM_ARRAY}, {"CODE", GELEM_CODE}, {"FILEHANDLE", GELEM_FILEHANDLE}, {"FORMAT", GELEM_FORMAT},
    {"GLOB", GELEM_GLOB},   {"HASH", GELEM_HASH}, {"IO", GELEM_IO},                 {"NAME", GELEM_NAME},
    {"PACKAGE", GELEM_PACKAGE}, {"SCALAR", GELEM_SCALAR},
};

/* *glob{NAME}: a reference to the slot's value, or a new string, as a mortal; undef for an empty slot or
   an unknown name. */
static SV *S_glob_element(GV *gv, const char *elem, STRLEN len)
{
    int which = -1;
    for (const auto &e : S_gelem_names)
        if (strlen(e.name) == len && memEQ(e.name, elem, len))
            which = e.which;
    SV *ref = nullptr;
    switch (which) {
    case GELEM_ARRAY:
        /* *_{ARRAY} through a glob found at run time: a call that did without @_ makes it now */
        if (GvGP(gv) == GvGP(TL_defgv))
            Tarn_sub_argv_demand();
        ref = (SV *)GvAV(gv);
        break;
    case GELEM_CODE: ref = GvCVGEN(gv) ? nullptr : (SV *)GvCV(gv); break;
    case GELEM_FILEHANDLE:
        Tarn_ck_warner_d(packWARN(WARN_DEPRECATED), "Use of *glob{FILEHANDLE} is deprecated");
        ref = (SV *)GvIOp(gv);
        break;
    case GELEM_FORMAT: ref = (SV *)GvFORM(gv); break;
    case GELEM_GLOB: ref = (SV *)gv; break;
    case GELEM_HASH: ref = (SV *)GvHV(gv); break;
    case GELEM_IO: ref = (SV *)GvIOp(gv); break;
    case GELEM_NAME: return Tarn_sv_2mortal(Tarn_newSVhek(GvNAME_HEK(gv)));
    case GELEM_PACKAGE: {
        HV *const stash = GvSTASH(gv);
        const char *const name = stash ? HvNAME_get(stash) : nullptr;
        return Tarn_sv_2mortal(name ? Tarn_newSVpvn(name, strlen(name)) : Tarn_newSVpvn("__ANON__", 8));
    }
    case GELEM_SCALAR:
        if (!GvSV(gv))
            Tarn_gv_add_by_type(gv, SVt_NULL);
        ref = GvSV(gv);
        break;
    default: break;
    }
    return ref ? Tarn_sv_2mortal(Tarn_newRV(ref)) : &TL_sv_undef;
}

OP *Tarn_pp_gelem(void)
{
    dSP;
    SV *const namesv = POPs;
    SV *const gv = POPs;
    PUTBACK;
    STRLEN len;
    const char *const elem = Tarn_sv_2pv_flags(namesv, &len, SVarg_GET_MAGIC);
    /* the glob operand is undef when its dereference found nothing: then so is the element */
    SV *const res = isGV_with_GP(gv) ? S_glob_element((GV *)gv, elem, len) : &TL_sv_undef;
    SPAGAIN;
    XPUSHs(res);
    PUTBACK;
    return TL_op->op_next;
}
