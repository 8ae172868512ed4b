// pp_print.cpp: the output ops print and say, the line-reading op readline and the reading body it shares
// with rcatline and glob, and the writing of one value to a handle.
#include <errno.h>
#include <sys/stat.h>

#include "pp_num.h"

/* The object a tied handle's methods are called on: the tie's object, else a reference to the handle. */
static SV *S_tied_obj(IO *io, const MAGIC *mg)
{
    return mg->mg_obj ? mg->mg_obj : Tarn_sv_2mortal(Tarn_newRV(MUTABLE_SV(io)));
}

/* ---- Writing one value. ---- */

bool Tarn_do_print(SV *sv, TarnIO fp)
{
    if (!sv)
        return true;
    if (SvTYPE(sv) == SVt_IV && SvIOK(sv)) {
        if (SvIsUV(sv))
            TarnIO_printf(fp, "%lu", (unsigned long)SvUVX(sv));
        else
            TarnIO_printf(fp, "%ld", (long)SvIVX(sv));
        return !Tarn_TarnIO_error(fp);
    }
    STRLEN len;
    const char *s = SvPV(sv, len);
    if (TarnIO_isutf8(fp)) {
        if (!SvUTF8(sv)) {
            /* a byte string goes out as the characters it holds */
            SV *const tmp = Tarn_newSVpvn_flags(s, len, SVs_TEMP);
            (void)Tarn_sv_utf8_upgrade_flags_grow(tmp, 0, 0);
            s = SvPV_flags(tmp, len, 0);
        }
    }
    else if (SvUTF8(sv) && !(CopHINTS(TL_curcop) & HINT_BYTES)) {
        SV *const tmp = Tarn_newSVpvn_flags(s, len, SVs_TEMP);
        SvUTF8_on(tmp);
        if (Tarn_sv_utf8_downgrade(tmp, true))
            s = SvPV_flags(tmp, len, 0);
        else if (Tarn_ckwarn_d(packWARN(WARN_UTF8)))
            Tarn_warner(packWARN(WARN_UTF8), "Wide character in print");
    }
    if (len && Tarn_TarnIO_write(fp, s, len) == 0)
        return false;
    return !Tarn_TarnIO_error(fp);
}

/* ---- print and say. ---- */

/* The handle of a glob, or of the glob it was aliased from. */
static IO *S_gv_io(GV *gv)
{
    if (!gv || !isGV_with_GP(gv))
        return nullptr;
    if (GvIOp(gv))
        return GvIOp(gv);
    GV *const egv = GvEGV(gv);
    return egv && egv != gv && isGV_with_GP(egv) ? GvIOp(egv) : nullptr;
}

/* print or printf to a tied handle: the items, with the tie object before them, go to its method (PRINT
   or PRINTF); during a say the record separator is a newline. */
static OP *S_print_tied(IO *io, const MAGIC *mg, SSize_t origmark, SV **mark, SV **sp, const char *method)
{
    OP *const op = TL_op;
    if (mark == TL_stack_base + origmark) {
        /* the default handle: the items move up one slot to make room for the object */
        MEXTEND(sp, 1);
        ++mark;
        Move(mark, mark + 1, (sp - mark) + 1, SV *);
        ++sp;
    }
    PUSHMARK(mark - 1);
    *mark = S_tied_obj(io, mg);
    PUTBACK;
    ENTER;
    if (op->op_type == OP_SAY) {
        SAVEGENERICSV(TL_ors_sv);
        TL_ors_sv = Tarn_newSVpvn("\n", 1);
    }
    (void)Tarn_call_method(method, G_SCALAR);
    LEAVE;
    SV **const res = TL_stack_base + origmark + 1;
    *res = *TL_stack_sp;
    TL_stack_sp = res;
    return op->op_next;
}

/* The handle an output op writes to: the first item when the op was written with one (the mark then moves
   past it), else the selected handle. */
static IO *S_output_handle(SV ***markp, GV **gvp)
{
    *gvp = (TL_op->op_flags & OPf_STACKED) ? MUTABLE_GV(*++*markp) : TL_defoutgv;
    return S_gv_io(*gvp);
}

/* The output stream of the handle an output op writes to; null, with a warning and EBADF, when the handle
   is missing or not open for output. */
static TarnIO S_output_stream(GV *gv, IO *io)
{
    const TarnIO fp = io ? IoOFP(io) : nullptr;
    if (!io) {
        if (Tarn_ckwarn(packWARN2(WARN_UNOPENED, WARN_CLOSED)))
            Tarn_report_evil_fh(gv, io, TL_op->op_type);
        errno = EBADF;
    }
    else if (!fp) {
        if (Tarn_ckwarn(packWARN2(WARN_CLOSED, WARN_IO))) {
            if (IoIFP(io))
                Tarn_report_evil_fh(gv, io, -1);
            else if (Tarn_ckwarn(packWARN2(WARN_UNOPENED, WARN_CLOSED)))
                Tarn_report_evil_fh(gv, io, TL_op->op_type);
        }
        errno = EBADF;
    }
    return fp;
}

/* The op's result, true or undef, in place of its arguments. */
static OP *S_output_done(SSize_t origmark, bool ok)
{
    SV **sp = TL_stack_sp;
    SV **res = TL_stack_base + origmark + 1;
    if (res > TL_stack_max) {
        sp = Tarn_stack_grow(sp, res, 0);
        res = TL_stack_base + origmark + 1;
    }
    *res = ok ? &TL_sv_yes : &TL_sv_undef;
    TL_stack_sp = res;
    return TL_op->op_next;
}

OP *Tarn_pp_print(void)
{
    OP *const op = TL_op;
    SV **sp = TL_stack_sp;
    SV **mark = TL_stack_base + POPMARK;
    const SSize_t origmark = mark - TL_stack_base;
    GV *gv;
    IO *const io = S_output_handle(&mark, &gv);
    bool ok = false;

    if (io) {
        const MAGIC *const mg = SvTIED_mg(io, TARN_MAGIC_tiedscalar);
        if (mg)
            return S_print_tied(io, mg, origmark, mark, sp, "PRINT");
    }
    PUTBACK;
    const TarnIO fp = S_output_stream(gv, io);
    if (fp) {
        /* Positions as offsets: printing may run get magic, which may move the stack. */
        const SSize_t first = (mark - TL_stack_base) + 1;
        const SSize_t last = sp - TL_stack_base;
        SV *const ofs = TL_ofsgv && isGV_with_GP(TL_ofsgv) ? GvSV(TL_ofsgv) : nullptr;
        const bool separate = ofs && (SvOK(ofs) || SvGMAGICAL(ofs));
        SSize_t i;
        for (i = first; i <= last; i++) {
            if (!Tarn_do_print(TL_stack_base[i], fp))
                break;
            if (separate && i < last && !Tarn_do_print(ofs, fp))
                break;
        }
        if (i > last) {
            if (op->op_type == OP_SAY)
                ok = Tarn_TarnIO_write(fp, "\n", 1) != 0 && !Tarn_TarnIO_error(fp);
            else
                ok = !TL_ors_sv || !SvOK(TL_ors_sv) || Tarn_do_print(TL_ors_sv, fp);
            if (ok && (IoFLAGS(io) & IOf_FLUSH) && Tarn_TarnIO_flush(fp) == -1)
                ok = false;
        }
    }
    return S_output_done(origmark, ok);
}

OP *Tarn_pp_prtf(void)
{
    SV **sp = TL_stack_sp;
    SV **mark = TL_stack_base + POPMARK;
    const SSize_t origmark = mark - TL_stack_base;
    GV *gv;
    IO *const io = S_output_handle(&mark, &gv);

    if (io) {
        const MAGIC *const mg = SvTIED_mg(io, TARN_MAGIC_tiedscalar);
        if (mg)
            return S_print_tied(io, mg, origmark, mark, sp, "PRINTF");
    }
    PUTBACK;
    SV *const sv = Tarn_sv_newmortal();
    const TarnIO fp = S_output_stream(gv, io);
    bool ok = false;
    if (fp) {
        /* with no format at all there is nothing to write */
        if (sp > mark) {
            SV *const format = mark[1];
            if (TL_tainting && SvMAGICAL(format) && Tarn_sv_tainted(format))
                Tarn_taint_proper(nullptr, "printf");
            (void)Tarn_do_sprintf(sv, (I32)(sp - mark), mark + 1);
        }
        ok = Tarn_do_print(sv, fp);
        if (ok && (IoFLAGS(io) & IOf_FLUSH) && Tarn_TarnIO_flush(fp) == -1)
            ok = false;
    }
    return S_output_done(origmark, ok);
}

/* ---- Reading lines. ---- */

OP *Tarn_pp_readline(void)
{
    OP *const op = TL_op;
    SV **sp = TL_stack_sp;
    SV *const operand = *sp;

    if (SvAMAGIC(operand)) {
        /* an object whose class overloads <> gives the line itself */
        SV *const res = Tarn_amagic_call(operand, &TL_sv_undef, TARN_AMG_iter, OVLcall_NORIGHT | OVLcall_UNARY);
        if (res) {
            sp = TL_stack_sp;
            SV *const targ = (op->op_flags & OPf_STACKED) ? *--sp : PP_PADTARG(op);
            Tarn_sv_setsv_flags(targ, res, SVarg_GET_MAGIC | SVarg_SHARE_KEYS);
            *sp = targ;
            TL_stack_sp = sp;
            if (SvSMAGICAL(targ))
                Tarn_mg_set(targ);
            return op->op_next;
        }
        sp = TL_stack_sp;
    }

    TL_last_in_gv = MUTABLE_GV(*sp--);
    TL_stack_sp = sp;
    if (!isGV_with_GP(TL_last_in_gv)) {
        if (SvROK(TL_last_in_gv) && isGV_with_GP(SvRV(TL_last_in_gv)))
            TL_last_in_gv = MUTABLE_GV(SvRV(TL_last_in_gv));
        else {
            /* a name or another kind of reference: the glob it stands for, by rv2gv's rules */
            XPUSHs(MUTABLE_SV(TL_last_in_gv));
            PUTBACK;
            (void)Tarn_pp_rv2gv();
            TL_last_in_gv = MUTABLE_GV(*TL_stack_sp--);
        }
    }
    return Tarn_do_readline();
}

/* `while (<FH>)`: a line read into $_ whose definedness the loop tests. A line that lies whole in the
   handle's buffer of a plain handle goes into a plain $_ and the loop's branch is taken at once, as the
   defined test and the and would have done; everything else (no whole line buffered, tied or magical
   handles and values, overloaded objects, taint, tracing) is the general readline, followed by those ops. */
OP *Tarn_pp_readline_and(void)
{
    OP *const op = TL_op;
    SV **const sp = TL_stack_sp;
    SV *const operand = *sp;
    GV *gv = MUTABLE_GV(operand);
    if (!isGV_with_GP(gv)) {
        if (!SvROK(operand) || SvAMAGIC(operand) || !isGV_with_GP(SvRV(operand)))
            return Tarn_pp_readline();
        gv = MUTABLE_GV(SvRV(operand));
    }
    IO *const io = GvIOp(gv);
    SV *const targ = sp[-1];
    if (!io || SvRMAGICAL(io) || !IoIFP(io) || IoTYPE(io) == IoTYPE_WRONLY || SvMAGICAL(targ) || TL_tainting
        || TL_debug || !Tarn_sv_gets_buffered(targ, IoIFP(io)))
        return Tarn_pp_readline();
    TL_last_in_gv = gv;
    if (!(IoFLAGS(io) & IOf_UNTAINT))
        TL_tainted = true;
    IoLINES(io)++;
    IoFLAGS(io) |= IOf_NOLINE;
    TL_stack_sp = sp - 2;
    return cLOGOPx(op->op_next->op_next)->op_other;
}

/* Taints a line read from a handle that is not marked untainting. */
static void S_maybe_taint_line(const IO *io, SV *sv)
{
    if (IoFLAGS(io) & IOf_UNTAINT)
        return;
    TL_tainted = true;
    if (TL_tainting)
        Tarn_sv_magic(sv, nullptr, TARN_MAGIC_taint, nullptr, 0);
}

/* Reallocates a string's buffer to len bytes (it holds less than that). */
static void S_renew(SV *sv, STRLEN len)
{
    if (SvOOK(sv))
        Tarn_sv_backoff(sv);
    SvPV_set(sv, (char *)Tarn_safesysrealloc(SvPVX(sv), len));
    SvLEN_set(sv, len);
}

/* Whether a glob result names something that may not exist: it holds a pattern metacharacter. */
static bool S_has_glob_meta(const char *s)
{
    for (; *s; s++) {
        const char c = *s;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            continue;
        if (strchr("$&*(){}[]'\";\\|?<>~`", c))
            return true;
    }
    return false;
}

/* The end of a read without a line: list and void context give what was pushed, scalar context the
   target, undefined except for rcatline. */
static OP *S_readline_end(SV *targ, I32 gimme)
{
    if (gimme == G_SCALAR) {
        if (TL_op->op_type != OP_RCATLINE) {
            if (SvTHINKFIRST(targ) && SvROK(targ))
                Tarn_sv_unref_flags(targ, 0);
            SvOK_off(targ);
        }
        SV **sp = TL_stack_sp;
        XPUSHs(targ);
        PUTBACK;
    }
    return TL_op->op_next;
}

/* A tied handle: its READLINE method in the op's context. */
static OP *S_readline_tied(IO *io, const MAGIC *mg, SV *targ, I32 gimme)
{
    SV **sp = TL_stack_sp;
    PUSHMARK(sp);
    XPUSHs(S_tied_obj(io, mg));
    PUTBACK;
    ENTER;
    (void)Tarn_call_method("READLINE", gimme);
    LEAVE;
    if (gimme == G_SCALAR) {
        SV *const res = *TL_stack_sp;
        if (res != targ)
            Tarn_sv_setsv_flags(targ, res, SVarg_GET_MAGIC);
        *TL_stack_sp = targ;
        if (SvSMAGICAL(targ))
            Tarn_mg_set(targ);
    }
    return TL_op->op_next;
}

OP *Tarn_do_readline(void)
{
    OP *const op = TL_op;
    const I32 type = op->op_type;
    SV **sp = TL_stack_sp;
    SV *const targ = (op->op_flags & OPf_STACKED) ? *sp-- : PP_PADTARG(op);
    TL_stack_sp = sp;
    GV *const gv = TL_last_in_gv;
    IO *const io = gv && isGV_with_GP(gv) ? GvIOp(gv) : nullptr;
    const I32 gimme = TarnPP_gimme(op);
    TarnIO fp = nullptr;

    if (io) {
        const MAGIC *const mg = SvTIED_mg(io, TARN_MAGIC_tiedscalar);
        if (mg)
            return S_readline_tied(io, mg, targ, gimme);
        fp = IoIFP(io);
        if (!fp) {
            if (IoFLAGS(io) & IOf_ARGV) {
                if (IoFLAGS(io) & IOf_START) {
                    IoLINES(io) = 0;
                    AV *const args = GvAV(gv) ? GvAV(gv) : (Tarn_gv_add_by_type(gv, SVt_PVAV), GvAV(gv));
                    if (AvFILLp(args) < 0) {
                        /* no file arguments: the ARGV handle reads standard input */
                        IoFLAGS(io) &= ~IOf_START;
                        (void)Tarn_do_openn(gv, "-", 1, false, 0, 0, nullptr, nullptr, 0);
                        SV *const argv_name = GvSV(gv) ? GvSV(gv) : (Tarn_gv_add_by_type(gv, SVt_NULL), GvSV(gv));
                        Tarn_sv_setpvn(argv_name, "-", 1);
                        if (SvSMAGICAL(argv_name))
                            Tarn_mg_set(argv_name);
                        fp = IoIFP(io);
                    }
                }
                if (!fp) {
                    fp = Tarn_nextargv(gv);
                    if (!fp)
                        (void)Tarn_do_close(gv, false); /* sets the start flag again */
                }
            }
            else if (type == OP_GLOB) {
                SV *const pattern = *TL_stack_sp--;
                fp = Tarn_start_glob(pattern, io);
            }
        }
        else if (type == OP_GLOB)
            TL_stack_sp--; /* the child is already running: its pattern is not needed again */
        else if (IoTYPE(io) == '>' && Tarn_ckwarn(packWARN(WARN_IO)))
            Tarn_report_evil_fh(gv, io, -2);
    }
    if (!fp) {
        if ((!io || !(IoFLAGS(io) & IOf_START)) && Tarn_ckwarn(packWARN2(WARN_GLOB, WARN_CLOSED))) {
            if (type == OP_GLOB)
                Tarn_warner(packWARN(WARN_GLOB), "glob failed (can't start child: %s)", strerror(errno));
            else
                Tarn_report_evil_fh(gv, io, type);
        }
        return S_readline_end(targ, gimme);
    }

    /* The value read into: a new one per line in list context, the target itself in scalar context. */
    SV *sv;
    STRLEN offset = 0, tmplen = 0;
    if (gimme == G_SCALAR) {
        sv = targ;
        if (type == OP_RCATLINE && SvGMAGICAL(sv))
            Tarn_mg_get(sv);
        if (SvROK(sv)) {
            if (type == OP_RCATLINE)
                (void)Tarn_sv_pvn_force_flags(sv, nullptr, 0);
            else
                Tarn_sv_unref_flags(sv, 0);
        }
        else if (isGV_with_GP(sv))
            (void)Tarn_sv_pvn_force_flags(sv, nullptr, 0);
        SvUPGRADE(sv, SVt_PV);
        tmplen = SvLEN(sv);
        if (!tmplen && !SvREADONLY(sv))
            (void)Tarn_sv_grow(sv, 80);
        if (type == OP_RCATLINE && SvOK(sv)) {
            if (!SvPOK(sv))
                (void)Tarn_sv_pvn_force_flags(sv, nullptr, 0);
            offset = SvCUR(sv);
        }
    }
    else
        sv = Tarn_sv_2mortal(Tarn_newSV(80));

    for (;;) {
        if (!Tarn_sv_gets(sv, fp, (I32)offset)
            && (type == OP_GLOB || gimme != G_SCALAR || SvCUR(sv) || (IoFLAGS(io) & IOf_NOLINE) || SvOK(TL_rs)
                || Tarn_TarnIO_error(fp))) {
            /* nothing read: end of this file (a first slurp of an empty file is the one empty record) */
            Tarn_TarnIO_clearerr(fp);
            if (IoFLAGS(io) & IOf_ARGV) {
                fp = Tarn_nextargv(gv);
                if (fp)
                    continue;
                (void)Tarn_do_close(gv, false);
            }
            else if (type == OP_GLOB && !Tarn_do_close(gv, false))
                Tarn_warner(packWARN(WARN_GLOB), "glob failed (child exited with status %d%s)",
                            (int)(TL_statusvalue >> 8), (TL_statusvalue & 0x80) ? ", core dumped" : "");
            S_maybe_taint_line(io, sv);
            return S_readline_end(targ, gimme);
        }
        S_maybe_taint_line(io, sv);
        IoLINES(io)++;
        IoFLAGS(io) |= IOf_NOLINE;
        if (SvSMAGICAL(sv))
            Tarn_mg_set(sv);
        sp = TL_stack_sp;
        XPUSHs(sv);
        PUTBACK;

        if (type == OP_GLOB) {
            if (SvCUR(sv) > 0 && SvPOK(TL_rs) && SvCUR(TL_rs) > 0 && SvEND(sv)[-1] == *SvPVX_const(TL_rs)) {
                SvCUR_set(sv, SvCUR(sv) - 1);
                *SvEND(sv) = '\0';
            }
            struct stat st;
            if (S_has_glob_meta(SvPVX_const(sv)) && lstat(SvPVX_const(sv), &st) < 0) {
                TL_stack_sp--; /* an unmatched pattern comes back as itself: not a name */
                continue;
            }
        }
        else if (SvUTF8(sv) && Tarn_ckwarn(packWARN(WARN_UTF8))) {
            const U8 *const s = (const U8 *)SvPVX_const(sv) + offset;
            const STRLEN len = SvCUR(sv) - offset;
            const U8 *bad = nullptr;
            if (!Tarn_is_utf8_string_loclen(s, len, &bad, nullptr))
                Tarn_warner(packWARN(WARN_UTF8), "utf8 \"\\x%02X\" does not map to Unicode",
                            bad && bad < (const U8 *)SvEND(sv) ? *bad : 0);
        }

        if (gimme == G_ARRAY) {
            if (SvLEN(sv) - SvCUR(sv) > 20)
                S_renew(sv, SvCUR(sv) + 1);
            sv = Tarn_sv_2mortal(Tarn_newSV(80));
            continue;
        }
        if (gimme == G_SCALAR && !tmplen && SvLEN(sv) - SvCUR(sv) > 80)
            S_renew(sv, SvCUR(sv) < 60 ? 80 : SvCUR(sv) + 40);
        return op->op_next;
    }
}
