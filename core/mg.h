// mg.h: magic records, their function tables, and the magic letters.
#ifndef TARN_MG_H
#define TARN_MG_H

#include "sv.h"

/* The function table of a magic kind. */
typedef struct mgvtbl {
    // The walks in mg.cpp ignore what get, set, clear, free and local return; a copy method's
    // result is added to a count.
    int (*svt_get)(SV *sv, MAGIC *mg);
    int (*svt_set)(SV *sv, MAGIC *mg);
    U32 (*svt_len)(SV *sv, MAGIC *mg);
    int (*svt_clear)(SV *sv, MAGIC *mg);
    int (*svt_free)(SV *sv, MAGIC *mg);
    int (*svt_copy)(SV *sv, MAGIC *mg, SV *nsv, const char *name, I32 namlen);
    int (*svt_dup)(MAGIC *mg, void *param);
    // Receives the new value, not the one being localised.
    int (*svt_local)(SV *nsv, MAGIC *mg);
} MGVTBL;
typedef MGVTBL MAGIC_VTBL;

/* One record of a value's magic chain. */
struct magic {
    MAGIC *mg_moremagic;
    const MGVTBL *mg_virtual;
    U16 mg_private;
    char mg_type;
    U8 mg_flags;
    // Also says what mg_ptr is: above zero the size of an owned buffer, HEf_SVKEY_LEN a value used
    // as key.
    I32 mg_len;
    SV *mg_obj;
    char *mg_ptr;
};

// This bit is shared with MGf_MINMATCH, so it can be read only together with mg_type.
#define MGf_TAINTEDDIR 1
#define MGf_MINMATCH 1
#define MGf_REFCOUNTED 2
// Suspends the get method until the next Tarn_mg_set.
#define MGf_GSKIP 4
// Has effect only if the table also has a copy method.
#define MGf_COPY 8
#define MGf_DUP 0x10
#define MGf_LOCAL 0x20

#define HEf_SVKEY_LEN (-2)

/* The magic letters. */
#define TARN_MAGIC_sv '\0'
#define TARN_MAGIC_arylen '#'
#define TARN_MAGIC_rhash '%'
#define TARN_MAGIC_pos '.'
#define TARN_MAGIC_symtab ':'
#define TARN_MAGIC_backref '<'
#define TARN_MAGIC_arylen_p '@'
#define TARN_MAGIC_overload 'A'
#define TARN_MAGIC_bm 'B'
#define TARN_MAGIC_regdata 'D'
#define TARN_MAGIC_env 'E'
#define TARN_MAGIC_hints 'H'
#define TARN_MAGIC_isa 'I'
#define TARN_MAGIC_dbfile 'L'
#define TARN_MAGIC_shared 'N'
#define TARN_MAGIC_tied 'P'
#define TARN_MAGIC_sig 'S'
// The exception to the pairing of upper and lower case: Tarn_mg_copy does not turn it into u.
#define TARN_MAGIC_uvar 'U'
#define TARN_MAGIC_overload_elem 'a'
#define TARN_MAGIC_overload_table 'c'
#define TARN_MAGIC_regdatum 'd'
#define TARN_MAGIC_envelem 'e'
#define TARN_MAGIC_fm 'f'
#define TARN_MAGIC_regex_global 'g'
#define TARN_MAGIC_hintselem 'h'
#define TARN_MAGIC_isaelem 'i'
#define TARN_MAGIC_nkeys 'k'
#define TARN_MAGIC_dbline 'l'
#define TARN_MAGIC_shared_scalar 'n'
#define TARN_MAGIC_collxfrm 'o'
#define TARN_MAGIC_tiedelem 'p'
#define TARN_MAGIC_tiedscalar 'q'
#define TARN_MAGIC_qr 'r'
#define TARN_MAGIC_sigelem 's'
#define TARN_MAGIC_taint 't'
#define TARN_MAGIC_uvar_elem 'u'
#define TARN_MAGIC_vec 'v'
#define TARN_MAGIC_vstring 'V'
#define TARN_MAGIC_utf8 'w'
#define TARN_MAGIC_substr 'x'
#define TARN_MAGIC_defelem 'y'
#define TARN_MAGIC_ext '~'

// Evaluates sv twice, so the argument must have no side effects.
#define SvTIED_mg(sv, how) (SvRMAGICAL(sv) ? Tarn_mg_find((const SV *)(sv), (how)) : (MAGIC *)nullptr)

#endif
