// mg_dump.cpp: the magic dumper: each record of a magic chain with its function table, type, flags,
// object and pointer, as part of a value's dump.
#include "tarn.h"
#include "dump.h"

/* The function tables that a dump names; any other shows as an address. */
static const struct {
    // Tables are recognised by address, so an extension's own table is not matched even if its
    // methods are the same.
    const MGVTBL *vtbl;
    // The part after TL_vtbl_, which S_dump_vtbl puts in front.
    const char *name;
} S_vtbl_names[] = {
    {&TL_vtbl_sv, "sv"},
    {&TL_vtbl_env, "env"},
    {&TL_vtbl_envelem, "envelem"},
    {&TL_vtbl_sig, "sig"},
    {&TL_vtbl_sigelem, "sigelem"},
    {&TL_vtbl_pack, "pack"},
    {&TL_vtbl_packelem, "packelem"},
    {&TL_vtbl_dbline, "dbline"},
    {&TL_vtbl_isa, "isa"},
    {&TL_vtbl_arylen, "arylen"},
    {&TL_vtbl_mglob, "mglob"},
    {&TL_vtbl_nkeys, "nkeys"},
    {&TL_vtbl_taint, "taint"},
    {&TL_vtbl_substr, "substr"},
    {&TL_vtbl_vec, "vec"},
    {&TL_vtbl_pos, "pos"},
    {&TL_vtbl_bm, "bm"},
    {&TL_vtbl_fm, "fm"},
    {&TL_vtbl_uvar, "uvar"},
    {&TL_vtbl_defelem, "defelem"},
    {&TL_vtbl_collxfrm, "collxfrm"},
    {&TL_vtbl_amagic, "amagic"},
    {&TL_vtbl_amagicelem, "amagicelem"},
    {&TL_vtbl_backref, "backref"},
    {&TL_vtbl_utf8, "utf8"},
    {&TL_vtbl_arylen_p, "arylen_p"},
    {&TL_vtbl_hintselem, "hintselem"},
    {&TL_vtbl_hints, "hints"},
};

/* The printed name of each magic letter. */
static const struct {
    char type;
    // The part after TARN_MAGIC_, with the letter itself in brackets, so it has to be kept in step
    // with the defines in mg.h.
    const char *name;
} S_magic_names[] = {
    {TARN_MAGIC_sv, "sv(\\0)"},
    {TARN_MAGIC_arylen, "arylen(#)"},
    {TARN_MAGIC_rhash, "rhash(%)"},
    {TARN_MAGIC_pos, "pos(.)"},
    {TARN_MAGIC_symtab, "symtab(:)"},
    {TARN_MAGIC_backref, "backref(<)"},
    {TARN_MAGIC_arylen_p, "arylen_p(@)"},
    {TARN_MAGIC_overload, "overload(A)"},
    {TARN_MAGIC_bm, "bm(B)"},
    {TARN_MAGIC_regdata, "regdata(D)"},
    {TARN_MAGIC_env, "env(E)"},
    {TARN_MAGIC_hints, "hints(H)"},
    {TARN_MAGIC_isa, "isa(I)"},
    {TARN_MAGIC_dbfile, "dbfile(L)"},
    {TARN_MAGIC_shared, "shared(N)"},
    {TARN_MAGIC_tied, "tied(P)"},
    {TARN_MAGIC_sig, "sig(S)"},
    {TARN_MAGIC_uvar, "uvar(U)"},
    {TARN_MAGIC_overload_elem, "overload_elem(a)"},
    {TARN_MAGIC_overload_table, "overload_table(c)"},
    {TARN_MAGIC_regdatum, "regdatum(d)"},
    {TARN_MAGIC_envelem, "envelem(e)"},
    {TARN_MAGIC_fm, "fm(f)"},
    {TARN_MAGIC_regex_global, "regex_global(g)"},
    {TARN_MAGIC_hintselem, "hintselem(h)"},
    {TARN_MAGIC_isaelem, "isaelem(i)"},
    {TARN_MAGIC_nkeys, "nkeys(k)"},
    {TARN_MAGIC_dbline, "dbline(l)"},
    {TARN_MAGIC_shared_scalar, "shared_scalar(n)"},
    {TARN_MAGIC_collxfrm, "collxfrm(o)"},
    {TARN_MAGIC_tiedelem, "tiedelem(p)"},
    {TARN_MAGIC_tiedscalar, "tiedscalar(q)"},
    {TARN_MAGIC_qr, "qr(r)"},
    {TARN_MAGIC_sigelem, "sigelem(s)"},
    {TARN_MAGIC_taint, "taint(t)"},
    {TARN_MAGIC_uvar_elem, "uvar_elem(u)"},
    {TARN_MAGIC_vec, "vec(v)"},
    {TARN_MAGIC_vstring, "vstring(V)"},
    {TARN_MAGIC_utf8, "utf8(w)"},
    {TARN_MAGIC_substr, "substr(x)"},
    {TARN_MAGIC_defelem, "defelem(y)"},
    {TARN_MAGIC_ext, "ext(~)"},
};

// Prints one line in one of three forms: 0 for no table, the symbol for a listed one, or the bare
// address.
static void S_dump_vtbl(I32 level, TarnIO file, const MGVTBL *vtbl)
{
    if (!vtbl) {
        Tarn_dump_indent(level, file, "    MG_VIRTUAL = 0\n");
        return;
    }
    for (const auto &v : S_vtbl_names) {
        if (v.vtbl == vtbl) {
            Tarn_dump_indent(level, file, "    MG_VIRTUAL = &TL_vtbl_%s\n", v.name);
            return;
        }
    }
    Tarn_dump_indent(level, file, "    MG_VIRTUAL = 0x%lx\n", (unsigned long)(UV)vtbl);
}

static void S_dump_type(I32 level, TarnIO file, char type)
{
    for (const auto &m : S_magic_names) {
        if (m.type == type) {
            Tarn_dump_indent(level, file, "    MG_TYPE = TARN_MAGIC_%s\n", m.name);
            return;
        }
    }
    // The cast to U8 keeps a letter above 127 from being sign-extended: 0x80 prints as \200
    // whether char is signed or not.
    Tarn_dump_indent(level, file, "    MG_TYPE = UNKNOWN(\\%o)\n", (unsigned)(U8)type);
}

/* The object of a record, with a compiled pattern's text and count for a qr object. */
static void S_dump_obj(I32 level, TarnIO file, const MAGIC *mg, I32 nest, I32 maxnest, bool dumpops, STRLEN pvlim)
{
    // Needs a record with an object: the caller tests mg_obj, and the qr branch below reads
    // through it without a test.
    Tarn_dump_indent(level, file, "    MG_OBJ = 0x%lx\n", (unsigned long)(UV)mg->mg_obj);
    if (mg->mg_type == TARN_MAGIC_qr) {
        SV *const rx = mg->mg_obj;
        SV *const dsv = Tarn_sv_newmortal();
        // The UTF-8 option follows the pattern's own flag, so the bytes are read in the encoding
        // they are stored in.
        const U32 disp = DISP_PERCENT_ESC | DISP_ELLIPSIS | DISP_QUOTE | (SvUTF8(rx) ? DISP_UTF8 : 0);
        Tarn_dump_indent(level + 1, file, "    PAT = %s\n",
                         Tarn_pv_pretty(dsv, SvPVX_const(rx), SvCUR(rx), 60, nullptr, nullptr, disp));
        Tarn_dump_indent(level + 1, file, "    REFCNT = %ld\n", (long)SvREFCNT(rx));
    }
    // Only an object the record holds a reference to is dumped in full; for others the address
    // above is all that is shown. The nesting level goes up by one, so the dump of the object
    // counts it against maxnest.
    if (mg->mg_flags & MGf_REFCOUNTED)
        Tarn_do_sv_dump(level + 2, file, mg->mg_obj, nest + 1, maxnest, dumpops, pvlim);
}

// Prints the records from front to back, leaving out fields that are zero, and nothing at all for
// an empty chain. It calls Tarn_do_sv_dump for counted objects and for keys held as values.
void Tarn_do_magic_dump(I32 level, TarnIO file, const MAGIC *mg, I32 nest, I32 maxnest, bool dumpops, STRLEN pvlim)
{
    for (; mg; mg = mg->mg_moremagic) {
        Tarn_dump_indent(level, file, "  MAGIC = 0x%lx\n", (unsigned long)(UV)mg);
        S_dump_vtbl(level, file, mg->mg_virtual);
        if (mg->mg_private)
            Tarn_dump_indent(level, file, "    MG_PRIVATE = %d\n", (int)mg->mg_private);
        S_dump_type(level, file, mg->mg_type);
        if (mg->mg_flags) {
            Tarn_dump_indent(level, file, "    MG_FLAGS = 0x%02X\n", (unsigned)mg->mg_flags);
            // TAINTEDDIR and MINMATCH are the same bit, so the letter decides which name is
            // printed; for other kinds the bit shows only in the hex number.
            if (mg->mg_type == TARN_MAGIC_envelem && (mg->mg_flags & MGf_TAINTEDDIR))
                Tarn_dump_indent(level, file, "      TAINTEDDIR\n");
            if (mg->mg_flags & MGf_REFCOUNTED)
                Tarn_dump_indent(level, file, "      REFCOUNTED\n");
            if (mg->mg_flags & MGf_GSKIP)
                Tarn_dump_indent(level, file, "      GSKIP\n");
            if (mg->mg_type == TARN_MAGIC_regex_global && (mg->mg_flags & MGf_MINMATCH))
                Tarn_dump_indent(level, file, "      MINMATCH\n");
        }
        if (mg->mg_obj)
            S_dump_obj(level, file, mg, nest, maxnest, dumpops, pvlim);
        if (mg->mg_len)
            Tarn_dump_indent(level, file, "    MG_LEN = %ld\n", (long)mg->mg_len);
        if (mg->mg_ptr) {
            // The line is left open here: the branches below add to it, and one shared newline
            // ends it, except for a key held as a value.
            Tarn_dump_indent(level, file, "    MG_PTR = 0x%lx", (unsigned long)(UV)mg->mg_ptr);
            if (mg->mg_len >= 0) {
                // The pointer of a utf8 record leads to numbers, not text, so it is not shown as a
                // string; they are printed further down.
                if (mg->mg_type != TARN_MAGIC_utf8) {
                    SV *const dsv = Tarn_sv_newmortal();
                    TarnIO_printf(file, " %s", Tarn_pv_display(dsv, mg->mg_ptr, (STRLEN)mg->mg_len, 0, pvlim));
                }
            }
            else if (mg->mg_len == HEf_SVKEY) {
                TarnIO_printf(file, " => HEf_SVKEY\n");
                Tarn_do_sv_dump(level + 2, file, (SV *)mg->mg_ptr, nest + 1, maxnest, dumpops, pvlim);
                // The newline is already out, so this skips the shared one. The loop still moves
                // on to the next record.
                continue;
            }
            else {
                TarnIO_printf(file, " ???? - a pointer of unknown length: please report this dump");
            }
            TarnIO_printf(file, "\n");
        }
        if (mg->mg_type == TARN_MAGIC_utf8 && mg->mg_ptr) {
            // The buffer is read as four numbers forming two pairs of positions. With 5, 7, 9 and
            // 12 the lines are "0: 5 -> 7" and "1: 9 -> 12".
            const STRLEN *const cache = (const STRLEN *)mg->mg_ptr;
            for (long i = 0; i < 2; i++)
                Tarn_dump_indent(level, file, "      %2ld: %lu -> %lu\n", i, (unsigned long)cache[i * 2],
                                 (unsigned long)cache[i * 2 + 1]);
        }
    }
}

void Tarn_magic_dump(const MAGIC *mg)
{
    // Dumps to standard error with no indentation, and with the nesting limit and the string limit
    // both 0.
    Tarn_do_magic_dump(0, Tarn_TarnIO_stderr(), mg, 0, 0, false, 0);
}
