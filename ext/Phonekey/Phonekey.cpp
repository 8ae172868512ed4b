// Phonekey.cpp: Soundex keys: a name reduced to its first letter and three digits for the consonant sounds
// that follow, over bytes or, for UTF-8 strings, over characters.
#include "tarn/ext.h"

#include <ctype.h>
#include <string.h>

#define TARN_XS_VERSION "3.03_01"

static char sv_soundex_table[256];

static void sv_soundex_initialize(void)
{
    memset(sv_soundex_table, 0, sizeof(sv_soundex_table));
    static const struct {
        const char *letters;
        char code;
    } groups[] = {{"AEHIOUWY", '0'}, {"BFPV", '1'}, {"CGJKQSXZ", '2'}, {"DT", '3'}, {"L", '4'}, {"MN", '5'}, {"R", '6'}};
    for (const auto &g : groups)
        for (const char *p = g.letters; *p; p++) {
            sv_soundex_table[(unsigned char)*p] = g.code;
            sv_soundex_table[(unsigned char)tolower((unsigned char)*p)] = g.code;
        }
}

/* The key of a string without letters: the value of $Phonekey::nocode itself (undef when the variable does
   not exist). */
static SV *S_nocode(void)
{
    SV *const nocode = Tarn_get_sv("Phonekey::nocode", 0);
    if (!nocode)
        return &TL_sv_undef;
    return Tarn_sv_2mortal(SvREFCNT_inc(nocode));
}

/* One code unit after another: bytes, or the characters of a UTF-8 string (above 255: no code). */
struct S_units {
    const U8 *p, *end;
    bool utf8;
};

/* The next unit, or -1 at the end. */
static IV S_next(struct S_units *u)
{
    if (u->p >= u->end)
        return -1;
    if (!u->utf8)
        return *u->p++;
    STRLEN len = 0;
    const UV c = Tarn_utf8n_to_uvuni(u->p, (STRLEN)(u->end - u->p), &len, 0);
    if (len == 0)
        return -1;
    u->p += len;
    return (IV)c;
}

static char S_code(IV c) { return c >= 0 && c < 256 ? sv_soundex_table[c] : 0; }

static SV *S_soundex(SV *source, bool utf8)
{
    STRLEN len;
    const char *const s = Tarn_sv_2pv_flags(source, &len, SVarg_GET_MAGIC);
    struct S_units u = {(const U8 *)s, (const U8 *)s + len, utf8};
    IV c;
    while ((c = S_next(&u)) >= 0 && !S_code(c)) {
    }
    if (c < 0)
        return S_nocode();
    char key[5];
    key[0] = (char)toupper((int)c);
    char last = S_code(c);
    int n = 1;
    while (n < 4 && (c = S_next(&u)) >= 0) {
        const char code = S_code(c);
        if (!code || code == last)
            continue;
        last = code;
        if (code != '0')
            key[n++] = code;
    }
    while (n < 4)
        key[n++] = '0';
    key[4] = '\0';
    return Tarn_sv_2mortal(Tarn_newSVpvn(key, 4));
}

TARN_XS(XS_Phonekey_soundex_xs)
{
    sv_soundex_initialize();
    for (I32 i = 0; i < items; i++) {
        SV *const sv = ST(i);
        ST(i) = S_soundex(sv, SvUTF8(sv) && !IN_BYTES);
    }
    XSRETURN(items);
}

static const struct tarn_xs_entry S_subs[] = {
    {"Phonekey::soundex_xs", XS_Phonekey_soundex_xs, nullptr, 0},
};

TARN_BOOT(Phonekey)
{
    TARN_XS_REGISTER(S_subs, "Phonekey");
    TARN_BOOT_DONE;
}
