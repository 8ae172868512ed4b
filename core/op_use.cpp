// op_use.cpp: the compile side of package, use, no and do FILE: switching the package being compiled,
// a package's version, the BEGIN block that a use statement becomes, loading a module from native code.
#include "tarn.h"
#include "toke.h"
#include "op_build.h"

/* After a package, use or no statement the grammar starts a new statement. */
static void S_statement_done(void)
{
    TL_hints |= HINT_BLOCK_SCOPE;
    if (TL_parser) {
        TL_parser->statement_line = (U32)-1;
        TL_parser->expect = EXPECT_STATEMENT;
    }
}

/* A copy of a name or version, reading its magic. */
#define USE_COPY_FLAGS (SVarg_GET_MAGIC | SVarg_COPY_ONLY)

void Tarn_package(OP *o)
{
    SV *const sv = cSVOPx(o)->op_sv;
    SAVEHPTR(TL_curstash);
    if (!TL_curstname)
        TL_curstname = Tarn_newSV(0);
    Tarn_save_item(TL_curstname);
    TL_curstash = Tarn_gv_stashsv(sv, GVarg_ADD);
    Tarn_sv_setsv_flags(TL_curstname, sv, USE_COPY_FLAGS);
    S_statement_done();
    Tarn_op_free(o);
}

void Tarn_package_version(OP *v)
{
    /* the package's own VERSION needs no declaration, even under strict variables */
    const U32 savehints = TL_hints;
    TL_hints &= ~(U32)HINT_STRICT_VARS;
    GV *const gv = Tarn_gv_fetchpvn_flags("VERSION", 7, GVarg_ADDMULTI, SVt_PV);
    if (!GvSV(gv))
        GvSV(gv) = Tarn_newSV(0);
    Tarn_sv_setsv_flags(GvSV(gv), cSVOPx(v)->op_sv, USE_COPY_FLAGS);
    TL_hints = savehints;
    Tarn_op_free(v);
}

/* A class-method call on the module: Module->method(args). */
static OP *S_module_call(OP *idop, OP *args, const char *method, I32 methlen)
{
    OP *const pack = Tarn_newSVOP(OP_CONST, 0, Tarn_newSVsv(cSVOPx(idop)->op_sv));
    return Tarn_convert(OP_ENTERSUB, OPf_STACKED | OPf_SPECIAL,
                        Tarn_append_elem(OP_LIST, Tarn_prepend_elem(OP_LIST, pack, args ? Tarn_list(args) : nullptr),
                                         Tarn_newSVOP(OP_METHOD_NAMED, 0, Tarn_newSVpvn_share(method, methlen, 0))));
}

void Tarn_utilize(int aver, I32 floor, OP *version, OP *idop, OP *arg)
{
    OP *veop = nullptr;
    OP *imop = nullptr;

    if (idop->op_type != OP_CONST)
        Tarn_croak("Module name must be constant");

    if (version) {
        /* Only a const op has a value to look at; anything else is not a version number. */
        SV *const vesv = version->op_type == OP_CONST ? cSVOPx(version)->op_sv : nullptr;
        if (!arg && !(vesv && SvNIOKp(vesv))) {
            /* use Module LIST with a first word that is no number: it was the import list */
            arg = version;
        } else {
            if (!vesv || !SvNIOKp(vesv))
                Tarn_croak("Version number must be a constant number");
            veop = S_module_call(idop, version, "VERSION", 7);
        }
    }

    if (arg && arg->op_type == OP_STUB) {
        /* use Module (): load it, import nothing */
        imop = arg;
    } else if (SvNIOKp(cSVOPx(idop)->op_sv)) {
        /* use VERSION: no import call */
        Tarn_op_free(arg);
        if (!aver)
            idop->op_private |= OPpCONST_NOVER;
    } else {
        imop = aver ? S_module_call(idop, arg, "import", 6) : S_module_call(idop, arg, "unimport", 8);
    }

    OP *body = Tarn_newSTATEOP(0, nullptr, Tarn_newUNOP(OP_REQUIRE, 0, idop));
    body = Tarn_append_elem(OP_LINESEQ, body, Tarn_newSTATEOP(0, nullptr, veop));
    body = Tarn_append_elem(OP_LINESEQ, body, Tarn_newSTATEOP(0, nullptr, imop));
    (void)Tarn_newATTRSUB(floor, Tarn_newSVOP(OP_CONST, 0, Tarn_newSVpvn_share("BEGIN", 5, 0)), nullptr, nullptr,
                          body);

    S_statement_done();
    TL_cop_seqmax++;
}

void Tarn_vload_module(U32 flags, SV *name, SV *ver, va_list *args)
{
    OP *const modname = Tarn_newSVOP(OP_CONST, 0, name);
    modname->op_private |= OPpCONST_BARE;
    OP *const veop = ver ? Tarn_newSVOP(OP_CONST, 0, ver) : nullptr;
    OP *imop = nullptr;

    if (flags & TARN_LOADMOD_NOIMPORT) {
        imop = Tarn_sawparens(Tarn_newNULLLIST());
    } else if (flags & TARN_LOADMOD_IMPORT_OPS) {
        imop = va_arg(*args, OP *);
    } else {
        for (SV *sv = va_arg(*args, SV *); sv; sv = va_arg(*args, SV *))
            imop = Tarn_append_elem(OP_LIST, imop, Tarn_newSVOP(OP_CONST, 0, sv));
    }

    /* A parser state of its own: the caller's parser and statement are as they were afterwards. */
    Tarn_push_scope();
    SAVEVPTR(TL_curcop);
    Tarn_lex_start(nullptr, nullptr, 0);
    Tarn_utilize(!(flags & TARN_LOADMOD_DENY), Tarn_start_subparse(0, 0), veop, modname, imop);
    Tarn_pop_scope();
}

void Tarn_load_module(U32 flags, SV *name, SV *ver, ...)
{
    va_list args;
    va_start(args, ver);
    Tarn_vload_module(flags, name, ver, &args);
    va_end(args);
}

/* An imported sub named do overrides the built-in, from the current package or CORE::GLOBAL::. */
OP *Tarn_dofile(OP *term, I32 force_builtin)
{
    GV *const gv = force_builtin ? nullptr : Tarn_ck_builtin_override("do", 2);
    if (gv)
        return Tarn_ck_call_override(gv, term);
    return Tarn_newUNOP(OP_DOFILE, 0, Tarn_scalar(term));
}
