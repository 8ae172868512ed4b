// xsreg.cpp: registering native functions as subs, and the special blocks that every named definition of a
// sub passes through: BEGIN runs at once, END, UNITCHECK, CHECK and INIT are queued.
#include "tarn.h"

static void S_queue_front(AV **avp, CV *cv)
{
    if (!*avp)
        *avp = (AV *)Tarn_newSV_type(SVt_PVAV);
    Tarn_av_unshift(*avp, 1);
    (void)Tarn_av_store(*avp, 0, (SV *)cv);
}

static void S_queue_back(AV **avp, CV *cv)
{
    if (!*avp)
        *avp = (AV *)Tarn_newSV_type(SVt_PVAV);
    Tarn_av_push(*avp, (SV *)cv);
}

/* A queued block is no longer reachable through its glob: the glob's count now belongs to the queue. */
static void S_process_special_blocks(const char *const fullname, GV *const gv, CV *const cv)
{
    const char *const colon = strrchr(fullname, ':');
    const char *const name = colon ? colon + 1 : fullname;
    if (strEQ(name, "BEGIN")) {
        const I32 oldscope = TL_scopestack_ix;
        Tarn_push_scope();
        SAVEGENERICSV(CopFILEGV(&TL_compiling));
        SvREFCNT_inc(CopFILEGV(&TL_compiling));
        Tarn_save_I32((I32 *)&CopLINE(&TL_compiling));
        S_queue_back(&TL_beginav, cv);
        GvCV(gv) = nullptr;
        Tarn_call_list(oldscope, TL_beginav);
        TL_curcop = &TL_compiling;
        CopHINTS(&TL_compiling) = TL_hints;
        Tarn_pop_scope();
    } else if (strEQ(name, "END")) {
        S_queue_front(&TL_endav, cv);
        GvCV(gv) = nullptr;
    } else if (strEQ(name, "UNITCHECK")) {
        S_queue_front(&TL_unitcheckav, cv);
        GvCV(gv) = nullptr;
    } else if (strEQ(name, "CHECK")) {
        if (TL_main_start && Tarn_ckwarn(WARN_VOID))
            Tarn_warner(WARN_VOID, "Too late to run CHECK block");
        S_queue_front(&TL_checkav, cv);
        GvCV(gv) = nullptr;
    } else if (strEQ(name, "INIT")) {
        if (TL_main_start && Tarn_ckwarn(WARN_VOID))
            Tarn_warner(WARN_VOID, "Too late to run INIT block");
        S_queue_back(&TL_initav, cv);
        GvCV(gv) = nullptr;
    }
}

/* The same handling for subs defined from compiled code. */
void Tarn_process_special_blocks(const char *fullname, GV *gv, CV *cv)
{
    S_process_special_blocks(fullname, gv, cv);
}

CV *Tarn_newXS(const char *name, XSUBADDR_t subaddr, const char *filename)
{
    CV *cv;
    if (!name) {
        HV *const stash = TL_curstash ? TL_curstash : TL_defstash;
        GV *const gv = stash ? Tarn_gv_fetchpvn_flags("__ANON__", 8, GVarg_ADDMULTI, SVt_PVCV)
                             : Tarn_gv_fetchpvn_flags("__ANON__::__ANON__", 18, GVarg_ADDMULTI, SVt_PVCV);
        if (!subaddr)
            Tarn_croak("panic: no address for '%s' in '%s'", "__ANON__", filename);
        cv = (CV *)Tarn_newSV_type(SVt_PVCV);
        CvGV(cv) = gv;
        CvFILE(cv) = (char *)filename;
        CvFLAGS(cv) |= CVf_ISXSUB | CVf_ANON;
        CvXSUB(cv) = subaddr;
        return cv;
    }

    GV *const gv = Tarn_gv_fetchpvn_flags(name, strlen(name), GVarg_ADDMULTI, SVt_PVCV);
    if (!subaddr)
        Tarn_croak("panic: no address for '%s' in '%s'", name, filename);

    bool reuse = false;
    if ((cv = GvCV(gv))) {
        if (GvCVGEN(gv)) {
            /* A cached method, not a definition of this name. */
            SvREFCNT_dec(cv);
            cv = nullptr;
        } else if (!CvROOT(cv) && !(CvFLAGS(cv) & CVf_ISXSUB) && !(GvFLAGS(gv) & GVf_ASSUMECV)) {
            /* A declaration: the declared sub becomes this one. */
            Tarn_cv_undef(cv);
            reuse = true;
        } else {
            if (Tarn_ckwarn(WARN_REDEFINE)) {
                GV *const ogv = CvGV(cv);
                const char *const pkg = ogv && GvSTASH(ogv) ? HvNAME_get(GvSTASH(ogv)) : nullptr;
                if (pkg && strEQ(pkg, "autouse"))
                    Tarn_warner(WARN_REDEFINE, (CvFLAGS(cv) & CVf_CONST) ? "Constant subroutine %s redefined"
                                                                         : "Subroutine %s redefined",
                                name);
            }
            SvREFCNT_dec(cv);
            cv = nullptr;
        }
    }
    if (!reuse) {
        cv = (CV *)Tarn_newSV_type(SVt_PVCV);
        GvCV(gv) = cv;
        GvCVGEN(gv) = 0;
        if (GvSTASH(gv))
            Tarn_linorder_method_changed_in(GvSTASH(gv));
    }
    CvGV(cv) = gv;
    (void)Tarn_gv_fetchfile(filename);
    CvFILE(cv) = (char *)filename;
    CvFLAGS(cv) |= CVf_ISXSUB;
    CvXSUB(cv) = subaddr;
    S_process_special_blocks(name, gv, cv);
    return cv;
}

CV *Tarn_newXS_flags(const char *name, XSUBADDR_t subaddr, const char *filename, const char *proto, U32 flags)
{
    CV *const cv = Tarn_newXS(name, subaddr, filename);
    if (!(flags & XSREG_OWN_FILENAME)) {
        Tarn_sv_setpv((SV *)cv, proto);
        return cv;
    }
    const STRLEN flen = strlen(filename);
    if (proto) {
        const STRLEN plen = strlen(proto);
        char *const buf = (char *)Tarn_safesysmalloc(plen + flen + 1);
        memcpy(buf, proto, plen);
        memcpy(buf + plen, filename, flen + 1);
        Tarn_sv_usepvn_flags((SV *)cv, buf, plen + flen, SVarg_HAS_NUL);
        SvCUR_set((SV *)cv, plen);
        CvFILE(cv) = SvPVX((SV *)cv) + plen;
    } else {
        Tarn_sv_usepvn_flags((SV *)cv, Tarn_savepv(filename), flen, SVarg_HAS_NUL);
        SvFLAGS((SV *)cv) &= ~(U32)(SVf_POK | SVp_POK);
        CvFILE(cv) = SvPVX((SV *)cv);
    }
    return cv;
}

/* ======== The author kit's run-time half. ======== */

/* The loader's package: frames of its script half are not the place a module was loaded from. */
static bool S_in_loader(const COP *cop)
{
    const HV *const stash = cop ? CopSTASH(cop) : nullptr;
    const char *const name = stash ? HvNAME_get(stash) : nullptr;
    return name && strEQ(name, "ZuveDuzeva");
}

/* The statement a boot's refusal is reported at: the `use` or `require` that is loading the module when
   there is one, else the first statement outside the loader's script half. */
static COP *S_boot_place(void)
{
    for (const STACK_SET *si = TL_curstackinfo; si; si = si->prev)
        for (I32 i = si->cx_top; i >= 0; i--) {
            const CX_FRAME *const cx = &si->contexts[i];
            if (CxTYPE(cx) == CXt_EVAL && CxOLD_OP_TYPE(cx) == OP_REQUIRE && cx->cx_blk.saved_cop)
                return cx->cx_blk.saved_cop;
        }
    COP *place = TL_curcop;
    for (I32 i = cxstack_ix; i >= 0 && S_in_loader(place); i--) {
        const CX_FRAME *const cx = &cxstack[i];
        if (CxTYPE(cx) == CXt_SUB && cx->cx_blk.saved_cop)
            place = cx->cx_blk.saved_cop;
    }
    return place;
}

/* Croaks with the text at the boot's place. */
TARN_NORETURN static void S_boot_refuse(SV *msg)
{
    SAVEVPTR(TL_curcop);
    TL_curcop = S_boot_place();
    Tarn_croak("%s", SvPVX(msg));
}

/* A version object's text, as a mortal. */
static SV *S_version_text(SV *version)
{
    SV *const text = Tarn_vstringify(version);
    return text == &TL_sv_undef ? text : Tarn_sv_2mortal(text);
}

/* The boot protocol's version check: the module's compiled-in version against the bootstrap parameter, or
   else the package's $XS_VERSION or $VERSION, when one of them is defined. */
void Tarn_xs_version_bootcheck(U32 items, U32 ax, const char *xs_version)
{
    SV *const module = ST(0);
    const char *const package = SvPV_nolen(module);
    SV *found = nullptr;
    const char *vn = nullptr;
    if (items >= 2) {
        found = ST(1);
    } else {
        found = Tarn_get_sv(Tarn_form("%s::%s", package, vn = "XS_VERSION"), 0);
        if (!found || !SvOK(found))
            found = Tarn_get_sv(Tarn_form("%s::%s", package, vn = "VERSION"), 0);
    }
    if (!found || !SvOK(found))
        return;
    SV *const xssv = Tarn_upg_version(Tarn_sv_2mortal(Tarn_newSVpv(xs_version, 0)), false);
    SV *pmsv = found;
    if (!(SvROK(found) && SvOBJECT(SvRV(found)) && Tarn_sv_derived_from(found, "version")))
        pmsv = Tarn_sv_2mortal(Tarn_new_version(found));
    if (Tarn_vcmp(pmsv, xssv))
        S_boot_refuse(Tarn_sv_2mortal(Tarn_newSVpvf(
            "%s object version %-p does not match %s%s%s%s %-p", package, S_version_text(xssv), vn ? "$" : "",
            vn ? package : "", vn ? "::" : "", vn ? vn : "bootstrap parameter", S_version_text(pmsv))));
}

/* The module a boot function belongs to: its package argument when it has a string one, else the package of
   the sub it was installed as. Read with the program's own layouts, before the module's are trusted. */
static SV *S_boot_module(CV *cv)
{
    const I32 first = *TL_markstack_ptr + 1;
    if (TL_stack_base + first <= TL_stack_sp) {
        SV *const arg = TL_stack_base[first];
        if (SvPOK(arg) && SvCUR(arg))
            return arg;
    }
    const GV *const gv = cv ? CvGV(cv) : nullptr;
    const HV *const stash = gv ? GvSTASH(gv) : nullptr;
    const char *const name = stash ? HvNAME_get(stash) : nullptr;
    return Tarn_sv_2mortal(Tarn_newSVpv(name ? name : "(unknown)", 0));
}

void Tarn_xs_apicheck(CV *cv, U32 api_version, U32 sv_size, U32 iv_size, U32 nv_size)
{
    const U32 ours[4] = {TARN_API_VERSION, (U32)sizeof(SV), (U32)sizeof(IV), (U32)sizeof(NV)};
    if (api_version == ours[0] && sv_size == ours[1] && iv_size == ours[2] && nv_size == ours[3])
        return;
    S_boot_refuse(Tarn_sv_2mortal(Tarn_newSVpvf(
        "%-p object was built for interface version %u (value head %u, IV %u, NV %u bytes), but this "
        "program has interface version %u (value head %u, IV %u, NV %u bytes)",
        S_boot_module(cv), (unsigned)api_version, (unsigned)sv_size, (unsigned)iv_size, (unsigned)nv_size,
        (unsigned)ours[0], (unsigned)ours[1], (unsigned)ours[2], (unsigned)ours[3])));
}

void Tarn_xs_register(const struct tarn_xs_entry *table, size_t count, const char *file)
{
    for (size_t i = 0; i < count; i++) {
        CV *const cv = table[i].proto ? Tarn_newXS_flags(table[i].name, table[i].fn, file, table[i].proto, 0)
                                      : Tarn_newXS(table[i].name, table[i].fn, file);
        CvXSUBANY(cv).xcv_xsubany_iv = (IV)table[i].ix;
    }
}

SV *Tarn_xs_target(void)
{
    if (TL_op && (TL_op->op_private & OPpENTERSUB_HASTARG))
        return PAD_SVl(TL_op->op_targ);
    return Tarn_sv_newmortal();
}

/* ---- Argument checks: one message shape, "<sub>: <argument> is not <what>". ---- */

TARN_NORETURN static void S_arg_refuse(CV *cv, const char *argname, const char *what, const char *classname)
{
    const GV *const gv = CvGV(cv);
    const HV *const stash = gv ? GvSTASH(gv) : nullptr;
    const char *const pkg = stash ? HvNAME_get(stash) : nullptr;
    SV *const subname = Tarn_sv_2mortal(gv ? Tarn_newSVpvf("%s%s%s", pkg ? pkg : "", pkg ? "::" : "", GvNAME(gv))
                                           : Tarn_newSVpvn("__ANON__", 8));
    Tarn_croak("%-p: %s is not %s%s", subname, argname, what, classname ? classname : "");
}

static SV *S_arg_referent(CV *cv, SV *arg, const char *argname, svtype type, const char *what)
{
    if (SvGMAGICAL(arg))
        Tarn_mg_get(arg);
    if (!SvROK(arg) || (type != SVt_NULL && SvTYPE(SvRV(arg)) != type))
        S_arg_refuse(cv, argname, what, nullptr);
    return SvRV(arg);
}

SV *Tarn_xs_ref(CV *cv, SV *arg, const char *argname)
{
    return S_arg_referent(cv, arg, argname, SVt_NULL, "a reference");
}

HV *Tarn_xs_hashref(CV *cv, SV *arg, const char *argname)
{
    return (HV *)S_arg_referent(cv, arg, argname, SVt_PVHV, "a hash reference");
}

AV *Tarn_xs_arrayref(CV *cv, SV *arg, const char *argname)
{
    return (AV *)S_arg_referent(cv, arg, argname, SVt_PVAV, "an array reference");
}

CV *Tarn_xs_coderef(CV *cv, SV *arg, const char *argname)
{
    return (CV *)S_arg_referent(cv, arg, argname, SVt_PVCV, "a code reference");
}

SV *Tarn_xs_object(CV *cv, SV *arg, const char *argname, const char *classname)
{
    if (SvGMAGICAL(arg))
        Tarn_mg_get(arg);
    if (!SvROK(arg) || !Tarn_sv_derived_from(arg, classname))
        S_arg_refuse(cv, argname, "of type ", classname);
    return SvRV(arg);
}

/* A defined value that is not a reference and holds a whole number in the integer range. */
IV Tarn_xs_iv(CV *cv, SV *arg, const char *argname)
{
    if (SvGMAGICAL(arg))
        Tarn_mg_get(arg);
    bool whole = false;
    /* A string is judged by its text, whatever numeric slots its earlier uses left behind. */
    if (SvROK(arg) || !SvOK(arg))
        whole = false;
    else if (SvPOKp(arg)) {
        const I32 numtype = Tarn_looks_like_number(arg);
        whole = (numtype & NUMf_IN_UV) && !(numtype & (NUMf_NOT_INT | NUMf_OVER_UV));
    } else if (SvIOKp(arg))
        whole = true;
    else if (SvNOKp(arg)) {
        const NV nv = SvNVX(arg);
        whole = nv >= -NV_2_63 && nv < NV_2_63 && nv == (NV)(IV)nv;
    }
    if (!whole)
        S_arg_refuse(cv, argname, "an integer", nullptr);
    return SvIOK(arg) ? SvIVX(arg) : Tarn_sv_2iv_flags(arg, 0);
}

/* A defined value that is not a reference. */
const char *Tarn_xs_pv(CV *cv, SV *arg, const char *argname, STRLEN *lenp)
{
    if (SvGMAGICAL(arg))
        Tarn_mg_get(arg);
    if (SvROK(arg) || !SvOK(arg))
        S_arg_refuse(cv, argname, "a string", nullptr);
    STRLEN len;
    const char *const s = Tarn_sv_2pv_flags(arg, &len, 0);
    if (lenp)
        *lenp = len;
    return s;
}
