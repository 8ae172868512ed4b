// Memlayer.cpp: the in-memory layer "scalar": a handle whose file is the string buffer of a scalar. The layer
// keeps no buffer of its own; the I/O library's buffered reading scans the scalar's string in place through
// the buffer slots.
#include "tarn/ext.h"

#include <errno.h>
#include <string.h>

#define TARN_XS_VERSION "0.08"

/* Bits of a getarg or dup request: the handle is being cloned; the copy gets a descriptor of its own. */
#define S_DUP_CLONE 0x1
#define S_DUP_FD 0x2

/* The file's length is the scalar's current string length, read afresh at every operation, so a script that
   changes the scalar changes what the handle sees. posn is never negative and may lie beyond the end. */
typedef struct {
    TarnIO_frame base;
    SV *var; /* one reference owned from push to pop */
    Off_t posn;
} TarnIOScalar;

/* The scalar's string and length without copying: get magic runs when the string flag is not set; an
   undefined value is the empty string, without a warning. */
static char *S_string(SV *var, STRLEN *lenp)
{
    if (SvPOK(var)) {
        *lenp = SvCUR(var);
        return SvPVX(var);
    }
    char *s = Tarn_sv_2pv_flags(var, lenp, SVarg_GET_MAGIC | SVarg_UNDEF_NULL);
    if (!s)
        *lenp = 0;
    return s;
}

static void S_getmagic(SV *var)
{
    if (SvGMAGICAL(var))
        Tarn_mg_get(var);
}

extern "C" IV TarnIOScalar_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab)
{
    TarnIOScalar *s = TarnIOSelf(f, TarnIOScalar);
    SV *var;
    if (!arg || (!SvROK(arg) && !SvOK(arg))) {
        var = Tarn_newSVpvn("", 0);
    } else if (SvROK(arg)) {
        var = SvRV(arg);
        const char *m = mode;
        if (m && (*m == '#' || *m == 'I'))
            m++;
        if (SvREADONLY(var) && m && *m != 'r') {
            if (Tarn_ckwarn(WARN_LAYER))
                Tarn_warner(WARN_LAYER, "%s", TL_no_modify);
            errno = EINVAL;
            return -1;
        }
        SvREFCNT_inc_simple_void_NN(var);
        S_getmagic(var);
        if (SvOK(var) && !SvPOK(var)) {
            STRLEN len;
            Tarn_sv_pvn_force_flags(var, &len, SVarg_MUTABLE_RESULT);
        }
    } else {
        const char *name = SvPV_nolen(arg);
        var = Tarn_get_sv(name, GVarg_ADD | GVarg_ADDMULTI);
        SvREFCNT_inc_simple_void_NN(var);
    }
    s->var = var;
    SvUPGRADE(var, SVt_PV);
    const IV code = TarnIOBase_pushed(f, mode, nullptr, tab);
    /* An undefined target becomes the empty string, so that the buffer slots never see a stale buffer. */
    if ((!SvOK(var) || (s->base.flags & LF_TRUNCATE)) && !SvREADONLY(var))
        Tarn_sv_setpvn(var, "", 0);
    s->posn = (s->base.flags & LF_APPEND) && SvPOK(var) ? (Off_t)SvCUR(var) : 0;
    if (SvSMAGICAL(var))
        Tarn_mg_set(var);
    return code;
}

extern "C" IV TarnIOScalar_popped(TarnIO f)
{
    TarnIOScalar *s = TarnIOSelf(f, TarnIOScalar);
    if (s->var) {
        SvREFCNT_dec(s->var);
        s->var = nullptr;
    }
    return 0;
}

extern "C" TarnIO TarnIOScalar_open(TarnIO_tab *tab, TarnIO_list *layers, IV n, const char *mode, int fd,
                                    int imode, int perm, TarnIO f, int narg, SV **args)
{
    TARN_UNUSED(fd);
    TARN_UNUSED(imode);
    TARN_UNUSED(perm);
    SV *arg = narg > 0 ? args[0] : TarnIO_arg_fetch(layers, n);
    if (!SvROK(arg) && !SvPOK(arg))
        return nullptr;
    if (!f)
        f = TarnIO_allocate();
    if (!TarnIO_push(f, tab, mode, arg))
        return nullptr;
    f->frame->flags |= LF_OPEN;
    return f;
}

extern "C" SV *TarnIOScalar_arg(TarnIO f, void *param, int flags)
{
    SV *var = TarnIOSelf(f, TarnIOScalar)->var;
    if (flags & S_DUP_CLONE)
        return Tarn_newRV_noinc(TarnIO_sv_dup(var, param));
    if (flags & S_DUP_FD)
        return Tarn_newRV_noinc(Tarn_newSVsv(var));
    return Tarn_newRV(var);
}

extern "C" IV TarnIOScalar_fileno(TarnIO f)
{
    TARN_UNUSED(f);
    return -1;
}

extern "C" TarnIO TarnIOScalar_dup(TarnIO f, TarnIO o, void *param, int flags)
{
    f = TarnIOBase_dup(f, o, param, flags);
    if (f)
        TarnIOSelf(f, TarnIOScalar)->posn = TarnIOSelf(o, TarnIOScalar)->posn;
    return f;
}

extern "C" SSize_t TarnIOScalar_read(TarnIO f, void *vbuf, Size_t count)
{
    if (!f || !f->frame)
        return 0;
    TarnIOScalar *s = TarnIOSelf(f, TarnIOScalar);
    if (!(s->base.flags & LF_CAN_READ)) {
        s->base.flags |= LF_ERROR;
        errno = EBADF;
        return 0;
    }
    STRLEN len;
    const char *p = S_string(s->var, &len);
    if (s->posn >= (Off_t)len)
        return 0;
    Size_t n = len - (Size_t)s->posn;
    if (n > count)
        n = count;
    memcpy(vbuf, p + s->posn, n);
    s->posn += (Off_t)n;
    return (SSize_t)n;
}

/* The bytes go at posn (at the end when appending). A gap between the end of the string and posn is zeroed
   first, whatever the buffer held there, and a NUL is kept after the string. The data may come from the
   scalar's own buffer, which growing may move: it is then found again at its offset. */
extern "C" SSize_t TarnIOScalar_write(TarnIO f, const void *vbuf, Size_t count)
{
    TarnIOScalar *s = TarnIOSelf(f, TarnIOScalar);
    if (!(s->base.flags & LF_CAN_WRITE))
        return 0;
    SV *var = s->var;
    S_getmagic(var);
    STRLEN len;
    char *buf = SvPOK(var) ? SvPVX(var) : Tarn_sv_pvn_force_flags(var, &len, 0);
    len = SvCUR(var);
    const char *src = (const char *)vbuf;
    const bool inside = buf && src >= buf && src < buf + SvLEN(var);
    const STRLEN src_off = inside ? (STRLEN)(src - buf) : 0;
    const STRLEN at = (s->base.flags & LF_APPEND) ? len : (STRLEN)s->posn;
    const STRLEN end = at + count;
    if (SvLEN(var) < end + 1) {
        buf = Tarn_sv_grow(var, end + 1);
        if (inside)
            src = buf + src_off;
    }
    if (at > len)
        memset(buf + len, 0, at - len);
    memmove(buf + at, src, count);
    if (end > len)
        SvCUR_set(var, end);
    buf[SvCUR(var)] = '\0';
    s->posn = (Off_t)end;
    /* The string is the value now: a number cached beside it would be stale. */
    SvFLAGS(var) &= ~(U32)(SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_IVisUV);
    SvPOK_on(var);
    if (SvSMAGICAL(var))
        Tarn_mg_set(var);
    return (SSize_t)count;
}

/* Only the position moves: a later write zeroes any gap it leaves, so nothing is written here. */
extern "C" IV TarnIOScalar_seek(TarnIO f, Off_t offset, int whence)
{
    TarnIOScalar *s = TarnIOSelf(f, TarnIOScalar);
    S_getmagic(s->var);
    STRLEN len;
    S_string(s->var, &len);
    Off_t at;
    switch (whence) {
    case SEEK_SET: at = offset; break;
    case SEEK_CUR: at = s->posn + offset; break;
    case SEEK_END: at = (Off_t)len + offset; break;
    default: at = s->posn; break;
    }
    if (at < 0) {
        if (Tarn_ckwarn(WARN_LAYER))
            Tarn_warner(WARN_LAYER, "Offset outside string");
        errno = EINVAL;
        return -1;
    }
    s->posn = at;
    return 0;
}

extern "C" Off_t TarnIOScalar_tell(TarnIO f)
{
    return TarnIOSelf(f, TarnIOScalar)->posn;
}

extern "C" IV TarnIOScalar_close(TarnIO f)
{
    const IV code = TarnIOBase_close(f);
    f->frame->flags &= ~(U32)(LF_WRITE_BUFFERED | LF_READ_BUFFERED);
    return code;
}

extern "C" IV TarnIOScalar_flush(TarnIO f)
{
    TARN_UNUSED(f);
    return 0;
}

extern "C" IV TarnIOScalar_fill(TarnIO f)
{
    TARN_UNUSED(f);
    return -1;
}

/* The buffer slots: the scalar's string is the read buffer, posn the read position in it. */
static TarnIOScalar *S_readable(TarnIO f)
{
    TarnIOScalar *s = TarnIOSelf(f, TarnIOScalar);
    if (!(s->base.flags & LF_CAN_READ))
        return nullptr;
    S_getmagic(s->var);
    return s;
}

extern "C" STDCHAR *TarnIOScalar_get_base(TarnIO f)
{
    TarnIOScalar *s = S_readable(f);
    if (!s)
        return nullptr;
    STRLEN len;
    return (STDCHAR *)S_string(s->var, &len);
}

extern "C" STDCHAR *TarnIOScalar_get_ptr(TarnIO f)
{
    TarnIOScalar *s = S_readable(f);
    if (!s)
        return nullptr;
    STRLEN len;
    char *p = S_string(s->var, &len);
    if (!p)
        return nullptr;
    return (STDCHAR *)p + ((Off_t)len < s->posn ? (Off_t)len : s->posn);
}

extern "C" SSize_t TarnIOScalar_get_cnt(TarnIO f)
{
    TarnIOScalar *s = S_readable(f);
    STRLEN len = 0;
    if (s)
        S_string(s->var, &len);
    return s && (Off_t)len > s->posn ? (SSize_t)((Off_t)len - s->posn) : 0;
}

extern "C" Size_t TarnIOScalar_bufsiz(TarnIO f)
{
    TarnIOScalar *s = S_readable(f);
    STRLEN len = 0;
    if (s)
        S_string(s->var, &len);
    return len;
}

extern "C" void TarnIOScalar_set_ptrcnt(TarnIO f, STDCHAR *ptr, SSize_t cnt)
{
    TARN_UNUSED(ptr);
    TarnIOScalar *s = TarnIOSelf(f, TarnIOScalar);
    S_getmagic(s->var);
    STRLEN len;
    S_string(s->var, &len);
    const Off_t at = (Off_t)len - cnt;
    s->posn = at < 0 ? 0 : at;
}

static TarnIO_tab TarnIO_scalar = {
    sizeof(TarnIO_tab),
    "scalar",
    sizeof(TarnIOScalar),
    LK_RAW | LK_BUFFERED,
    TarnIOScalar_pushed,
    TarnIOScalar_popped,
    TarnIOScalar_open,
    TarnIOBase_binmode,
    TarnIOScalar_arg,
    TarnIOScalar_fileno,
    TarnIOScalar_dup,
    TarnIOScalar_read,
    nullptr,
    TarnIOScalar_write,
    TarnIOScalar_seek,
    TarnIOScalar_tell,
    TarnIOScalar_close,
    TarnIOScalar_flush,
    TarnIOScalar_fill,
    TarnIOBase_eof,
    TarnIOBase_error,
    TarnIOBase_clearerr,
    TarnIOBase_setlinebuf,
    TarnIOScalar_get_base,
    TarnIOScalar_bufsiz,
    TarnIOScalar_get_ptr,
    TarnIOScalar_get_cnt,
    TarnIOScalar_set_ptrcnt,
};

TARN_BOOT(Memlayer)
{
    TarnIO_define_layer(&TarnIO_scalar);
    TARN_BOOT_DONE;
}
