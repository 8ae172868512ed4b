// pad.cpp: lexical pads: slot allocation, names and their visibility, lookup through nested units,
// recursion levels, closures and their cloning, releasing and dumping a padlist.
#include "tarn.h"
#include "parse.h"
#include "keywords.h"

/* ---- Small helpers. ---- */

static bool S_is_name(const SV *sv)
{
    return sv && sv != &TL_sv_undef;
}

static bool S_name_eq(const SV *namesv, const char *name, STRLEN len)
{
    return SvPOK(namesv) && SvCUR(namesv) == len && memEQ(SvPVX_const(namesv), name, len);
}

/* A unit that binds its outer lexicals when it is instantiated rather than when it is compiled. */
static bool S_cv_late(const CV *cv)
{
    return (CvFLAGS(cv) & CVf_ANON) || SvTYPE(cv) == SVt_PVFM;
}

static bool S_cv_compiled(const CV *cv)
{
    return CvROOT(cv) != nullptr;
}

/* An uncloned anonymous prototype: its pad holds no instances of its captured variables. */
static bool S_cv_anon_proto(const CV *cv)
{
    return (CvFLAGS(cv) & (CVf_ANON | CVf_CLONE | CVf_CLONED)) == (CVf_ANON | CVf_CLONE);
}

static SV *S_new_for_sigil(char sigil)
{
    if (sigil == '@')
        return MUTABLE_SV(MUTABLE_AV(Tarn_newSV_type(SVt_PVAV)));
    if (sigil == '%')
        return Tarn_newSV_type(SVt_PVHV);
    return Tarn_newSV(0);
}

/* A new @_: it holds its elements without counting them until something needs it real. */
static AV *S_new_args_av(void)
{
    AV *const av = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
    Tarn_av_extend(av, 0);
    AvREIFY_only(av);
    return av;
}

/* A name value, PVMG when it must hold a stash. */
static SV *S_new_name(const char *name, STRLEN len, bool needs_stash)
{
    SV *const namesv = Tarn_newSV_type(needs_stash ? SVt_PVMG : SVt_PVNV);
    Tarn_sv_setpvn(namesv, name, len);
    return namesv;
}

/* A name's kind: typed (holding its type's stash), our (holding its package) or state. */
static void S_name_mark(SV *namesv, HV *typestash, HV *ourstash, bool state)
{
    if (typestash) {
        SvFLAGS_on(namesv, SVpad_NAME | SVpad_TYPED);
        SvSTASH(namesv) = MUTABLE_HV(SvREFCNT_inc(typestash));
    }
    if (ourstash) {
        SvFLAGS_on(namesv, SVpad_NAME | SVpad_OUR);
        SvOURSTASH(namesv) = MUTABLE_HV(SvREFCNT_inc(ourstash));
    }
    else if (state) {
        SvFLAGS_on(namesv, SVpad_NAME | SVpad_STATE);
    }
}

/* ---- A new padlist. ---- */

PADLIST *Tarn_pad_new(int flags)
{
    if (flags & PADnew_SAVE) {
        SAVECOMPPAD();
        SAVESPTR(TL_comppad_name);
        if (!(flags & PADnew_CLONE)) {
            SAVEI32(TL_padix);
            SAVEI32(TL_comppad_name_fill);
            SAVEI32(TL_min_intro_pending);
            SAVEI32(TL_max_intro_pending);
            SAVEBOOL(TL_cv_has_eval);
            if (flags & PADnew_SAVESUB)
                SAVEBOOL(TL_pad_reset_pending);
        }
    }

    AV *const padlist = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
    AV *const padname = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
    AV *const pad = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
    if (flags & PADnew_CLONE)
        Tarn_av_store(pad, 0, MUTABLE_SV(S_new_args_av()));
    else
        Tarn_av_store(pad, 0, nullptr);

    AvREAL_off(padlist);
    Tarn_av_store(padlist, 0, MUTABLE_SV(padname));
    Tarn_av_store(padlist, 1, MUTABLE_SV(pad));

    TL_comppad_name = padname;
    TL_comppad = pad;
    TL_curpad = AvARRAY(pad);

    if (!(flags & PADnew_CLONE)) {
        TL_comppad_name_fill = 0;
        TL_min_intro_pending = 0;
        TL_padix = 0;
        TL_cv_has_eval = false;
    }
    return (PADLIST *)padlist;
}

/* ---- Names. ---- */

/* Warns about a declaration that masks another of the same name in the same block, and about an
   our declaration repeated anywhere in the unit. */
static void S_pad_check_dup(const SV *namesv, bool is_our, const HV *ourstash)
{
    if (AvFILLp(TL_comppad_name) < 0 || !Tarn_ckwarn(packWARN(WARN_MISC)))
        return;
    SV **const svp = AvARRAY(TL_comppad_name);
    const char *const name = SvPVX_const(namesv);
    const STRLEN len = SvCUR(namesv);

    I32 off = (I32)AvFILLp(TL_comppad_name);
    for (; off > TL_comppad_name_floor; off--) {
        SV *const sv = svp[off];
        if (S_is_name(sv) && !SvFAKE(sv)
            && (COP_SEQ_RANGE_HIGH(sv) == PAD_MAX || COP_SEQ_RANGE_HIGH(sv) == 0) && S_name_eq(sv, name, len)) {
            if (is_our && SvPAD_OUR(sv))
                break; /* an our meeting an our: only the redeclaration below is worth saying */
            Tarn_warner(packWARN(WARN_MISC), "\"%s\" variable %-p masks earlier declaration in same %s",
                        is_our ? "our" : Tarn_parser_in_my() == KW_my ? "my" : "state", sv,
                        COP_SEQ_RANGE_HIGH(sv) == PAD_MAX ? "scope" : "statement");
            --off;
            break;
        }
    }
    if (!is_our)
        return;
    for (; off >= 0; off--) {
        SV *const sv = svp[off];
        if (S_is_name(sv) && !SvFAKE(sv)
            && (COP_SEQ_RANGE_HIGH(sv) == PAD_MAX || COP_SEQ_RANGE_HIGH(sv) == 0) && SvPAD_OUR(sv)
            && SvOURSTASH(sv) == ourstash && S_name_eq(sv, name, len)) {
            Tarn_warner(packWARN(WARN_MISC), "\"our\" variable %-p redeclared", sv);
            if (off <= TL_comppad_name_floor)
                Tarn_warner(packWARN(WARN_MISC), "\t(Did you mean \"local\" instead of \"our\"?)\n");
            break;
        }
    }
}

PADOFFSET Tarn_pad_add_name(const char *name, STRLEN len, U32 flags, HV *typestash, HV *ourstash)
{
    if (flags & ~(U32)(PADadd_OUR | PADadd_STATE | PADadd_NO_DUP_CHECK))
        Tarn_croak("panic: pad_add_name illegal flag bits 0x%lx", (unsigned long)flags);

    SV *const namesv = S_new_name(name, len, typestash || ourstash);
    if (!(flags & PADadd_NO_DUP_CHECK)) {
        /* The name is not stored yet: a warning that dies must not leave it behind, so it goes mortal. */
        Tarn_sv_2mortal(SvREFCNT_inc(namesv));
        S_pad_check_dup(namesv, (flags & PADadd_OUR) != 0, ourstash);
    }

    const PADOFFSET offset = Tarn_pad_alloc(OP_PADSV, SVs_PADMY);
    S_name_mark(namesv, typestash, ourstash, (flags & PADadd_STATE) != 0);
    Tarn_av_store(TL_comppad_name, (I32)offset, namesv);

    /* Pending until the next statement introduces it. */
    COP_SEQ_RANGE_LOW(namesv) = PAD_MAX;
    COP_SEQ_RANGE_HIGH(namesv) = 0;
    if (!TL_min_intro_pending)
        TL_min_intro_pending = (I32)offset;
    TL_max_intro_pending = (I32)offset;

    if (*name == '@' || *name == '%')
        Tarn_av_store(TL_comppad, (I32)offset, S_new_for_sigil(*name));
    SvFLAGS_on(TL_curpad[offset], SVs_PADMY);
    return offset;
}

/* A captured entry: a copy of a name found in an enclosing unit, never pending. */
static PADOFFSET S_pad_add_fake(const SV *outer_name)
{
    HV *const typestash = SvPAD_TYPED(outer_name) ? SvSTASH(outer_name) : nullptr;
    HV *const ourstash = SvPAD_OUR(outer_name) ? SvOURSTASH(outer_name) : nullptr;
    SV *const namesv = S_new_name(SvPVX_const(outer_name), SvCUR(outer_name), typestash || ourstash);

    const PADOFFSET offset = Tarn_pad_alloc(OP_PADSV, SVs_PADMY);
    S_name_mark(namesv, typestash, ourstash, SvPAD_STATE(outer_name));
    SvFAKE_on(namesv);
    Tarn_av_store(TL_comppad_name, (I32)offset, namesv);
    return offset;
}

PADOFFSET Tarn_pad_alloc(I32 optype, U32 tmptype)
{
    TARN_UNUSED(optype);
    if (AvARRAY(TL_comppad) != TL_curpad)
        Tarn_croak("panic: pad_alloc");
    if (TL_pad_reset_pending)
        TL_pad_reset_pending = false;

    SV *sv;
    PADOFFSET retval;
    if (tmptype & SVs_PADMY) {
        sv = *Tarn_av_fetch(TL_comppad, (I32)(AvFILLp(TL_comppad) + 1), 1);
        retval = (PADOFFSET)AvFILLp(TL_comppad);
    }
    else {
        /* Named slots are passed over: a loop variable may alias a non-lexical value through one. */
        for (;;) {
            ++TL_padix;
            if (TL_padix <= AvFILLp(TL_comppad_name) && S_is_name(AvARRAY(TL_comppad_name)[TL_padix]))
                continue;
            sv = *Tarn_av_fetch(TL_comppad, TL_padix, 1);
            if (!(SvFLAGS(sv) & (SVs_PADTMP | SVs_PADMY)))
                break;
        }
        retval = (PADOFFSET)TL_padix;
    }
    SvFLAGS_on(sv, tmptype);
    TL_curpad = AvARRAY(TL_comppad);
    return retval;
}

PADOFFSET Tarn_pad_add_anon(SV *sv, I32 op_type)
{
    SV *const name = S_new_name("&", 1, false);
    /* Visible everywhere: nothing looks "&" up by sequence. */
    COP_SEQ_RANGE_LOW(name) = 1;
    COP_SEQ_RANGE_HIGH(name) = U32_MAX;
    const PADOFFSET ix = Tarn_pad_alloc(op_type, SVs_PADMY);
    Tarn_av_store(TL_comppad_name, (I32)ix, name);
    Tarn_av_store(TL_comppad, (I32)ix, sv);
    SvFLAGS_on(sv, SVs_PADMY);

    /* Parent and child must never count each other: the child's link outwards becomes weak. */
    if (SvTYPE(sv) == SVt_PVCV && CvOUTSIDE((CV *)sv) && !(CvFLAGS((CV *)sv) & CVf_WEAKOUTSIDE)) {
        CvFLAGS((CV *)sv) |= CVf_WEAKOUTSIDE;
        SvREFCNT_dec(CvOUTSIDE((CV *)sv));
    }
    return ix;
}

/* ---- Lookup. ---- */

/* Looks the name up in cv as seen at sequence seq, and outwards through the enclosing units.
   Returns the index in cv's own pad, or NOT_IN_PAD. out_capture, when given, asks for the value the
   name has now (a mortal stand-in when none is available); out_name and out_flags receive the name
   found and its capture flags. Each unit between the finder and the owner gets a captured entry. */
static PADOFFSET S_pad_findlex(const char *name, STRLEN len, CV *cv, U32 seq, bool warn, SV **out_capture,
                               SV **out_name, int *out_flags)
{
    PADLIST *const padlist = CvPADLIST(cv);
    *out_flags = 0;

    if (padlist) {
        AV *const nameav = PadlistNAMES(padlist);
        SV **const name_svp = AvARRAY(nameav);
        I32 fake_offset = 0;
        I32 offset;
        for (offset = (I32)AvFILLp(nameav); offset > 0; offset--) {
            SV *const namesv = name_svp[offset];
            if (S_is_name(namesv) && S_name_eq(namesv, name, len)) {
                if (SvFAKE(namesv))
                    fake_offset = offset;
                else if (seq > COP_SEQ_RANGE_LOW(namesv) && seq <= COP_SEQ_RANGE_HIGH(namesv))
                    break;
            }
        }

        if (offset > 0 || fake_offset > 0) {
            if (offset > 0) {
                *out_name = name_svp[offset];
                *out_flags = (CvFLAGS(cv) & CVf_ANON) ? PAD_FAKELEX_ANON
                             : (!(CvFLAGS(cv) & CVf_UNIQUE) && !S_cv_compiled(cv)) ? PAD_FAKELEX_MULTI
                                                                                   : 0;
            }
            else {
                offset = fake_offset;
                *out_name = name_svp[offset];
                *out_flags = (int)PARENT_FAKELEX_FLAGS(*out_name);
            }

            if (out_capture) {
                if (SvPAD_OUR(*out_name)) {
                    *out_capture = nullptr;
                    return (PADOFFSET)offset;
                }
                if (S_cv_compiled(cv) ? S_cv_anon_proto(cv) : (*out_flags & PAD_FAKELEX_ANON)) {
                    if (warn && Tarn_ckwarn(packWARN(WARN_CLOSURE)))
                        Tarn_warner(packWARN(WARN_CLOSURE), "Variable \"%s\" is not available", name);
                    *out_capture = nullptr;
                }
                else {
                    bool newwarn = warn;
                    if (!S_cv_compiled(cv) && (*out_flags & PAD_FAKELEX_MULTI) && !SvPAD_STATE(name_svp[offset])
                        && warn && Tarn_ckwarn(packWARN(WARN_CLOSURE))) {
                        newwarn = false;
                        Tarn_warner(packWARN(WARN_CLOSURE), "Variable \"%s\" will not stay shared", name);
                    }
                    if (fake_offset && S_cv_anon_proto(cv)) {
                        /* An uncloned prototype holds no instance: the value is its outer unit's. */
                        SV *const found = *out_name;
                        (void)S_pad_findlex(name, len, CvOUTSIDE(cv), CvOUTSIDE_SEQ(cv), newwarn, out_capture,
                                            out_name, out_flags);
                        *out_name = found;
                        return (PADOFFSET)offset;
                    }
                    const I32 depth = CvDEPTH(cv) ? CvDEPTH(cv) : 1;
                    *out_capture = AvARRAY((AV *)PadlistARRAY(padlist)[depth])[offset];
                    if (SvPADSTALE(*out_capture) && !SvPAD_STATE(name_svp[offset])) {
                        if (Tarn_ckwarn(packWARN(WARN_CLOSURE)))
                            Tarn_warner(packWARN(WARN_CLOSURE), "Variable \"%s\" is not available", name);
                        *out_capture = nullptr;
                    }
                }
                if (!*out_capture)
                    *out_capture = Tarn_sv_2mortal(S_new_for_sigil(*name));
            }
            return (PADOFFSET)offset;
        }
    }

    /* Not here: try the enclosing unit. */
    if (!CvOUTSIDE(cv))
        return NOT_IN_PAD;

    /* A caller's request for the value is passed on; otherwise this unit asks for the value itself,
       unless it binds late (it captures when it is cloned). */
    SV *new_capture = nullptr;
    SV **const new_capturep = out_capture ? out_capture : S_cv_late(cv) ? nullptr : &new_capture;

    const PADOFFSET outer = S_pad_findlex(name, len, CvOUTSIDE(cv), CvOUTSIDE_SEQ(cv), true, new_capturep,
                                          out_name, out_flags);
    if (outer == NOT_IN_PAD)
        return NOT_IN_PAD;

    /* Code already compiled gets no new entries (an eval compiled inside it finds them each time). */
    if (S_cv_compiled(cv) || !padlist)
        return 0;

    AV *const ocomppad_name = TL_comppad_name;
    AV *const ocomppad = TL_comppad;
    TL_comppad_name = PadlistNAMES(padlist);
    TL_comppad = (AV *)PadlistARRAY(padlist)[1];
    TL_curpad = AvARRAY(TL_comppad);

    const PADOFFSET new_offset = S_pad_add_fake(*out_name);
    SV *const new_name = AvARRAY(TL_comppad_name)[new_offset];
    PARENT_FAKELEX_FLAGS(new_name) = (U32)*out_flags;
    PARENT_PAD_INDEX(new_name) = 0;
    if (SvPAD_OUR(new_name)) {
        /* an our name holds no value of its own */
    }
    else if (S_cv_late(cv)) {
        /* Bound when cloned: only the place in the parent's pad is recorded. */
        PARENT_PAD_INDEX(new_name) = (U32)outer;
        CvFLAGS(cv) |= CVf_CLONE;
    }
    else {
        Tarn_av_store(TL_comppad, (I32)new_offset, SvREFCNT_inc(*new_capturep));
    }
    *out_name = new_name;
    *out_flags = (int)PARENT_FAKELEX_FLAGS(new_name);

    TL_comppad_name = ocomppad_name;
    TL_comppad = ocomppad;
    TL_curpad = ocomppad ? AvARRAY(ocomppad) : nullptr;
    return new_offset;
}

PADOFFSET Tarn_pad_findmy(const char *name, STRLEN len, U32 flags)
{
    if (flags)
        Tarn_croak("panic: pad_findmy illegal flag bits 0x%lx", (unsigned long)flags);
    if (len < 2)
        return NOT_IN_PAD;

    SV *out_name;
    int out_flags;
    const PADOFFSET offset = S_pad_findlex(name, len, TL_compcv, TL_cop_seqmax, true, nullptr, &out_name, &out_flags);
    if (offset != NOT_IN_PAD)
        return offset;

    /* An our name still being declared is found too, so that its own initialiser can name it. */
    SV **const name_svp = AvARRAY(TL_comppad_name);
    for (I32 off = (I32)AvFILLp(TL_comppad_name); off > 0; off--) {
        SV *const namesv = name_svp[off];
        if (S_is_name(namesv) && !SvFAKE(namesv) && SvPAD_OUR(namesv) && COP_SEQ_RANGE_LOW(namesv) == PAD_MAX
            && S_name_eq(namesv, name, len))
            return (PADOFFSET)off;
    }
    return NOT_IN_PAD;
}

PADOFFSET Tarn_find_rundefsvoffset(void)
{
    SV *out_name;
    int out_flags;
    return S_pad_findlex("$_", 2, Tarn_find_runcv(nullptr), TL_curcop->cop_seq, true, nullptr, &out_name,
                         &out_flags);
}

/* ---- Blocks and visibility. ---- */

void Tarn_pad_block_start(int full)
{
    SAVEI32(TL_comppad_name_floor);
    TL_comppad_name_floor = (I32)AvFILLp(TL_comppad_name);
    if (full)
        TL_comppad_name_fill = TL_comppad_name_floor;
    if (TL_comppad_name_floor < 0)
        TL_comppad_name_floor = 0;
    SAVEI32(TL_min_intro_pending);
    SAVEI32(TL_max_intro_pending);
    TL_min_intro_pending = 0;
    SAVEI32(TL_comppad_name_fill);
    SAVEI32(TL_padix_floor);
    TL_padix_floor = TL_padix;
    TL_pad_reset_pending = false;
}

U32 Tarn_intro_my(void)
{
    if (!TL_min_intro_pending)
        return TL_cop_seqmax;

    SV **const svp = AvARRAY(TL_comppad_name);
    for (I32 i = TL_min_intro_pending; i <= TL_max_intro_pending; i++) {
        SV *const sv = svp[i];
        if (S_is_name(sv) && !SvFAKE(sv) && !COP_SEQ_RANGE_HIGH(sv)) {
            COP_SEQ_RANGE_HIGH(sv) = PAD_MAX;
            COP_SEQ_RANGE_LOW(sv) = TL_cop_seqmax;
        }
    }
    TL_min_intro_pending = 0;
    TL_comppad_name_fill = TL_max_intro_pending;
    return TL_cop_seqmax++;
}

void Tarn_pad_leavemy(void)
{
    SV **const svp = AvARRAY(TL_comppad_name);
    TL_pad_reset_pending = false;

    if (TL_min_intro_pending && TL_comppad_name_fill < TL_min_intro_pending) {
        for (I32 off = TL_max_intro_pending; off >= TL_min_intro_pending; off--) {
            SV *const sv = svp[off];
            if (S_is_name(sv) && !SvFAKE(sv) && Tarn_ckwarn_d(packWARN(WARN_INTERNAL)))
                Tarn_warner(packWARN(WARN_INTERNAL), "%-p never introduced", sv);
        }
    }
    /* The names of the ending block are closed at the current sequence. */
    for (I32 off = (I32)AvFILLp(TL_comppad_name); off > TL_comppad_name_fill; off--) {
        SV *const sv = svp[off];
        if (S_is_name(sv) && !SvFAKE(sv) && COP_SEQ_RANGE_HIGH(sv) == PAD_MAX)
            COP_SEQ_RANGE_HIGH(sv) = TL_cop_seqmax;
    }
    TL_cop_seqmax++;
}

/* ---- Giving temporaries back. ---- */

void Tarn_pad_swipe(PADOFFSET po, bool refadjust)
{
    if (!TL_curpad)
        return;
    if (AvARRAY(TL_comppad) != TL_curpad)
        Tarn_croak("panic: pad_swipe curpad");
    if (!po)
        Tarn_croak("panic: pad_swipe po");

    if (TL_curpad[po])
        SvFLAGS_off(TL_curpad[po], SVs_PADTMP);
    if (refadjust)
        SvREFCNT_dec(TL_curpad[po]);
    TL_curpad[po] = &TL_sv_undef;
    if ((I32)po < TL_padix)
        TL_padix = (I32)po - 1;
}

void Tarn_pad_free(PADOFFSET po)
{
    if (!TL_curpad)
        return;
    if (AvARRAY(TL_comppad) != TL_curpad)
        Tarn_croak("panic: pad_free curpad");
    if (!po)
        Tarn_croak("panic: pad_free po");

    if (TL_curpad[po] && TL_curpad[po] != &TL_sv_undef)
        SvFLAGS_off(TL_curpad[po], SVs_PADTMP);
    if ((I32)po < TL_padix)
        TL_padix = (I32)po - 1;
}

/* ---- Finishing the compiling pad. ---- */

void Tarn_pad_tidy(int type)
{
    /* Code compiled at run time inside an anonymous sub must see that instance's variables: every
       anonymous unit out to the first compiled one becomes a closure. */
    if (TL_cv_has_eval || TL_tarndb) {
        for (CV *cv = TL_compcv; cv; cv = CvOUTSIDE(cv)) {
            if (cv != TL_compcv && S_cv_compiled(cv))
                break;
            if (CvFLAGS(cv) & CVf_ANON)
                CvFLAGS(cv) |= CVf_CLONE;
        }
    }

    if (AvFILLp(TL_comppad_name) < AvFILLp(TL_comppad))
        Tarn_av_store(TL_comppad_name, (I32)AvFILLp(TL_comppad), nullptr);

    SV **const namep = AvARRAY(TL_comppad_name);
    if (type == PADtidy_SUBCLONE) {
        /* A sub to be cloned keeps only its anonymous subs: cloning makes everything else anew. */
        for (SSize_t ix = AvFILLp(TL_comppad); ix > 0; ix--) {
            SV *const sv = TL_curpad[ix];
            if (!sv || SvIMMORTAL(sv))
                continue;
            const SV *const namesv = namep[ix];
            if (!(S_is_name(namesv) && SvPOK(namesv) && *SvPVX_const(namesv) == '&')) {
                SvREFCNT_dec(sv);
                TL_curpad[ix] = nullptr;
            }
        }
    }
    else if (type == PADtidy_SUB) {
        Tarn_av_store(TL_comppad, 0, MUTABLE_SV(S_new_args_av()));
    }

    if (type == PADtidy_SUB || type == PADtidy_FORMAT) {
        for (SSize_t ix = AvFILLp(TL_comppad); ix > 0; ix--) {
            SV *const sv = TL_curpad[ix];
            if (!sv || SvIMMORTAL(sv))
                continue;
            if (!SvPADMY(sv))
                SvFLAGS_on(sv, SVs_PADTMP);
        }
    }
    TL_curpad = AvARRAY(TL_comppad);
}

/* ---- Recursion. ---- */

void Tarn_pad_push(PADLIST *padlist, int depth)
{
    AV *const plav = PADLIST_AV(padlist);
    if (depth <= AvFILLp(plav))
        return;

    SV **const svp = AvARRAY(plav);
    AV *const newpad = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
    SV **const oldpad = AvARRAY((AV *)svp[depth - 1]);
    const SSize_t names_fill = AvFILLp((AV *)svp[0]);
    SV **const names = AvARRAY((AV *)svp[0]);

    for (SSize_t ix = AvFILLp((AV *)svp[1]); ix > 0; ix--) {
        SV *sv;
        if (names_fill >= ix && S_is_name(names[ix])) {
            const SV *const namesv = names[ix];
            const char sigil = SvPOK(namesv) ? *SvPVX_const(namesv) : '$';
            if (SvFAKE(namesv) || SvPAD_STATE(namesv) || sigil == '&') {
                /* captured, state and anonymous-sub slots are the same at every depth */
                sv = SvREFCNT_inc(oldpad[ix]);
            }
            else {
                sv = S_new_for_sigil(sigil);
                SvFLAGS_on(sv, SVs_PADMY);
            }
        }
        else {
            sv = Tarn_newSV(0);
            SvFLAGS_on(sv, SVs_PADTMP);
        }
        Tarn_av_store(newpad, (I32)ix, sv);
    }
    Tarn_av_store(newpad, 0, MUTABLE_SV(S_new_args_av()));
    Tarn_av_store(plav, depth, MUTABLE_SV(newpad));
    AvFILLp(plav) = depth;
}

/* ---- Closures. ---- */

CV *Tarn_cv_clone(CV *proto)
{
    PADLIST *const protopadlist = CvPADLIST(proto);
    AV *const protopad_name = PadlistNAMES(protopadlist);
    AV *const protopad = (AV *)PadlistARRAY(protopadlist)[1];
    SV **const pname = AvARRAY(protopad_name);
    SV **const ppad = AvARRAY(protopad);
    const SSize_t fname = AvFILLp(protopad_name);
    const SSize_t fpad = AvFILLp(protopad);

    /* The prototype's outer link is weak and may lead to another uncloned prototype: then the
       instance running now is the one whose variables are captured. */
    CV *outside = CvOUTSIDE(proto);
    if (outside && (CvFLAGS(outside) & (CVf_CLONE | CVf_CLONED)) == CVf_CLONE)
        outside = Tarn_find_runcv(nullptr);
    I32 depth = CvDEPTH(outside);
    if (!depth)
        depth = 1;
    SV **const outpad = AvARRAY((AV *)PadlistARRAY(CvPADLIST(outside))[depth]);

    ENTER;
    SAVESPTR(TL_compcv);

    CV *cv = MUTABLE_CV(Tarn_newSV_type(SvTYPE(proto)));
    TL_compcv = cv;
    CvFLAGS(cv) = (U16)((CvFLAGS(proto) & ~(CVf_CLONE | CVf_WEAKOUTSIDE)) | CVf_CLONED);
    CvFILE(cv) = CvFILE(proto);
    CvGV(cv) = CvGV(proto);
    CvSTASH(cv) = CvSTASH(proto);
    Tarn_op_refcnt_lock();
    CvROOT(cv) = OpREFCNT_inc(CvROOT(proto));
    Tarn_op_refcnt_unlock();
    CvSTART(cv) = CvSTART(proto);
    CvARGS_START(cv) = CvARGS_START(proto);
    CvARGS_COUNT(cv) = CvARGS_COUNT(proto);
    CvARGS_SHIFTED(cv) = CvARGS_SHIFTED(proto);
    memcpy(CvARGS_SLOTS(cv), CvARGS_SLOTS(proto), sizeof CvARGS_SLOTS(cv));
    CvARGS_HIDDEN(cv) = CvARGS_HIDDEN(proto);
    CvOUTSIDE(cv) = MUTABLE_CV(SvREFCNT_inc(outside));
    CvOUTSIDE_SEQ(cv) = CvOUTSIDE_SEQ(proto);
    if (SvPOK(proto))
        Tarn_sv_setpvn(MUTABLE_SV(cv), SvPVX_const(proto), SvCUR(proto));

    CvPADLIST(cv) = Tarn_pad_new(PADnew_CLONE | PADnew_SAVE);

    Tarn_av_fill(TL_comppad, (I32)fpad);
    for (SSize_t ix = fname; ix >= 0; ix--)
        Tarn_av_store(TL_comppad_name, (I32)ix, S_is_name(pname[ix]) ? SvREFCNT_inc(pname[ix]) : nullptr);
    TL_curpad = AvARRAY(TL_comppad);

    for (SSize_t ix = fpad; ix > 0; ix--) {
        SV *const namesv = ix <= fname ? pname[ix] : nullptr;
        SV *sv = nullptr;
        if (S_is_name(namesv)) {
            if (SvFAKE(namesv)) {
                sv = outpad[PARENT_PAD_INDEX(namesv)];
                /* A variable out of scope when the closure is made: the closure gets its own.
                   State variables are always available. */
                if (SvPADSTALE(sv) && !SvPAD_STATE(namesv)) {
                    if (Tarn_ckwarn(packWARN(WARN_CLOSURE)))
                        Tarn_warner(packWARN(WARN_CLOSURE), "Variable \"%s\" is not available",
                                    SvPVX_const(namesv));
                    sv = nullptr;
                }
                else {
                    SvREFCNT_inc_simple_void_NN(sv);
                }
            }
            if (!sv) {
                const char sigil = *SvPVX_const(namesv);
                sv = sigil == '&' ? SvREFCNT_inc(ppad[ix]) : S_new_for_sigil(sigil);
                SvFLAGS_on(sv, SVs_PADMY);
                /* a state variable of the new instance has not been assigned yet */
                if (SvPAD_STATE(namesv))
                    SvFLAGS_on(sv, SVs_PADSTALE);
            }
        }
        else {
            sv = Tarn_newSV(0);
            SvFLAGS_on(sv, SVs_PADTMP);
        }
        TL_curpad[ix] = sv;
    }

    LEAVE;

    if (CvFLAGS(cv) & CVf_CONST) {
        /* A closure over one value that never changes is a constant sub. */
        SV *const const_sv = Tarn_op_const_sv(CvSTART(cv), cv);
        if (const_sv) {
            SvREFCNT_dec(cv);
            cv = Tarn_newCONSTSUB(CvSTASH(proto), nullptr, const_sv);
        }
        else {
            CvFLAGS(cv) &= (U16)~CVf_CONST;
        }
    }
    return cv;
}

void Tarn_pad_fixup_inner_anons(PADLIST *padlist, CV *old_cv, CV *new_cv)
{
    TARN_UNUSED(old_cv);
    AV *const comppad_name = PadlistNAMES(padlist);
    AV *const comppad = (AV *)PadlistARRAY(padlist)[1];
    SV **const namepad = AvARRAY(comppad_name);
    SV **const curpad = AvARRAY(comppad);
    for (SSize_t ix = AvFILLp(comppad_name); ix > 0; ix--) {
        const SV *const namesv = namepad[ix];
        if (S_is_name(namesv) && SvPOK(namesv) && *SvPVX_const(namesv) == '&')
            CvOUTSIDE((CV *)curpad[ix]) = new_cv;
    }
}

/* ---- Releasing. ---- */

void Tarn_pad_undef(CV *cv)
{
    PADLIST *const padlist = CvPADLIST(cv);
    if (!padlist || SvIS_FREED(PADLIST_AV(padlist)))
        return;

    /* Anonymous subs that outlive this unit are linked to its outer unit instead. Not worth doing
       while everything is being destroyed. */
    if (!TL_dirty) {
        CV *const outercv = CvOUTSIDE(cv);
        const U32 seq = CvOUTSIDE_SEQ(cv);
        AV *const comppad_name = PadlistNAMES(padlist);
        SV **const namepad = AvARRAY(comppad_name);
        AV *const comppad = (AV *)PadlistARRAY(padlist)[1];
        SV **const curpad = AvARRAY(comppad);
        for (SSize_t ix = AvFILLp(comppad_name); ix > 0; ix--) {
            SV *const namesv = namepad[ix];
            if (!(S_is_name(namesv) && SvPOK(namesv) && *SvPVX_const(namesv) == '&'))
                continue;
            CV *const innercv = (CV *)curpad[ix];
            U32 inner_rc = SvREFCNT(innercv);
            namepad[ix] = nullptr;
            SvREFCNT_dec(namesv);
            if (SvREFCNT(comppad) < 2) {
                curpad[ix] = nullptr;
                SvREFCNT_dec(innercv);
                inner_rc--;
            }
            if (inner_rc && CvOUTSIDE(innercv) == cv) {
                if (outercv && SvREFCNT(outercv)) {
                    CvFLAGS(innercv) &= (U16)~CVf_WEAKOUTSIDE;
                    CvOUTSIDE(innercv) = MUTABLE_CV(SvREFCNT_inc(outercv));
                    CvOUTSIDE_SEQ(innercv) = seq;
                }
                else {
                    CvOUTSIDE(innercv) = nullptr;
                }
            }
        }
    }

    AV *const plav = PADLIST_AV(padlist);
    for (SSize_t ix = AvFILLp(plav); ix >= 0; ix--) {
        SV *const sv = AvARRAY(plav)[ix];
        if (sv == MUTABLE_SV(TL_comppad_name)) {
            TL_comppad_name = nullptr;
        }
        else if (sv == MUTABLE_SV(TL_comppad)) {
            TL_comppad = nullptr;
            TL_curpad = nullptr;
        }
        if (sv != &TL_sv_undef)
            SvREFCNT_dec(sv);
    }
    SvREFCNT_dec(plav);
    CvPADLIST(cv) = nullptr;
}

/* ---- Queries and the dump. ---- */

HV *Tarn_pad_compname_type(PADOFFSET po)
{
    SV **const av = Tarn_av_fetch(TL_comppad_name, (I32)po, 0);
    if (av && SvPAD_TYPED(*av))
        return SvSTASH(*av);
    return nullptr;
}

void Tarn_do_dump_pad(I32 level, TarnIO file, PADLIST *padlist, int full)
{
    if (!padlist)
        return;
    AV *const pad_name = PadlistNAMES(padlist);
    AV *const pad = (AV *)PadlistARRAY(padlist)[1];
    SV **const pname = AvARRAY(pad_name);
    SV **const ppad = AvARRAY(pad);

    Tarn_dump_indent(level, file, "PADNAME = 0x%lx(0x%lx) PAD = 0x%lx(0x%lx)\n", (unsigned long)(UV)pad_name,
                     (unsigned long)(UV)pname, (unsigned long)(UV)pad, (unsigned long)(UV)ppad);
    for (SSize_t ix = 1; ix <= AvFILLp(pad_name); ix++) {
        SV *const namesv = S_is_name(pname[ix]) ? pname[ix] : nullptr;
        SV *const value = ix <= AvFILLp(pad) ? ppad[ix] : nullptr;
        const unsigned long count = value ? (unsigned long)SvREFCNT(value) : 0;
        if (namesv) {
            if (SvFAKE(namesv))
                Tarn_dump_indent(level + 1, file, "%2d. 0x%lx<%lu> FAKE \"%s\" flags=0x%lx index=%lu\n", (int)ix,
                                 (unsigned long)(UV)value, count, SvPVX_const(namesv),
                                 (unsigned long)PARENT_FAKELEX_FLAGS(namesv), (unsigned long)PARENT_PAD_INDEX(namesv));
            else
                Tarn_dump_indent(level + 1, file, "%2d. 0x%lx<%lu> (%lu,%lu) \"%s\"\n", (int)ix,
                                 (unsigned long)(UV)value, count, (unsigned long)COP_SEQ_RANGE_LOW(namesv),
                                 (unsigned long)COP_SEQ_RANGE_HIGH(namesv), SvPVX_const(namesv));
        }
        else if (full) {
            Tarn_dump_indent(level + 1, file, "%2d. 0x%lx<%lu>\n", (int)ix, (unsigned long)(UV)value, count);
        }
    }
}
