// mess.cpp: messages: formatting with the location suffix, die and croak, plain and categorised warnings,
// the __DIE__ and __WARN__ handlers, writing to standard error, and the throw to the nearest eval.
#include <errno.h>
#include <unistd.h>

#include "tarn.h"

const char *const TL_warn_category_names[WARN_CATEGORIES] = {
    "all",         "closure",     "deprecated", "exiting",     "glob",      "io",
    "closed",      "exec",        "layer",      "newline",     "pipe",      "unopened",
    "misc",        "numeric",     "once",       "overflow",    "pack",      "portable",
    "recursion",   "redefine",    "regexp",     "severe",      "debugging", "inplace",
    "internal",    "memory",      "signal",     "substr",      "syntax",    "ambiguous",
    "bareword",    "digit",       "parentheses", "precedence", "printf",    "prototype",
    "qw",          "reserved",    "semicolon",  "taint",       "threads",   "uninitialized",
    "unpack",      "untie",       "utf8",       "void",        "precision", "illegal_prototype",
};

/* ---- The message allocator. ---- */

/* A new mortal, released at the next statement boundary. Once global destruction has begun mortals are no
   longer safe, so every message from then on shares one private value that lives outside the arenas
   and is never released: its count is far beyond anything a caller could drop. */
static SV *S_mess_alloc(void)
{
    if (!TL_dirty)
        return Tarn_newSVpvn_flags("", 0, SVs_TEMP);
    if (!TL_mess_sv) {
        SV *sv;
        XPVMG *any;
        Newxz(sv, 1, SV);
        Newxz(any, 1, XPVMG);
        SvANY(sv) = any;
        SvFLAGS(sv) = SVt_PVMG;
        SvREFCNT(sv) = 1U << 30;
        TL_mess_sv = sv;
    }
    return TL_mess_sv;
}

/* ---- Formatting and the location suffix. ---- */

/* Depth-first search of o for the running op. A nulled statement op on the way still carries its file and
   line and becomes the statement in hand. Null when the running op is not below o. */
static const COP *S_closest_cop(const COP *cop, const OP *o)
{
    if (!o || o == TL_op)
        return cop;
    if (o->op_flags & OPf_KIDS) {
        for (const OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling) {
            if (kid == TL_op)
                return cop;
            if (kid->op_type == OP_NULL && kid->op_targ == OP_NEXTSTATE)
                cop = (const COP *)kid;
            const COP *found = S_closest_cop(cop, kid);
            if (found)
                return found;
        }
    }
    return nullptr;
}

/* The statement's file name: the scalar of its file glob. */
static const char *S_cop_file(const COP *cop)
{
    GV *gv = CopFILEGV(cop);
    if (gv && isGV_with_GP(gv) && GvGP(gv) && GvSV(gv) && SvPOK(GvSV(gv)))
        return SvPVX(GvSV(gv));
    return "";
}

/* " at FILE line N", ", <FH> line N" for the handle read last, " during global destruction", ".\n":
   nothing at all when the text already ends in a newline. */
static void S_add_location(SV *sv)
{
    if (SvCUR(sv) && SvPVX(sv)[SvCUR(sv) - 1] == '\n')
        return;
    if (TL_curcop) {
        const COP *cop = S_closest_cop(TL_curcop, TL_curcop->op_sibling);
        if (!cop)
            cop = TL_curcop;
        if (CopLINE(cop))
            Tarn_sv_catpvf(sv, " at %s line %ld", S_cop_file(cop), (long)CopLINE(cop));
    }
    GV *gv = TL_last_in_gv;
    if (gv && isGV_with_GP(gv) && GvGP(gv) && GvIOp(gv) && IoLINES(GvIOp(gv))) {
        const bool by_line = TL_rs && SvPOK(TL_rs) && SvCUR(TL_rs) == 1 && SvPVX(TL_rs)[0] == '\n';
        Tarn_sv_catpvf(sv, ", <%s> %s %ld", gv == TL_argvgv ? "" : GvNAME(gv), by_line ? "line" : "chunk",
                       (long)IoLINES(GvIOp(gv)));
    }
    if (TL_dirty)
        Tarn_sv_catpvn(sv, STR_WITH_LEN(" during global destruction"));
    Tarn_sv_catpvn(sv, STR_WITH_LEN(".\n"));
}

char *Tarn_vform(const char *pat, va_list *args)
{
    SV *sv = S_mess_alloc();
    Tarn_sv_vsetpvfn(sv, pat, strlen(pat), args, nullptr, 0, nullptr);
    return SvPVX(sv);
}

char *Tarn_form(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    char *s = Tarn_vform(pat, &args);
    va_end(args);
    return s;
}

SV *Tarn_vmess(const char *pat, va_list *args)
{
    SV *sv = S_mess_alloc();
    Tarn_sv_vsetpvfn(sv, pat, strlen(pat), args, nullptr, 0, nullptr);
    S_add_location(sv);
    return sv;
}

SV *Tarn_mess(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    SV *sv = Tarn_vmess(pat, &args);
    va_end(args);
    return sv;
}

/* A message's bytes: its buffer when it is a plain string, else its string form. */
static const char *S_message_text(SV *msv, STRLEN *lenp)
{
    if (SvPOK(msv)) {
        *lenp = SvCUR(msv);
        return SvPVX(msv);
    }
    return Tarn_sv_2pv_flags(msv, lenp, SVarg_GET_MAGIC);
}

/* ---- The __DIE__ and __WARN__ handlers. ---- */

/* $@, created when its glob has no scalar yet. */
static SV *S_errsv(void)
{
    GV *gv = TL_errgv;
    if (!GvSV(gv))
        Tarn_gv_add_by_type(gv, SVt_PV);
    return GvSV(gv);
}

/* Calls the sub, or the method of that name on arg1, with arg1 (and arg2) on the next stack set of the
   chain, made of the given kind, and switches back (a broken chain panics in the switch). */
static void S_call_on_stackset(I32 kind, CV *cv, const char *method, SV *arg1, SV *arg2, I32 flags)
{
    PUSHSTACKi(kind);
    dSP;
    PUSHMARK(SP);
    EXTEND(SP, 2);
    PUSHs(arg1);
    if (arg2)
        PUSHs(arg2);
    PUTBACK;
    if (method)
        Tarn_call_method(method, flags);
    else
        Tarn_call_sv((SV *)cv, flags);
    POPSTACK;
}

/* The call of a handler, in a scope of its own that saves the match state: with a read-only copy of the
   message, or with $@ itself for a die without one. */
static void S_call_hook(CV *cv, SV *msv, bool warn)
{
    ENTER;
    Tarn_save_matchkit_context();
    if (warn) {
        /* A warning from inside the handler goes straight to standard error. A die handler stays in
           place: it is not called again while it runs, since its depth is then not 0. */
        SAVESPTR(TL_warnhook);
        TL_warnhook = nullptr;
    }
    SV *arg;
    if (msv) {
        arg = Tarn_newSVsv(msv);
        SvREADONLY_on(arg);
        SAVEFREESV(arg);
    } else {
        arg = S_errsv();
    }
    S_call_on_stackset(warn ? TARNSI_WARNHOOK : TARNSI_DIEHOOK, cv, nullptr, arg, nullptr, G_DISCARD);
    LEAVE;
}

/* Calls the __WARN__ (warn) or __DIE__ handler with the message, or with $@ for a die without one.
   False when there is no handler that can be called: none set, the fatal marker, nothing that converts
   to a sub, a sub already running, or one with neither a body nor a native function. */
static bool S_invoke_exception_hook(SV *msv, bool warn)
{
    SV **const hook = warn ? &TL_warnhook : &TL_diehook;
    SV *const oldhook = *hook;
    if (!oldhook || oldhook == &TL_sv_placeholder)
        return false;

    /* The hook is off while its value is converted, so that a croak or warning from the conversion does not
       come back here; the save stack puts it back also when the conversion dies. */
    HV *stash;
    GV *gv;
    ENTER;
    SAVESPTR(*hook);
    *hook = nullptr;
    CV *cv = Tarn_sv_2cv(oldhook, &stash, &gv, 0);
    LEAVE;
    if (!cv || CvDEPTH(cv) || !(CvROOT(cv) || CvXSUB(cv)))
        return false;

    S_call_hook(cv, msv, warn);
    return true;
}

/* ---- Writing to standard error. ---- */

/* The one place where messages reach the process's standard error. For now this writes to descriptor 2 with
   write(2): the I/O library leaves its standard-error slot empty when another handle was allocated before the
   standard handles were first asked for, and a message must not be lost that way. Its final form writes to
   STDERR's output handle when the STDERR glob has one, else to Tarn_TarnIO_stderr(), with Tarn_TarnIO_write
   and then Tarn_TarnIO_flush. Write errors are ignored: there is nowhere left to report them. */
static void S_stderr_write(const char *s, STRLEN len)
{
    /* The exit status of an uncaught die comes from errno: writing the message must not change it. */
    const int saved_errno = errno;
    GV *const gv = TL_stderrgv;
    TarnIO f = (gv && SvREFCNT(gv) && isGV_with_GP(gv) && GvGP(gv) && GvIOp(gv) && IoOFP(GvIOp(gv)))
                   ? IoOFP(GvIOp(gv))
                   : Tarn_TarnIO_stderr();
    (void)Tarn_TarnIO_write(f, s, len);
    (void)Tarn_TarnIO_flush(f);
    errno = saved_errno;
}

/* The tie object of a tied STDERR, or null when STDERR is not tied. */
static MAGIC *S_tied_stderr(void)
{
    GV *gv = TL_stderrgv;
    if (!gv || !SvREFCNT(gv) || !isGV_with_GP(gv) || !GvGP(gv) || !GvIOp(gv) || !SvRMAGICAL(GvIOp(gv)))
        return nullptr;
    return Tarn_mg_find((SV *)GvIOp(gv), TARN_MAGIC_tiedscalar);
}

/* PRINT of a tied STDERR, with the tie object and the message, in scalar context. TL_stderrgv is off for
   the call, so that what PRINT itself writes (a warning, say) reaches the real standard error. */
static void S_tied_print(MAGIC *mg, SV *msv)
{
    IO *io = GvIOp(TL_stderrgv);
    ENTER;
    SAVETMPS;
    Tarn_save_matchkit_context();
    SAVESPTR(TL_stderrgv);
    TL_stderrgv = nullptr;
    SV *obj = mg->mg_obj ? mg->mg_obj : Tarn_sv_2mortal(Tarn_newRV((SV *)io));
    S_call_on_stackset(TARNSI_MAGIC, nullptr, "PRINT", obj, msv, G_SCALAR);
    FREETMPS;
    LEAVE;
}

static void S_write_to_stderr(SV *msv)
{
    MAGIC *mg = S_tied_stderr();
    if (mg) {
        S_tied_print(mg, msv);
        return;
    }
    STRLEN len;
    const char *s = S_message_text(msv, &len);
    S_stderr_write(s, len);
}

void Tarn_write_to_stderr(const char *message, STRLEN msglen)
{
    if (S_tied_stderr()) {
        S_write_to_stderr(Tarn_newSVpvn_flags(message, msglen, SVs_TEMP));
        return;
    }
    S_stderr_write(message, msglen);
}

/* ---- die and croak. ---- */

/* The message of a die: with a format, the formatted text with its location, behind any compile errors
   still waiting in TL_errors (which are then taken); without one, null, standing for the current $@. */
static SV *S_die_message(const char *pat, va_list *args)
{
    if (!pat)
        return nullptr;
    SV *msv = Tarn_vmess(pat, args);
    if (TL_errors && SvCUR(TL_errors)) {
        Tarn_sv_catsv_flags(TL_errors, msv, 0);
        msv = Tarn_sv_mortalcopy(TL_errors);
        SvCUR_set(TL_errors, 0);
    }
    return msv;
}

TARN_NORETURN static void S_die(SV *msv)
{
    if (TL_diehook)
        (void)S_invoke_exception_hook(msv, false);
    Tarn_die_where(msv);
}

void Tarn_vcroak(const char *pat, va_list *args)
{
    S_die(S_die_message(pat, args));
}

void Tarn_croak(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarn_vcroak(pat, &args);
}

OP *Tarn_die(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarn_vcroak(pat, &args);
}

/* ---- Warnings. ---- */

static void S_warn_sv(SV *msv)
{
    if (TL_warnhook && S_invoke_exception_hook(msv, true))
        return;
    S_write_to_stderr(msv);
}

void Tarn_vwarn(const char *pat, va_list *args)
{
    S_warn_sv(Tarn_vmess(pat, args));
}

void Tarn_warn(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarn_vwarn(pat, &args);
    va_end(args);
}

/* Whether a warning of the category word is fatal at the current statement: the fatal marker in the warn
   hook makes every one fatal; otherwise only a real bitfield can, through the fatal bit of `all` or of any
   category in the word. */
static bool S_warning_is_fatal(U32 err)
{
    if (TL_warnhook == &TL_sv_placeholder)
        return true;
    const WARNBITS *w = TL_curcop ? TL_curcop->cop_warnings : pWARN_STD;
    if (specialWARN(w))
        return false;
    const U8 *bytes = WARNBITS_BYTES(w);
    const STRLEN len = WARNBITS_LEN(w);
    if (isWARNf_on(bytes, len, WARN_ALL))
        return true;
    for (; err; err >>= 8)
        if (isWARNf_on(bytes, len, err & 0xff))
            return true;
    return false;
}

void Tarn_vwarner(U32 err, const char *pat, va_list *args)
{
    if (!S_warning_is_fatal(err)) {
        Tarn_vwarn(pat, args);
        return;
    }
    /* A fatal warning is a die: the __DIE__ handler sees it, the __WARN__ handler never does. */
    S_die(Tarn_vmess(pat, args));
}

void Tarn_warner(U32 err, const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarn_vwarner(err, pat, &args);
    va_end(args);
}

/* The enabled test below the standard marker; `standard` is its answer for statements compiled without
   lexical warnings. */
static bool S_ckwarn_common(U32 w, bool standard)
{
    const WARNBITS *bits = TL_curcop ? TL_curcop->cop_warnings : pWARN_STD;
    if (bits == pWARN_STD)
        return standard;
    if (bits == pWARN_ALL)
        return true;
    if (bits == pWARN_NONE)
        return false;
    const U8 *bytes = WARNBITS_BYTES(bits);
    const STRLEN len = WARNBITS_LEN(bits);
    do {
        if (isWARN_on(bytes, len, w & 0xff))
            return true;
        w >>= 8;
    } while (w);
    return false;
}

bool Tarn_ckwarn(U32 w)
{
    return S_ckwarn_common(w, TL_dowarn & 1);
}

bool Tarn_ckwarn_d(U32 w)
{
    return S_ckwarn_common(w, true);
}

void Tarn_ck_warner(U32 err, const char *pat, ...)
{
    if (!Tarn_ckwarn(err))
        return;
    va_list args;
    va_start(args, pat);
    Tarn_vwarner(err, pat, &args);
    va_end(args);
}

void Tarn_ck_warner_d(U32 err, const char *pat, ...)
{
    if (!Tarn_ckwarn_d(err))
        return;
    va_list args;
    va_start(args, pat);
    Tarn_vwarner(err, pat, &args);
    va_end(args);
}

/* The block stays freeable with the platform's free: the save stack and the statement's owner release it so.
   An allocation failure takes the out-of-memory exit. */
WARNBITS *Tarn_new_warnings_bitfield(WARNBITS *buffer, const char *bits, STRLEN size)
{
    const size_t need = sizeof(WARNBITS) + size;
    if (specialWARN(buffer))
        buffer = (WARNBITS *)Tarn_safesysmalloc(need);
    else
        buffer = (WARNBITS *)Tarn_safesysrealloc(buffer, need);
    *buffer = size;
    if (size)
        memcpy(buffer + 1, bits, size);
    return buffer;
}

/* ---- The throw: to the nearest eval, or out of the program. ---- */

/* $@ takes the message. In keep-error mode (a die while an eval's error is being kept) the message is
   appended behind "\t(in cleanup) " and warned instead, unless $@ already ends with it. */
static void S_set_errsv(SV *msv)
{
    static const char prefix[] = "\t(in cleanup) ";
    const STRLEN prefixlen = sizeof(prefix) - 1;
    SV *err = S_errsv();
    STRLEN msglen;
    const char *message = S_message_text(msv, &msglen);
    if (TL_in_eval & EVAL_KEEPERR) {
        if (!SvPOK(err)) {
            Tarn_sv_setpvn(err, "", 0);
        } else if (SvCUR(err) >= msglen + prefixlen) {
            const char *tail = SvPVX(err) + SvCUR(err) - msglen;
            if (*tail == *message && strEQ(tail, message))
                return;
        }
        const STRLEN start = SvCUR(err);
        SvGROW(err, start + prefixlen + msglen + 1);
        Tarn_sv_catpvn(err, prefix, prefixlen);
        Tarn_sv_catpvn(err, message, msglen);
        Tarn_ck_warner(packWARN(WARN_MISC), "%s", SvPVX(err) + start);
        return;
    }
    Tarn_sv_setpvn(err, message, msglen);
    /* The flag follows the message: a byte message must not be read as UTF-8 because an earlier one was. */
    if (SvUTF8(msv))
        SvUTF8_on(err);
    else
        SvUTF8_off(err);
}

/* The innermost eval record at or below index top of the current stack set, or -1. */
static I32 S_dopoptoeval(I32 top)
{
    for (I32 i = top; i >= 0; i--)
        if (CxTYPE(&cxstack[i]) == CXt_EVAL)
            return i;
    return -1;
}

/* Pops stack sets and context records down to the innermost eval and jumps to the catch frame with the op
   after the eval as the restart op; returns only when no stack set holds an eval record. A die inside a tie
   method or a signal handler leaves that stack set on the way. */
static void S_unwind_to_eval(SV *msv)
{
    I32 cxix = S_dopoptoeval(cxstack_ix);
    while (cxix < 0 && TL_curstackinfo->prev) {
        if (cxstack_ix >= 0)
            Tarn_dounwind(-1);
        POPSTACK;
        cxix = S_dopoptoeval(cxstack_ix);
    }
    if (cxix < 0)
        return;
    if (cxix < cxstack_ix)
        Tarn_dounwind(cxix);

    CX_FRAME *cx;
    SV **newsp;
    U8 gimme;
    POPBLOCK(cx, TL_curpm);
    if (CxTYPE(cx) != CXt_EVAL) {
        STRLEN len;
        const char *s = S_message_text(msv ? msv : S_errsv(), &len);
        S_stderr_write(STR_WITH_LEN("panic: die "));
        S_stderr_write(s, len);
        Tarn_my_exit(1);
    }
    /* Closing the eval record; what is needed after the scope is left is taken now, since a destructor run
       by leaving it may push records over this one. */
    const U16 optype = cx->cx_blk.private_ >> 7;
    TL_in_eval = (U8)(cx->cx_blk.private_ & 0x7f);
    TL_eval_root = cx->cx_blk.u.cx_eval.saved_eval_root;
    SV *const require_name = cx->cx_blk.u.cx_eval.saved_name;
    if (require_name)
        Tarn_sv_2mortal(require_name);
    COP *const oldcop = cx->cx_blk.saved_cop;
    OP *const retop = cx->cx_blk.u.cx_eval.return_op;

    /* An eval that died yields undef in scalar context and nothing in list context. */
    if (gimme == G_SCALAR)
        *++newsp = &TL_sv_undef;
    TL_stack_sp = newsp;
    LEAVE;
    TL_curcop = oldcop;

    if (optype == OP_REQUIRE) {
        /* The file is marked failed, and the failure dies again towards the next eval out. */
        HV *inc = GvHV(TL_incgv) ? GvHV(TL_incgv) : GvHV(Tarn_gv_add_by_type(TL_incgv, SVt_PVHV));
        (void)hv_store(inc, SvPVX(require_name), (I32)SvCUR(require_name), &TL_sv_undef, 0);
        STRLEN len;
        const char *msg = S_message_text(S_errsv(), &len);
        Tarn_croak("%sCompilation failed in require", *msg ? msg : "Unknown error\n");
    }
    TL_restartop = retop;
    JMPENV_JUMP(JE_LEVEL_DIE);
}

void Tarn_die_where(SV *msv)
{
    if (TL_in_eval) {
        if (msv)
            S_set_errsv(msv);
        S_unwind_to_eval(msv);
    }
    S_write_to_stderr(msv ? msv : S_errsv());
    Tarn_my_failure_exit();
}
