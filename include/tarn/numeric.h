// numeric.h: number parsing: the scan flags, the number-kind bits, and the decimal writer shared by the
// integer-to-string conversions.
#ifndef TARN_NUMERIC_H
#define TARN_NUMERIC_H

#include "tarnconf.h"
#include "sv.h"

/* 2**63 and 2**64 as doubles: the bounds of the integer conversions. */
#define NV_2_63 9223372036854775808.0
#define NV_2_64 18446744073709551616.0

/* Input flags of the binary, octal and hexadecimal readers. */
#define SCANf_UNDERSCORES 0x1   /* one underscore between two digits is skipped */
#define SCANf_NO_PREFIX 0x2     /* binary and hexadecimal: no "b"/"0b" or "x"/"0x" prefix */
#define SCANf_QUIET_DIGITS 0x4  /* an illegal digit ends the number without a warning */
/* Output flag of the same readers. */
#define SCANf_OVER_UV 0x2       /* the value did not fit 64 bits; the double holds it */

/* What Tarn_grok_number found; 0 means not a number. */
#define NUMf_IN_UV 0x01         /* the integer part fits a UV and was stored */
#define NUMf_OVER_UV 0x02       /* more integer digits than a UV holds */
#define NUMf_NOT_INT 0x04       /* a fraction, an exponent, an infinity or a NaN */
#define NUMf_NEG 0x08           /* a leading minus */
#define NUMf_INF 0x10
#define NUMf_NAN 0x20

/* ---- The functions of this area, by the file that defines them. ---- */
TARN_API_BEGIN

/* numeric.cpp: number parsing */
U32 Tarn_cast_ulong(NV f);
I32 Tarn_cast_i32(NV f);
IV Tarn_cast_iv(NV f);
UV Tarn_cast_uv(NV f);
int Tarn_signbit(NV f);
/* parses binary digits; no refs; warns on an illegal digit or an overflow */
UV Tarn_grok_bin(const char *start, STRLEN *len_p, I32 *flags, NV *result);
/* parses octal digits; no refs; warns on an illegal digit or an overflow */
UV Tarn_grok_oct(const char *start, STRLEN *len_p, I32 *flags, NV *result);
/* parses hex digits; no refs; warns on an illegal digit or an overflow */
UV Tarn_grok_hex(const char *start, STRLEN *len_p, I32 *flags, NV *result);
NV Tarn_scan_bin(const char *start, STRLEN len, STRLEN *retlen);
NV Tarn_scan_oct(const char *start, STRLEN len, STRLEN *retlen);
NV Tarn_scan_hex(const char *start, STRLEN len, STRLEN *retlen);
bool Tarn_grok_numeric_radix(const char **sp, const char *send);
/* the IS_NUMBER_ flags of the text, value through valuep; no refs; never croaks */
int Tarn_grok_number(const char *pv, STRLEN len, UV *valuep);
NV Tarn_my_atof(const char *s);
char *Tarn_my_atof2(const char *orig, NV *value);

/* vutil.cpp: version objects */
const char *Tarn_prescan_version(const char *s, bool strict, const char **errstr, bool *sqv, int *ssaw_decimal,
                                 int *swidth, bool *salpha);
const char *Tarn_scan_version(const char *s, SV *rv, bool qv);
SV *Tarn_new_version(SV *ver); /* new ref to a new version object; get magic on ver; croaks on an invalid version */
/* makes ver a version object in place, returns it borrowed; croaks when invalid */
SV *Tarn_upg_version(SV *ver, bool qv);
bool Tarn_vverify(SV *vs);
SV *Tarn_vnumify(SV *vs);
SV *Tarn_vnormal(SV *vs);
SV *Tarn_vstringify(SV *vs); /* new ref to the version's text (undef borrowed); croaks on a non-version */
int Tarn_vcmp(SV *lhv, SV *rhv); /* -1, 0 or 1; no refs change; croaks "Invalid version object" */
TARN_API_END

#endif
