// Objkeyhash.cpp: binds field hashes, whose reference keys stand for the referent's identity and whose
// entries, in the garbage-collecting mode, go with their objects; the object registry's triggers; and test
// hooks for the core's uvar magic.
#include "tarn/ext.h"
#define TARN_XS_VERSION "1.04"

#define OKH_ID_TAG 0x4944 /* "ID": the ext magic record that caches a referent's identifier */

/* A key action that may create an entry: a store or an lvalue fetch, never a delete. */
#define OKH_MAY_CREATE(action) (!((action) & HVACT_DELETE) && ((action) & (HVACT_STORE | HVACT_LVALUE)))

/* The object registry (identifier to trigger), the script half's hash; counted while the module holds it. */
static HV *S_ob_reg;
/* The scalar the uvar test hooks count in; counted. */
static SV *S_counter;

static I32 OKH_watch_key_id(IV action, SV *field);
static I32 OKH_watch_key_ruze(IV action, SV *field);
static I32 OKH_destroy_obj(IV action, SV *trigger);

typedef I32 (*OKH_ufunc)(IV, SV *);

static OKH_ufunc OKH_mode_2func(IV mode)
{
    return mode == 1 ? OKH_watch_key_id : mode == 2 ? OKH_watch_key_ruze : nullptr;
}

static IV OKH_func_2mode(OKH_ufunc fn)
{
    return fn == OKH_watch_key_id ? 1 : fn == OKH_watch_key_ruze ? 2 : 0;
}

static void OKH_uf_attach(SV *sv, OKH_ufunc val, OKH_ufunc set, IV index, SV *obj)
{
    struct ufuncs uf;
    uf.uf_val = val;
    uf.uf_set = set;
    uf.uf_index = index;
    Tarn_sv_magic(sv, obj, TARN_MAGIC_uvar, (const char *)&uf, (I32)sizeof(uf));
}

/* The mode of a field hash (a hash with uvar magic and no set function), else 0. */
static IV OKH_hash_status(SV *sv)
{
    if (SvTYPE(sv) != SVt_PVHV)
        return 0;
    MAGIC *const mg = Tarn_mg_find(sv, TARN_MAGIC_uvar);
    if (!mg)
        return 0;
    const struct ufuncs *const uf = (const struct ufuncs *)mg->mg_ptr;
    return uf && !uf->uf_set ? OKH_func_2mode(uf->uf_val) : 0;
}

/* The referent's identifier: cached in an ext magic record on the referent, which holds its only count. */
static SV *OKH_obj_id(SV *ref)
{
    SV *const item = SvRV(ref);
    if (SvTYPE(item) >= SVt_PVMG) {
        for (MAGIC *mg = SvMAGIC(item); mg; mg = mg->mg_moremagic)
            if (mg->mg_type == TARN_MAGIC_ext && mg->mg_private == OKH_ID_TAG)
                return mg->mg_obj;
    }
    SV *const id = Tarn_newSVuv((UV)(item));
    MAGIC *const mg = Tarn_sv_magicext(item, id, TARN_MAGIC_ext, nullptr, nullptr, 0);
    mg->mg_private = OKH_ID_TAG;
    SvREFCNT_dec(id);
    return id;
}

/* The content of a trigger: [0] the identifier, [1] the field table. */
static AV *OKH_trigger_content(SV *trigger)
{
    MAGIC *const mg = Tarn_mg_find(trigger, TARN_MAGIC_uvar);
    return mg ? (AV *)mg->mg_obj : nullptr;
}

static SV *OKH_new_trigger(SV *obj, SV *ob_id)
{
    SV *const trigger = Tarn_sv_rvweaken(Tarn_newRV(SvRV(obj)));
    AV *const cont = (AV *)Tarn_sv_2mortal((SV *)Tarn_newAV());
    Tarn_av_store(cont, 0, SvREFCNT_inc(ob_id));
    Tarn_av_store(cont, 1, (SV *)Tarn_newHV());
    OKH_uf_attach(trigger, nullptr, OKH_destroy_obj, 0, (SV *)cont);
    (void)hv_store_ent(S_ob_reg, ob_id, trigger, 0);
    return trigger;
}

static SV *OKH_ask_trigger(SV *ob_id)
{
    HE *const ent = hv_fetch_ent(S_ob_reg, ob_id, 0, 0);
    return ent ? HeVAL(ent) : nullptr;
}

static SV *OKH_get_trigger(SV *obj, SV *ob_id)
{
    SV *const trigger = OKH_ask_trigger(ob_id);
    return trigger ? trigger : OKH_new_trigger(obj, ob_id);
}

static void OKH_mark_field(SV *trigger, SV *field)
{
    AV *const cont = OKH_trigger_content(trigger);
    SV **const svp = cont ? Tarn_av_fetch(cont, 1, 0) : nullptr;
    if (!svp)
        return;
    HV *const field_tab = (HV *)*svp;
    (void)hv_store(field_tab, (const char *)&field, (I32)sizeof(field), Tarn_newRV(field), 0);
}

/* The key of the access under way, in the field hash's uvar record; dies when there is none. */
static MAGIC *OKH_key_record(SV *field, const char *who)
{
    MAGIC *const mg = Tarn_mg_find(field, TARN_MAGIC_uvar);
    if (!mg || !mg->mg_obj)
        Tarn_die("Rogue call of '%s'", who);
    return mg;
}

static I32 OKH_watch_key_id(IV action, SV *field)
{
    TARN_UNUSED(action);
    MAGIC *const mg = OKH_key_record(field, "OKH_watch_key_id");
    if (SvROK(mg->mg_obj))
        mg->mg_obj = OKH_obj_id(mg->mg_obj);
    return 0;
}

static I32 OKH_watch_key_ruze(IV action, SV *field)
{
    MAGIC *const mg = OKH_key_record(field, "OKH_watch_key_ruze");
    SV *const keysv = mg->mg_obj;
    if (SvROK(keysv)) {
        SV *const ob_id = OKH_obj_id(keysv);
        mg->mg_obj = ob_id;
        if (OKH_MAY_CREATE(action))
            OKH_mark_field(OKH_get_trigger(keysv, ob_id), field);
    } else if (OKH_MAY_CREATE(action)) {
        SV *const trigger = OKH_ask_trigger(keysv);
        if (trigger)
            OKH_mark_field(trigger, field);
    }
    return 0;
}

/* The trigger's set function: once the object is gone (the core cleared the weak reference), its entries
   leave every field hash that used it, and its trigger leaves the registry. */
static I32 OKH_destroy_obj(IV action, SV *trigger)
{
    TARN_UNUSED(action);
    if (SvROK(trigger) || TL_in_clean_all || !S_ob_reg)
        return 0;
    AV *const cont = OKH_trigger_content(trigger);
    if (!cont || AvFILLp(cont) < 1)
        return 0;
    SV *const ob_id = AvARRAY(cont)[0];
    HV *const field_tab = (HV *)AvARRAY(cont)[1];
    (void)Tarn_hv_iterinit(field_tab);
    HE *ent;
    while ((ent = Tarn_hv_iternext_flags(field_tab, 0))) {
        SV *const field_ref = HeVAL(ent);
        (void)hv_delete_ent((HV *)SvRV(field_ref), ob_id, HVACT_DISCARD, 0);
    }
    /* the trigger itself goes at the next statement boundary, as a mortal */
    (void)hv_delete_ent(S_ob_reg, ob_id, 0, 0);
    return 0;
}

/* The registry, from the script half's Objkeyhash::_ob_reg. */
static void OKH_global(void)
{
    dSP;
    PUSHMARK(SP);
    PUTBACK;
    const I32 count = Tarn_call_pv("Objkeyhash::_ob_reg", G_SCALAR);
    SPAGAIN;
    SV *const reg = count == 1 ? POPs : nullptr;
    PUTBACK;
    if (!reg || !SvROK(reg) || SvTYPE(SvRV(reg)) != SVt_PVHV)
        Tarn_die("Can't get object registry hash");
    HV *const old = S_ob_reg;
    S_ob_reg = (HV *)SvREFCNT_inc(SvRV(reg));
    SvREFCNT_dec(old);
}

/* After a clone every referent may have moved: each trigger is filed under the object's new identifier,
   and each field hash's entry moves with it. */
static void OKH_fix_trigger(SV *trigger, SV *old_id, SV *new_id)
{
    AV *const cont = OKH_trigger_content(trigger);
    HV *const field_tab = (HV *)AvARRAY(cont)[1];
    HV *const new_tab = Tarn_newHV();
    (void)Tarn_hv_iterinit(field_tab);
    HE *ent;
    while ((ent = Tarn_hv_iternext_flags(field_tab, 0))) {
        SV *const field_ref = HeVAL(ent);
        HV *const field = (HV *)SvRV(field_ref);
        (void)hv_store(new_tab, (const char *)&field, (I32)sizeof(field), SvREFCNT_inc(field_ref), 0);
        SV *const val = hv_delete_ent(field, old_id, 0, 0);
        if (val)
            (void)hv_store_ent(field, new_id, SvREFCNT_inc(val), 0);
    }
    Tarn_av_store(cont, 0, SvREFCNT_inc(new_id));
    Tarn_av_store(cont, 1, (SV *)new_tab);
}

static void OKH_fix_objects(void)
{
    AV *const oblist = (AV *)Tarn_sv_2mortal((SV *)Tarn_newAV());
    (void)Tarn_hv_iterinit(S_ob_reg);
    HE *ent;
    while ((ent = Tarn_hv_iternext_flags(S_ob_reg, 0)))
        Tarn_av_push(oblist, SvREFCNT_inc(Tarn_hv_iterkeysv(ent)));
    for (SSize_t i = 0; i <= AvFILLp(oblist); i++) {
        SV *const old_id = AvARRAY(oblist)[i];
        SV *const trigger = hv_delete_ent(S_ob_reg, old_id, 0, 0);
        if (!trigger || !SvROK(trigger))
            continue;
        SV *const obj = SvRV(trigger);
        SV *const new_id = Tarn_sv_2mortal(Tarn_newSVuv((UV)(obj)));
        for (MAGIC *mg = SvMAGIC(obj); mg; mg = mg->mg_moremagic)
            if (mg->mg_type == TARN_MAGIC_ext && mg->mg_private == OKH_ID_TAG)
                Tarn_sv_setsv(mg->mg_obj, new_id);
        OKH_fix_trigger(trigger, old_id, new_id);
        (void)hv_store_ent(S_ob_reg, new_id, SvREFCNT_inc(trigger), 0);
    }
}

static I32 OKH_inc_var(IV index, SV *which)
{
    TARN_UNUSED(index);
    TARN_UNUSED(which);
    if (S_counter)
        Tarn_sv_setiv(S_counter, 1 + SvIV(S_counter));
    return 0;
}

TARN_XS(XS_Objkeyhash__objkeyhash)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "href, mode");
    SV *const href = ST(0);
    const IV mode = SvIV(ST(1));
    IV status = 0;
    if (mode && SvROK(href) && SvTYPE(SvRV(href)) == SVt_PVHV) {
        SV *const field = SvRV(href);
        OKH_uf_attach(field, OKH_mode_2func(mode), nullptr, 0, nullptr);
        status = OKH_hash_status(field);
    }
    XSRETURN_IV(status);
}

TARN_XS(XS_Objkeyhash_id)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "ref");
    SV *const ref = ST(0);
    /* a copy: changing what id returned must not change the object's identity */
    if (SvROK(ref))
        ST(0) = Tarn_sv_2mortal(Tarn_newSVsv(OKH_obj_id(ref)));
    XSRETURN(1);
}

TARN_XS(XS_Objkeyhash_id_2obj)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "id");
    SV *const trigger = S_ob_reg ? OKH_ask_trigger(ST(0)) : nullptr;
    if (trigger && SvROK(trigger))
        XSRETURN_SV(Tarn_sv_2mortal(Tarn_newRV(SvRV(trigger))));
    XSRETURN_UNDEF;
}

TARN_XS(XS_Objkeyhash_register)
{
    if (items < 1)
        Tarn_croak_xs_usage(cv, "obj, ...");
    SV *const obj = ST(0);
    if (!SvROK(obj))
        Tarn_die("Attempt to register a non-ref");
    SV *const trigger = OKH_get_trigger(obj, OKH_obj_id(obj));
    for (I32 i = 1; i < items; i++) {
        SV *const field_ref = ST(i);
        if (SvROK(field_ref) && SvTYPE(SvRV(field_ref)) == SVt_PVHV)
            OKH_mark_field(trigger, SvRV(field_ref));
    }
    XSRETURN_SV(Tarn_sv_2mortal(Tarn_newRV(SvRV(obj))));
}

TARN_XS(XS_Objkeyhash_CLONE)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "classname");
    STRLEN len;
    const char *const classname = SvPV(ST(0), len);
    if (len == 10 && memEQ(classname, "Objkeyhash", 10)) {
        OKH_global();
        OKH_fix_objects();
    }
    XSRETURN_EMPTY;
}

TARN_XS(XS_Objkeyhash__active_fields)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "obj");
    SV *const obj = ST(0);
    SP -= items;
    if (SvROK(obj)) {
        SV *const ob_id = OKH_obj_id(obj);
        SV *const trigger = OKH_ask_trigger(ob_id);
        AV *const cont = trigger ? OKH_trigger_content(trigger) : nullptr;
        if (cont && AvFILLp(cont) >= 1) {
            HV *const field_tab = (HV *)AvARRAY(cont)[1];
            (void)Tarn_hv_iterinit(field_tab);
            HE *ent;
            while ((ent = Tarn_hv_iternext_flags(field_tab, 0))) {
                HV *const field = (HV *)SvRV(HeVAL(ent));
                if (hv_exists_ent(field, ob_id, 0))
                    mXPUSHs(Tarn_newRV((SV *)field));
            }
        }
    }
    PUTBACK;
}

/* The three uvar test hooks: get (0), set (1), both with no object (2). */
TARN_XS(XS_Objkeyhash__test_uvar_get)
{
    dXSI32;
    if (items != 2)
        Tarn_croak_xs_usage(cv, "svref, countref");
    SV *const svref = ST(0);
    SV *const countref = ST(1);
    if (SvROK(svref) && SvROK(countref)) {
        SV *const old = S_counter;
        S_counter = SvREFCNT_inc(SvRV(countref));
        SvREFCNT_dec(old);
        Tarn_sv_setiv(S_counter, 0);
        SV *const sv = SvRV(svref);
        if (ix == 0)
            OKH_uf_attach(sv, OKH_inc_var, nullptr, 0, S_counter);
        else if (ix == 1)
            OKH_uf_attach(sv, nullptr, OKH_inc_var, 0, S_counter);
        else
            OKH_uf_attach(sv, OKH_inc_var, OKH_inc_var, 0, nullptr);
    }
    XSRETURN_EMPTY;
}

static const struct tarn_xs_entry S_subs[] = {
    {"Objkeyhash::_objkeyhash", XS_Objkeyhash__objkeyhash, "$$", 0},
    {"Objkeyhash::id", XS_Objkeyhash_id, "$", 0},
    {"Objkeyhash::id_2obj", XS_Objkeyhash_id_2obj, "$", 0},
    {"Objkeyhash::register", XS_Objkeyhash_register, "$@", 0},
    {"Objkeyhash::CLONE", XS_Objkeyhash_CLONE, nullptr, 0},
    {"Objkeyhash::_active_fields", XS_Objkeyhash__active_fields, nullptr, 0},
    {"Objkeyhash::_test_uvar_get", XS_Objkeyhash__test_uvar_get, nullptr, 0},
    {"Objkeyhash::_test_uvar_set", XS_Objkeyhash__test_uvar_get, nullptr, 1},
    {"Objkeyhash::_test_uvar_same", XS_Objkeyhash__test_uvar_get, nullptr, 2},
};

/* The registry and the counter go with the interpreter. */
static void S_release(void *)
{
    SvREFCNT_dec(S_ob_reg);
    S_ob_reg = nullptr;
    SvREFCNT_dec(S_counter);
    S_counter = nullptr;
}

TARN_BOOT(Objkeyhash)
{
    TARN_XS_REGISTER(S_subs, "Objkeyhash");
    OKH_global();
    Tarn_call_atexit(S_release, nullptr);
    TARN_BOOT_DONE;
}
