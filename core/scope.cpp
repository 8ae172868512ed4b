// scope.cpp: the interpreter's stacks and their growth, stack sets, context records, the temporaries release,
// the save stack with its typed entries, and the unwinder that restores them when a scope ends.
#include "tarn.h"
#include "parse.h"

/* The markers that stand for the standard, all and none warnings bits instead of a buffer. */
#define S_WARN_SPECIAL(p) ((p) == nullptr || (p) == (STRLEN *)8 || (p) == (STRLEN *)16)

const char *const TL_context_name[] = {
    "pseudo-block", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "subroutine", "format", "eval", "substitution",
};

/* A stack index or count that would not fit: the same panic as every other size overflow. */
static I32 S_checked_i32(IV n)
{
    if (n < 0 || n > (IV)I32_MAX)
        Tarn_croak("%s", TL_memory_wrap);
    return (I32)n;
}

/* Growth by half: a stack of one or two entries would not grow at all by that rule, so it gets at least
   one more. */
static I32 S_grown(IV size, IV grown)
{
    return S_checked_i32(grown > size ? grown : size + 1);
}

/* ---- The argument stack and stack sets. ---- */

SV **Tarn_stack_grow(SV **sp, SV **p, SSize_t n)
{
    TL_stack_sp = sp;
    if (n < 0)
        Tarn_croak("%s", TL_memory_wrap);
    const UV want = (UV)(p - TL_stack_base) + (UV)n + 128;
    if (want > (UV)I32_MAX)
        Tarn_croak("%s", TL_memory_wrap);
    Tarn_av_extend(TL_curstack, (I32)want);
    return TL_stack_sp;
}

STACK_SET *Tarn_new_stackinfo(I32 stitems, I32 cxitems)
{
    STACK_SET *si;
    Newx(si, 1, STACK_SET);
    AV *const av = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
    AvREAL_off(av);
    Tarn_av_extend(av, stitems > 0 ? stitems - 1 : 0);
    AvALLOC(av)[0] = &TL_sv_undef;
    AvFILLp(av) = 0;
    si->args = av;
    si->prev = nullptr;
    si->next = nullptr;
    si->cx_top = -1;
    si->cx_max = cxitems > 0 ? cxitems - 1 : -1;
    si->type = TARNSI_UNDEF;
    const I32 records = cxitems > 0 ? cxitems : 0;
    Newx(si->contexts, records ? records : 1, CX_FRAME);
    /* Records read as 0xAB until a push fills them. */
    memset((void *)si->contexts, 0xAB, (size_t)records * sizeof(CX_FRAME));
    return si;
}

void Tarn_push_stackinfo(I32 type)
{
    STACK_SET *next = TL_curstackinfo->next;
    if (!next) {
        next = Tarn_new_stackinfo(32, 24);
        next->prev = TL_curstackinfo;
        TL_curstackinfo->next = next;
    }
    next->type = type;
    next->cx_top = -1;
    AvFILLp(next->args) = 0;
    SWITCHSTACK(TL_curstack, next->args);
    TL_curstackinfo = next;
}

/* Where the panic goes: STDERR's output handle when the glob has one, else the standard error handle. */
static TarnIO S_stderr_handle(void)
{
    GV *const gv = TL_stderrgv;
    if (gv && SvREFCNT(gv) && isGV_with_GP(gv) && GvGP(gv) && GvIOp(gv) && IoOFP(GvIOp(gv)))
        return IoOFP(GvIOp(gv));
    return Tarn_TarnIO_stderr();
}

void Tarn_pop_stackinfo(void)
{
    STACK_SET *const prev = TL_curstackinfo->prev;
    if (!prev) {
        TarnIO_printf(S_stderr_handle(), "panic: POPSTACK\n");
        Tarn_my_exit(1);
    }
    SWITCHSTACK(TL_curstack, prev->args);
    TL_curstackinfo = prev;
}

/* ---- Context records. ---- */

I32 Tarn_cxinc(void)
{
    const IV old = (IV)cxstack_max + 1;
    const I32 records = S_grown(old, (IV)cxstack_max * 3 / 2 + 1);
    Renew(cxstack, records, CX_FRAME);
    if (records > old)
        memset((void *)(cxstack + old), 0xAB, (size_t)(records - old) * sizeof(CX_FRAME));
    cxstack_max = records - 1;
    return cxstack_ix + 1;
}

void Tarn_cx_dump(CX_FRAME *cx)
{
    TARN_UNUSED(cx);
}

/* ---- Marks, scopes, the save stack. ---- */

I32 *Tarn_markstack_grow(void)
{
    const IV oldmax = TL_markstack_max - TL_markstack;
    const I32 newmax = S_grown(oldmax, oldmax * 3 / 2);
    Renew(TL_markstack, newmax, I32);
    TL_markstack_ptr = TL_markstack + oldmax;
    TL_markstack_max = TL_markstack + newmax;
    return TL_markstack_ptr;
}

void Tarn_push_scope(void)
{
    if (UNLIKELY(TL_scopestack_ix == TL_scopestack_max)) {
        TL_scopestack_max = S_grown(TL_scopestack_max, (IV)TL_scopestack_max * 3 / 2);
        Renew(TL_scopestack, TL_scopestack_max, I32);
    }
    TL_scopestack[TL_scopestack_ix++] = TL_savestack_ix;
}

void Tarn_pop_scope(void)
{
    const I32 oldsave = TL_scopestack[--TL_scopestack_ix];
    if (TL_savestack_ix > oldsave)
        Tarn_leave_scope(oldsave);
}

void Tarn_savestack_grow(void)
{
    TL_savestack_max = S_checked_i32((IV)TL_savestack_max * 3 / 2 + 4);
    Renew(TL_savestack, TL_savestack_max, ANY);
}

void Tarn_savestack_grow_cnt(I32 need)
{
    TL_savestack_max = S_checked_i32((IV)TL_savestack_ix + need);
    Renew(TL_savestack, TL_savestack_max, ANY);
}

/* ---- Temporaries. ---- */

void Tarn_tmps_grow(SSize_t n)
{
    if (n < 128)
        n = TL_tmps_max < 512 ? 128 : 512;
    TL_tmps_max = S_checked_i32((IV)TL_tmps_ix + n + 1);
    Renew(TL_tmps_stack, TL_tmps_max, SV *);
}

void Tarn_free_tmps(void)
{
    /* The index is read again each round: a destructor run by a release may push more mortals. */
    while (TL_tmps_ix > TL_tmps_floor) {
        SV *const sv = TL_tmps_stack[TL_tmps_ix];
        TL_tmps_stack[TL_tmps_ix--] = nullptr;
        if (sv && sv != &TL_sv_undef) {
            SvTEMP_off(sv);
            SvREFCNT_dec(sv);
        }
    }
}

/* ---- Pushing save entries. ---- */

void Tarn_save_pushptr(void *ptr, int type)
{
    SSCHECK(2);
    SSPUSHPTR(ptr);
    SSPUSHINT(type);
}

void Tarn_save_pushptrptr(void *ptr1, void *ptr2, int type)
{
    SSCHECK(3);
    SSPUSHPTR(ptr1);
    SSPUSHPTR(ptr2);
    SSPUSHINT(type);
}

void Tarn_save_pushi32ptr(I32 i, void *ptr, int type)
{
    SSCHECK(3);
    SSPUSHINT(i);
    SSPUSHPTR(ptr);
    SSPUSHINT(type);
}

static void S_save_pushptri32ptr(void *ptr1, I32 i, void *ptr2, int type)
{
    SSCHECK(4);
    SSPUSHPTR(ptr1);
    SSPUSHINT(i);
    SSPUSHPTR(ptr2);
    SSPUSHINT(type);
}

/* Installs a new value in a localised slot (unless the old one is kept) and hands the old one's container
   magic on to it. The old value's count now belongs to the save entry. */
static SV *S_save_scalar_at(SV **sptr, U32 flags)
{
    SV *const osv = *sptr;
    SV *const sv = (flags & SAVEarg_KEEPOLD) ? osv : (*sptr = Tarn_newSV(0));

    if (osv && SvTYPE(osv) >= SVt_PVMG && SvMAGIC(osv) && SvTYPE(osv) != SVt_PVGV) {
        if (SvGMAGICAL(osv)) {
            const bool oldtainted = TL_tainted;
            SvFLAGS(osv) |= (SvFLAGS(osv) & (SVp_IOK | SVp_NOK | SVp_POK)) >> 4;
            TL_tainted = oldtainted;
        }
        if (!(flags & SAVEarg_KEEPOLD))
            Tarn_mg_localize(osv, sv, (flags & SAVEarg_SETMAGIC) != 0);
    }
    return sv;
}

SV *Tarn_save_scalar(GV *gv)
{
    if (!GvSV(gv))
        Tarn_gv_add_by_type(gv, SVt_NULL);
    SV **const sptr = &GvSV(gv);
    if (SvGMAGICAL(*sptr)) {
        TL_localizing = 1;
        Tarn_mg_get(*sptr);
        TL_localizing = 0;
    }
    Tarn_save_pushptrptr(SvREFCNT_inc(gv), SvREFCNT_inc(*sptr), SAVEt_SCALAR);
    return S_save_scalar_at(sptr, SAVEarg_SETMAGIC);
}

SV *Tarn_save_svref(SV **sptr)
{
    if (*sptr && SvGMAGICAL(*sptr))
        Tarn_mg_get(*sptr);
    Tarn_save_pushptrptr(sptr, SvREFCNT_inc(*sptr), SAVEt_SVREF);
    return S_save_scalar_at(sptr, SAVEarg_SETMAGIC);
}

void Tarn_save_generic_svref(SV **sptr)
{
    Tarn_save_pushptrptr(sptr, SvREFCNT_inc(*sptr), SAVEt_GENERIC_SVREF);
}

void Tarn_save_generic_pvref(char **str)
{
    Tarn_save_pushptrptr(*str, str, SAVEt_GENERIC_PVREF);
}

void Tarn_save_shared_pvref(char **str)
{
    Tarn_save_pushptrptr(str, *str, SAVEt_SHARED_PVREF);
}

void Tarn_save_set_svflags(SV *sv, U32 mask, U32 val)
{
    SSCHECK(4);
    SSPUSHPTR(sv);
    SSPUSHINT(mask);
    SSPUSHINT(val);
    SSPUSHINT(SAVEt_SET_SVFLAGS);
}

void Tarn_save_gp(GV *gv, I32 empty)
{
    /* The new or shared body is had before the entry is pushed, and installed right after it, so that a
       croak on the way never leaves the entry restoring a body the glob still uses. */
    GP *const ogp = GvGP(gv);
    GP *const gp = empty ? Tarn_newGP(gv) : Tarn_gp_ref(ogp);
    Tarn_save_pushptrptr(SvREFCNT_inc(gv), ogp, SAVEt_GP);

    if (empty) {
        GvGP(gv) = gp;
        if (ogp->gp_cv && !ogp->gp_cvgen && GvSTASH(gv))
            Tarn_linorder_method_changed_in(GvSTASH(gv));
        if (ogp->gp_io && (IoFLAGS(ogp->gp_io) & IOf_ARGV)) {
            /* The magic ARGV handle keeps being one while the glob is localised. */
            gp->gp_io = MUTABLE_IO(Tarn_newSV_type(SVt_PVIO));
            IoFLAGS(gp->gp_io) |= IOf_ARGV | IOf_START;
        }
        if (gv == TL_errgv)
            GvSV(gv) = Tarn_newSV(0);
    }
    else {
        GvFLAGS(gv) |= GVf_INTRO;
    }
}

AV *Tarn_save_ary(GV *gv)
{
    if (!GvAV(gv))
        Tarn_gv_add_by_type(gv, SVt_PVAV);
    AV *const oav = GvAV(gv);
    if (!AvREAL(oav) && AvREIFY(oav))
        Tarn_av_reify(oav);
    Tarn_save_pushptrptr(gv, oav, SAVEt_ARY);

    AV *const av = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
    GvAV(gv) = av;
    if (SvMAGIC(oav))
        Tarn_mg_localize(MUTABLE_SV(oav), MUTABLE_SV(av), true);
    return av;
}

HV *Tarn_save_hash(GV *gv)
{
    if (!GvHV(gv))
        Tarn_gv_add_by_type(gv, SVt_PVHV);
    HV *const ohv = GvHV(gv);
    Tarn_save_pushptrptr(gv, ohv, SAVEt_HASH);

    HV *const hv = MUTABLE_HV(Tarn_newSV_type(SVt_PVHV));
    GvHV(gv) = hv;
    if (SvMAGIC(ohv))
        Tarn_mg_localize(MUTABLE_SV(ohv), MUTABLE_SV(hv), true);
    return hv;
}

void Tarn_save_item(SV *item)
{
    Tarn_save_pushptrptr(item, Tarn_newSVsv(item), SAVEt_ITEM);
}

void Tarn_save_bool(bool *boolp)
{
    SSCHECK(3);
    SSPUSHBOOL(*boolp);
    SSPUSHPTR(boolp);
    SSPUSHINT(SAVEt_BOOL);
}

void Tarn_save_int(int *intp)
{
    Tarn_save_pushi32ptr(*intp, intp, SAVEt_INT);
}

void Tarn_save_I8(I8 *bytep)
{
    Tarn_save_pushi32ptr(*bytep, bytep, SAVEt_I8);
}

void Tarn_save_I16(I16 *intp)
{
    Tarn_save_pushi32ptr(*intp, intp, SAVEt_I16);
}

void Tarn_save_I32(I32 *intp)
{
    Tarn_save_pushi32ptr(*intp, intp, SAVEt_I32);
}

void Tarn_save_pptr(char **pptr)
{
    Tarn_save_pushptrptr(*pptr, pptr, SAVEt_PPTR);
}

void Tarn_save_vptr(void *ptr)
{
    Tarn_save_pushptrptr(*(void **)ptr, ptr, SAVEt_VPTR);
}

void Tarn_save_sptr(SV **sptr)
{
    Tarn_save_pushptrptr(*sptr, sptr, SAVEt_SPTR);
}

void Tarn_save_hptr(HV **hptr)
{
    Tarn_save_pushptrptr(*hptr, hptr, SAVEt_HPTR);
}

void Tarn_save_aptr(AV **aptr)
{
    Tarn_save_pushptrptr(*aptr, aptr, SAVEt_APTR);
}

void Tarn_save_padsv_and_mortalize(PADOFFSET off)
{
    SSCHECK(4);
    SSPUSHPTR(SvREFCNT_inc(TL_curpad[off]));
    SSPUSHPTR(TL_comppad);
    SSPUSHIV((IV)off);
    SSPUSHINT(SAVEt_PADSV_AND_MORTALIZE);
}

void Tarn_save_clearsv(SV **svp)
{
    SSCHECK(2);
    SSPUSHIV(svp - TL_curpad);
    SSPUSHINT(SAVEt_CLEARSV);
    SvFLAGS_off(*svp, SVs_PADSTALE);
}

void Tarn_save_delete(HV *hv, char *key, I32 klen)
{
    S_save_pushptri32ptr(key, klen, SvREFCNT_inc(hv), SAVEt_DELETE);
}

void Tarn_save_hdelete(HV *hv, SV *keysv)
{
    STRLEN len;
    const char *const key = SvPV(keysv, len);
    if (len > (STRLEN)I32_MAX)
        Tarn_croak("%s", TL_memory_wrap);
    Tarn_save_delete(hv, Tarn_savepvn(key, (I32)len), SvUTF8(keysv) ? -(I32)len : (I32)len);
}

void Tarn_save_adelete(AV *av, I32 key)
{
    Tarn_save_pushi32ptr(key, SvREFCNT_inc(av), SAVEt_ADELETE);
}

void Tarn_save_destructor(DESTRUCTORFUNC_NOCONTEXT_t f, void *p)
{
    SSCHECK(3);
    SSPUSHDPTR(f);
    SSPUSHPTR(p);
    SSPUSHINT(SAVEt_DESTRUCTOR);
}

void Tarn_save_destructor_x(DESTRUCTORFUNC_t f, void *p)
{
    SSCHECK(3);
    SSPUSHDXPTR(f);
    SSPUSHPTR(p);
    SSPUSHINT(SAVEt_DESTRUCTOR_X);
}

void Tarn_save_hints(void)
{
    struct refcounted_he *const chain = TL_compiling.cop_hints_hash;
    if (TL_hints & HINT_LOCALIZE_HH) {
        /* The copy is made before any cell is pushed: a half-pushed entry would wreck the unwinding. */
        HV *const oldhh = GvHV(TL_hintgv);
        HV *const copy = Tarn_hv_copy_hints_hv(oldhh);
        SSCHECK(4);
        SSPUSHPTR(oldhh);
        GvHV(TL_hintgv) = copy;
    }
    else {
        SSCHECK(3);
    }
    if (chain)
        chain->refcounted_he_refcnt++;
    SSPUSHINT(TL_hints);
    SSPUSHPTR(chain);
    SSPUSHINT(SAVEt_HINTS);
}

/* Localises an element: kind 24 for an array, 25 for a hash, then the new value goes in. */
static void S_save_elem(SV *container, SV *key_or_null, I32 index, SV **sptr, U32 flags, int type)
{
    if (*sptr && SvGMAGICAL(*sptr))
        Tarn_mg_get(*sptr);
    SV *const keycopy = type == SAVEt_HELEM ? Tarn_newSVsv(key_or_null) : nullptr;
    SSCHECK(4);
    SSPUSHPTR(SvREFCNT_inc(container));
    if (type == SAVEt_AELEM)
        SSPUSHINT(index);
    else
        SSPUSHPTR(keycopy);
    SSPUSHPTR(SvREFCNT_inc(*sptr));
    SSPUSHINT(type);
    /* A borrowed element of a not yet real array is held for the restore, which gives the count back. */
    if (type == SAVEt_AELEM && !AvREAL(container) && AvREIFY(container))
        SvREFCNT_inc(*sptr);
    SV *const sv = S_save_scalar_at(sptr, flags);
    if (flags & SAVEarg_KEEPOLD)
        return;
    if (SvRMAGICAL(sv) && Tarn_mg_find(sv, 'p'))
        Tarn_sv_2mortal(sv);
}

void Tarn_save_aelem_flags(AV *av, I32 idx, SV **sptr, U32 flags)
{
    S_save_elem(MUTABLE_SV(av), nullptr, idx, sptr, flags, SAVEt_AELEM);
}

void Tarn_save_helem_flags(HV *hv, SV *key, SV **sptr, U32 flags)
{
    S_save_elem(MUTABLE_SV(hv), key, 0, sptr, flags, SAVEt_HELEM);
}

I32 Tarn_save_alloc(I32 size, I32 pad)
{
    const IV cells = 1 + ((IV)size + pad - 1) / (IV)sizeof(ANY);
    const IV start = (IV)pad + (IV)TL_savestack_ix * (IV)sizeof(ANY);
    if (size < 0 || pad < 0 || cells + TL_savestack_ix + 2 > (IV)I32_MAX || start > (IV)I32_MAX)
        Tarn_croak("%s", TL_memory_wrap);
    const I32 elems = (I32)cells;
    if (TL_savestack_ix + elems + 2 > TL_savestack_max)
        Tarn_savestack_grow_cnt(elems + 2);
    TL_savestack_ix += elems;
    SSPUSHINT(elems);
    SSPUSHINT(SAVEt_ALLOC);
    return (I32)start;
}

/* ---- Scope exit. ---- */

/* Set magic on a value being put back: only container magic runs, and it can tell by TL_localizing 2. */
static void S_restore_magic_set(SV *sv)
{
    TL_localizing = 2;
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
    TL_localizing = 0;
}

/* The saved value returns to its slot; the one installed meanwhile is released, then the entry's own
   count on the saved value and on the container (glob, array or hash; may be null). */
static void S_restore_value(SV **ptr, SV *value, SV *container)
{
    SV *const sv = *ptr;
    *ptr = value;
    SvREFCNT_dec(sv);
    S_restore_magic_set(value);
    SvREFCNT_dec(value);
    SvREFCNT_dec(container);
}

/* The element comes back through the container's own lookup, which may be tied. */
static void S_restore_elem(SV **svp, SV *container, SV *value)
{
    if (svp) {
        SV *const sv = *svp;
        if (sv && sv != &TL_sv_undef) {
            if (SvRMAGICAL(container) && Tarn_mg_find(container, 'P'))
                SvREFCNT_inc_simple_void_NN(sv);
            S_restore_value(svp, value, container);
            return;
        }
    }
    SvREFCNT_dec(container);
    SvREFCNT_dec(value);
}

/* A lexical at the end of its scope is made ready for the next entry into it: cleared in place when nobody
   else holds it, else replaced, so that a closure keeps the old one. */
void Tarn_clear_lexical(SV **ptr)
{
    SV *const sv = *ptr;
    if (UNLIKELY(TL_main_leaving) && (SvTYPE(sv) == SVt_PVAV || SvTYPE(sv) == SVt_PVHV) && SvREFCNT(sv) == 1
        && !SvMAGICAL(sv) && !SvOBJECT(sv)) {
        if (!TL_exit_kept)
            TL_exit_kept = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
        Tarn_av_push(TL_exit_kept, SvREFCNT_inc_NN(sv));
        return;
    }
    if (SvREFCNT(sv) <= 1 && !SvOBJECT(sv)) {
        if (SvPADMY(sv) && !SvFAKE(sv))
            SvREADONLY_off(sv);
        if (SvTHINKFIRST(sv))
            Tarn_sv_force_normal_flags(sv, SVarg_UNREF_NOW);
        if (SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv))
            Tarn_mg_free(sv);
        switch (SvTYPE(sv)) {
        case SVt_NULL:
            break;
        case SVt_PVAV:
            Tarn_av_clear(MUTABLE_AV(sv));
            break;
        case SVt_PVHV:
            Tarn_hv_clear(MUTABLE_HV(sv));
            break;
        case SVt_PVCV:
            Tarn_croak("panic: leave_scope pad code");
        default:
            SvOK_off(sv);
            if (SvOOK(sv))
                Tarn_sv_backoff(sv);
            break;
        }
        SvFLAGS_on(sv, SVs_PADSTALE);
    }
    else {
        const U32 padflags = SvFLAGS(sv) & (SVs_PADMY | SVs_PADTMP);
        switch (SvTYPE(sv)) {
        case SVt_PVAV:
            *ptr = Tarn_newSV_type(SVt_PVAV);
            break;
        case SVt_PVHV:
            *ptr = Tarn_newSV_type(SVt_PVHV);
            break;
        default:
            *ptr = Tarn_newSV(0);
            break;
        }
        SvREFCNT_dec(sv);
        SvFLAGS_on(*ptr, padflags | SVs_PADSTALE);
    }
}

/* The general clearing of a sub record's lexicals from the last held down, as the undo of their entries
   runs it (the taint flag off for each, back as it was after). Each leaves the record before it is
   cleared, so that an exit out of a destructor leaves none to be cleared twice; the record is found again
   each time. */
static TARN_NOINLINE void S_clear_sub_lexicals_general(const CX_FRAME *held)
{
    const I32 cxix = (I32)(held - cxstack);
    const bool was_tainted = TL_tainted;
    for (;;) {
        CX_FRAME *const cx = &cxstack[cxix];
        const U16 n = cx->cx_blk.u.cx_sub.lex_count;
        if (!n)
            break;
        cx->cx_blk.u.cx_sub.lex_count = (U16)(n - 1);
        TL_tainted = false;
        Tarn_clear_lexical(&TL_curpad[cx->cx_blk.u.cx_sub.lex_slots[n - 1]]);
    }
    TL_tainted = was_tainted;
}

/* The plain ones in a loop that runs no code; from the first that is not, the rest goes out of line. */
void Tarn_clear_sub_lexicals(CX_FRAME *cx)
{
    SV **const pad = TL_curpad;
    U32 n = cx->cx_blk.u.cx_sub.lex_count;
    do {
        n--;
        if (!S_clear_plain_lexical(pad[cx->cx_blk.u.cx_sub.lex_slots[n]])) {
            cx->cx_blk.u.cx_sub.lex_count = (U16)(n + 1);
            S_clear_sub_lexicals_general(cx);
            return;
        }
    } while (n);
    cx->cx_blk.u.cx_sub.lex_count = 0;
}

static void S_restore_hints(void)
{
    struct refcounted_he *const chain = (struct refcounted_he *)SSPOPPTR;
    const U32 bits = (U32)SSPOPINT;
    HV *const savedhh = (bits & HINT_LOCALIZE_HH) ? (HV *)SSPOPPTR : nullptr;

    if ((TL_hints & HINT_LOCALIZE_HH) && GvHV(TL_hintgv)) {
        HV *const cur = GvHV(TL_hintgv);
        GvHV(TL_hintgv) = nullptr;
        SvREFCNT_dec(cur);
    }
    if (TL_compiling.cop_hints_hash)
        Tarn_refcounted_he_free(TL_compiling.cop_hints_hash);
    TL_compiling.cop_hints_hash = chain;
    TL_hints = bits;
    if (bits & HINT_LOCALIZE_HH) {
        HV *const cur = GvHV(TL_hintgv);
        GvHV(TL_hintgv) = savedhh;
        SvREFCNT_dec(cur);
    }
    else if (!GvHV(TL_hintgv)) {
        /* %^H always exists: an empty one with its magic when none came back. */
        HV *const hv = MUTABLE_HV(Tarn_newSV_type(SVt_PVHV));
        GvHV(TL_hintgv) = hv;
        Tarn_sv_magic(MUTABLE_SV(hv), nullptr, 'H', nullptr, 0);
    }
}

static void S_restore_arybase(void)
{
    COP *const cop = (COP *)SSPOPPTR;
    const I32 base = SSPOPINT;
    if (base == 0 && !(cop->cop_hints & HINT_ARYBASE))
        return;
    cop->cop_hints |= HINT_ARYBASE;
    if (cop == &TL_compiling) {
        SV *const sv = Tarn_newSViv(base);
        (void)Tarn_hv_common_key_len(GvHV(TL_hintgv), "$[", 2, HVACT_STORE, sv, 0);
        if (SvSMAGICAL(sv))
            Tarn_mg_set(sv);
        TL_hints |= HINT_ARYBASE;
    }
    else {
        cop->cop_hints_hash = Tarn_refcounted_he_new(cop->cop_hints_hash,
                                                     Tarn_sv_2mortal(Tarn_newSVpvn("$[", 2)),
                                                     Tarn_sv_2mortal(Tarn_newSViv(base)));
    }
}

/* Buffers the engine allocated since the state was saved go; the saved state comes back whole. */
static void S_restore_reg_state(void)
{
    const I32 cells = (I32)SAVESTACK_ALLOC_FOR_RE_SAVE_STATE;
    TL_savestack_ix -= cells;
    const struct match_state *const saved = (const struct match_state *)(void *)(TL_savestack + TL_savestack_ix);
    if (TL_reg_state.open_starts != saved->open_starts)
        Safefree(TL_reg_state.open_starts);
    if (TL_reg_state.pos_cache != saved->pos_cache)
        Safefree(TL_reg_state.pos_cache);
    Copy(saved, &TL_reg_state, 1, struct match_state);
}

/* The pattern engine made safe to re-enter while script code runs in the middle of a match (die and warn
   hooks, a tied STDERR, loading tables). */
void Tarn_save_matchkit_context(void)
{
    SAVEVPTR(TL_curcop);

    /* The whole match state goes onto the save stack; leaving the scope copies it back. */
    const I32 cells = (I32)SAVESTACK_ALLOC_FOR_RE_SAVE_STATE;
    SSCHECK(cells + 1);
    Copy(&TL_reg_state, (struct match_state *)(void *)(TL_savestack + TL_savestack_ix), 1, struct match_state);
    TL_savestack_ix += cells;
    SSPUSHINT(SAVEt_REG_STATE);

    /* A nested match allocates buffers of its own: the outer match's, kept in the saved copy, must not
       be freed or grown under it. */
    TL_reg_state.open_starts = nullptr;
    TL_reg_state.open_starts_size = 0;
    TL_reg_state.pos_cache = nullptr;
    TL_reg_state.pos_cache_size = 0;
    TL_reg_state.saved_subject_copy = nullptr;
    TL_reg_state.saved_subject_copy_len = 0;
    TL_reg_state.cache_wait_max = 0;
    TL_reg_state.cache_wait_left = 0;

    /* The capture variables of the last successful match keep their values; those never used are not
       created. */
    const PMOP *const pm = TL_curpm;
    if (!pm || !pm->op_pmregexp)
        return;
    for (U32 i = 1; i <= RX_BODY(pm->op_pmregexp)->group_count; i++) {
        char digits[16];
        const int len = Tarn_my_snprintf(digits, sizeof digits, "%lu", (unsigned long)i);
        SV **const svp = hv_fetch(TL_defstash, digits, len, false);
        GV *const gv = svp ? (GV *)*svp : nullptr;
        if (gv && SvTYPE(gv) == SVt_PVGV && GvSV(gv))
            (void)Tarn_save_scalar(gv);
    }
}

void Tarn_leave_scope(I32 base)
{
    if (base < -1)
        Tarn_croak("panic: corrupt saved stack index");

    const bool was_tainted = TL_tainted;
    /* Each cell is popped as it is read, so that a restore that runs code (a destructor, set magic, a tie
       method) may push and unwind entries of its own above the one being restored. */
    while (TL_savestack_ix > base) {
        TL_tainted = false;
        const I32 type = SSPOPINT;
        switch (type) {
        case SAVEt_ITEM: {
            SV *const value = (SV *)SSPOPPTR;
            SV *const sv = (SV *)SSPOPPTR;
            Tarn_sv_replace(sv, value);
            S_restore_magic_set(sv);
            break;
        }
        case SAVEt_SCALAR: {
            SV *const value = (SV *)SSPOPPTR;
            GV *const gv = (GV *)SSPOPPTR;
            S_restore_value(&GvSV(gv), value, MUTABLE_SV(gv));
            break;
        }
        case SAVEt_ARY: {
            AV *const av = (AV *)SSPOPPTR;
            GV *const gv = (GV *)SSPOPPTR;
            AV *const cur = GvAV(gv);
            GvAV(gv) = av;
            SvREFCNT_dec(cur);
            if (SvMAGICAL(av))
                S_restore_magic_set(MUTABLE_SV(av));
            break;
        }
        case SAVEt_HASH: {
            HV *const hv = (HV *)SSPOPPTR;
            GV *const gv = (GV *)SSPOPPTR;
            HV *const cur = GvHV(gv);
            GvHV(gv) = hv;
            SvREFCNT_dec(cur);
            if (SvMAGICAL(hv))
                S_restore_magic_set(MUTABLE_SV(hv));
            break;
        }
        case SAVEt_INT: {
            int *const ptr = (int *)SSPOPPTR;
            *ptr = SSPOPINT;
            break;
        }
        case SAVEt_LONG: {
            long *const ptr = (long *)SSPOPPTR;
            *ptr = SSPOPLONG;
            break;
        }
        case SAVEt_I32: {
            I32 *const ptr = (I32 *)SSPOPPTR;
            *ptr = SSPOPI32;
            break;
        }
        case SAVEt_IV: {
            IV *const ptr = (IV *)SSPOPPTR;
            *ptr = SSPOPIV;
            break;
        }
        case SAVEt_SPTR:
        case SAVEt_APTR:
        case SAVEt_HPTR:
        case SAVEt_PPTR:
        case SAVEt_VPTR: {
            void **const ptr = (void **)SSPOPPTR;
            *ptr = SSPOPPTR;
            break;
        }
        case SAVEt_NOGV:
            Tarn_sv_clear((SV *)SSPOPPTR);
            break;
        case SAVEt_SVREF: {
            SV *const value = (SV *)SSPOPPTR;
            SV **const ptr = (SV **)SSPOPPTR;
            S_restore_value(ptr, value, nullptr);
            break;
        }
        case SAVEt_GP: {
            GP *const gp = (GP *)SSPOPPTR;
            GV *const gv = (GV *)SSPOPPTR;
            Tarn_gp_free(gv);
            GvGP(gv) = gp;
            if (gp && gp->gp_cv && !gp->gp_cvgen && GvSTASH(gv) && Tarn_hv_name(GvSTASH(gv)))
                Tarn_linorder_method_changed_in(GvSTASH(gv));
            SvREFCNT_dec(gv);
            break;
        }
        case SAVEt_FREESV:
            SvREFCNT_dec((SV *)SSPOPPTR);
            break;
        case SAVEt_FREEOP:
            Tarn_op_free((OP *)SSPOPPTR);
            break;
        case SAVEt_FREEPV:
            Safefree(SSPOPPTR);
            break;
        case SAVEt_CLEARSV: {
            const IV off = SSPOPIV;
            Tarn_clear_lexical(&TL_curpad[off]);
            break;
        }
        case SAVEt_DELETE: {
            HV *const hv = (HV *)SSPOPPTR;
            const I32 klen = SSPOPINT;
            char *const key = (char *)SSPOPPTR;
            (void)Tarn_hv_common_key_len(hv, key, klen, HVACT_DELETE | HVACT_DISCARD, nullptr, 0);
            SvREFCNT_dec(hv);
            Safefree(key);
            break;
        }
        case SAVEt_DESTRUCTOR: {
            void *const arg = SSPOPPTR;
            const DESTRUCTORFUNC_NOCONTEXT_t f = SSPOPDPTR;
            f(arg);
            break;
        }
        case SAVEt_DESTRUCTOR_X: {
            void *const arg = SSPOPPTR;
            const DESTRUCTORFUNC_t f = SSPOPDXPTR;
            f(arg);
            break;
        }
        case SAVEt_REGCONTEXT:
        case SAVEt_ALLOC: {
            /* A block of cells only its owner reads: skipped whole. */
            const I32 cells = SSPOPINT;
            TL_savestack_ix -= cells;
            break;
        }
        case SAVEt_STACK_SP:
            TL_stack_sp = TL_stack_base + SSPOPINT;
            break;
        case SAVEt_I16: {
            I16 *const ptr = (I16 *)SSPOPPTR;
            *ptr = (I16)(U16)(U32)SSPOPINT;
            break;
        }
        case SAVEt_I8: {
            I8 *const ptr = (I8 *)SSPOPPTR;
            *ptr = (I8)(U8)(U32)SSPOPINT;
            break;
        }
        case SAVEt_AELEM: {
            SV *const value = (SV *)SSPOPPTR;
            const I32 idx = SSPOPINT;
            AV *const av = (AV *)SSPOPPTR;
            SV **const svp = Tarn_av_fetch(av, idx, 1);
            if (!AvREAL(av) && AvREIFY(av))
                SvREFCNT_dec(value);
            S_restore_elem(svp, MUTABLE_SV(av), value);
            break;
        }
        case SAVEt_HELEM: {
            SV *const value = (SV *)SSPOPPTR;
            SV *const keysv = (SV *)SSPOPPTR;
            HV *const hv = (HV *)SSPOPPTR;
            HE *const he = (HE *)Tarn_hv_common(hv, keysv, nullptr, 0, 0, HVACT_LVALUE, nullptr, 0);
            SvREFCNT_dec(keysv);
            S_restore_elem(he ? &HeVAL(he) : nullptr, MUTABLE_SV(hv), value);
            break;
        }
        case SAVEt_OP:
            TL_op = (OP *)SSPOPPTR;
            break;
        case SAVEt_HINTS:
            S_restore_hints();
            break;
        case SAVEt_GENERIC_SVREF: {
            SV *const value = (SV *)SSPOPPTR;
            SV **const ptr = (SV **)SSPOPPTR;
            SV *const sv = *ptr;
            *ptr = value;
            SvREFCNT_dec(sv);
            SvREFCNT_dec(value);
            break;
        }
        case SAVEt_COMPPAD:
            TL_comppad = (AV *)SSPOPPTR;
            TL_curpad = TL_comppad ? AvARRAY(TL_comppad) : nullptr;
            break;
        case SAVEt_GENERIC_PVREF: {
            char **const ptr = (char **)SSPOPPTR;
            char *const old = (char *)SSPOPPTR;
            if (*ptr != old) {
                Tarn_safesysfree(*ptr);
                *ptr = old;
            }
            break;
        }
        case SAVEt_PADSV_AND_MORTALIZE: {
            const IV off = SSPOPIV;
            AV *const pad = (AV *)SSPOPPTR;
            SV *const old = (SV *)SSPOPPTR;
            SV **const svp = AvARRAY(pad) + off;
            Tarn_sv_2mortal(*svp);
            *svp = old;
            break;
        }
        case SAVEt_MORTALIZESV:
            Tarn_sv_2mortal((SV *)SSPOPPTR);
            break;
        case SAVEt_SHARED_PVREF: {
            char *const old = (char *)SSPOPPTR;
            char **const ptr = (char **)SSPOPPTR;
            if (*ptr != old) {
                free(*ptr);
                *ptr = old;
            }
            break;
        }
        case SAVEt_BOOL: {
            bool *const ptr = (bool *)SSPOPPTR;
            *ptr = SSPOPBOOL;
            break;
        }
        case SAVEt_SET_SVFLAGS: {
            const U32 val = (U32)SSPOPINT;
            const U32 mask = (U32)SSPOPINT;
            SV *const sv = (SV *)SSPOPPTR;
            SvFLAGS(sv) = (SvFLAGS(sv) & ~mask) | val;
            break;
        }
        case SAVEt_CURSTACK: {
            AV *const to = (AV *)SSPOPPTR;
            AV *const from = (AV *)SSPOPPTR;
            SWITCHSTACK(to, from);
            TL_curstackinfo->args = from;
            break;
        }
        case SAVEt_ARYBASE:
            S_restore_arybase();
            break;
        case SAVEt_REG_STATE:
            S_restore_reg_state();
            break;
        case SAVEt_COP_WARNINGS: {
            STRLEN *const saved = (STRLEN *)SSPOPPTR;
            if (!S_WARN_SPECIAL(TL_compiling.cop_warnings))
                free(TL_compiling.cop_warnings);
            TL_compiling.cop_warnings = saved;
            break;
        }
        case SAVEt_CX_STACK_POS: {
            const I32 ix = SSPOPINT;
            cxstack[ix].cx_blk.saved_sp = SSPOPINT;
            break;
        }
        case SAVEt_PARSER:
            Tarn_parser_free((struct parser_state *)SSPOPPTR);
            break;
        case SAVEt_ADELETE: {
            AV *const av = (AV *)SSPOPPTR;
            const I32 idx = SSPOPINT;
            Tarn_av_delete(av, idx, G_DISCARD);
            SvREFCNT_dec(av);
            break;
        }
        default:
            Tarn_croak("panic: leave_scope inconsistency");
        }
    }
    TL_tainted = was_tainted;
}

/* ---- The older save-stack pushes. ---- */

void Tarn_save_freesv(SV *sv)
{
    Tarn_save_pushptr(sv, SAVEt_FREESV);
}

void Tarn_save_mortalizesv(SV *sv)
{
    Tarn_save_pushptr(sv, SAVEt_MORTALIZESV);
}

void Tarn_save_freeop(OP *o)
{
    Tarn_save_pushptr(o, SAVEt_FREEOP);
}

void Tarn_save_freepv(char *pv)
{
    Tarn_save_pushptr(pv, SAVEt_FREEPV);
}

void Tarn_save_op(void)
{
    Tarn_save_pushptr(TL_op, SAVEt_OP);
}

void Tarn_save_long(long *longp)
{
    SSCHECK(3);
    SSPUSHLONG(*longp);
    SSPUSHPTR(longp);
    SSPUSHINT(SAVEt_LONG);
}

void Tarn_save_iv(IV *ivp)
{
    SSCHECK(3);
    SSPUSHIV(*ivp);
    SSPUSHPTR(ivp);
    SSPUSHINT(SAVEt_IV);
}

void Tarn_save_nogv(GV *gv)
{
    SSCHECK(2);
    SSPUSHPTR(gv);
    SSPUSHINT(SAVEt_NOGV);
}

/* Each value from index 1 on is restored from a copy when the scope ends; index 0 is left alone. The
   0x400 bit is part of the old call's flags and means nothing to the copy. */
void Tarn_save_list(SV **sarg, I32 maxsarg)
{
    for (I32 i = 1; i <= maxsarg; i++) {
        SV *const copy = Tarn_newSV(0);
        Tarn_sv_setsv_flags(copy, sarg[i], SVarg_GET_MAGIC | SVarg_SHARE_KEYS | 0x400);
        Tarn_save_pushptrptr(sarg[i], copy, SAVEt_ITEM);
    }
}
