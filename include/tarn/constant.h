// constant.h: how a module publishes the platform's numeric constants as subs of its package, in two forms.
//
// Installed at load time: tables of rows (generated from a list of names by tools/mkconst.cpp, "tables"
// mode) put every defined name into the package's stash as a proxy constant, a reference to a read-only
// value that the core treats as a constant sub; names the platform lacks are declared as bodiless subs and
// recorded in the shared hash %ExtUtils::Constant::ProxySubs::Missing, under the package's name. The
// package's `constant` sub, which the script half's autoloader calls, then only answers with the message.
//
//     #include "Name_tables.inc"                          /* generated: Name_constant_tables */
//     TARN_CONSTANT_PROXY_XS(XS_Name_constant, "Name")
//     TARN_BOOT(Name) { TARN_XS_REGISTER(subs, "Name"); Tarn_constant_install(&Name_constant_tables); TARN_BOOT_DONE; }
//
// Asked at run time: a generated name switch ("switch" mode) maps a name to a type code and an integer, and
// TARN_CONSTANT_SWITCH_XS makes the package's `constant` sub around it.
#ifndef TARN_CONSTANT_H
#define TARN_CONSTANT_H

#include "xs.h"

/* The rows of the installed form. Each table ends with a row whose name is null. */
struct tarn_constant_iv { const char *name; I32 len; IV value; };
struct tarn_constant_nv { const char *name; I32 len; NV value; };
struct tarn_constant_uv { const char *name; I32 len; UV value; };
struct tarn_constant_pv { const char *name; I32 len; const char *value; };
struct tarn_constant_name { const char *name; I32 len; };   /* an always-true or a missing row */

/* One module's tables; a kind the module does not have is null. The package is a string literal. */
struct tarn_constant_tables {
    const char *package;
    const struct tarn_constant_iv *ivs;
    const struct tarn_constant_nv *nvs;
    const struct tarn_constant_uv *uvs;
    const struct tarn_constant_pv *pvs;
    const struct tarn_constant_name *yes;      /* installed as the immortal TL_sv_yes */
    const struct tarn_constant_name *missing;
};

/* The type codes of a name switch; the integer comes through the out-parameter only with LOOKUP_INTEGER. */
#define LOOKUP_NOT_FOUND 1   /* the module does not know the name */
#define LOOKUP_NOT_DEFINED 2 /* a known name that the platform does not define */
#define LOOKUP_INTEGER 3     /* a defined name */
typedef int (*tarn_constant_lookup)(const char *name, STRLEN len, IV *iv_return);

/* The `constant` sub of each form, with the package's name built in. */
#define TARN_CONSTANT_PROXY_XS(xsname, package) \
    TARN_XS(xsname) { Tarn_constant_proxy_xs(cv, ax, items, (package)); }
#define TARN_CONSTANT_SWITCH_XS(xsname, lookup, package) \
    TARN_XS(xsname) { Tarn_constant_switch_xs(cv, ax, items, (package), (lookup)); }

TARN_API_BEGIN
/* constant.cpp: the constant machinery */
/* Installs one constant: takes the value's reference; a proxy constant when the slot is free, else a real
   constant sub. Croaks "Couldn't add key '%s' to %%<package>::" when the stash refuses the name. A module
   that installs computed constants after its tables increments TL_sub_generation after the last one. */
void Tarn_constant_add_symbol(HV *stash, const char *package, const char *name, I32 len, SV *value);
/* The package's hash of missing names, made on first use; borrowed, it lives as long as the interpreter.
   Null when the shared hash refuses the package, or its entry refers to something that is not a hash. */
HV *Tarn_constant_missing_hash(const char *package);
/* Installs every table in the order iv, nv, uv, pv, always-true, then declares and records the missing
   names, and invalidates method caches. Returns the package's stash, borrowed. Croaks as above, and
   "Couldn't add key '%s' to missing_hash". */
HV *Tarn_constant_install(const struct tarn_constant_tables *tables);
/* The whole body of the installed form's `constant` sub: one mortal message for the name it is given. */
void Tarn_constant_proxy_xs(CV *cv, I32 ax, I32 items, const char *package);
/* The whole body of a name switch's `constant` sub: undef and the integer, or one mortal message. */
void Tarn_constant_switch_xs(CV *cv, I32 ax, I32 items, const char *package, tarn_constant_lookup lookup);
TARN_API_END

#endif
