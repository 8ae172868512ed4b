// sv_dump.cpp: the value dumper: one indented block per value with its head, its flags in words, the fields
// of its type, its magic and class, and, down to a nesting limit, the values it refers to or contains.
#include "tarn.h"
#include "dump.h"

// Writes a nested text description of a value to a stream. Tarn_sv_dump starts at Tarn_do_sv_dump,
// which builds the head text in a temporary string, prints the number, reference and string slots,
// then magic and class, and finally hands over to a helper for the value's type. Helpers call back
// into Tarn_do_sv_dump for contained values with level and nest raised by one: level only sets the
// indentation, while nest is compared with maxnest to limit how far references and elements are
// followed. Several tests compare types by range and so depend on the order of the type constants.
static const char *const S_svtype_names[] = {"NULL", "BIND", "IV",   "NV",   "PV",   "PVIV", "PVNV", "PVMG",
                                             "REGEXP", "PVGV", "PVLV", "PVAV", "PVHV", "PVCV", "PVFM", "PVIO"};

/* One flag word per bit, tested in table order. */
struct sv_flag_word {
    // The bits are tested against whichever flags word the caller passes, so a table is only
    // meaningful with the word it was written for.
    U32 bit;
    const char *word;
};

// Table order is print order. Each word carries its own trailing comma, and S_head_text trims the
// last one. A null word, not a zero bit, ends a table.
static const struct sv_flag_word S_state_words[] = {
    {SVs_TEMP, "TEMP,"}, {SVs_OBJECT, "OBJECT,"}, {SVs_GMG, "GMG,"}, {SVs_SMG, "SMG,"}, {SVs_RMG, "RMG,"},
    {SVf_IOK, "IOK,"},   {SVf_NOK, "NOK,"},       {SVf_POK, "POK,"}, {0, nullptr}};
// Kept apart from the state words because ROK and WEAKREF are printed between the two groups.
static const struct sv_flag_word S_more_words[] = {
    {SVf_OOK, "OOK,"},   {SVf_FAKE, "FAKE,"},   {SVf_READONLY, "READONLY,"}, {SVf_BREAK, "BREAK,"},
    {SVf_OVERLOAD, "OVERLOAD,"}, {SVp_IOK, "pIOK,"}, {SVp_NOK, "pNOK,"}, {SVp_POK, "pPOK,"}, {0, nullptr}};
/* A sub's or format's own flags, before and after the word for a compiled picture. */
static const struct sv_flag_word S_cv_words[] = {{CVf_ANON, "ANON,"},   {CVf_UNIQUE, "UNIQUE,"},
                                                 {CVf_CLONE, "CLONE,"}, {CVf_CLONED, "CLONED,"},
                                                 {CVf_CONST, "CONST,"}, {CVf_NODEBUG, "NODEBUG,"}, {0, nullptr}};
// These follow the COMPILED word, which comes from the value's own flags and not from the sub's
// flags.
static const struct sv_flag_word S_cv_late_words[] = {
    {CVf_LVALUE, "LVALUE,"}, {CVf_METHOD, "METHOD,"}, {CVf_WEAKOUTSIDE, "WEAKOUTSIDE,"}, {0, nullptr}};
// Tested against the general flags word of the value, unlike the sub and glob tables, which go
// with separate flag fields.
static const struct sv_flag_word S_hv_words[] = {{SVhv_SHAREKEYS, "SHAREKEYS,"}, {SVhv_LAZYDEL, "LAZYDEL,"},
                                                 {SVhv_HASKFLAGS, "HASKFLAGS,"}, {SVhv_REHASH, "REHASH,"},
                                                 {SVhv_CLONEABLE, "CLONEABLE,"}, {0, nullptr}};
static const struct sv_flag_word S_gv_words[] = {{GVf_INTRO, "INTRO,"},       {GVf_MULTI, "MULTI,"},
                                                 {GVf_ASSUMECV, "ASSUMECV,"}, {GVf_IN_PAD, "IN_PAD,"}, {0, nullptr}};
// These words start with a space and have no comma, since they stand inside parentheses: scalar
// and hash imports together give "IMPORT( SV HV ),".
static const struct sv_flag_word S_gv_import_words[] = {{GVf_IMPORTED_SV, " SV"}, {GVf_IMPORTED_AV, " AV"},
                                                        {GVf_IMPORTED_HV, " HV"}, {GVf_IMPORTED_CV, " CV"}, {0, nullptr}};

// Appends the word of each set bit to d. Bits with no entry in the table are passed over silently.
static void S_cat_words(SV *d, U32 flags, const struct sv_flag_word *w)
{
    for (; w->word; w++)
        if (flags & w->bit)
            Tarn_sv_catpv(d, w->word);
}

/* A pad name: the flag that marks one, on the two types that pad names have. */
static bool S_is_padname(const SV *sv)
{
    return (SvFLAGS(sv) & SVpad_NAME) && (SvTYPE(sv) == SVt_PVNV || SvTYPE(sv) == SVt_PVMG);
}

static void S_common_words(SV *d, const SV *sv)
{
    const U32 flags = SvFLAGS(sv);
    if (flags & SVs_EVALED)
        Tarn_sv_catpv(d, "EVALED,");
    // A reference never gets the unsigned word, even when the bit is set.
    if ((flags & SVf_IVisUV) && !(flags & SVf_ROK))
        Tarn_sv_catpv(d, "IsUV,");
}

// Appends the words that depend on the type. Subs, formats, hashes and arrays return early and so
// never reach the common words at the end; the other types do.
static void S_type_words(SV *d, const SV *sv)
{
    const U32 flags = SvFLAGS(sv);
    switch (SvTYPE(sv)) {
    case SVt_PVCV:
    case SVt_PVFM:
        S_cat_words(d, CvFLAGS(sv), S_cv_words);
        if (flags & SVpfm_COMPILED)
            Tarn_sv_catpv(d, "COMPILED,");
        S_cat_words(d, CvFLAGS(sv), S_cv_late_words);
        return;
    case SVt_PVHV:
        S_cat_words(d, flags, S_hv_words);
        return;
    case SVt_PVAV:
        return;
    case SVt_PVGV:
    case SVt_PVLV:
        if (isGV_with_GP(sv)) {
            const U32 gvflags = GvFLAGS(sv);
            S_cat_words(d, gvflags, S_gv_words);
            // The mask covers the import bits. When all of them are set the output is the short
            // "IMPORTALL,", otherwise the set ones are listed by name.
            if (gvflags & 0xf0) {
                Tarn_sv_catpv(d, "IMPORT");
                if ((gvflags & 0xf0) == 0xf0) {
                    Tarn_sv_catpv(d, "ALL,");
                }
                else {
                    Tarn_sv_catpv(d, "(");
                    S_cat_words(d, gvflags, S_gv_import_words);
                    Tarn_sv_catpv(d, " ),");
                }
            }
        }
        // TAIL is reported only together with VALID, so the tail bit on its own prints nothing.
        if ((flags & (SVbm_TAIL | SVbm_VALID)) == (SVbm_TAIL | SVbm_VALID))
            Tarn_sv_catpv(d, "TAIL,");
        if (flags & SVbm_VALID)
            Tarn_sv_catpv(d, "VALID,");
        break;
    case SVt_PVMG:
        if ((flags & (SVpad_NAME | SVpad_TYPED)) == (SVpad_NAME | SVpad_TYPED))
            Tarn_sv_catpv(d, "TYPED,");
        if ((flags & (SVpad_NAME | SVpad_OUR)) == (SVpad_NAME | SVpad_OUR))
            Tarn_sv_catpv(d, "OUR,");
        // A PVMG pad name can also be a state variable, so it goes on to the check shared with
        // PVNV.
        [[fallthrough]];
    case SVt_PVNV:
        if ((flags & (SVpad_NAME | SVpad_STATE)) == (SVpad_NAME | SVpad_STATE))
            Tarn_sv_catpv(d, "STATE,");
        break;
    default:
        break;
    }
    S_common_words(d, sv);
}

/* The head text after the type name: addresses, count and the flags in words. */
static void S_head_text(SV *d, I32 level, const SV *sv)
{
    const U32 flags = SvFLAGS(sv);
    const U32 type = SvTYPE(sv);
    const int indent = (int)(level * TL_dumpindent);
    const bool padname = S_is_padname(sv);
    Tarn_sv_setpvf(d, "(0x%lx) at 0x%lx\n%*s  REFCNT = %ld\n%*s  FLAGS = (", (unsigned long)(UV)SvANY(sv),
                   (unsigned long)(UV)sv, indent, "", (long)SvREFCNT(sv), indent, "");
    // Pad names are excluded here for both of their types, but from the next two words only when
    // they are PVMG.
    if ((flags & SVs_PADSTALE) && !padname)
        Tarn_sv_catpv(d, "PADSTALE,");
    if (!(padname && type == SVt_PVMG)) {
        if (flags & SVs_PADTMP)
            Tarn_sv_catpv(d, "PADTMP,");
        if (flags & SVs_PADMY)
            Tarn_sv_catpv(d, "PADMY,");
    }
    S_cat_words(d, flags, S_state_words);
    // WEAKREF is looked at only inside the reference test, so that bit prints nothing on a value
    // that is not a reference.
    if (flags & SVf_ROK) {
        Tarn_sv_catpv(d, "ROK,");
        if (flags & SVf_WEAKREF)
            Tarn_sv_catpv(d, "WEAKREF,");
    }
    S_cat_words(d, flags, S_more_words);
    // One bit has two words: PCS_IMPORTED on a reference, SCREAM on other values. Hashes and real
    // globs get neither.
    if ((flags & SVp_SCREAM) && type != SVt_PVHV && !isGV_with_GP(sv))
        Tarn_sv_catpv(d, (flags & SVf_ROK) ? "PCS_IMPORTED," : "SCREAM,");
    S_type_words(d, sv);
    if ((flags & SVf_UTF8) && type != SVt_PVHV)
        Tarn_sv_catpv(d, "UTF8");
    // Drops the comma left by the last word, so "POK,pPOK," closes as "(POK,pPOK)". UTF8 has no
    // comma and is left whole, and with no flags at all the last character is the opening
    // parenthesis. The text before the flags guarantees that there is a last character to test.
    if (SvPVX(d)[SvCUR(d) - 1] == ',')
        SvCUR_set(d, SvCUR(d) - 1);
    Tarn_sv_catpvn(d, ")", 1);
}

// Accepts a null hash, which prints as address 0 with no name. The name is read before anything is
// printed and appears only when the hash has one.
void Tarn_do_hv_dump(I32 level, TarnIO file, const char *name, HV *sv)
{
    const char *const hvname = sv ? HvNAME_get(sv) : nullptr;
    Tarn_dump_indent(level, file, "%s = 0x%lx", name, (unsigned long)(UV)sv);
    if (hvname)
        TarnIO_printf(file, "\t\"%s\"\n", hvname);
    else
        TarnIO_printf(file, "\n");
}

/* Whether a glob is a real one with a name. */
static bool S_named_glob(const GV *gv)
{
    return gv && isGV_with_GP(gv) && GvNAME_HEK(gv);
}

// A null glob, or one without a real body and name, prints just its address; the name is read only
// after S_named_glob has agreed.
void Tarn_do_gv_dump(I32 level, TarnIO file, const char *name, GV *sv)
{
    Tarn_dump_indent(level, file, "%s = 0x%lx", name, (unsigned long)(UV)sv);
    if (S_named_glob(sv))
        TarnIO_printf(file, "\t\"%s\"\n", GvNAME(sv));
    else
        TarnIO_printf(file, "\n");
}

// Like Tarn_do_gv_dump, but with the package in front when it has a name: a glob foo in main
// prints as "main" :: "foo". Without a package name only the glob's name is quoted.
void Tarn_do_gvgv_dump(I32 level, TarnIO file, const char *name, GV *sv)
{
    Tarn_dump_indent(level, file, "%s = 0x%lx", name, (unsigned long)(UV)sv);
    if (S_named_glob(sv)) {
        TarnIO_printf(file, "\t\"");
        if (GvSTASH(sv) && HvNAME_get(GvSTASH(sv)))
            TarnIO_printf(file, "%s\" :: \"", HvNAME_get(GvSTASH(sv)));
        TarnIO_printf(file, "%s\"\n", GvNAME(sv));
    }
    else {
        TarnIO_printf(file, "\n");
    }
}

/* The chain-length histogram of a hash's buckets and how close the spread comes to the ideal. */
#define HV_DUMP_FREQ_MAX 199
// Needs a bucket array and at least one key: with none, the sum of squares below would be zero and
// the final division meaningless. It leaves its last line open for the caller to end.
static void S_hv_quality(I32 level, TarnIO file, HV *hv, STRLEN keys)
{
    U32 freq[HV_DUMP_FREQ_MAX + 1] = {0};
    int longest = 0;
    TarnIO_printf(file, "  (");
    for (STRLEN i = 0; i <= HvMAX(hv); i++) {
        // Counting stops at the cap, so the count always fits as an index into freq. Longer chains
        // all fall in the last class, which prints with a plus sign.
        int count = 0;
        for (const HE *he = HvARRAY(hv)[i]; he; he = HeNEXT(he))
            if (++count == HV_DUMP_FREQ_MAX)
                break;
        freq[count]++;
        if (longest < count)
            longest = count;
    }
    // Empty classes are skipped. The class for the longest chain is never empty, so no comma is
    // left hanging: eight buckets holding two chains of two print as "0:6, 2:2".
    for (int i = 0; i <= longest; i++) {
        if (!freq[i])
            continue;
        TarnIO_printf(file, "%d%s:%d", i, i == HV_DUMP_FREQ_MAX ? "+" : "", (int)freq[i]);
        if (i != longest)
            TarnIO_printf(file, ", ");
    }
    TarnIO_printf(file, ")");
    NV sum = 0;
    // Squaring the chain length makes long chains weigh more. Empty buckets add nothing, so the
    // loop starts at 1.
    for (int i = 1; i <= longest; i++)
        sum += (NV)freq[i] * i * i;
    STRLEN halved = keys;
    NV pow2 = 2;
    // Ends with the smallest power of two greater than keys: 4 gives 8, 7 gives 8 and 8 gives 16.
    // The actual number of buckets plays no part.
    while ((halved >>= 1))
        pow2 *= 2;
    // With 4 keys this is 4 + 4 * 3 / 8 = 5.5. Two chains of two sum to 8 and score 68.8%, while
    // four chains of one sum to 4 and score 137.5%, so a result above 100% is normal.
    const NV theoret = (NV)keys + (NV)keys * ((NV)keys - 1) / pow2;
    TarnIO_printf(file, "\n");
    Tarn_dump_indent(level, file, "  hash quality = %.1f%%", theoret / sum * 100);
}

// Prints the array's own fields first, then its elements if the nesting limit leaves room for
// them.
static void S_dump_av(I32 level, TarnIO file, AV *av, I32 nest, I32 maxnest, bool dumpops, STRLEN pvlim)
{
    Tarn_dump_indent(level, file, "  ARRAY = 0x%lx", (unsigned long)(UV)AvARRAY(av));
    // The two pointers differ when the first element is not at the start of the allocation. The
    // offset is counted in elements, not bytes.
    if (AvARRAY(av) != AvALLOC(av)) {
        TarnIO_printf(file, " (offset=%ld)\n", (long)(AvARRAY(av) - AvALLOC(av)));
        Tarn_dump_indent(level, file, "  ALLOC = 0x%lx\n", (unsigned long)(UV)AvALLOC(av));
    }
    else {
        TarnIO_printf(file, "\n");
    }
    Tarn_dump_indent(level, file, "  FILL = %ld\n", (long)AvFILLp(av));
    Tarn_dump_indent(level, file, "  MAX = %ld\n", (long)AvMAX(av));
    /* The $# proxy as the array's record holds it; looking it up must not make one. */
    const MAGIC *const arylen = SvMAGIC(av) ? Tarn_mg_find((SV *)av, TARN_MAGIC_arylen_p) : nullptr;
    Tarn_dump_indent(level, file, "  ARYLEN = 0x%lx\n", (unsigned long)(UV)(arylen ? arylen->mg_obj : nullptr));
    const char *const words = AvREAL(av) ? (AvREIFY(av) ? "REAL,REIFY" : "REAL") : (AvREIFY(av) ? "REIFY" : "");
    Tarn_dump_indent(level, file, "  FLAGS = (%s)\n", words);
    // A fill below zero is an empty array.
    if (nest >= maxnest || AvFILLp(av) < 0)
        return;
    // maxnest limits the number of elements as well as the depth: with 4, only elements 0 to 3 are
    // shown. An empty slot gets its label line and no block.
    for (SSize_t i = 0; i <= AvFILLp(av) && i < maxnest; i++) {
        SV *const elt = AvARRAY(av)[i];
        Tarn_dump_indent(level + 1, file, "Elt No. %ld\n", (long)i);
        if (elt)
            Tarn_do_sv_dump(level + 1, file, elt, nest + 1, maxnest, dumpops, pvlim);
    }
}

/* A labelled address line and, when the address is set, the block of the value there. */
static void S_dump_labelled(I32 level, TarnIO file, const char *label, SV *sv, I32 nest, I32 maxnest,
                            bool dumpops, STRLEN pvlim)
{
    // Callers pass optional fields straight in, and an unset one prints nothing at all.
    if (!sv)
        return;
    Tarn_dump_indent(level, file, "  %s = 0x%lx\n", label, (unsigned long)(UV)sv);
    // The limit is not tested here: the value always gets its own block, and nest + 1 restricts
    // what is followed from it.
    Tarn_do_sv_dump(level + 1, file, sv, nest + 1, maxnest, dumpops, pvlim);
}

static void S_dump_hv(I32 level, TarnIO file, HV *hv, I32 nest, I32 maxnest, bool dumpops, STRLEN pvlim)
{
    const STRLEN keys = HvUSEDKEYS(hv);
    Tarn_dump_indent(level, file, "  ARRAY = 0x%lx", (unsigned long)(UV)HvARRAY(hv));
    // These are the conditions S_hv_quality relies on. The newline after it ends either its last
    // line or the bare address line.
    if (HvARRAY(hv) && keys)
        S_hv_quality(level, file, hv, keys);
    TarnIO_printf(file, "\n");
    Tarn_dump_indent(level, file, "  KEYS = %ld\n", (long)keys);
    Tarn_dump_indent(level, file, "  FILL = %ld\n", (long)HvFILL(hv));
    Tarn_dump_indent(level, file, "  MAX = %ld\n", (long)HvMAX(hv));
    Tarn_dump_indent(level, file, "  RITER = %ld\n", (long)HvRITER_get(hv));
    Tarn_dump_indent(level, file, "  EITER = 0x%lx\n", (unsigned long)(UV)HvEITER_get(hv));
    // The magic chain is searched only when the hash has one, and the line appears only when the
    // entry holds an object.
    const MAGIC *const symtab = SvMAGIC(hv) ? Tarn_mg_find((SV *)hv, TARN_MAGIC_symtab) : nullptr;
    if (symtab && symtab->mg_obj)
        Tarn_dump_indent(level, file, "  PMROOT = 0x%lx\n", (unsigned long)(UV)symtab->mg_obj);
    if (HvNAME_get(hv))
        Tarn_dump_indent(level, file, "  NAME = \"%s\"\n", HvNAME_get(hv));
    // On a hash this flag is the condition for reading the auxiliary record, so HvAUX must stay
    // inside the test.
    if (SvOOK(hv)) {
        const HV_TAIL *const aux = HvAUX(hv);
        if (aux->xhv_backreferences) {
            Tarn_dump_indent(level, file, "  BACKREFS = 0x%lx\n", (unsigned long)(UV)aux->xhv_backreferences);
            Tarn_do_sv_dump(level + 1, file, (SV *)aux->xhv_backreferences, nest + 1, maxnest, dumpops, pvlim);
        }
        const struct linorder_meta *const meta = aux->xhv_linorder_meta;
        if (meta) {
            // The name is printed by its stored length, so the output does not depend on a
            // terminator.
            if (meta->which)
                Tarn_dump_indent(level, file, "  LINORDER_WHICH = \"%.*s\" (0x%lx)\n", (int)meta->which->length,
                                 meta->which->name, (unsigned long)(UV)meta->which);
            Tarn_dump_indent(level, file, "  CACHE_GEN = 0x%lx\n", (unsigned long)meta->cache_gen);
            Tarn_dump_indent(level, file, "  PKG_GEN = 0x%lx\n", (unsigned long)meta->pkg_gen);
            S_dump_labelled(level, file, "LINORDER_LINEAR_ALL", (SV *)meta->linear_all, nest, maxnest, dumpops, pvlim);
            S_dump_labelled(level, file, "LINORDER_LINEAR_CURRENT", meta->linear_current, nest, maxnest, dumpops,
                            pvlim);
            S_dump_labelled(level, file, "LINORDER_NEXTMETHOD", (SV *)meta->nextmethod, nest, maxnest, dumpops, pvlim);
            S_dump_labelled(level, file, "ISA", (SV *)meta->isa, nest, maxnest, dumpops, pvlim);
        }
    }
    /* A hash in the middle of an iteration keeps its place: its entries are not listed. */
    if (nest >= maxnest || HvEITER_get(hv))
        return;
    // One scratch string serves every key. Each display text is printed before the next is built
    // in the same string.
    SV *const tmp = Tarn_sv_newmortal();
    Tarn_hv_iterinit(hv);
    HE *he;
    // The number of entries shrinks with depth: with maxnest 4, a hash at nest 0 lists up to four
    // and one at nest 1 up to three. Placeholders are asked for too and use up the same allowance.
    for (I32 count = maxnest - nest; count > 0 && (he = Tarn_hv_iternext_flags(hv, ITER_WANT_PLACEHOLDERS));
         count--) {
        SV *const keysv = Tarn_hv_iterkeysv(he);
        Tarn_dump_indent(level + 1, file, "Elt %s ", Tarn_pv_display(tmp, SvPVX_const(keysv), SvCUR(keysv), 0, pvlim));
        if (SvUTF8(keysv))
            TarnIO_printf(file, "[UTF8 \"%s\"] ", Tarn_sv_uni_display(tmp, keysv, 6 * SvCUR(keysv), 3));
        // The rehash flag is read only for entries whose key is not itself a value, so the length
        // test has to come first.
        if (HeKLEN(he) != HEf_SVKEY && HeKREHASH(he))
            TarnIO_printf(file, "[REHASH] ");
        TarnIO_printf(file, "HASH = 0x%lx\n", (unsigned long)HeHASH(he));
        Tarn_do_sv_dump(level + 1, file, HeVAL(he), nest + 1, maxnest, dumpops, pvlim);
    }
    // The loop may stop on its count with an entry still current. Resetting leaves the hash
    // outside any iteration, as it was before the listing.
    Tarn_hv_iterinit(hv);
}

/* What a sub's outer sub is, by name or kind. */
static const char *S_outside_name(const CV *outside)
{
    // The order decides the label: an anonymous sub is ANON even if it would match a later test,
    // and the main one is MAIN before its UNIQUE flag is considered.
    if (!outside)
        return "null";
    if (CvFLAGS(outside) & CVf_ANON)
        return "ANON";
    if (outside == TL_main_cv)
        return "MAIN";
    if (CvFLAGS(outside) & CVf_UNIQUE)
        return "UNIQUE";
    return CvGV(outside) ? GvNAME(CvGV(outside)) : "UNDEFINED";
}

// Serves both subs and formats. Prototype and depth are printed for subs only, and the line count
// for formats only.
static void S_dump_cv(I32 level, TarnIO file, CV *cv, I32 nest, I32 maxnest, bool dumpops, STRLEN pvlim)
{
    const bool is_sub = SvTYPE(cv) == SVt_PVCV;
    // The prototype is kept in the sub's string slot, so a valid string there means that one was
    // given.
    if (is_sub && SvPOK(cv))
        Tarn_dump_indent(level, file, "  PROTOTYPE = \"%.*s\"\n", (int)SvCUR(cv), SvPVX_const(cv));
    Tarn_do_hv_dump(level, file, "  COMP_STASH", CvSTASH(cv));
    // A sub implemented in native code shows its function address and attached data in place of
    // the start and root ops.
    if (CvFLAGS(cv) & CVf_ISXSUB) {
        Tarn_dump_indent(level, file, "  XSUB = 0x%lx\n", (unsigned long)(UV)CvXSUB(cv));
        // A constant sub shows the value it returns as a nested block; for the others the attached
        // data is printed as a plain integer.
        SV *const constant = Tarn_cv_const_sv(cv);
        if (constant) {
            Tarn_dump_indent(level, file, "  XSUBANY = 0x%lx (CONST SV)\n", (unsigned long)(UV)constant);
            Tarn_do_sv_dump(level + 1, file, constant, nest + 1, maxnest, dumpops, pvlim);
        }
        else {
            Tarn_dump_indent(level, file, "  XSUBANY = %ld\n", (long)(I32)CvXSUBANY(cv).xcv_xsubany_iv);
        }
    }
    else {
        if (CvSTART(cv))
            Tarn_dump_indent(level, file, "  START = 0x%lx ===> %ld\n", (unsigned long)(UV)CvSTART(cv),
                             (long)Tarn_op_sequence_num(CvSTART(cv)));
        Tarn_dump_indent(level, file, "  ROOT = 0x%lx\n", (unsigned long)(UV)CvROOT(cv));
        // The op tree is printed only on request and only when there is a body.
        if (dumpops && CvROOT(cv))
            Tarn_do_op_dump(level + 1, file, CvROOT(cv));
    }
    Tarn_do_gvgv_dump(level, file, "  GVGV::GV", CvGV(cv));
    Tarn_dump_indent(level, file, "  FILE = \"%s\"\n", CvFILE(cv));
    if (is_sub)
        Tarn_dump_indent(level, file, "  DEPTH = %ld\n", (long)CvDEPTH(cv));
    Tarn_dump_indent(level, file, "  FLAGS = 0x%lx\n", (unsigned long)CvFLAGS(cv));
    Tarn_dump_indent(level, file, "  OUTSIDE_SEQ = %lu\n", (unsigned long)CvOUTSIDE_SEQ(cv));
    if (!is_sub)
        Tarn_dump_indent(level, file, "  LINES = %ld\n", (long)SvIVX(cv));
    Tarn_dump_indent(level, file, "  PADLIST = 0x%lx\n", (unsigned long)(UV)CvPADLIST(cv));
    // The pad dump is given no nesting values, so this test is the only place where the limit is
    // applied to it.
    if (nest < maxnest)
        Tarn_do_dump_pad(level + 1, file, CvPADLIST(cv), dumpops);
    CV *const outside = CvOUTSIDE(cv);
    Tarn_dump_indent(level, file, "  OUTSIDE = 0x%lx (%s)\n", (unsigned long)(UV)outside, S_outside_name(outside));
    // The outer sub is expanded only for subs marked as closure prototypes or clones; for others
    // the address and label above are all that is shown. A null outer sub prints as "SV = 0".
    if (nest < maxnest && (CvFLAGS(cv) & (CVf_CLONE | CVf_CLONED)))
        Tarn_do_sv_dump(level + 1, file, (SV *)outside, nest + 1, maxnest, dumpops, pvlim);
}

// Prints two independent groups: the search-table fields when VALID is set, and the glob fields
// when the value has a real glob body. PVLV values come here too, since they can have either.
static void S_dump_gv(I32 level, TarnIO file, SV *sv)
{
    if (SvFLAGS(sv) & SVbm_VALID) {
        Tarn_dump_indent(level, file, "  FLAGS = %u\n", (unsigned)BmFLAGS(sv));
        Tarn_dump_indent(level, file, "  RARE = %u\n", (unsigned)BmRARE(sv));
        Tarn_dump_indent(level, file, "  PREVIOUS = %lu\n", (unsigned long)BmPREVIOUS(sv));
        Tarn_dump_indent(level, file, "  USEFUL = %ld\n", (long)BmUSEFUL(sv));
    }
    if (!isGV_with_GP(sv))
        return;
    GV *const gv = (GV *)sv;
    Tarn_dump_indent(level, file, "  NAME = \"%s\"\n", GvNAME(gv));
    Tarn_dump_indent(level, file, "  NAMELEN = %ld\n", (long)GvNAMELEN(gv));
    Tarn_do_hv_dump(level, file, "  GvSTASH", GvSTASH(gv));
    Tarn_dump_indent(level, file, "  GP = 0x%lx\n", (unsigned long)(UV)GvGP(gv));
    const GP *const gp = GvGP(gv);
    // A glob may have no body record attached, and every line after this reads through it.
    if (!gp)
        return;
    Tarn_dump_indent(level, file, "    SV = 0x%lx\n", (unsigned long)(UV)gp->gp_sv);
    Tarn_dump_indent(level, file, "    REFCNT = %ld\n", (long)gp->gp_refcnt);
    Tarn_dump_indent(level, file, "    IO = 0x%lx\n", (unsigned long)(UV)gp->gp_io);
    Tarn_dump_indent(level, file, "    FORM = 0x%lx  \n", (unsigned long)(UV)gp->gp_form);
    Tarn_dump_indent(level, file, "    AV = 0x%lx\n", (unsigned long)(UV)gp->gp_av);
    Tarn_dump_indent(level, file, "    HV = 0x%lx\n", (unsigned long)(UV)gp->gp_hv);
    Tarn_dump_indent(level, file, "    CV = 0x%lx\n", (unsigned long)(UV)gp->gp_cv);
    Tarn_dump_indent(level, file, "    CVGEN = 0x%lx\n", (unsigned long)gp->gp_cvgen);
    Tarn_dump_indent(level, file, "    LINE = %ld\n", (long)gp->gp_line);
    Tarn_dump_indent(level, file, "    FILE = \"%s\"\n", gp->gp_file_hek ? HEK_KEY(gp->gp_file_hek) : nullptr);
    Tarn_dump_indent(level, file, "    FLAGS = 0x%lx\n", (unsigned long)GvFLAGS(gv));
    Tarn_do_gv_dump(level, file, "    EGV", gp->gp_egv);
}

/* A handle's format glob: named when it is a glob or none, else shown as the value it is. */
static void S_dump_io_gv(I32 level, TarnIO file, const char *name_label, const char *name, const char *gv_label,
                         GV *gv, I32 nest, I32 maxnest, bool dumpops, STRLEN pvlim)
{
    if (name)
        Tarn_dump_indent(level, file, "%s = \"%s\"\n", name_label, name);
    // Null is tested before the type is read, and goes to Tarn_do_gv_dump, which prints it as
    // address 0.
    if (!gv || SvTYPE(gv) == SVt_PVGV) {
        Tarn_do_gv_dump(level, file, gv_label, gv);
    }
    else {
        Tarn_dump_indent(level, file, "%s = 0x%lx\n", gv_label, (unsigned long)(UV)gv);
        Tarn_do_sv_dump(level + 1, file, (SV *)gv, nest + 1, maxnest, dumpops, pvlim);
    }
}

static void S_dump_io(I32 level, TarnIO file, IO *io, I32 nest, I32 maxnest, bool dumpops, STRLEN pvlim)
{
    Tarn_dump_indent(level, file, "  IFP = 0x%lx\n", (unsigned long)(UV)IoIFP(io));
    Tarn_dump_indent(level, file, "  OFP = 0x%lx\n", (unsigned long)(UV)IoOFP(io));
    Tarn_dump_indent(level, file, "  DIRP = 0x%lx\n", (unsigned long)(UV)IoDIRP(io));
    Tarn_dump_indent(level, file, "  LINES = %ld\n", (long)IoLINES(io));
    Tarn_dump_indent(level, file, "  PAGE = %ld\n", (long)IoPAGE(io));
    Tarn_dump_indent(level, file, "  PAGE_LEN = %ld\n", (long)IoPAGE_LEN(io));
    Tarn_dump_indent(level, file, "  LINES_LEFT = %ld\n", (long)IoLINES_LEFT(io));
    S_dump_io_gv(level, file, "  TOP_NAME", IoTOP_NAME(io), "  TOP_GV", IoTOP_GV(io), nest, maxnest, dumpops, pvlim);
    S_dump_io_gv(level, file, "  FMT_NAME", IoFMT_NAME(io), "  FMT_GV", IoFMT_GV(io), nest, maxnest, dumpops, pvlim);
    S_dump_io_gv(level, file, "  BOTTOM_NAME", IoBOTTOM_NAME(io), "  BOTTOM_GV", IoBOTTOM_GV(io), nest, maxnest,
                 dumpops, pvlim);
    const U8 type = (U8)IoTYPE(io);
    // Printable ASCII is shown as the character itself and anything else as an octal escape, so a
    // zero type prints as '\0' and a newline as '\12'.
    if (type >= 0x20 && type <= 0x7e)
        Tarn_dump_indent(level, file, "  TYPE = '%c'\n", (int)type);
    else
        Tarn_dump_indent(level, file, "  TYPE = '\\%o'\n", (unsigned)type);
    Tarn_dump_indent(level, file, "  FLAGS = 0x%lx\n", (unsigned long)IoFLAGS(io));
}

/* The string lines of a value that has a string slot. A reference's payload word is its referent, not
   a buffer: it shows as having none. */
static void S_dump_string(I32 level, TarnIO file, SV *sv, SV *tmp, STRLEN pvlim)
{
    const char *const pv = SvROK(sv) ? nullptr : SvPVX_const(sv);
    if (!pv) {
        Tarn_dump_indent(level, file, "  PV = 0\n");
        return;
    }
    // The offset is how far the string's start has moved into its buffer, so pv - delta below is
    // where the buffer begins.
    const STRLEN delta = SvOOK(sv) ? Tarn_sv_ook_offset(sv) : 0;
    if (SvOOK(sv))
        Tarn_dump_indent(level, file, "  OFFSET = %lu\n", (unsigned long)delta);
    Tarn_dump_indent(level, file, "  PV = 0x%lx ", (unsigned long)(UV)pv);
    // The skipped bytes are shown in parentheses before the string. This and the next display
    // share tmp, so they are printed by separate calls and must not be merged into one.
    if (SvOOK(sv))
        TarnIO_printf(file, "( %s . ) ", Tarn_pv_display(tmp, pv - delta, delta, 0, pvlim));
    TarnIO_printf(file, "%s", Tarn_pv_display(tmp, pv, SvCUR(sv), SvLEN(sv), pvlim));
    if (SvUTF8(sv))
        TarnIO_printf(file, " [UTF8 \"%s\"]", Tarn_sv_uni_display(tmp, sv, 6 * SvCUR(sv), 3));
    TarnIO_printf(file, "\n");
    Tarn_dump_indent(level, file, "  CUR = %ld\n", (long)SvCUR(sv));
    Tarn_dump_indent(level, file, "  LEN = %ld\n", (long)SvLEN(sv));
}

// Prints one value and, within the limit, what it leads to. Accepts null. The steps run from the
// simplest slots to the type's own fields, leaving early for types that have no further ones.
void Tarn_do_sv_dump(I32 level, TarnIO file, SV *sv, I32 nest, I32 maxnest, bool dumpops, STRLEN pvlim)
{
    if (!sv) {
        Tarn_dump_indent(level, file, "SV = 0\n");
        return;
    }
    const U32 type = SvTYPE(sv);
    const U32 flags = SvFLAGS(sv);
    SV *const head = Tarn_sv_newmortal();
    // The head text is prepared separately because the type name has to be printed in front of it.
    S_head_text(head, level, sv);
    Tarn_dump_indent(level, file, "SV = ");
    // This test must come before the name lookup, since a type out of range would index past the
    // table. Nothing after the head is read for such a value.
    if (type >= SVt_LAST) {
        TarnIO_printf(file, "UNKNOWN(0x%lx) %s\n", (unsigned long)type, SvPVX_const(head));
        return;
    }
    TarnIO_printf(file, "%s%s\n", S_svtype_names[type], SvPVX_const(head));
    if (type == SVt_NULL)
        return;

    const bool real_glob = isGV_with_GP(sv);
    const bool glob_type = type == SVt_PVGV || type == SVt_PVLV;
    // Selects the types whose integer slot can be shown. A plain IV that is a reference is left
    // out because its payload is the referent's address, and a real glob because it is described
    // by its glob fields.
    if ((type == SVt_IV && !SvROK(sv)) || (type >= SVt_PVIV && type <= SVt_REGEXP) || (glob_type && !real_glob)) {
        if (SvIsUV(sv))
            Tarn_dump_indent(level, file, "  UV = %lu", (unsigned long)SvUVX(sv));
        else
            Tarn_dump_indent(level, file, "  IV = %ld", (long)SvIVX(sv));
        TarnIO_printf(file, "\n");
    }
    // A pad name shows its statement range here instead of a floating-point line; the two are
    // alternatives.
    if (S_is_padname(sv)) {
        Tarn_dump_indent(level, file, "  COP_LOW = %lu\n", (unsigned long)COP_SEQ_RANGE_LOW(sv));
        Tarn_dump_indent(level, file, "  COP_HIGH = %lu\n", (unsigned long)COP_SEQ_RANGE_HIGH(sv));
    }
    else if (type == SVt_NV || type == SVt_PVNV || type == SVt_PVMG
             || (glob_type && !real_glob && !(flags & SVbm_VALID))) {
        /* Under the locale pragma the user's decimal point would be printed: the dump keeps the standard one. */
        const bool switched = TL_numeric_local && TL_curcop && (CopHINTS(TL_curcop) & HINT_LOCALE);
        // The locale is switched only when a local one is active and the running code asked for
        // it, and the same flag decides whether to switch back, so the state afterwards matches
        // the state before.
        if (switched)
            Tarn_set_numeric_standard();
        Tarn_dump_indent(level, file, "  NV = %.*g\n", 15, SvNVX(sv));
        if (switched)
            Tarn_set_numeric_local();
    }
    if (SvROK(sv)) {
        Tarn_dump_indent(level, file, "  RV = 0x%lx\n", (unsigned long)(UV)SvRV(sv));
        // This limit is what ends a cycle: a reference to itself dumped with maxnest 4 prints five
        // blocks, for nest 0 to 4, and stops.
        if (nest < maxnest)
            Tarn_do_sv_dump(level + 1, file, SvRV(sv), nest + 1, maxnest, dumpops, pvlim);
    }
    // Types ordered before PV have no string, magic or class to show, and the reads below must not
    // be reached for them.
    if (type < SVt_PV)
        return;

    SV *const tmp = Tarn_sv_newmortal();
    // Real globs are kept out although their type lies in the range. Formats are added by name
    // because they sort after it.
    if ((type <= SVt_PVLV && !real_glob) || type == SVt_PVFM)
        S_dump_string(level, file, sv, tmp, pvlim);
    if (type >= SVt_PVMG) {
        // For an "our" pad name the package it belongs to is shown in place of the magic list,
        // which is not walked even when no package is set.
        if (type == SVt_PVMG && (flags & (SVpad_NAME | SVpad_OUR)) == (SVpad_NAME | SVpad_OUR)) {
            if (SvOURSTASH(sv))
                Tarn_do_hv_dump(level, file, "  OURSTASH", SvOURSTASH(sv));
        }
        else if (SvMAGIC(sv)) {
            Tarn_do_magic_dump(level, file, SvMAGIC(sv), nest, maxnest, dumpops, pvlim);
        }
        if (SvOBJECT(sv))
            Tarn_do_hv_dump(level, file, "  STASH", SvSTASH(sv));
    }

    // The remaining fields belong to one type each. Scalar types without any of their own fall to
    // the default and are finished.
    switch (type) {
    case SVt_PVAV:
        S_dump_av(level, file, (AV *)sv, nest, maxnest, dumpops, pvlim);
        break;
    case SVt_PVHV:
        S_dump_hv(level, file, (HV *)sv, nest, maxnest, dumpops, pvlim);
        break;
    case SVt_PVCV:
    case SVt_PVFM:
        S_dump_cv(level, file, (CV *)sv, nest, maxnest, dumpops, pvlim);
        break;
    case SVt_PVLV:
        Tarn_dump_indent(level, file, "  TYPE = %c\n", LvTYPE(sv));
        Tarn_dump_indent(level, file, "  TARGOFF = %ld\n", (long)LvTARGOFF(sv));
        Tarn_dump_indent(level, file, "  TARGLEN = %ld\n", (long)LvTARGLEN(sv));
        Tarn_dump_indent(level, file, "  TARG = 0x%lx\n", (unsigned long)(UV)LvTARG(sv));
        // For these two kinds only the target's address is printed. For the others the target gets
        // a block of its own whatever the nesting limit, with nest + 1 passed on.
        if (LvTYPE(sv) != 't' && LvTYPE(sv) != 'T')
            Tarn_do_sv_dump(level + 1, file, LvTARG(sv), nest + 1, maxnest, dumpops, pvlim);
        // Follows the PVLV fields because such a value may also hold a real glob or search-table
        // data.
        S_dump_gv(level, file, sv);
        break;
    case SVt_PVGV:
        S_dump_gv(level, file, sv);
        break;
    case SVt_PVIO:
        S_dump_io(level, file, (IO *)sv, nest, maxnest, dumpops, pvlim);
        break;
    default:
        break;
    }
}

// A reference is followed to depth 4, which also allows up to four elements of an array. Anything
// else gets limit 0, so an array passed directly shows its own fields but no elements. Null is
// tested before the reference flag is read.
void Tarn_sv_dump(SV *sv)
{
    Tarn_do_sv_dump(0, Tarn_TarnIO_stderr(), sv, 0, sv && SvROK(sv) ? 4 : 0, false, 0);
}
