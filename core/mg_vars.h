// mg_vars.h: the table of special names, shared by the glob lookup (what a glob of such a name gets when it is
// made) and the special variables' magic methods (how the value is read and written).
#ifndef TARN_MG_VARS_H
#define TARN_MG_VARS_H

#include "tarn/ext.h"

/* What the glob of a special name gets when it is made (the scalar magic is sv magic named after the glob). */
enum special_setup {
    SPV_SETUP_NONE,       /* nothing */
    SPV_SETUP_MAGIC,      /* scalar magic */
    SPV_SETUP_READONLY,   /* a read-only scalar with scalar magic */
    SPV_SETUP_MATCH,      /* scalar magic for a scalar lookup, noting that the match texts are wanted */
    SPV_SETUP_CHOPSET,    /* the scalar starts as the format break characters; scalar magic */
    SPV_SETUP_ERRNO,      /* multi, scalar magic; a hash lookup loads the errno hash */
    SPV_SETUP_REGDATA,    /* the capture offset arrays @- and @+, and scalar magic */
    SPV_SETUP_DEPRECATED, /* a scalar lookup warns that the variable is gone */
    SPV_SETUP_AUTOFLUSH,  /* the scalar starts as the selected handle's autoflush; scalar magic */
    SPV_SETUP_HINTS,      /* the hints hash %^H, and scalar magic */
    SPV_SETUP_FORMFEED,   /* the scalar starts as a form feed and is the formats' TL_formfeed */
    SPV_SETUP_SUBSEP,     /* the scalar starts as the subscript separator */
    SPV_SETUP_PATCHLEVEL, /* the read-only version number */
    SPV_SETUP_VERSION,    /* the read-only version object */
    SPV_SETUP_ARGV,       /* the handle that reads the files named in @ARGV */
    SPV_SETUP_MULTI,      /* only marked as used more than once */
    SPV_SETUP_ISA,        /* the inheritance array with its magic */
    SPV_SETUP_OVERLOAD,   /* the overloading hash with its magic */
    SPV_SETUP_SIG         /* the signal hash with its magic and one element per signal */
};

#define SPVf_REPORTED 0x01  /* Tarn_is_gv_magical_sv answers true for the name */
#define SPVf_CAPTURE 0x02   /* a match variable: get and set go to the capture buffer `capture` */
#define SPVf_DIGITS 0x04    /* stands for every name of digits that does not start with 0: that capture */
#define SPVf_PREFIX 0x08    /* stands for every name that starts with this one */
#define SPVf_LASTPAREN 0x10 /* $+ and $^N: a group chosen by the match, measured without building it */
#define SPVf_MAIN 0x20      /* the name belongs to main whatever the package it is compiled in */

/* A special name: what its glob gets, and how the sv magic of its scalar reads and writes the value. A null
   get leaves the scalar's value alone; a null set ignores assignments. */
struct special_var {
    const char *name;
    U8 len;
    U8 flags;
    U8 setup;
    I8 capture;
    void (*get)(SV *sv, MAGIC *mg);
    void (*set)(SV *sv, MAGIC *mg);
};

extern "C" {
/* The entry of a name, or null for an ordinary name (mg_vars.cpp). */
const struct special_var *Tarn_magic_special_var(const char *name, STRLEN len);

/* Element paren of @- (end false) or @+ (end true) for the current match, in *out; false when it is undef. */
bool Tarn_magic_regdatum_value(I32 paren, bool end, IV *out);
}

#endif
