// Innards_gv.cpp: the containers: globs and their bodies, handles, formats, arrays, subs and hashes, and the
// hash entries and hint-chain nodes.
#include "Innards_sv.h"

#include <string.h>

/* ---- Innards::GV. The fields of the glob itself are read only from a real glob; those of the body only when
   it has one: a glob without a body gives the null object (or undef) instead of a read through null. ---- */

#define GV_METHOD(fname) SV_METHOD(fname, "gv", NEED_GLOB)
// NEED_GLOB lets through any PVGV or PVLV, and some of those hold no glob, such as a compiled
// search key or a plain lvalue proxy. This turns them into null so that callers can test once. The
// argument is expanded more than once, so pass a plain variable.
#define REAL_GV(sv) (isGV_with_GP(sv) ? (GV *)(sv) : nullptr)
// Null both for a value that is no real glob and for a real glob whose body pointer is null, so
// one test on the result covers both before any slot is read.
#define GP_OF(sv) (REAL_GV(sv) ? GvGP((GV *)(sv)) : nullptr)

GV_METHOD(XS_Innards_GV_NAME)
{
    GV *const gv = REAL_GV(sv);
    // A real glob may still lack a name key, so both are tested before the key is copied; either
    // way the caller gets an empty mortal.
    if (!gv || !GvNAME_HEK(gv))
        XSRETURN_SV(Tarn_sv_newmortal());
    // The copy arrives with one reference, which the mortal takes over, so the caller's object
    // does not depend on the glob's own key.
    XSRETURN_SV(Tarn_sv_2mortal(Tarn_newSVhek(GvNAME_HEK(gv))));
}
// Empty means that there is no body to read, not that the slots are unset: a glob with a body and
// nothing in it answers no.
GV_METHOD(XS_Innards_GV_is_empty) { XSRETURN_SV(GP_OF(sv) ? &TL_sv_no : &TL_sv_yes); }
GV_METHOD(XS_Innards_GV_isGV_with_GP) { XSRETURN_SV(isGV_with_GP(sv) ? &TL_sv_yes : &TL_sv_no); }
GV_METHOD(XS_Innards_GV_GP) { XSRETURN_IV(ADDRESS_OF(GP_OF(sv))); }
// The stash belongs to the glob itself and not to its body, so it is read through REAL_GV and is
// still found when the body pointer is null.
GV_METHOD(XS_Innards_GV_STASH) { RETURN_SVOBJ(REAL_GV(sv) ? GvSTASH((GV *)sv) : nullptr); }

// The slot name is pasted in as the member to read. A missing body and an unset slot both end in
// the null object; a caller who must tell them apart asks is_empty first.
#define GP_SLOT(fname, slot)                                  \
    GV_METHOD(fname)                                          \
    {                                                         \
        GP *const gp = GP_OF(sv);                             \
        RETURN_SVOBJ(gp ? (SV *)gp->slot : nullptr);          \
    }
GP_SLOT(XS_Innards_GV_SV, gp_sv)
GV_METHOD(XS_Innards_GV_IO)
{
    // Stricter than the other slots: an lvalue gives the null object here even when it holds a
    // real glob, since only the PVGV type goes on to the body.
    GP *const gp = SvTYPE(sv) == SVt_PVGV ? GP_OF(sv) : nullptr;
    RETURN_SVOBJ(gp ? (SV *)gp->gp_io : nullptr);
}
GP_SLOT(XS_Innards_GV_FORM, gp_form)
GP_SLOT(XS_Innards_GV_AV, gp_av)
GP_SLOT(XS_Innards_GV_HV, gp_hv)
GP_SLOT(XS_Innards_GV_EGV, gp_egv)
GP_SLOT(XS_Innards_GV_CV, gp_cv)

#define GP_NUMBER(fname, slot)                                \
    GV_METHOD(fname)                                          \
    {                                                         \
        GP *const gp = GP_OF(sv);                             \
        if (!gp)                                              \
            XSRETURN_SV(Tarn_sv_newmortal());                 \
        XSRETURN_UV(gp->slot);                                \
    }
GP_NUMBER(XS_Innards_GV_CVGEN, gp_cvgen)
GP_NUMBER(XS_Innards_GV_LINE, gp_line)
GP_NUMBER(XS_Innards_GV_GvREFCNT, gp_refcnt)

GV_METHOD(XS_Innards_GV_FILE)
{
    GP *const gp = GP_OF(sv);
    // The key must be tested as well as the body, because HEK_KEY computes an address inside the
    // key and would turn null into a bad pointer.
    XSRETURN_PV(gp && gp->gp_file_hek ? HEK_KEY(gp->gp_file_hek) : nullptr);
}

GV_METHOD(XS_Innards_GV_FILEGV)
{
    GP *const gp = GP_OF(sv);
    // The body keeps only the file's name, so the file's glob is looked up by that name on each
    // call.
    RETURN_SVOBJ(gp && gp->gp_file_hek ? (SV *)Tarn_gv_fetchfile(HEK_KEY(gp->gp_file_hek)) : nullptr);
}

// The cast keeps the low eight bits, so flags of 0x102 would be reported as 0x02. A value that is
// no real glob gives 0, where the body's number accessors give an empty value.
GV_METHOD(XS_Innards_GV_GvFLAGS) { XSRETURN_UV(REAL_GV(sv) ? (U8)GvFLAGS((GV *)sv) : 0); }

/* ---- Innards::IO ---- */

#define IO_METHOD(fname) SV_METHOD(fname, "io", NEED_IO)
// The frame has already refused anything that is not a handle, so these accessors read the
// handle's fields directly and without a test of their own.
IO_METHOD(XS_Innards_IO_LINES) { XSRETURN_IV(IoLINES(sv)); }
IO_METHOD(XS_Innards_IO_PAGE) { XSRETURN_IV(IoPAGE(sv)); }
IO_METHOD(XS_Innards_IO_PAGE_LEN) { XSRETURN_IV(IoPAGE_LEN(sv)); }
IO_METHOD(XS_Innards_IO_LINES_LEFT) { XSRETURN_IV(IoLINES_LEFT(sv)); }
IO_METHOD(XS_Innards_IO_TOP_NAME) { XSRETURN_PV(IoTOP_NAME(sv)); }
// A handle with no such glob set passes null on, which becomes the null object; the name accessors
// next to it pass their null to XSRETURN_PV in the same way.
IO_METHOD(XS_Innards_IO_TOP_GV) { RETURN_SVOBJ(IoTOP_GV(sv)); }
IO_METHOD(XS_Innards_IO_FMT_NAME) { XSRETURN_PV(IoFMT_NAME(sv)); }
IO_METHOD(XS_Innards_IO_FMT_GV) { RETURN_SVOBJ(IoFMT_GV(sv)); }
IO_METHOD(XS_Innards_IO_BOTTOM_NAME) { XSRETURN_PV(IoBOTTOM_NAME(sv)); }
IO_METHOD(XS_Innards_IO_BOTTOM_GV) { RETURN_SVOBJ(IoBOTTOM_GV(sv)); }
IO_METHOD(XS_Innards_IO_IoTYPE) { RETURN_CHAR(IoTYPE(sv)); }
IO_METHOD(XS_Innards_IO_IoFLAGS) { XSRETURN_UV(IoFLAGS(sv)); }

// Written out in full because the shared frame takes one argument and this takes two; it therefore
// has to do its own count and its own check of the object.
TARN_XS(XS_Innards_IO_IsSTD)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "io, name");
    // Turning the name into a string can run magic on the argument. Doing it before the handle is
    // checked means that nothing of the kind happens between the check and the read of the handle
    // below.
    const char *const name = SvPV_nolen(ST(1));
    SV *const io = innards_sv_need(ST(0), "io", NEED_IO);
    TarnIO handle;
    // The match is exact and case-sensitive: "stdin" is accepted, while "STDIN" falls through to
    // the croak.
    if (strcmp(name, "stdin") == 0)
        handle = Tarn_TarnIO_stdin();
    else if (strcmp(name, "stdout") == 0)
        handle = Tarn_TarnIO_stdout();
    else if (strcmp(name, "stderr") == 0)
        handle = Tarn_TarnIO_stderr();
    else
        Tarn_croak("Invalid value '%s'", name);
    // Compares stream pointers, and only the handle's input side. A second stream opened on the
    // same descriptor is a different pointer and answers no.
    XSRETURN_SV(handle == IoIFP(io) ? &TL_sv_yes : &TL_sv_no);
}

/* ---- Innards::AV. The elements are read from the array's own storage: an array whose size magic reports
   more (a tied one) has holes beyond it, never reads past it. ---- */

static SSize_t S_av_fill(AV *av)
{
    // Gives the last index and not a count, so an empty array is -1. An array with read magic is
    // asked through that magic, because its own storage may not reflect the size it reports.
    return SvRMAGICAL(av) ? Tarn_mg_size((SV *)av) : AvFILLp(av);
}

// One element of the array's storage, or null for a hole, an index past the stored fill, or
// storage not yet allocated. The caller must rule out a negative index, which is not tested here.
// For a tied array that reports a fill of 4 over empty storage, indexes 0 to 4 all give null.
static SV *S_av_elt(AV *av, SSize_t ix)
{
    return AvARRAY(av) && ix <= AvFILLp(av) && ix <= AvMAX(av) ? AvARRAY(av)[ix] : nullptr;
}

#define AV_METHOD(fname) SV_METHOD(fname, "av", NEED_AV)
AV_METHOD(XS_Innards_AV_FILL) { XSRETURN_IV(S_av_fill((AV *)sv)); }
// The highest index the allocated storage can take, which may lie above the fill.
AV_METHOD(XS_Innards_AV_MAX) { XSRETURN_IV(AvMAX((AV *)sv)); }

AV_METHOD(XS_Innards_AV_ARRAY)
{
    AV *const av = (AV *)sv;
    // Moves the stack pointer to just below the first argument, so the results overwrite the
    // arguments. The array is already held in a local by then and is not needed from the stack
    // again.
    sp = TL_stack_base + ax - 1;
    // The bound is asked for again on every pass, so a magical array's current size counts. A fill
    // of -1 runs the loop no times and returns an empty list.
    for (SSize_t ix = 0; ix <= S_av_fill(av); ix++)
        XPUSHs(make_sv_object(Tarn_sv_newmortal(), S_av_elt(av, ix)));
    // Pushing may move the stack, so the base is read afresh here instead of being kept from
    // above. Three pushes leave sp three slots above its starting point and give a count of 3.
    XSRETURN((I32)(sp - (TL_stack_base + ax - 1)));
}

TARN_XS(XS_Innards_AV_ARRAYelt)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "av, idx");
    // Reading the index can run magic, so it is done before the array is checked and not between
    // the check and the read.
    const I32 idx = (I32)SvIV(ST(1));
    AV *const av = (AV *)innards_sv_need(ST(0), "av", NEED_AV);
    SV *elt = nullptr;
    // A negative index does not count from the end: -1 gives the null object, as does an index
    // past the fill. This test also supplies the lower bound that S_av_elt leaves to its callers.
    if (idx >= 0 && S_av_fill(av) >= 0 && idx <= S_av_fill(av))
        elt = S_av_elt(av, idx);
    RETURN_SVOBJ(elt);
}

/* ---- Innards::FM ---- */

SV_METHOD(XS_Innards_FM_LINES, "form", NEED_FM) { XSRETURN_IV(SvIVX(sv)); }

/* ---- Innards::CV ---- */

#define CV_METHOD(fname) SV_METHOD(fname, "cv", NEED_CV)
// A sub either runs ops or calls a C function, and this flag says which. START and ROOT are read
// only when it is clear, XSUB only when it is set. Formats also pass the NEED_CV check, so the
// accessors below must hold for them too.
#define ISXSUB(sv) (CvFLAGS((CV *)(sv)) & CVf_ISXSUB)
// Returns the flag bit itself, so a constant sub gives the value of CVf_CONST and not 1; callers
// should test for non-zero.
CV_METHOD(XS_Innards_CV_CONST) { XSRETURN_UV(CvFLAGS((CV *)sv) & CVf_CONST); }
CV_METHOD(XS_Innards_CV_STASH) { RETURN_SVOBJ(CvSTASH((CV *)sv)); }
// A sub backed by a C function has no ops, so it gives the null op object instead of having the
// field read as an op.
CV_METHOD(XS_Innards_CV_START) { RETURN_OP(ISXSUB(sv) ? nullptr : CvSTART((CV *)sv)); }
CV_METHOD(XS_Innards_CV_ROOT) { RETURN_OP(ISXSUB(sv) ? nullptr : CvROOT((CV *)sv)); }
CV_METHOD(XS_Innards_CV_GV) { RETURN_SVOBJ(CvGV((CV *)sv)); }
CV_METHOD(XS_Innards_CV_FILE) { XSRETURN_PV(CvFILE((CV *)sv)); }
CV_METHOD(XS_Innards_CV_DEPTH) { XSRETURN_IV(CvDEPTH((CV *)sv)); }
CV_METHOD(XS_Innards_CV_PADLIST) { RETURN_SVOBJ(CvPADLIST((CV *)sv)); }
CV_METHOD(XS_Innards_CV_OUTSIDE) { RETURN_SVOBJ(CvOUTSIDE((CV *)sv)); }
CV_METHOD(XS_Innards_CV_OUTSIDE_SEQ) { XSRETURN_UV(CvOUTSIDE_SEQ((CV *)sv)); }

CV_METHOD(XS_Innards_CV_XSUB)
{
    // The C function's address as a plain integer, or 0 for a sub made of ops.
    XSRETURN_SV(Tarn_sv_2mortal(Tarn_newSViv(ISXSUB(sv) ? ADDRESS_OF(CvXSUB((CV *)sv)) : 0)));
}

CV_METHOD(XS_Innards_CV_XSUBANY)
{
    CV *const code = (CV *)sv;
    // Tested first because a constant sub keeps a pointer to its value in this slot. That has to
    // come back as an object, while for other C subs the slot is returned as a bare integer, and
    // for subs made of ops as 0.
    if (CvFLAGS(code) & CVf_CONST)
        RETURN_SVOBJ(CvXSUBANY(code).xcv_const_sv);
    XSRETURN_SV(Tarn_sv_2mortal(Tarn_newSViv(ISXSUB(code) ? CvXSUBANY(code).xcv_xsubany_iv : 0)));
}

CV_METHOD(XS_Innards_CV_CvFLAGS) { XSRETURN_UV(CvFLAGS((CV *)sv)); }
CV_METHOD(XS_Innards_CV_const_sv) { RETURN_SVOBJ(Tarn_cv_const_sv((CV *)sv)); }

/* ---- Innards::HV ---- */

#define HV_METHOD(fname) SV_METHOD(fname, "hv", NEED_HV)
// The hash's placeholder count. A hash with no magic chain counts as having none, without the
// lookup being made.
static I32 S_placeholders(HV *hv)
{
    return SvMAGIC(hv) ? Tarn_hv_placeholders_get(hv) : 0;
}
HV_METHOD(XS_Innards_HV_FILL) { XSRETURN_UV(HvFILL((HV *)sv)); }
HV_METHOD(XS_Innards_HV_MAX) { XSRETURN_UV(HvMAX((HV *)sv)); }
// The total includes placeholders, which are not visible keys, so they are taken off: 5 entries
// with 2 placeholders report 3.
HV_METHOD(XS_Innards_HV_KEYS) { XSRETURN_IV((I32)(HvTOTALKEYS((HV *)sv) - S_placeholders((HV *)sv))); }
// The call returns the address of the iterator position and not the position itself, hence the
// dereference.
HV_METHOD(XS_Innards_HV_RITER) { XSRETURN_IV(*Tarn_hv_riter_p((HV *)sv)); }
// A hash without a bucket array is reported as having no name, and HvNAME_get is not asked.
HV_METHOD(XS_Innards_HV_NAME) { XSRETURN_PV(HvARRAY((HV *)sv) ? HvNAME_get((HV *)sv) : nullptr); }

HV_METHOD(XS_Innards_HV_ARRAY)
{
    HV *const hv = (HV *)sv;
    sp = TL_stack_base + ax - 1;
    const I32 placeholders = S_placeholders(hv);
    // With nothing but placeholders, or nothing at all, the iterator is left alone and the list is
    // empty.
    if ((I32)HvTOTALKEYS(hv) > placeholders) {
        // This is the hash's own iterator, so the call restarts it: a script that is stepping
        // through the same hash loses its place, and RITER changes.
        Tarn_hv_iterinit(hv);
        // Each visible key takes two stack slots, its name and its value's object, so 3 keys
        // reserve 6.
        EXTEND(sp, (SSize_t)(HvTOTALKEYS(hv) - placeholders) * 2);
        char *key;
        I32 keylen;
        SV *val;
        while ((val = Tarn_hv_iternextsv(hv, &key, &keylen))) {
            // The name is copied into a temporary, which the interpreter frees later, so the
            // returned list does not point into the entry.
            XPUSHs(Tarn_newSVpvn_flags(key, (STRLEN)keylen, SVs_TEMP));
            XPUSHs(make_sv_object(Tarn_sv_newmortal(), val));
        }
    }
    XSRETURN((I32)(sp - (TL_stack_base + ax - 1)));
}

/* ---- Innards::HE: no method makes these, so the address a caller hands in is checked to be an entry slot
   of the entry arenas holding a live value before anything is read through it. ---- */

static HE *S_he_arg(CV *cv, I32 items, SV *arg)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "he");
    HE *const he = POINTER_AT(HE *, innards_address(arg, "he"));
    // A null address gets its own message, and must be turned away before the tests below, which
    // read through the pointer.
    if (!he)
        Tarn_croak("he is a null record");
    // The order matters: the arena test has to pass before HeKEY_hek and HeVAL may read through
    // the address.
    if (!Tarn_sv_body_in_arena(he, SVt_NULL) || !HeKEY_hek(he) || !innards_live_sv(HeVAL(he)))
        Tarn_croak("he holds no hash entry's address");
    return he;
}

TARN_XS(XS_Innards_HE_VAL) { RETURN_SVOBJ(HeVAL(S_he_arg(cv, items, ST(0)))); }
// The hash stored with the key, not one computed again from its bytes.
TARN_XS(XS_Innards_HE_HASH) { XSRETURN_UV(HEK_HASH(HeKEY_hek(S_he_arg(cv, items, ST(0))))); }

TARN_XS(XS_Innards_HE_SVKEY_force)
{
    const HEK *const hek = HeKEY_hek(S_he_arg(cv, items, ST(0)));
    // A length equal to HEf_SVKEY is a marker and not a size: the key is then a value of its own.
    // Any other length is a byte count, and the bytes are copied into a temporary. The entry
    // itself is not changed.
    SV *const key = HEK_LEN(hek) == HEf_SVKEY ? HEK_SVKEY(hek)
                                               : Tarn_newSVpvn_flags(HEK_KEY(hek), (STRLEN)HEK_LEN(hek), SVs_TEMP);
    RETURN_SVOBJ(key);
}

/* ---- Innards::RHE: a hints node is read only while the statement its object names still has it. ---- */

TARN_XS(XS_Innards_RHE_HASH)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "h");
    const struct refcounted_he *const h = POINTER_AT(const struct refcounted_he *, innards_address(ST(0), "h"));
    const OP *const cop = (const OP *)innards_owner(ST(0));
    // The statement is first looked up among the ops handed out, since a freed op maps to null
    // there and must not be read. Only then is its hints field compared with h, which fails once
    // the statement has another chain. A null h stands for no hints, so it skips these tests.
    if (h && (!cop || Tarn_ptr_table_fetch(innards_my_cxt.ops_handed_out, cop) != cop
              || cCOPx(cop)->cop_hints_hash != h))
        Tarn_croak("h holds no live hints node's address");
    // The chain is flattened into a new hash. The reference takes over that hash's only count, so
    // the hash goes when the caller drops the reference.
    XSRETURN_SV(Tarn_sv_2mortal(Tarn_newRV_noinc((SV *)Tarn_refcounted_he_chain_2hv(h))));
}

// Ties each script-visible name to its function; a new accessor needs a row here before scripts
// can call it.
static const struct tarn_xs_entry S_gv_subs[] = {
    {"Innards::GV::NAME", XS_Innards_GV_NAME, nullptr, 0},
    {"Innards::GV::is_empty", XS_Innards_GV_is_empty, nullptr, 0},
    {"Innards::GV::isGV_with_GP", XS_Innards_GV_isGV_with_GP, nullptr, 0},
    {"Innards::GV::GP", XS_Innards_GV_GP, nullptr, 0},
    {"Innards::GV::STASH", XS_Innards_GV_STASH, nullptr, 0},
    {"Innards::GV::SV", XS_Innards_GV_SV, nullptr, 0},
    {"Innards::GV::IO", XS_Innards_GV_IO, nullptr, 0},
    {"Innards::GV::FORM", XS_Innards_GV_FORM, nullptr, 0},
    {"Innards::GV::AV", XS_Innards_GV_AV, nullptr, 0},
    {"Innards::GV::HV", XS_Innards_GV_HV, nullptr, 0},
    {"Innards::GV::EGV", XS_Innards_GV_EGV, nullptr, 0},
    {"Innards::GV::CV", XS_Innards_GV_CV, nullptr, 0},
    {"Innards::GV::CVGEN", XS_Innards_GV_CVGEN, nullptr, 0},
    {"Innards::GV::LINE", XS_Innards_GV_LINE, nullptr, 0},
    {"Innards::GV::FILE", XS_Innards_GV_FILE, nullptr, 0},
    {"Innards::GV::FILEGV", XS_Innards_GV_FILEGV, nullptr, 0},
    {"Innards::GV::GvREFCNT", XS_Innards_GV_GvREFCNT, nullptr, 0},
    {"Innards::GV::GvFLAGS", XS_Innards_GV_GvFLAGS, nullptr, 0},
    {"Innards::IO::LINES", XS_Innards_IO_LINES, nullptr, 0},
    {"Innards::IO::PAGE", XS_Innards_IO_PAGE, nullptr, 0},
    {"Innards::IO::PAGE_LEN", XS_Innards_IO_PAGE_LEN, nullptr, 0},
    {"Innards::IO::LINES_LEFT", XS_Innards_IO_LINES_LEFT, nullptr, 0},
    {"Innards::IO::TOP_NAME", XS_Innards_IO_TOP_NAME, nullptr, 0},
    {"Innards::IO::TOP_GV", XS_Innards_IO_TOP_GV, nullptr, 0},
    {"Innards::IO::FMT_NAME", XS_Innards_IO_FMT_NAME, nullptr, 0},
    {"Innards::IO::FMT_GV", XS_Innards_IO_FMT_GV, nullptr, 0},
    {"Innards::IO::BOTTOM_NAME", XS_Innards_IO_BOTTOM_NAME, nullptr, 0},
    {"Innards::IO::BOTTOM_GV", XS_Innards_IO_BOTTOM_GV, nullptr, 0},
    {"Innards::IO::IsSTD", XS_Innards_IO_IsSTD, nullptr, 0},
    {"Innards::IO::IoTYPE", XS_Innards_IO_IoTYPE, nullptr, 0},
    {"Innards::IO::IoFLAGS", XS_Innards_IO_IoFLAGS, nullptr, 0},
    {"Innards::AV::FILL", XS_Innards_AV_FILL, nullptr, 0},
    {"Innards::AV::MAX", XS_Innards_AV_MAX, nullptr, 0},
    {"Innards::AV::ARRAY", XS_Innards_AV_ARRAY, nullptr, 0},
    {"Innards::AV::ARRAYelt", XS_Innards_AV_ARRAYelt, nullptr, 0},
    {"Innards::FM::LINES", XS_Innards_FM_LINES, nullptr, 0},
    {"Innards::CV::CONST", XS_Innards_CV_CONST, nullptr, 0},
    {"Innards::CV::STASH", XS_Innards_CV_STASH, nullptr, 0},
    {"Innards::CV::START", XS_Innards_CV_START, nullptr, 0},
    {"Innards::CV::ROOT", XS_Innards_CV_ROOT, nullptr, 0},
    {"Innards::CV::GV", XS_Innards_CV_GV, nullptr, 0},
    {"Innards::CV::FILE", XS_Innards_CV_FILE, nullptr, 0},
    {"Innards::CV::DEPTH", XS_Innards_CV_DEPTH, nullptr, 0},
    {"Innards::CV::PADLIST", XS_Innards_CV_PADLIST, nullptr, 0},
    {"Innards::CV::OUTSIDE", XS_Innards_CV_OUTSIDE, nullptr, 0},
    {"Innards::CV::OUTSIDE_SEQ", XS_Innards_CV_OUTSIDE_SEQ, nullptr, 0},
    {"Innards::CV::XSUB", XS_Innards_CV_XSUB, nullptr, 0},
    {"Innards::CV::XSUBANY", XS_Innards_CV_XSUBANY, nullptr, 0},
    {"Innards::CV::CvFLAGS", XS_Innards_CV_CvFLAGS, nullptr, 0},
    {"Innards::CV::const_sv", XS_Innards_CV_const_sv, nullptr, 0},
    {"Innards::HV::FILL", XS_Innards_HV_FILL, nullptr, 0},
    {"Innards::HV::MAX", XS_Innards_HV_MAX, nullptr, 0},
    {"Innards::HV::KEYS", XS_Innards_HV_KEYS, nullptr, 0},
    {"Innards::HV::RITER", XS_Innards_HV_RITER, nullptr, 0},
    {"Innards::HV::NAME", XS_Innards_HV_NAME, nullptr, 0},
    {"Innards::HV::ARRAY", XS_Innards_HV_ARRAY, nullptr, 0},
    {"Innards::HE::VAL", XS_Innards_HE_VAL, nullptr, 0},
    {"Innards::HE::HASH", XS_Innards_HE_HASH, nullptr, 0},
    {"Innards::HE::SVKEY_force", XS_Innards_HE_SVKEY_force, nullptr, 0},
    {"Innards::RHE::HASH", XS_Innards_RHE_HASH, nullptr, 0},
};
// Adding or removing a row stops the build until this count is changed with it.
static_assert(sizeof(S_gv_subs) / sizeof(S_gv_subs[0]) == 60, "60 accessors from GV to RHE");
// The macro measures the table with sizeof, so it must be given the array itself and not a pointer
// to it.
INNARDS_SUBS(innards_gv_subs, S_gv_subs);
