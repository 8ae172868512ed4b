// pp_rw.cpp: the ops that move data through an open handle besides print and readline: read, sysread,
// syswrite, getc, truncate, ioctl, fcntl and flock, and the positioning ops eof, tell, seek and sysseek.
#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pp_num.h"

/* The glob a handle operand stands for, or null. */
static GV *S_operand_gv(SV *sv)
{
    if (!sv)
        return nullptr;
    // A glob and a reference to a glob are both accepted. Anything else, such as a string holding
    // a handle's name, gives null; no lookup by name happens here.
    if (isGV_with_GP(sv))
        return MUTABLE_GV(sv);
    if (SvROK(sv) && isGV_with_GP(SvRV(sv)))
        return MUTABLE_GV(SvRV(sv));
    return nullptr;
}

static IO *S_gv_io(GV *gv)
{
    // A null glob passes straight through, so callers can chain this after S_operand_gv and test
    // just the handle they get back.
    return gv && isGV_with_GP(gv) ? GvIOp(gv) : nullptr;
}

/* The operands of a listed handle op: the mark, the glob of the first operand and its handle. */
static SV **S_list_operands(GV **gvp, IO **iop)
{
    // POPMARK consumes the mark, so an op may call this just once. The mark lies one slot below
    // the first operand, which makes sp - mark the number of operands in the callers.
    SV **const mark = TL_stack_base + POPMARK;
    *gvp = S_operand_gv(mark[1]);
    *iop = S_gv_io(*gvp);
    return mark;
}

/* A tied handle's method called with the object in place of the glob at mark+1 and the values above it
   (extra values pushed after them first); the scalar result replaces them all. */
static OP *S_call_tied(IO *io, const MAGIC *mg, SV **mark, SV *extra1, SV *extra2)
{
    // The mark is held as an index across EXTEND, which may move the stack and leave the old
    // pointer dangling.
    const SSize_t base = mark - TL_stack_base;
    SV **sp = TL_stack_sp;
    EXTEND(sp, 2);
    mark = TL_stack_base + base;
    // With no operand on the stack there is no slot to overwrite, so one is opened for the object.
    if (sp == mark)
        ++sp;
    // The object stored by the tie is used if there is one; otherwise the method gets a fresh
    // temporary reference to the handle itself.
    mark[1] = mg->mg_obj ? mg->mg_obj : Tarn_sv_2mortal(Tarn_newRV(MUTABLE_SV(io)));
    if (extra1)
        *++sp = extra1;
    if (extra2)
        *++sp = extra2;
    // The pushed mark and the new stack top delimit the method's arguments. The call itself is
    // left to the caller, which names the method.
    PUSHMARK(mark);
    TL_stack_sp = sp;
    return nullptr;
}

static SV *S_int_result(IV v)
{
    return Tarn_sv_2mortal(Tarn_newSViv(v));
}

static SV *S_zero_but_true(IV v)
{
    // Success with the value 0 must stay distinct from failure, which the ops report as undef.
    // This string is true as a condition and still counts as 0 in arithmetic.
    return v ? S_int_result(v) : Tarn_newSVpvn_flags("0 but true", 10, SVs_TEMP);
}

/* The unopened or closed warning for a handle without a stream, with EBADF. */
static void S_no_stream(GV *gv, IO *io)
{
    if (Tarn_ckwarn(packWARN2(WARN_UNOPENED, WARN_CLOSED)))
        Tarn_report_evil_fh(gv, io, TL_op->op_type);
    errno = EBADF;
}

static void S_taint_read(IO *io, SV *sv)
{
    if (TL_tainting && !(IoFLAGS(io) & IOf_UNTAINT)) {
        // Both the running expression and the value read are marked, unless the handle carries
        // IOf_UNTAINT.
        TL_tainted = true;
        Tarn_sv_magic(sv, nullptr, TARN_MAGIC_taint, nullptr, 0);
    }
}

/* An offset into a string of len units made to count from its start: a negative one counts back from the
   end and must stay within the string. The comparison negates the length, never the offset: the most
   negative offset has no positive counterpart. */
static STRLEN S_offset_from_start(IV offset, STRLEN len)
{
    // An offset past the end is let through, since the callers differ: the read ops pad the gap,
    // while syswrite dies.
    if (offset >= 0)
        return (STRLEN)offset;
    // With len 5, offset -5 gives 0 and -2 gives 3, while -6 dies.
    if (offset < -(IV)len)
        Tarn_die("Offset outside string");
    return (STRLEN)(offset + (IV)len);
}

/* An offset operand as a signed integer. A number at or above 2**63 has an unsigned integer form, which as
   a signed one would read as negative, or as -1 beyond 2**64: it is given as the most negative offset,
   which lies outside every string. */
static IV S_offset_arg(SV *sv)
{
    // The conversion comes before the SvIsUV test so that the test sees the integer form it
    // produced. For 2**63 the unsigned value exceeds IV_MAX, IV_MIN is returned, and
    // S_offset_from_start then rejects it.
    const IV offset = SvIV(sv);
    return SvIsUV(sv) && (UV)offset > (UV)IV_MAX ? IV_MIN : offset;
}

/* The bytes of the first n characters of UTF-8 text that holds at least n. */
static STRLEN S_utf8_prefix_bytes(const char *s, STRLEN n)
{
    const U8 *p = (const U8 *)s;
    // There is no end check, so callers must bound n by the character count first. For "aéb" and n
    // = 2 the steps are 1 and 2 bytes, giving 3.
    while (n--)
        p += UTF8SKIP(p);
    return (STRLEN)(p - (const U8 *)s);
}

/* ---- read and sysread ---- */

OP *Tarn_pp_sysread(void)
{
    // Serves read, sysread and recv, told apart by the op type. The data goes into the caller's
    // buffer at the given offset, and what lay beyond the data read is cut off. read and sysread
    // return a count, in characters on a UTF-8 handle and in bytes otherwise; recv returns the
    // sender's address.
    SV **sp = TL_stack_sp;
    GV *gv;
    IO *io;
    SV **mark = S_list_operands(&gv, &io);
    const I32 type = TL_op->op_type;
    // recv has no tied method here and goes on to the real handle.
    if (io && type != OP_RECV) {
        const MAGIC *const mg = SvTIED_mg(io, TARN_MAGIC_tiedscalar);
        if (mg) {
            (void)S_call_tied(io, mg, mark, nullptr, nullptr);
            return Tarn_handle_tied_call(mark, "READ");
        }
    }
    if (!gv)
        return Tarn_handle_result(mark, &TL_sv_undef);
    SV *const bufsv = mark[2];
    // An undefined buffer becomes an empty string first, so the length and offset steps below have
    // a string to work on.
    if (!SvOK(bufsv))
        Tarn_sv_setpvn(bufsv, "", 0);
    const IV length = SvIV(mark[3]);
    // The fourth operand is optional. For recv it holds the flags passed to recvfrom, not an
    // offset.
    const IV offset = sp - mark > 3 ? S_offset_arg(mark[4]) : 0;
    errno = 0;
    const TarnIO fp = io ? IoIFP(io) : nullptr;
    if (!fp) {
        S_no_stream(gv, io);
        return Tarn_handle_result(mark, &TL_sv_undef);
    }
    // On such a handle the length counts characters, and the buffer is upgraded below so that old
    // and new text share one encoding. Under IN_BYTES everything is counted in bytes.
    const bool utf8_handle = TarnIO_isutf8(fp) && !IN_BYTES;
    STRLEN blen;
    if (utf8_handle) {
        (void)Tarn_sv_pvn_force_flags(bufsv, &blen, 0);
        if (!SvUTF8(bufsv))
            (void)Tarn_sv_utf8_upgrade_flags_grow(bufsv, 0, 0);
    }
    else
        (void)Tarn_sv_pvn_force_flags(bufsv, &blen, 0);
    const bool utf8_buf = SvUTF8(bufsv) && !IN_BYTES;
    if (length < 0)
        Tarn_die("Negative length");
    // The length is taken again because the upgrade can lengthen the string: a character from 128
    // to 255 grows from one byte to two.
    blen = SvCUR(bufsv);
    if (type == OP_RECV) {
        char *const buf = Tarn_sv_grow(bufsv, (STRLEN)length + 1);
        char addr[1024];
        socklen_t alen = sizeof addr;
        const ssize_t count = recvfrom(Tarn_TarnIO_fileno(fp), buf, (size_t)length, (int)offset,
                                       (struct sockaddr *)addr, &alen);
        if (count < 0)
            return Tarn_handle_result(mark, &TL_sv_undef);
        // recv replaces the whole buffer with the one message received; nothing of the former
        // content is kept.
        SvCUR_set(bufsv, (STRLEN)count);
        buf[count] = '\0';
        (void)SvPOK_only(bufsv);
        if (utf8_handle)
            SvUTF8_on(bufsv);
        if (SvSMAGICAL(bufsv))
            Tarn_mg_set(bufsv);
        S_taint_read(io, bufsv);
        return Tarn_handle_result(mark, Tarn_newSVpvn_flags(addr, alen, SVs_TEMP));
    }
    /* The offset in bytes; beyond the end the gap is filled with NULs, one byte a character. */
    STRLEN boffset;
    // The offset counts characters here but the read needs bytes. Take "éb", 2 characters in 3
    // bytes: offset 1 becomes byte 2, and offset 4 lies 2 characters past the end and becomes 3 +
    // 2 = 5.
    if (utf8_buf) {
        const STRLEN clen = Tarn_utf8_length((const U8 *)SvPVX(bufsv), (const U8 *)SvPVX(bufsv) + blen);
        const STRLEN coffset = S_offset_from_start(offset, clen);
        if (coffset >= clen)
            boffset = blen + (coffset - clen);
        else
            boffset = S_utf8_prefix_bytes(SvPVX(bufsv), coffset);
    }
    else
        boffset = S_offset_from_start(offset, blen);
    /* The buffer must hold the offset, the length and a NUL. */
    if ((STRLEN)length > (STRLEN)IV_MAX - 1 || boffset > (STRLEN)IV_MAX - 1 - (STRLEN)length)
        Tarn_croak("%s", TL_memory_wrap);
    /* A character buffer read from a byte handle: the bytes go into a separate string appended afterwards. */
    const bool separate = utf8_buf && !utf8_handle;
    // Raw bytes can't be read straight into UTF-8 text: a byte such as E9 would be malformed
    // there. Appending the byte string afterwards converts it to the buffer's encoding.
    SV *const read_into = separate ? Tarn_sv_newmortal() : bufsv;
    STRLEN at = boffset;
    if (separate) {
        if (boffset > blen) {
            (void)Tarn_sv_grow(bufsv, boffset + 1);
            memset(SvPVX(bufsv) + blen, 0, boffset - blen);
        }
        // The buffer is cut, or extended over the zeroed gap, to end exactly at the offset, so
        // that the later append lands there.
        SvCUR_set(bufsv, boffset);
        *SvEND(bufsv) = '\0';
        Tarn_sv_setpvn(read_into, "", 0);
        at = 0;
    }
    STRLEN want = (STRLEN)length;
    STRLEN got = 0;
    STRLEN chars = 0;
    // A byte handle takes one pass. A UTF-8 handle first asks for as many bytes as characters
    // wanted and then for the rest. For 3 characters of "éab", the first 3 bytes hold 2
    // characters, so 1 more byte is requested and completes the third.
    for (;;) {
        // Growing may move the string, so the address is fetched anew on each pass. The extra byte
        // holds the terminating NUL.
        char *buf = Tarn_sv_grow(read_into, at + got + want + 1);
        const STRLEN cur = SvCUR(read_into);
        // This can apply on the first pass alone; afterwards the string already reaches beyond the
        // offset.
        if (at > cur)
            memset(buf + cur, 0, at - cur);
        ssize_t count;
        if (type == OP_SYSREAD)
            count = read(Tarn_TarnIO_fileno(fp), buf + at + got, want);
        else {
            count = Tarn_TarnIO_read(fp, buf + at + got, want);
            // The buffered read can give 0 for an error as well as for end of file, so the
            // handle's error state decides between them.
            if (count == 0 && Tarn_TarnIO_error(fp))
                count = -1;
        }
        if (count < 0) {
            if (IoTYPE(io) == IoTYPE_WRONLY && Tarn_ckwarn(packWARN(WARN_IO)))
                Tarn_report_evil_fh(gv, io, -2);
            // An error after earlier passes brought data is not reported: the count becomes 0,
            // which ends the loop, and the data already read is returned. Undef means that nothing
            // was read.
            if (!got)
                return Tarn_handle_result(mark, &TL_sv_undef);
            count = 0;
        }
        got += (STRLEN)count;
        SvCUR_set(read_into, at + got);
        *SvEND(read_into) = '\0';
        (void)SvPOK_only(read_into);
        if (!utf8_handle || !count)
            break;
        /* Count the characters; a character cut off at the end is completed, a short count read again. */
        const U8 *s = (const U8 *)SvPVX(read_into) + at;
        const U8 *const e = s + got;
        // The count restarts from the first byte read on each pass, because a character cut off
        // last time may now be whole.
        chars = 0;
        STRLEN missing = 0;
        while (s < e) {
            const STRLEN skip = UTF8SKIP(s);
            if (s + skip > e) {
                missing = (STRLEN)(s + skip - e);
                break;
            }
            s += skip;
            chars++;
        }
        // Completing a split character comes before the shortage test. With 2 characters wanted
        // from "aé", the first 2 bytes end inside the é, so exactly 1 more byte is read. Otherwise
        // another read follows only if the last one was filled completely; a short one ends the
        // loop with fewer characters than asked.
        if (missing)
            want = missing;
        else if (chars < (STRLEN)length && (STRLEN)count == want)
            want = (STRLEN)length - chars;
        else
            break;
    }
    IV result;
    if (utf8_handle) {
        const U8 *const s = (const U8 *)SvPVX(read_into) + at;
        result = (IV)Tarn_utf8_length(s, s + got);
        SvUTF8_on(bufsv);
    }
    else
        result = (IV)got;
    if (separate)
        Tarn_sv_catsv_flags(bufsv, read_into, 0);
    // Set magic runs once, after the append, so that it sees the finished buffer.
    if (SvSMAGICAL(bufsv))
        Tarn_mg_set(bufsv);
    S_taint_read(io, bufsv);
    return Tarn_handle_result(mark, S_int_result(result));
}

/* ---- syswrite and send ---- */

OP *Tarn_pp_send(void)
{
    // Serves syswrite and send. The string is first brought to the handle's encoding, then handed
    // to the system call directly, past the handle's own output buffer.
    SV **sp = TL_stack_sp;
    GV *gv;
    IO *io;
    SV **mark = S_list_operands(&gv, &io);
    const I32 type = TL_op->op_type;
    if (io && type == OP_SYSWRITE) {
        const MAGIC *const mg = SvTIED_mg(io, TARN_MAGIC_tiedscalar);
        if (mg) {
            SV *len = nullptr;
            // Without a length operand, WRITE is still given one: the length of the whole string
            // as SvPV reports it.
            if (sp - mark == 2) {
                STRLEN l;
                (void)SvPV(mark[2], l);
                len = S_int_result((IV)l);
            }
            (void)S_call_tied(io, mg, mark, len, nullptr);
            return Tarn_handle_tied_call(mark, "WRITE");
        }
    }
    if (!gv)
        return Tarn_handle_result(mark, &TL_sv_undef);
    errno = 0;
    const TarnIO fp = io ? IoIFP(io) : nullptr;
    // A handle opened just for reading fails like a closed one, with EBADF, but gets a different
    // warning.
    if (!fp || IoTYPE(io) == IoTYPE_RDONLY) {
        if (Tarn_ckwarn(packWARN2(WARN_UNOPENED, WARN_CLOSED))) {
            if (fp)
                Tarn_report_evil_fh(gv, io, -1);
            else
                Tarn_report_evil_fh(gv, io, TL_op->op_type);
        }
        // Set after the warning, since reporting it may itself change errno.
        errno = EBADF;
        return Tarn_handle_result(mark, &TL_sv_undef);
    }
    SV *const bufsv = mark[2];
    STRLEN blen;
    const char *buffer = SvPV(bufsv, blen);
    bool utf8 = SvUTF8(bufsv) && !IN_BYTES;
    if (TarnIO_isutf8(fp)) {
        if (!SvUTF8(bufsv)) {
            // The conversion works on a temporary copy, so the caller's string keeps its encoding.
            // A byte E9 goes out as C3 A9.
            SV *const tmp = Tarn_newSVpvn_flags(buffer, blen, SVs_TEMP);
            (void)Tarn_sv_utf8_upgrade_flags_grow(tmp, 0, 0);
            buffer = SvPV_flags(tmp, blen, 0);
        }
        utf8 = true;
    }
    else if (utf8) {
        SV *const tmp = Tarn_newSVpvn_flags(buffer, blen, SVs_TEMP);
        SvUTF8_on(tmp);
        // A byte handle can carry characters up to 255. A larger one makes the downgrade fail and
        // the op dies before anything is written.
        if (!Tarn_sv_utf8_downgrade(tmp, true))
            Tarn_croak("Wide character in %s", TL_op_desc[type]);
        buffer = SvPV_flags(tmp, blen, 0);
        utf8 = false;
    }
    ssize_t retval;
    if (type == OP_SEND) {
        const int flags = (int)SvIV(mark[3]);
        if (sp - mark > 3) {
            STRLEN alen;
            const char *const addr = SvPV(mark[4], alen);
            retval = sendto(Tarn_TarnIO_fileno(fp), buffer, blen, flags, (const struct sockaddr *)addr,
                            (socklen_t)alen);
        }
        else
            retval = send(Tarn_TarnIO_fileno(fp), buffer, blen, flags);
    }
    else {
        // Length and offset count characters for UTF-8 output and bytes otherwise; total is in the
        // same unit.
        const IV total = utf8 ? (IV)Tarn_utf8_length((const U8 *)buffer, (const U8 *)buffer + blen) : (IV)blen;
        IV length = total;
        if (sp - mark > 2) {
            length = SvIV(mark[3]);
            if (length < 0)
                Tarn_die("Negative length");
        }
        const STRLEN offset = S_offset_from_start(sp - mark > 3 ? S_offset_arg(mark[4]) : 0, (STRLEN)total);
        // An offset equal to the total is allowed and writes nothing.
        if (offset > (STRLEN)total)
            Tarn_die("Offset outside string");
        // The subtraction can't wrap, because the offset has just been checked against the total.
        // With total 5, offset -2 becomes 3, and a length of 10 is reduced to 2.
        if ((STRLEN)length > (STRLEN)total - offset)
            length = total - (IV)offset;
        const char *start = buffer + offset;
        STRLEN bytes = (STRLEN)length;
        if (utf8) {
            // The character offset and length are turned into bytes. Both stay within the string
            // thanks to the limits above, which S_utf8_prefix_bytes relies on.
            start = buffer + S_utf8_prefix_bytes(buffer, offset);
            bytes = S_utf8_prefix_bytes(start, bytes);
        }
        retval = write(Tarn_TarnIO_fileno(fp), start, bytes);
        // write reports bytes; the caller counts in characters, so the result is converted back.
        if (retval > 0 && utf8)
            retval = (ssize_t)Tarn_utf8_length((const U8 *)start, (const U8 *)start + retval);
    }
    if (retval < 0)
        return Tarn_handle_result(mark, &TL_sv_undef);
    return Tarn_handle_result(mark, S_int_result((IV)retval));
}

/* ---- getc ---- */

OP *Tarn_pp_getc(void)
{
    SV **sp = TL_stack_sp;
    // Without an operand the result goes into a new slot above the top; with one, the mark drops
    // by a slot so that the result replaces the operand.
    SV **mark = sp;
    GV *gv = TL_stdingv;
    if (TL_op->op_private & 15) {
        gv = S_operand_gv(*sp);
        mark = sp - 1;
    }
    IO *const io = S_gv_io(gv);
    if (io) {
        const MAGIC *const mg = SvTIED_mg(io, TARN_MAGIC_tiedscalar);
        if (mg) {
            (void)S_call_tied(io, mg, mark, nullptr, nullptr);
            const SSize_t base = mark - TL_stack_base;
            const I32 gimme = TarnPP_gimme(TL_op);
            ENTER;
            (void)Tarn_call_method("GETC", gimme);
            LEAVE;
            // In scalar context the method's result is copied into the op's own target and the
            // stack is cut back to that one value. In other contexts the values stay as the call
            // left them.
            if (gimme == G_SCALAR) {
                SV *const targ = PP_PADTARG(TL_op);
                Tarn_sv_setsv_flags(targ, *TL_stack_sp, SVarg_GET_MAGIC);
                TL_stack_sp = TL_stack_base + base + 1;
                *TL_stack_sp = targ;
            }
            return TL_op->op_next;
        }
    }
    // End of file and a missing handle share this exit, both giving undef and EBADF. The test also
    // ensures there is a stream before IoIFP is used below.
    if (!gv || Tarn_do_eof(gv)) {
        if (!io || (!IoIFP(io) && IoTYPE(io) != IoTYPE_WRONLY))
            if (Tarn_ckwarn(packWARN2(WARN_UNOPENED, WARN_CLOSED)))
                Tarn_report_evil_fh(gv, io, TL_op->op_type);
        errno = EBADF;
        return Tarn_handle_result(mark, &TL_sv_undef);
    }
    TL_tainted = true;
    const TarnIO fp = IoIFP(io);
    const int ch = TarnIO_getc(fp);
    if (ch < 0)
        return Tarn_handle_result(mark, &TL_sv_undef);
    SV *const targ = PP_PADTARG(TL_op);
    char c = (char)ch;
    Tarn_sv_setpvn(targ, &c, 1);
    if (TarnIO_isutf8(fp)) {
        // The first byte tells how long the character is: E2 means 3, so 2 more bytes are read. If
        // the input ends early, the string keeps just the bytes that arrived.
        const STRLEN len = UTF8SKIP(&c);
        if (len > 1) {
            char *const buf = Tarn_sv_grow(targ, len + 1);
            const SSize_t n = Tarn_TarnIO_read(fp, buf + 1, len - 1);
            SvCUR_set(targ, 1 + (n > 0 ? (STRLEN)n : 0));
            *SvEND(targ) = '\0';
        }
        SvUTF8_on(targ);
    }
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    return Tarn_handle_result(mark, targ);
}

/* ---- truncate, ioctl, fcntl, flock ---- */

OP *Tarn_pp_truncate(void)
{
    SV **const sp = TL_stack_sp;
    const Off_t len = (Off_t)SvIV(sp[0]);
    SV *const what = sp[-1];
    errno = 0;
    bool ok = false;
    GV *gv = nullptr;
    IO *io = nullptr;
    bool handle = false;
    // The target may be a bareword looked up as a handle, a glob or a reference to one, a
    // reference to a handle itself, or else a file name.
    if (TL_op->op_flags & OPf_SPECIAL) {
        gv = Tarn_gv_fetchsv(what, 0, SVt_PVIO);
        handle = true;
    }
    else if ((gv = S_operand_gv(what)))
        handle = true;
    else if (SvROK(what) && SvTYPE(SvRV(what)) == SVt_PVIO) {
        io = MUTABLE_IO(SvRV(what));
        handle = true;
    }
    if (TL_tainting)
        Tarn_taint_proper(nullptr, "truncate");
    if (handle) {
        if (!io)
            io = S_gv_io(gv);
        // Pending output is flushed first; written after the cut, it could lengthen the file
        // again.
        if (io && IoIFP(io)) {
            (void)Tarn_TarnIO_flush(IoIFP(io));
            ok = ftruncate(Tarn_TarnIO_fileno(IoIFP(io)), len) >= 0;
        }
    }
    else {
        const char *const name = Tarn_name_pv(what);
        ok = name && truncate(name, len) >= 0;
    }
    // A handle without a stream makes no system call and so leaves errno clear; EBADF gives that
    // failure a reason.
    if (!ok && !errno)
        errno = EBADF;
    return Tarn_handle_result(sp - 2, ok ? &TL_sv_yes : &TL_sv_undef);
}

OP *Tarn_pp_ioctl(void)
{
    SV **const sp = TL_stack_sp;
    SV *const argsv = sp[0];
    const unsigned long func = (unsigned long)SvUV(sp[-1]);
    GV *const gv = S_operand_gv(sp[-2]);
    SV **const mark = sp - 3;
    IO *const io = gv ? GvIOn(gv) : nullptr;
    if (!io || !argsv || !IoIFP(io)) {
        S_no_stream(gv, io);
        return Tarn_handle_result(mark, &TL_sv_undef);
    }
    // A string, or a value that is neither integer nor float, is passed as a buffer the call may
    // fill. A plain number is passed by value.
    const bool is_buffer = SvPOK(argsv) || !(SvIOK(argsv) || SvNOK(argsv));
    char *s = nullptr;
    IV value = 0;
    if (is_buffer) {
        STRLEN len;
        s = Tarn_sv_pvn_force_flags(argsv, &len, SVarg_GET_MAGIC);
        // The system call is not told how large the buffer is, so it gets at least 256 bytes, plus
        // one for the guard.
        if (len < 256) {
            s = Tarn_sv_grow(argsv, 257);
            SvCUR_set(argsv, 256);
        }
        // The guard sits in the slot of the terminating NUL, just past the string's length.
        s[SvCUR(argsv)] = 17; /* a guard against a call that writes past the buffer */
    }
    else
        value = SvIV(argsv);
    if (TL_tainting)
        Tarn_taint_proper(nullptr, TL_op_desc[TL_op->op_type]);
    const int fd = Tarn_TarnIO_fileno(IoIFP(io));
    long r;
    if (TL_op->op_type == OP_IOCTL)
        r = is_buffer ? ioctl(fd, func, s) : ioctl(fd, func, (long)value);
    else
        r = is_buffer ? fcntl(fd, (int)func, s) : fcntl(fd, (int)func, (long)value);
    // This comes before the test for failure, so the guard is checked and the NUL put back even
    // when the call failed.
    if (is_buffer) {
        if (s[SvCUR(argsv)] != 17)
            Tarn_die("Possible memory corruption: %s overflowed 3rd argument", TL_op_name[TL_op->op_type]);
        s[SvCUR(argsv)] = '\0';
        if (SvSMAGICAL(argsv))
            Tarn_mg_set(argsv);
    }
    if (r == -1)
        return Tarn_handle_result(mark, &TL_sv_undef);
    return Tarn_handle_result(mark, S_zero_but_true(r));
}

/* flock through whole-file record locks. */
static int S_fcntl_emulate_flock(int fd, int operation)
{
    // Record locks belong to the process, not to the handle, so two handles of one process on the
    // same file do not block each other.
    struct flock lock;
    memset(&lock, 0, sizeof lock);
    // The bit 4 is taken off here and decides below whether to wait. Operation 6 is thus a write
    // lock (2) that returns at once, through F_SETLK.
    switch (operation & ~4) {
    case 1:
        lock.l_type = F_RDLCK;
        break;
    case 2:
        lock.l_type = F_WRLCK;
        break;
    case 8:
        lock.l_type = F_UNLCK;
        break;
    default:
        errno = EINVAL;
        return -1;
    }
    // Start and length are left at 0 by the memset, and a length of 0 means up to the end of the
    // file however far it grows.
    lock.l_whence = SEEK_SET;
    const int r = fcntl(fd, (operation & 4) ? F_SETLK : F_SETLKW, &lock);
    // POSIX allows either code for a lock held elsewhere; callers see just EAGAIN.
    if (r == -1 && (errno == EAGAIN || errno == EACCES))
        errno = EAGAIN;
    return r;
}

OP *Tarn_pp_flock(void)
{
    SV **sp = TL_stack_sp;
    const int operation = (int)SvIV(*sp);
    GV *gv = TL_last_in_gv;
    SV **mark = sp - 1;
    // With a single operand, the operation, the lock applies to the handle last read from.
    if ((TL_op->op_private & 15) > 1) {
        gv = S_operand_gv(sp[-1]);
        mark = sp - 2;
    }
    IO *const io = S_gv_io(gv);
    const TarnIO fp = io ? IoIFP(io) : nullptr;
    IV value = 0;
    if (!fp)
        S_no_stream(gv, io);
    else {
        (void)Tarn_TarnIO_flush(fp);
        // Output was flushed just above, so on an unlock the buffered data reaches the file while
        // the lock is still held.
        value = S_fcntl_emulate_flock(Tarn_TarnIO_fileno(fp), operation) >= 0;
    }
    SV *const targ = PP_PADTARG(TL_op);
    Tarn_sv_setiv(targ, value);
    return Tarn_handle_result(mark, targ);
}

/* ---- eof, tell, seek, sysseek ---- */

OP *Tarn_pp_eof(void)
{
    SV **sp = TL_stack_sp;
    SV **mark = sp;
    GV *gv;
    // Tells a tied EOF method which form was used: 0 for no operand, 1 for a given handle, 2 for
    // the form over the argument files.
    IV which;
    if (TL_op->op_flags & OPf_SPECIAL) {
        gv = TL_last_in_gv = GvEGV(TL_argvgv) ? GvEGV(TL_argvgv) : TL_argvgv;
        which = 2;
    }
    else if (TL_op->op_private & 15) {
        gv = TL_last_in_gv = S_operand_gv(*sp);
        mark = sp - 1;
        which = 1;
    }
    else {
        gv = TL_last_in_gv;
        which = 0;
    }
    if (!gv)
        return Tarn_handle_result(mark, &TL_sv_no);
    IO *const io = GvIOp(gv);
    if (io) {
        const MAGIC *const mg = SvTIED_mg(io, TARN_MAGIC_tiedscalar);
        if (mg) {
            if (mark == sp) {
                EXTEND(sp, 1);
                TL_stack_sp = ++sp;
            }
            (void)S_call_tied(io, mg, mark, S_int_result(which), nullptr);
            return Tarn_handle_tied_call(mark, "EOF");
        }
    }
    // An index again, because opening the next file may move the stack.
    const SSize_t base = mark - TL_stack_base;
    // The argument-files form looks past the current file. When none is open, it opens the next
    // one, so that true means all input is used up.
    if (which == 2 && io && !IoIFP(io)) {
        AV *const args = GvAV(gv) ? GvAV(gv) : GvAV(Tarn_gv_add_by_type(gv, SVt_PVAV));
        // At the very start with an empty argument list, "-" (standard input) is opened in place
        // of a file, and the name variable is set to match.
        if ((IoFLAGS(io) & IOf_START) && AvFILLp(args) < 0) {
            IoLINES(io) = 0;
            IoFLAGS(io) &= ~IOf_START;
            (void)Tarn_do_openn(gv, "-", 1, false, 0, 0, nullptr, nullptr, 0);
            SV *const name = GvSV(gv) ? GvSV(gv) : GvSV(Tarn_gv_add_by_type(gv, SVt_NULL));
            Tarn_sv_setpvn(name, "-", 1);
            if (SvSMAGICAL(name))
                Tarn_mg_set(name);
        }
        else if (!Tarn_nextargv(gv))
            return Tarn_handle_result(TL_stack_base + base, &TL_sv_yes);
    }
    const bool at_end = Tarn_do_eof(gv);
    return Tarn_handle_result(TL_stack_base + base, at_end ? &TL_sv_yes : &TL_sv_no);
}

OP *Tarn_pp_tell(void)
{
    SV **sp = TL_stack_sp;
    SV **mark = sp;
    if (TL_op->op_private & 15) {
        // Asking for a handle's position also makes it the last-read handle, which a later tell
        // without an operand will use.
        TL_last_in_gv = S_operand_gv(*sp);
        mark = sp - 1;
    }
    GV *const gv = TL_last_in_gv;
    IO *const io = S_gv_io(gv);
    if (io) {
        const MAGIC *const mg = SvTIED_mg(io, TARN_MAGIC_tiedscalar);
        if (mg) {
            if (mark == sp) {
                EXTEND(sp, 1);
                TL_stack_sp = ++sp;
            }
            (void)S_call_tied(io, mg, mark, nullptr, nullptr);
            return Tarn_handle_tied_call(mark, "TELL");
        }
    }
    if (!gv) {
        // An errno already set is kept; EBADF fills in only when there is none.
        if (!errno)
            errno = EBADF;
        return Tarn_handle_result(mark, S_int_result(-1));
    }
    const SSize_t base = mark - TL_stack_base;
    const Off_t pos = Tarn_do_tell(gv);
    return Tarn_handle_result(TL_stack_base + base, S_int_result((IV)pos));
}

OP *Tarn_pp_sysseek(void)
{
    // Serves seek and sysseek, with the handle, offset and whence in three fixed slots below the
    // stack top.
    SV **const sp = TL_stack_sp;
    const int whence = (int)SvIV(sp[0]);
    const Off_t offset = (Off_t)SvIV(sp[-1]);
    GV *const gv = TL_last_in_gv = S_operand_gv(sp[-2]);
    SV **const mark = sp - 3;
    IO *const io = S_gv_io(gv);
    if (io) {
        const MAGIC *const mg = SvTIED_mg(io, TARN_MAGIC_tiedscalar);
        if (mg) {
            SV *const o = S_int_result((IV)offset);
            SV *const w = S_int_result(whence);
            // The stack is cut back to the handle's slot, so SEEK receives the integers already
            // converted here in place of the original operands.
            TL_stack_sp = mark + 1;
            (void)S_call_tied(io, mg, mark, o, w);
            return Tarn_handle_tied_call(mark, "SEEK");
        }
    }
    // seek answers true or false. sysseek returns the new position, with 0 given as "0 but true"
    // to keep a rewind apart from failure.
    if (TL_op->op_type == OP_SEEK)
        return Tarn_handle_result(mark, Tarn_do_seek(gv, offset, whence) ? &TL_sv_yes : &TL_sv_no);
    const Off_t pos = Tarn_do_sysseek(gv, offset, whence);
    return Tarn_handle_result(mark, pos < 0 ? &TL_sv_undef : S_zero_but_true((IV)pos));
}

OP *Tarn_pp_rcatline(void)
{
    // The handle comes from the op itself, not from the stack, and must be in place before the
    // shared readline code runs.
    TL_last_in_gv = MUTABLE_GV(cSVOPx(TL_op)->op_sv);
    return Tarn_do_readline();
}
