// thaw_fuzz.cpp: reads arbitrary bytes as a memory image, as thaw does: no input may crash the reader, read
// outside the image, size anything by a count the image cannot hold, exhaust memory or leak. Each input is
// read twice in the same interpreter; the second reading must leave as many values alive as it found (the
// first may create the packages an image blesses into). An image may hold cycles, which the language never
// frees by itself: every reference, tie and container of the result is emptied before the count is taken.
// A cycle the result no longer reaches (a self-reference inside an array only a weak reference held) is
// garbage of the language's own kind too: when values are left, the image is read a third time and the
// values that reading left are emptied the same way; only what survives that is a leak.
// Loading modules is cut off (@INC is emptied), so a class name from an image can name no file.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "fuzz_interp.h"

extern "C" void boot_Storable(CV *cv);

static U8 *S_interp;

static void S_boot_storable(void)
{
    CV *const boot = Tarn_newXS("Storable::bootstrap", boot_Storable, "Storable");
    dSP;
    PUSHMARK(sp);
    XPUSHs(Tarn_sv_2mortal(Tarn_newSVpvn("Storable", 8)));
    PUTBACK;
    (void)Tarn_call_sv((SV *)boot, G_VOID | G_DISCARD);
    (void)Tarn_eval_pv("@INC = (); $SIG{__WARN__} = sub { }; 1", 1);
}

static void S_push(AV *todo, SV *sv)
{
    if (sv && !SvIMMORTAL(sv))
        Tarn_av_push(todo, SvREFCNT_inc(sv));
}

/* Empties everything reachable from root (without running magic or methods), so that cycles fall apart. */
static void S_break_cycles(SV *root)
{
    struct ptr_tbl *const seen = Tarn_ptr_table_new();
    AV *const all = Tarn_newAV();
    AV *const todo = Tarn_newAV();
    S_push(todo, root);
    while (AvFILLp(todo) >= 0) {
        SV *const sv = Tarn_av_pop(todo);
        if (Tarn_ptr_table_fetch(seen, sv)) {
            SvREFCNT_dec(sv);
            continue;
        }
        Tarn_ptr_table_store(seen, sv, sv);
        Tarn_av_push(all, sv);
        if (SvROK(sv))
            S_push(todo, SvRV(sv));
        bool tied = false;
        if (SvTYPE(sv) >= SVt_PVMG && SvRMAGICAL(sv))
            for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic) {
                if (mg->mg_type == 'P')
                    tied = true;
                if (mg->mg_obj && mg->mg_obj != sv)
                    S_push(todo, mg->mg_obj);
                if (mg->mg_len == HEf_SVKEY && mg->mg_ptr)
                    S_push(todo, (SV *)(void *)mg->mg_ptr);
            }
        if (SvTYPE(sv) == SVt_PVAV && !tied && AvREAL(sv))
            for (SSize_t i = 0; i <= AvFILLp((AV *)sv); i++)
                S_push(todo, AvARRAY((AV *)sv)[i]);
        if (SvTYPE(sv) == SVt_PVHV && !tied && HvARRAY((HV *)sv))
            for (STRLEN i = 0; i <= HvMAX((HV *)sv); i++)
                for (HE *he = HvARRAY((HV *)sv)[i]; he; he = HeNEXT(he))
                    S_push(todo, HeVAL(he));
    }
    for (SSize_t i = 0; i <= AvFILLp(all); i++) {
        SV *const sv = AvARRAY(all)[i];
        SvREADONLY_off(sv);
        if (SvROK(sv))
            Tarn_sv_unref_flags(sv, 0);
        if (SvTYPE(sv) >= SVt_PVMG && SvRMAGICAL(sv)) {
            Tarn_sv_unmagic(sv, 'P');
            Tarn_sv_unmagic(sv, 'q');
            Tarn_sv_unmagic(sv, 'p');
        }
        if (SvTYPE(sv) == SVt_PVAV)
            Tarn_av_clear((AV *)sv);
        else if (SvTYPE(sv) == SVt_PVHV)
            Tarn_hv_clear((HV *)sv);
    }
    SvREFCNT_dec(all);
    SvREFCNT_dec(todo);
    Tarn_ptr_table_free(seen);
}

/* One thaw of the bytes; its result, emptied, and its error are thrown away. */
static void S_thaw(const uint8_t *data, size_t size)
{
    const fuzz_input_scope sc = fuzz_input_begin();
    dSP;
    PUSHMARK(sp);
    XPUSHs(Tarn_sv_2mortal(Tarn_newSVpvn((const char *)data, size)));
    PUTBACK;
    const I32 count = Tarn_call_pv("Storable::mretrieve", G_SCALAR | G_EVAL);
    SPAGAIN;
    SV *const result = count == 1 ? SvREFCNT_inc(POPs) : nullptr;
    PUTBACK;
    if (result) {
        S_break_cycles(result);
        SvREFCNT_dec(result);
    }
    fuzz_input_end(sc);
}

/* Every value alive now. */
static struct ptr_tbl *S_snapshot(void)
{
    struct ptr_tbl *const tbl = Tarn_ptr_table_new();
    for (SV *sva = TL_sv_arenaroot; sva; sva = (SV *)SvANY(sva)) {
        const SV *const svend = &sva[SvREFCNT(sva)];
        for (SV *sv = sva + 1; sv < svend; ++sv)
            if (SvTYPE(sv) != (svtype)SVTYPE_FREE && SvREFCNT(sv))
                Tarn_ptr_table_store(tbl, sv, sv);
    }
    return tbl;
}

/* Empties the plain values made since the snapshot (no globs, code, handles or packages). */
static void S_break_new(struct ptr_tbl *before)
{
    AV *const roots = Tarn_newAV();
    for (SV *sva = TL_sv_arenaroot; sva; sva = (SV *)SvANY(sva)) {
        const SV *const svend = &sva[SvREFCNT(sva)];
        for (SV *sv = sva + 1; sv < svend; ++sv) {
            if (SvTYPE(sv) == (svtype)SVTYPE_FREE || !SvREFCNT(sv) || sv == (SV *)roots || Tarn_ptr_table_fetch(before, sv))
                continue;
            const svtype t = SvTYPE(sv);
            if (t == SVt_PVGV || t == SVt_PVCV || t == SVt_PVIO || t == SVt_PVFM || (t == SVt_PVHV && HvNAME_get((HV *)sv)))
                continue;
            Tarn_av_push(roots, SvREFCNT_inc(sv));
        }
    }
    for (SSize_t i = 0; i <= AvFILLp(roots); i++)
        S_break_cycles(AvARRAY(roots)[i]);
    SvREFCNT_dec(roots);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!S_interp) {
        S_interp = fuzz_start_interpreter();
        TL_curcop = &TL_compiling;
        S_boot_storable();
    }
    S_thaw(data, size);
    IV before = TL_sv_count;
    S_thaw(data, size);
    if (TL_sv_count != before) {
        struct ptr_tbl *const snap = S_snapshot();
        before = TL_sv_count;
        S_thaw(data, size);
        S_break_new(snap);
        Tarn_ptr_table_free(snap);
    }
    if (TL_sv_count != before) {
        fprintf(stderr, "thaw_fuzz: reading the image left %ld values alive\n", (long)(TL_sv_count - before));
        abort();
    }
    return 0;
}
