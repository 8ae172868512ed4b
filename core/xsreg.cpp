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
