// xs.h: the extension author's kit: the boot function and its checks, native subs that build warning-free,
// the calling op's target and the result macros, registration from a table, and argument checks that all
// croak with one message shape.
//
// ext.h includes this file last, so a module includes "tarn/ext.h" and has all of it; including this file
// alone brings ext.h in as well. A module looks like this:
//
//     #include "tarn/ext.h"
//     #define TARN_XS_VERSION "0.01"
//     TARN_XS(XS_Mod_add) { if (items != 2) Tarn_croak_xs_usage(cv, "a, b"); XSRETURN_IV(SvIV(ST(0)) + SvIV(ST(1))); }
//     static const struct tarn_xs_entry mod_subs[] = { {"Mod::add", XS_Mod_add, "$$", 0} };
//     TARN_BOOT(Mod) { TARN_XS_REGISTER(mod_subs, "Mod"); TARN_BOOT_DONE; }
//
// File names: a module registers every sub under its full name ("Mod::add") with the module's name ("Mod")
// as the source file name. The name is kept, not copied, so it is a string literal.
//
// Formats: IVdf, UVuf, UVxf and NVgf print an IV, a UV (decimal, hexadecimal) and an NV with the message
// functions. Those functions also take %-p, which prints a value (an SV *) as its string, get-magic run and
// UTF-8 kept; %-Np cuts it to N bytes. "%-p" is the way to put a value into a message: no buffer to manage.
//
// Growing the stack: a sub writes as many results as it got arguments over ST(0) .. ST(items - 1) freely,
// but makes room with EXTEND(sp, n) before it writes past them (an mXPUSH macro makes room for its own
// value). EXTEND may move the stack, so slots are reached through ST() or sp after it, never through a
// pointer taken before it.
#ifndef TARN_XS_H
#define TARN_XS_H

#include "ext.h"

/* ---- The interface's version and the sizes a module compiles in. The version goes up whenever a header
   changes a layout or a calling convention that compiled modules depend on. ---- */
#define TARN_API_VERSION 1

/* A symbol the program must find in the module although the module is built with hidden visibility. */
#define TARN_XS_EXPORT __attribute__((visibility("default")))

/* ---- The boot function. TARN_BOOT(Name) { ...; TARN_BOOT_DONE; } defines boot_Name, which the loader calls
   with the package name and, optionally, the version the script half asks for. Before the body runs it
   refuses a module built against headers of another interface version or with other sizes of the value head,
   IV or NV, then checks the argument count and the module's version TARN_XS_VERSION (a string the module
   defines before TARN_BOOT) against the bootstrap parameter, $Name::XS_VERSION or $Name::VERSION. Both
   refusals croak naming the module, at the place of the `use` or `require` that loaded it. The body sees
   cv, ax and items. A Name with "__" in it stands for "::" in the package name. ---- */
#define TARN_BOOT(Name)                                                                                       \
    static void tarn_boot_body_##Name(CV *cv, I32 ax, I32 items);                                             \
    extern "C" TARN_XS_EXPORT void boot_##Name(CV *cv)                                                       \
    {                                                                                                         \
        Tarn_xs_apicheck(cv, TARN_API_VERSION, (U32)sizeof(SV), (U32)sizeof(IV), (U32)sizeof(NV));            \
        dXSARGS;                                                                                              \
        if (items < 1)                                                                                        \
            Tarn_croak_xs_usage(cv, "package, ...");                                                          \
        Tarn_xs_version_bootcheck((U32)items, (U32)ax, TARN_XS_VERSION);                                      \
        tarn_boot_body_##Name(cv, ax, items);                                                                 \
    }                                                                                                         \
    static void tarn_boot_body_##Name([[maybe_unused]] CV *cv, [[maybe_unused]] const I32 ax,                 \
                                      [[maybe_unused]] const I32 items)

/* The end of every boot body: UNITCHECK blocks compiled while the module loaded run now, and the boot
   returns true. */
#define TARN_BOOT_DONE                                                \
    do {                                                              \
        if (TL_unitcheckav)                                           \
            Tarn_call_list(TL_scopestack_ix, TL_unitcheckav);         \
        XSRETURN_YES;                                                 \
    } while (0)

/* ---- A native sub: TARN_XS(XS_Pkg_name) { body }. The body sees cv, sp, mark, ax and items, the mark
   already popped (dXSARGS), and none of them warns when unused. The function is file-private: a module
   hands it to the program through its registration table. ---- */
#define TARN_XS(name)                                                                                         \
    static void name##_body(CV *cv, SV **sp, SV **mark, I32 ax, I32 items);                                   \
    static void name(CV *cv)                                                                                  \
    {                                                                                                         \
        dXSARGS;                                                                                              \
        name##_body(cv, sp, mark, ax, items);                                                                 \
    }                                                                                                         \
    static void name##_body([[maybe_unused]] CV *cv, [[maybe_unused]] SV **sp, [[maybe_unused]] SV **mark,   \
                            [[maybe_unused]] const I32 ax, [[maybe_unused]] const I32 items)

/* The registration record's alias index, for a function registered under several names. */
#define XSANY CvXSUBANY(cv)
#define dXSI32 const I32 ix = (I32)XSANY.xcv_xsubany_iv

/* ---- Results. dXSTARG names the calling op's target (or a new mortal) targ. The XSRETURN_ scalar macros
   store into that target with set-magic and return it as the one result; XSRETURN_SV returns the value
   given (a new value must be mortal). The mXPUSH macros push a new mortal each, making room first. ---- */
#define dXSTARG SV *const targ = Tarn_xs_target()
#define XSRETURN_TARGET_(setter, value)          \
    do {                                         \
        SV *const xsret_targ_ = Tarn_xs_target(); \
        setter(xsret_targ_, value);              \
        ST(0) = xsret_targ_;                     \
        XSRETURN(1);                             \
    } while (0)
#define XSRETURN_IV(v) XSRETURN_TARGET_(Tarn_sv_setiv_mg, (IV)(v))
#define XSRETURN_UV(v) XSRETURN_TARGET_(Tarn_sv_setuv_mg, (UV)(v))
#define XSRETURN_NV(v) XSRETURN_TARGET_(Tarn_sv_setnv_mg, (NV)(v))
#define XSRETURN_PV(v) XSRETURN_TARGET_(Tarn_sv_setpv_mg, (const char *)(v))
#define XSRETURN_SV(v)  \
    do {                \
        ST(0) = (v);    \
        XSRETURN(1);    \
    } while (0)
#define mXPUSHs(s) XPUSHs(Tarn_sv_2mortal(s))
#define mXPUSHi(i) mXPUSHs(Tarn_newSViv((IV)(i)))
#define mXPUSHu(u) mXPUSHs(Tarn_newSVuv((UV)(u)))
#define mXPUSHn(n) mXPUSHs(Tarn_newSVnv((NV)(n)))
#define mXPUSHp(p, len) mXPUSHs(Tarn_newSVpvn((p), (len)))

/* ---- Literal strings: the length is counted at compile time. ---- */
#define newSVpvs(lit) Tarn_newSVpvn(STR_WITH_LEN(lit))
#define sv_setpvs(sv, lit) Tarn_sv_setpvn((sv), STR_WITH_LEN(lit))
#define sv_catpvs(sv, lit) Tarn_sv_catpvn((sv), STR_WITH_LEN(lit))
/* Each calls the hash function itself: a call of hv_fetch or hv_store here would count its arguments before
   STR_WITH_LEN had made two of one. */
#define hv_fetchs(hv, key, lval) \
    ((SV **)Tarn_hv_common_key_len((hv), STR_WITH_LEN(key), (lval) ? (HVACT_SLOT | HVACT_LVALUE) : HVACT_SLOT, nullptr, 0))
#define hv_stores(hv, key, val) ((SV **)Tarn_hv_common_key_len((hv), STR_WITH_LEN(key), HVACT_STORE | HVACT_SLOT, (val), 0))

/* ---- Formats of the machine's integer and float types for the message functions. ---- */
#define IVdf "ld"
#define UVuf "lu"
#define UVxf "lx"
#define NVgf "g"

/* ---- Registration: one record per name; a sub reads its record's ix through dXSI32. A null prototype
   registers none. ---- */
struct tarn_xs_entry {
    const char *name;   /* the full name, "Pkg::sub" */
    XSUBADDR_t fn;
    const char *proto;  /* null: no prototype */
    I32 ix;             /* the alias index */
};
#define TARN_XS_REGISTER(table, file) Tarn_xs_register((table), sizeof(table) / sizeof((table)[0]), (file))

/* ---- The functions of this area, by the file that defines them. ---- */
TARN_API_BEGIN

/* xsreg.cpp: the author kit's run-time half */
/* The boot's interface check; its arguments never change, so that any module can call it. Croaks naming
   the module when a value differs from the program's. */
void Tarn_xs_apicheck(CV *cv, U32 api_version, U32 sv_size, U32 iv_size, U32 nv_size);
/* The boot's version check; croaks naming the module. */
void Tarn_xs_version_bootcheck(U32 items, U32 ax, const char *xs_version);
/* Registers count records with the file name (kept, not copied); may croak as Tarn_newXS does. */
void Tarn_xs_register(const struct tarn_xs_entry *table, size_t count, const char *file);
/* The calling op's pad target when the op has one (OPpENTERSUB_HASTARG), else a new mortal. No magic run. */
SV *Tarn_xs_target(void);
/* Argument checks, get-magic run: each croaks "%s: %s is not ..." with the sub's full name and the
   argument's name, and otherwise give what the argument holds, no reference count given. */
SV *Tarn_xs_ref(CV *cv, SV *arg, const char *argname);
HV *Tarn_xs_hashref(CV *cv, SV *arg, const char *argname);
AV *Tarn_xs_arrayref(CV *cv, SV *arg, const char *argname);
CV *Tarn_xs_coderef(CV *cv, SV *arg, const char *argname);
SV *Tarn_xs_object(CV *cv, SV *arg, const char *argname, const char *classname);
IV Tarn_xs_iv(CV *cv, SV *arg, const char *argname);
const char *Tarn_xs_pv(CV *cv, SV *arg, const char *argname, STRLEN *lenp);

/* ZuveDuzeva.cpp: the dynamic loader's boot function, carried in the program and registered by main */
void boot_ZuveDuzeva(CV *cv);
TARN_API_END

#endif
