// regcomp_class.cpp: bracketed character classes: the class parser that emits ANYOF nodes (bitmap, run-time
// class bits, the list text of wide members), POSIX elements inside classes, and the membership test.
#include <ctype.h>

#include "regcomp_class.h"

/* The named classes by number: the bytes each sets when not under the locale pragma, and the property
   named in the list text. Odd numbers are the complements of the even number before them. */
struct named_class {
    const char *property;
    bool (*member)(U8 c);
};

static bool S_cc_word(U8 c) { return isALNUM(c); }
static bool S_cc_space(U8 c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
static bool S_cc_digit(U8 c) { return isDIGIT(c); }
static bool S_cc_alnum(U8 c) { return isALPHA(c) || isDIGIT(c); }
static bool S_cc_alpha(U8 c) { return isALPHA(c); }
static bool S_cc_ascii(U8 c) { return c < 128; }
static bool S_cc_cntrl(U8 c) { return c < 32 || c == 127; }
static bool S_cc_graph(U8 c) { return c >= 33 && c <= 126; }
static bool S_cc_lower(U8 c) { return c >= 'a' && c <= 'z'; }
static bool S_cc_print(U8 c) { return c >= 32 && c <= 126; }
static bool S_cc_punct(U8 c) { return S_cc_graph(c) && !S_cc_alnum(c); }
static bool S_cc_upper(U8 c) { return c >= 'A' && c <= 'Z'; }
static bool S_cc_xdigit(U8 c) { return isDIGIT(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
static bool S_cc_psxspace(U8 c) { return (c >= 9 && c <= 13) || c == 32; }
static bool S_cc_blank(U8 c) { return c == 9 || c == 32; }
static bool S_cc_vertspace(U8 c) { return (c >= 10 && c <= 13) || c == 133; }
static bool S_cc_horizspace(U8 c) { return c == 9 || c == 32 || c == 160; }

/* Indexed by the even class number divided by two; 16 (number 32) is the property escape. */
static const struct named_class S_named_classes[] = {
    {"Word", S_cc_word},       {"SpaceTarn", S_cc_space}, {"Digit", S_cc_digit}, {"Alnum", S_cc_alnum},
    {"Alpha", S_cc_alpha},     {"ASCII", S_cc_ascii},     {"Cntrl", S_cc_cntrl}, {"Graph", S_cc_graph},
    {"Lower", S_cc_lower},     {"Print", S_cc_print},     {"Punct", S_cc_punct}, {"Upper", S_cc_upper},
    {"XDigit", S_cc_xdigit},   {"Space", S_cc_psxspace},  {"Blank", S_cc_blank},
};

/* The even class number, whether it is a complement, and its table row; false for a number outside. */
static const struct named_class *S_named_class(I32 namedclass)
{
    if (namedclass >= 0 && namedclass < CC_PROPERTY)
        return &S_named_classes[namedclass >> 1];
    return nullptr;
}

/* The byte test of any named class but the property escape, complements included. */
bool Tarn_regclass_named_member(I32 namedclass, U8 c)
{
    bool in;
    switch (namedclass) {
    case CC_VERTSPACE:
    case CC_NVERTSPACE:
        in = S_cc_vertspace(c);
        return namedclass == CC_VERTSPACE ? in : !in;
    case CC_HORIZSPACE:
    case CC_NHORIZSPACE:
        in = S_cc_horizspace(c);
        return namedclass == CC_HORIZSPACE ? in : !in;
    default:
        break;
    }
    const struct named_class *nc = S_named_class(namedclass);
    if (!nc)
        return false;
    in = nc->member(c);
    return (namedclass & 1) ? !in : in;
}

static const char *S_named_property(I32 namedclass)
{
    if (namedclass == CC_VERTSPACE || namedclass == CC_NVERTSPACE)
        return "VertSpace";
    if (namedclass == CC_HORIZSPACE || namedclass == CC_NHORIZSPACE)
        return "HorizSpace";
    const struct named_class *nc = S_named_class(namedclass);
    return nc ? nc->property : nullptr;
}

static bool S_named_is_complement(I32 namedclass)
{
    if (namedclass >= CC_VERTSPACE)
        return namedclass == CC_NVERTSPACE || namedclass == CC_NHORIZSPACE;
    return (namedclass & 1) != 0;
}

/* The POSIX names after "[:" (without a leading "^") and their class numbers. */
static const struct {
    const char *name;
    I32 namedclass;
} S_posix_names[] = {
    {"word", CC_WORD},   {"alpha", CC_ALPHA}, {"space", CC_PSXSPACE}, {"graph", CC_GRAPH},
    {"ascii", CC_ASCII}, {"blank", CC_BLANK}, {"cntrl", CC_CNTRL},    {"alnum", CC_ALNUM},
    {"lower", CC_LOWER}, {"upper", CC_UPPER}, {"digit", CC_DIGIT},    {"print", CC_PRINT},
    {"punct", CC_PUNCT}, {"xdigit", CC_XDIGIT},
};

#define POSIXCC(c) ((c) == ':' || (c) == '=' || (c) == '.')

/* Entered with the parse position just after a "[" inside a class: a POSIX element such as [:alpha:] gives
   its class number and moves past it; anything else leaves the position and gives -1. */
static I32 S_regpposixcc(RExC_state_t *st, I32 value)
{
    if (value != '[' || st->parse >= st->end || !POSIXCC(((U8)*(st->parse))))
        return -1;
    const char c = *st->parse;
    char *const s = st->parse++;
    while (st->parse < st->end && *st->parse != c)
        st->parse++;
    if (st->parse >= st->end) { /* a lone "[:" is two literals */
        st->parse = s;
        return -1;
    }
    const char *const t = st->parse++; /* the closing c */
    if (st->parse >= st->end || *st->parse != ']') {
        st->parse = s;
        return -1;
    }
    st->parse++;
    if (c != ':') {
        if (SIZE_ONLY(st))
            return -1;
        while (st->parse < st->end && *st->parse != ']')
            st->parse++;
        Tarn_reg_fail_markedf(st, st->parse, "POSIX syntax [%c %c] is reserved for future extensions", c, c);
    }
    const char *name = s + 1;
    const bool complement = *name == '^';
    if (complement)
        name++;
    const STRLEN len = (STRLEN)(t - name);
    for (size_t i = 0; i < sizeof(S_posix_names) / sizeof(S_posix_names[0]); i++)
        if (strlen(S_posix_names[i].name) == len && memcmp(S_posix_names[i].name, name, len) == 0)
            return S_posix_names[i].namedclass + (complement ? 1 : 0);
    Tarn_reg_fail_markedf(st, st->parse, "POSIX class [:%.*s:] unknown", (int)(t - s - 1), s + 1);
}

/* At the start of a class whose first character is ":", "=" or ".": a class that reads like a POSIX element
   written outside brackets, such as [:alpha:], is legal but probably meant otherwise. */
static void S_checkposixcc(RExC_state_t *st)
{
    const char c = *st->parse;
    const char *s = st->parse + 1;
    while (s < st->end && isALNUM(*s))
        s++;
    if (s + 1 >= st->end || *s != c || s[1] != ']')
        return;
    if (ckWARN(WARN_REGEXP))
        Tarn_reg_warn_marked(st, packWARN(WARN_REGEXP), s + 2,
                          "POSIX syntax [%c %c] belongs inside character classes", c, c);
    if (c == '=' || c == '.') {
        char *p = st->parse;
        while (p < st->end && *p != ']')
            p++;
        if (p < st->end)
            p++;
        st->parse = p;
        Tarn_reg_fail_markedf(st, st->parse, "POSIX syntax [%c %c] is reserved for future extensions", c, c);
    }
}

/* Reads one character of the pattern at the parse position and moves past it. */
static UV S_class_char(RExC_state_t *st)
{
    if (UTF(st)) {
        STRLEN numlen = 0;
        const UV value = Tarn_utf8n_to_uvuni((const U8 *)st->parse, (STRLEN)(st->end - st->parse), &numlen,
                                             ckWARN(WARN_UTF8) ? 0 : UTF8_ALLOW_CLASS);
        st->parse += numlen ? numlen : 1;
        return value;
    }
    return ((U8)*(st->parse++));
}

/* The list text's line for a property escape \p{...} or \P{...}; the parse position is after the p or P.
   Moves past the property. */
static void S_class_property(RExC_state_t *st, UV letter, SV *listsv)
{
    if (st->parse >= st->end)
        Tarn_reg_fail_markedf(st, st->parse, "Empty \\%c{}", (U8)letter);
    const char *name;
    STRLEN n;
    if (*st->parse == '{') {
        const U8 c = (U8)letter;
        char *e = (char *)memchr(st->parse, '}', (size_t)(st->end - st->parse));
        if (!e)
            Tarn_reg_fail_markedf(st, st->parse, "Missing right brace on \\%c{}", c);
        char *p = st->parse + 1;
        while (p < e && isSPACE(*p))
            p++;
        if (p == e)
            Tarn_reg_fail_markedf(st, st->parse, "Empty \\%c{}", c);
        const char *q = e;
        while (q > p && isSPACE(q[-1]))
            q--;
        name = p;
        n = (STRLEN)(q - p);
        st->parse = e + 1;
    } else {
        name = st->parse;
        n = 1;
        st->parse++;
    }
    if (SIZE_ONLY(st))
        return;
    if (n > 1 && *name == '^') {
        name++;
        n--;
        while (n > 0 && isSPACE(*name)) {
            name++;
            n--;
        }
        letter = letter == 'p' ? 'P' : 'p';
    }
    Tarn_sv_catpvf(listsv, "%cutf8::%.*s\n", letter == 'P' ? '!' : '+', (int)n, name);
}

/* Reads one escape inside a class (the parse position is after the backslash) and gives its value, or a
   named-class number through *namedclassp; false drops the element (an empty \N{}). */
static bool S_class_escape(RExC_state_t *st, UV *valuep, I32 *namedclassp, SV *listsv, U8 *flagsp)
{
    UV value = S_class_char(st);
    bool recode = false;
    switch (value) {
    case 'w': *namedclassp = CC_WORD; break;
    case 'W': *namedclassp = CC_NWORD; break;
    case 's': *namedclassp = CC_SPACE; break;
    case 'S': *namedclassp = CC_NSPACE; break;
    case 'd': *namedclassp = CC_DIGIT; break;
    case 'D': *namedclassp = CC_NDIGIT; break;
    case 'v': *namedclassp = CC_VERTSPACE; break;
    case 'V': *namedclassp = CC_NVERTSPACE; break;
    case 'h': *namedclassp = CC_HORIZSPACE; break;
    case 'H': *namedclassp = CC_NHORIZSPACE; break;
    case 'N': {
        /* an empty \N{} gives no value: the element is dropped */
        I32 nflags = 0;
        if (!Tarn_reg_namedseq(st, &value, &nflags))
            return false;
        break;
    }
    case 'p':
    case 'P':
        S_class_property(st, value, listsv);
        if (!SIZE_ONLY(st))
            *flagsp |= CLSf_WIDE;
        *namedclassp = CC_PROPERTY;
        break;
    case 'n': value = '\n'; break;
    case 'r': value = '\r'; break;
    case 't': value = '\t'; break;
    case 'f': value = '\f'; break;
    case 'b': value = '\b'; break;
    case 'e': value = 27; break;
    case 'a': value = 7; break;
    case 'x':
        if (st->parse < st->end && *st->parse == '{') {
            char *const e = (char *)memchr(st->parse, '}', (size_t)(st->end - st->parse));
            if (!e)
                Tarn_reg_fail_markedf(st, st->parse, "Missing right brace on \\x{}");
            I32 flags = SCANf_UNDERSCORES | SCANf_NO_PREFIX;
            STRLEN numlen = (STRLEN)(e - st->parse - 1);
            value = Tarn_grok_hex(st->parse + 1, &numlen, &flags, nullptr);
            st->parse = e + 1;
        } else {
            I32 flags = SCANf_NO_PREFIX;
            STRLEN numlen = st->end - st->parse < 2 ? (STRLEN)(st->end - st->parse) : 2;
            value = Tarn_grok_hex(st->parse, &numlen, &flags, nullptr);
            st->parse += numlen;
        }
        recode = true;
        break;
    case 'c':
        /* at the end of the text the class is unterminated anyway; nothing past it is read */
        value = 64;
        if (st->parse < st->end) {
            const char c = *st->parse++;
            value = (U8)toUPPER(c) ^ 64;
        }
        break;
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
        /* read again from the digit: an 8 or 9 gives the value 0 and is then read as itself */
        st->parse--;
        I32 flags = 0;
        STRLEN numlen = st->end - st->parse < 3 ? (STRLEN)(st->end - st->parse) : 3;
        value = Tarn_grok_oct(st->parse, &numlen, &flags, nullptr);
        st->parse += numlen;
        recode = true;
        break;
    }
    default:
        if (!SIZE_ONLY(st) && isALPHA(value) && value < 128 && ckWARN(WARN_REGEXP))
            Tarn_reg_warn_marked(st, packWARN(WARN_REGEXP), st->parse,
                              "Unrecognized escape \\%c in character class passed through", (int)value);
        break;
    }
    if (recode && TL_encoding && value < 0x100) {
        SV *enc = TL_encoding;
        value = Tarn_reg_recode((char)value, &enc);
        if (!enc && SIZE_ONLY(st) && ckWARN(WARN_REGEXP))
            Tarn_reg_warn_marked(st, packWARN(WARN_REGEXP), st->parse, "Invalid escape in the specified encoding");
    }
    *valuep = value;
    return true;
}

/* Sets the bitmap bit of a byte, counting it when it was not set before. */
static void S_class_setbit(regnode *ret, UV c, I32 *storedp)
{
    if (!ANYOF_BITMAP_TEST(ret, c)) {
        ANYOF_BITMAP_SET(ret, c);
        (*storedp)++;
    }
}

/* The list line that lets a member under /i match its fold: the fold itself, or an alternate when the fold
   is of several characters (none without alternatesp). */
static void S_class_fold_member(UV value, SV *listsv, AV **alternatesp)
{
    U8 foldbuf[UTF8_MAXBYTES * 3 + 1]; /* a fold is at most three characters */
    STRLEN foldlen = 0;
    const UV f = Tarn_to_uni_fold(value, foldbuf, &foldlen);
    if (foldlen > (STRLEN)UNISKIP(f)) {
        /* a fold of several characters: matched through the alternates */
        if (!alternatesp)
            return;
        if (!*alternatesp)
            *alternatesp = (AV *)sv_2mortal((SV *)Tarn_newAV());
        SV *sv = Tarn_newSVpvn((const char *)foldbuf, foldlen);
        SvUTF8_on(sv);
        Tarn_av_push(*alternatesp, sv);
    } else if (f != value) {
        Tarn_sv_catpvf(listsv, "%04lx\n", (unsigned long)f);
    }
}

/* No character above this one has a case folding. */
#define LAST_FOLDING_CHAR 0x1E921

/* A member that is no named class: one value or the range prevvalue..value. */
static void S_class_store(RExC_state_t *st, regnode *ret, UV prevvalue, UV value, SV *listsv,
                          AV **alternatesp, I32 *storedp)
{
    if (prevvalue < 256) {
        const UV ceil = value < 255 ? value : 255;
        for (UV i = prevvalue; i <= ceil; i++)
            S_class_setbit(ret, i, storedp);
    }
    if (value <= 255 && !UTF(st))
        return;
    *storedp += 2;
    ANYOF_FLAGS(ret) |= CLSf_WIDE;
    if (prevvalue < value) {
        Tarn_sv_catpvf(listsv, "%04lx\t%04lx\n", (unsigned long)prevvalue, (unsigned long)value);
        /* the subject's character is folded before the lookup, so a range lists its members' folds of one
           character */
        if (FOLD(st))
            for (UV c = prevvalue; c <= value && c <= LAST_FOLDING_CHAR; c++)
                S_class_fold_member(c, listsv, nullptr);
        return;
    }
    Tarn_sv_catpvf(listsv, "%04lx\n", (unsigned long)value);
    if (!FOLD(st))
        return;
    S_class_fold_member(value, listsv, alternatesp);
    /* the final sigma folds like sigma, so all three stand for each other */
    if (value == 0x3C2) {
        Tarn_sv_catpvf(listsv, "%04lx\n", (unsigned long)0x3A3);
        Tarn_sv_catpvf(listsv, "%04lx\n", (unsigned long)0x3C3);
    } else if (value == 0x3A3) {
        Tarn_sv_catpvf(listsv, "%04lx\n", (unsigned long)0x3C3);
    }
}

/* A named class met in the emitting pass: its class bit under the locale pragma, else its bytes, and its
   list line. */
static void S_class_named(RExC_state_t *st, regnode *ret, I32 namedclass, SV *listsv)
{
    if (namedclass == CC_PROPERTY)
        return;
    if (namedclass < CC_PROPERTY && LOC(st)) {
        ANYOF_CLASS_SET(ret, namedclass);
    } else {
        for (UV c = 0; c < 256; c++)
            if (Tarn_regclass_named_member(namedclass, (U8)c))
                ANYOF_BITMAP_SET(ret, c);
    }
    Tarn_sv_catpvf(listsv, "%cutf8::Is%s\n", S_named_is_complement(namedclass) ? '!' : '+',
                   S_named_property(namedclass));
    if (LOC(st))
        ANYOF_FLAGS(ret) |= CLSf_NAMED;
}

/* The "False [] range" warning, the text from the element's start to the parse position. */
static void S_class_false_range(RExC_state_t *st, const char *rangebegin)
{
    if (!ckWARN(WARN_REGEXP))
        return;
    const int w = st->parse > rangebegin ? (int)(st->parse - rangebegin) : 0;
    Tarn_reg_warn_marked(st, packWARN(WARN_REGEXP), st->parse, "False [] range \"%*.*s\"", w, w, rangebegin);
}

/* The range start and its hyphen as members, after a range whose end turned out to be a named class. */
static void S_class_store_dropped_range(regnode *ret, UV prevvalue, SV *listsv, I32 *storedp)
{
    if (prevvalue < 256) {
        S_class_setbit(ret, prevvalue, storedp);
        S_class_setbit(ret, '-', storedp);
    } else {
        ANYOF_FLAGS(ret) |= CLSf_WIDE;
        Tarn_sv_catpvf(listsv, "%04lx\n%04lx\n", (unsigned long)prevvalue, (unsigned long)'-');
    }
}

/* Parses a bracketed class from the character after "[" up to, not including, the closing "]", and emits
   its ANYOF node (or, in the emitting pass, an EXACT or EXACTF node for a class of one byte). The caller
   checks for the "]". */
regnode *Tarn_regclass(RExC_state_t *st)
{
    REG_TRACE(0x1, my_trace_parse(st, 0, "clas", nullptr));
    regnode *ret = Tarn_reganode(st, ANYOF, 0);
    if (!SIZE_ONLY(st))
        ANYOF_FLAGS(ret) = 0;
    if (st->parse < st->end && *st->parse == '^') {
        REG_ADD_NAUGHTY(st, 1);
        st->parse++;
        if (!SIZE_ONLY(st))
            ANYOF_FLAGS(ret) |= CLSf_INVERT;
    }

    SV *listsv = nullptr;
    AV *alternates = nullptr;
    if (SIZE_ONLY(st)) {
        st->size += ANYOF_SKIP - 2;
    } else {
        st->emit += ANYOF_SKIP - 2;
        if (FOLD(st))
            ANYOF_FLAGS(ret) |= CLSf_FOLD;
        if (LOC(st))
            ANYOF_FLAGS(ret) |= CLSf_LOCALE;
        ANYOF_BITMAP_ZERO(ret);
        /* mortal until the class data takes it, so that a croak in between leaks nothing */
        listsv = sv_2mortal(Tarn_newSVpvn("# comment\n", 10));
    }
    bool optimize_invert = true;
    bool need_class = false;
    bool classes_cleared = false;

    if (!SIZE_ONLY(st) && st->parse < st->end && POSIXCC(((U8)*(st->parse))))
        S_checkposixcc(st);

    UV value = 0, prevvalue = 0;
    bool range = false;
    I32 stored = 0;
    const char *rangebegin = st->parse;
    bool first = true;
    while (st->parse < st->end && (first || *st->parse != ']')) {
        first = false;
        I32 namedclass = -1;
        if (!range)
            rangebegin = st->parse;
        value = S_class_char(st);
        if (value == '[')
            namedclass = S_regpposixcc(st, (I32)value);
        else if (value == '\\') {
            U8 flags = ANYOF_FLAGS(ret);
            const bool kept = S_class_escape(st, &value, &namedclass, listsv, &flags);
            if (!SIZE_ONLY(st))
                ANYOF_FLAGS(ret) = flags;
            if (!kept)
                continue;
        }

        if (namedclass > -1) {
            if (!SIZE_ONLY(st) && !classes_cleared) {
                ANYOF_CLASS_ZERO(ret);
                classes_cleared = true;
            }
            need_class = true;
            if (range) {
                if (!SIZE_ONLY(st)) {
                    S_class_false_range(st, rangebegin);
                    S_class_store_dropped_range(ret, prevvalue, listsv, &stored);
                }
                range = false;
            }
            if (!SIZE_ONLY(st)) {
                optimize_invert = false;
                S_class_named(st, ret, namedclass, listsv);
                continue;
            }
        }

        if (range) {
            if (prevvalue > value) {
                const int w = (int)(st->parse - rangebegin);
                Tarn_reg_fail_markedf(st, st->parse, "Invalid [] range \"%*.*s\"", w, w, rangebegin);
            }
        } else {
            prevvalue = value;
            if (st->parse + 1 < st->end && *st->parse == '-' && st->parse[1] != ']') {
                st->parse++;
                if (namedclass > -1) {
                    /* only the sizing pass gets here with a named class */
                    S_class_false_range(st, rangebegin);
                } else {
                    range = true;
                    continue;
                }
            }
        }

        if (!SIZE_ONLY(st))
            S_class_store(st, ret, prevvalue, value, listsv, &alternates, &stored);
        range = false;
    }

    if (need_class) {
        if (SIZE_ONLY(st))
            st->size += ANYOF_CLASS_SKIP - ANYOF_SKIP;
        else {
            ANYOF_FLAGS(ret) |= CLSf_BIG;
            st->emit += ANYOF_CLASS_SKIP - ANYOF_SKIP;
        }
    }
    if (SIZE_ONLY(st))
        return ret;

    /* a class of one byte is a literal */
    if (stored == 1 && (value < 128 || (value < 256 && !UTF(st))) && (ANYOF_FLAGS(ret) & ~CLSf_FOLD) == 0) {
        st->emit = ret;
        ret = Tarn_reg_node(st, (ANYOF_FLAGS(ret) & CLSf_FOLD) ? EXACTF : EXACT);
        STR_LEN(ret) = 1;
        *STRING(ret) = (char)value;
        st->emit += 1;
        return ret;
    }
    /* a byte-only class under /i is folded now, so the test needs no folding; one with members above 127
       keeps the flag, for on a character string those fold by their Unicode case */
    if ((ANYOF_FLAGS(ret) & ~CLSf_INVERT) == CLSf_FOLD) {
        bool high = false;
        for (UV c = 0; c < 256; c++)
            if (ANYOF_BITMAP_TEST(ret, c)) {
                ANYOF_BITMAP_SET(ret, TL_fold[c]);
                high = high || c >= 128;
            }
        if (!high)
            ANYOF_FLAGS(ret) &= ~CLSf_FOLD;
    }
    /* a byte-only inverted class is inverted now; every wide character is then a member */
    if (optimize_invert && ANYOF_FLAGS(ret) == CLSf_INVERT) {
        for (int i = 0; i < ANYOF_BITMAP_SIZE; i++)
            ANYOF_BITMAP(ret)[i] ^= 0xFF;
        ANYOF_FLAGS(ret) = CLSf_WIDE_ALL;
    }

    AV *const av = Tarn_newAV();
    Tarn_av_push(av, SvREFCNT_inc(listsv));
    Tarn_av_push(av, Tarn_newSV(0));
    Tarn_av_push(av, alternates ? Tarn_newRV((SV *)alternates) : Tarn_newSV(0));
    SV *const rv = Tarn_newRV_noinc((SV *)av);
    const U32 n = Tarn_add_data(st, 1, "s");
    st->rxi->data_slots->data[n] = (void *)rv;
    ARG_SET(ret, n);
    return ret;
}

/* ---- Membership at run time. ---- */

/* The class data of an ANYOF node: its swash (built on first need when build is set), list text and
   alternates of several characters. */
SV *Tarn_regclass_swash(const REGEXP *prog, const regnode *node, bool build, SV **listsvp, SV **altsvp)
{
    SV *sw = nullptr;
    SV *list = nullptr;
    SV *alt = nullptr;
    const struct pattern_program *const ri = RX_BODY(prog)->program;
    const struct reg_data *const d = ri ? ri->data_slots : nullptr;
    const U32 n = ARG(node);
    if (d && n < d->count && d->what[n] == REG_DATA_CLASS) {
        AV *const av = (AV *)SvRV((SV *)d->data[n]);
        SV **const ary = AvARRAY(av);
        list = ary[0];
        if (SvROK(ary[1]))
            sw = ary[1];
        else if (build) {
            sw = Tarn_swash_init("utf8", "", list, 1, 0);
            SvREFCNT_dec(ary[1]);
            ary[1] = sw;
        }
        if (SvROK(ary[2]) && SvTYPE(SvRV(ary[2])) == SVt_PVAV)
            alt = SvRV(ary[2]);
    }
    if (listsvp)
        *listsvp = list;
    if (altsvp)
        *altsvp = alt;
    return sw;
}

/* A named class's test of a byte under the locale pragma. */
static bool S_locale_class(I32 k, U8 c)
{
    bool in;
    switch (k & ~1) {
    case CC_WORD: in = isalnum(c) || c == '_'; break;
    case CC_SPACE: in = isspace(c); break;
    case CC_DIGIT: in = isdigit(c); break;
    case CC_ALNUM: in = isalnum(c); break;
    case CC_ALPHA: in = isalpha(c); break;
    case CC_CNTRL: in = iscntrl(c); break;
    case CC_GRAPH: in = isgraph(c); break;
    case CC_LOWER: in = islower(c); break;
    case CC_PRINT: in = isprint(c); break;
    case CC_PUNCT: in = ispunct(c); break;
    case CC_UPPER: in = isupper(c); break;
    default: return Tarn_regclass_named_member(k, c); /* ascii, xdigit, space, blank: fixed sets */
    }
    return (k & 1) ? !in : in;
}

bool Tarn_reginclass(const REGEXP *prog, const regnode *n, const U8 *p, STRLEN *lenp, bool do_utf8,
                     U32 *match_flagsp)
{
    const U8 flags = ANYOF_FLAGS(n);
    UV c = *p;
    STRLEN len = 1;
    if (do_utf8 && !UTF8_IS_INVARIANT(c)) {
        c = Tarn_utf8n_to_uvchr(p, UTF8_MAXBYTES, &len, UTF8dec_QUIET | UTF8dec_OK_FFFF | (ckWARN(WARN_UTF8) ? 0 : UTF8_ALLOW_CLASS));
        if (len == (STRLEN)-1)
            Tarn_croak("Malformed UTF-8 character (fatal)");
    }
    const STRLEN plen = lenp ? *lenp : (STRLEN)UNISKIP(c);
    bool match = false;
    if (do_utf8 || (flags & CLSf_WIDE)) {
        if (lenp)
            *lenp = 0;
        if (do_utf8 && !(flags & CLSf_RUNTIME) && c < 256 && ANYOF_BITMAP_TEST(n, c))
            match = true;
        if (!match && do_utf8 && (flags & CLSf_WIDE_ALL) && c >= 256)
            match = true;
        if (!match) {
            SV *alt = nullptr;
            SV *const sw = Tarn_regclass_swash(prog, n, true, nullptr, &alt);
            if (sw) {
                U8 tmp[UTF8_MAXBYTES + 1];
                const U8 *q = p;
                if (!do_utf8) {
                    Tarn_uvchr_to_utf8(tmp, c);
                    q = tmp;
                }
                if (Tarn_swash_fetch(sw, q, true)) {
                    match = true;
                } else if (flags & CLSf_FOLD) {
                    if (lenp && alt) {
                        AV *const av = (AV *)alt;
                        for (SSize_t i = 0; i <= AvFILLp(av); i++) {
                            SV *const a = AvARRAY(av)[i];
                            if (SvCUR(a) <= plen && memcmp(p, SvPVX(a), SvCUR(a)) == 0) {
                                *lenp = SvCUR(a);
                                match = true;
                                break;
                            }
                        }
                    }
                    if (!match) {
                        U8 folded[UTF8_MAXBYTES * 3 + 1];
                        STRLEN flen = 0;
                        Tarn_to_utf8_fold(q, folded, &flen);
                        if (Tarn_swash_fetch(sw, folded, true))
                            match = true;
                    }
                }
            }
            if (match && lenp && *lenp == 0)
                *lenp = (STRLEN)UNISKIP(c);
        }
    }
    if (!match && c < 256) {
        if (ANYOF_BITMAP_TEST(n, c)) {
            match = true;
        } else if (flags & CLSf_FOLD) {
            U8 f;
            if (flags & CLSf_LOCALE) {
                *match_flagsp |= MSf_TAINTED;
                f = TL_fold_locale[c];
            } else {
                f = TL_fold[c];
            }
            if (f != c && ANYOF_BITMAP_TEST(n, f))
                match = true;
        }
        if (!match && (flags & CLSf_NAMED)) {
            *match_flagsp |= MSf_TAINTED;
            for (I32 k = 0; k < CC_MAX_BITS && !match; k++)
                if (ANYOF_CLASS_TEST(n, k) && S_locale_class(k, (U8)c))
                    match = true;
        }
    }
    /* on a character string a member below 256 matches the characters of its Unicode case: the subject's
       character is folded, and its fold and the fold's other form below 256 are looked up */
    if (!match && do_utf8 && (flags & (CLSf_FOLD | CLSf_LOCALE)) == CLSf_FOLD) {
        U8 fb[UTF8_MAXBYTES_CASE + 1];
        STRLEN fl;
        const UV f = Tarn_to_uni_fold(c, fb, &fl);
        if (fl == (STRLEN)UNISKIP(f)) {
            const UV other = f == 0x3BC ? 0xB5 : Tarn_to_uni_upper(f, fb, &fl);
            match = (f < 256 && ANYOF_BITMAP_TEST(n, f)) || (other < 256 && ANYOF_BITMAP_TEST(n, other));
        }
    }
    return (flags & CLSf_INVERT) ? !match : match;
}
