// Methodlayer.cpp: the layer "via": each operation of the handle calls the method of the same name in upper
// case on a class written in the language, with a fixed fallback for each method the class lacks.
#include "tarn/ext.h"

#include <errno.h>
#include <string.h>

#define TARN_XS_VERSION "0.09"

/* The methods, in the order of the frame's cache. */
enum {
    M_PUSHED, M_POPPED, M_OPEN, M_FDOPEN, M_SYSOPEN, M_GETARG, M_FILENO, M_READ, M_WRITE, M_FILL, M_CLOSE,
    M_SEEK, M_TELL, M_UNREAD, M_FLUSH, M_SETLINEBUF, M_CLEARERR, M_ERROR, M_EOF, M_BINMODE, M_UTF8, M_COUNT
};

static const char *const S_method_names[M_COUNT] = {
    "PUSHED", "POPPED", "OPEN", "FDOPEN", "SYSOPEN", "GETARG", "FILENO", "READ", "WRITE", "FILL", "CLOSE",
    "SEEK", "TELL", "UNREAD", "FLUSH", "SETLINEBUF", "CLEARERR", "ERROR", "EOF", "BINMODE", "UTF8",
};

/* The cache's mark for a method the class does not have. */
#define S_ABSENT ((CV *)~(uintptr_t)0)

typedef struct {
    TarnIO_frame base;
    HV *stash;        /* the class's package; not owned */
    SV *obj;          /* the invocant of every call; one reference owned */
    SV *var;          /* the data of the last FILL; owned; null when none */
    SSize_t cnt;      /* bytes at the end of var not yet taken by the library */
    IO *io;           /* the private glob's IO, standing for the layers below; lives as long as fh */
    SV *fh;           /* reference to the private glob; owned */
    CV *cache[M_COUNT]; /* null until first needed, then the method or S_ABSENT; never looked up again */
} TarnIOVia;

static CV *S_fetchmethod(TarnIOVia *s, int which)
{
    CV *cv = S_ABSENT;
    if (s->stash) {
        const char *name = S_method_names[which];
        GV *gv = Tarn_gv_fetchmeth(s->stash, name, strlen(name), 0);
        if (gv && GvCV(gv))
            cv = GvCV(gv);
    }
    s->cache[which] = cv;
    return cv;
}

static bool S_has_method(TarnIOVia *s, int which)
{
    CV *cv = s->cache[which] ? s->cache[which] : S_fetchmethod(s, which);
    return cv != S_ABSENT;
}

/* Every slot runs its calls inside a scope of its own with the temporaries floor raised, and releases the
   call's temporaries (its arguments and its result) before returning, so that a statement reading a large
   file through FILL or READ never holds more than one call's data at a time. */
static void S_enter(void)
{
    ENTER;
    SAVETMPS;
}

static void S_leave(void)
{
    FREETMPS;
    LEAVE;
}

/* Calls the class's method on a stack set of its own: the invocant, then the arguments, then, when the handle
   has layers below this one, a reference to the private glob whose IO stands for them. The result lives until
   the caller's S_leave; null when the class lacks the method. A method that dies unwinds through here. */
static SV *S_method(TarnIO f, int which, I32 flags, int nargs, SV **args)
{
    TarnIOVia *s = TarnIOSelf(f, TarnIOVia);
    if (!S_has_method(s, which))
        return nullptr;
    CV *cv = s->cache[which];
    PUSHSTACKi(TARNSI_MAGIC);
    ENTER;
    dSP;
    PUSHMARK(sp);
    EXTEND(sp, nargs + 2);
    PUSHs(s->obj);
    for (int i = 0; i < nargs; i++)
        PUSHs(args[i]);
    TarnIO below = TarnIONext(f);
    if (TarnIOValid(below)) {
        if (!s->fh) {
            GV *gv = Tarn_newGVgen(HvNAME(s->stash));
            GvIOp(gv) = (IO *)Tarn_newSV_type(SVt_PVIO);
            s->fh = Tarn_newRV(MUTABLE_SV(gv));
            s->io = GvIOp(gv);
            /* Reachable only through fh from now on. */
            hv_delete(GvSTASH(gv), GvNAME(gv), GvNAMELEN(gv), HVACT_DISCARD);
        }
        IoIFP(s->io) = below;
        IoOFP(s->io) = below;
        PUSHs(s->fh);
    } else if (TARNIO_TRACING) {
        TarnIO_debug("No next\n");
    }
    PUTBACK;
    const I32 count = Tarn_call_sv(MUTABLE_SV(cv), flags);
    SPAGAIN;
    SV *result = &TL_sv_undef;
    if (count > 0)
        result = POPs;
    PUTBACK;
    LEAVE;
    POPSTACK;
    return result;
}

static SV *S_method0(TarnIO f, int which, I32 flags)
{
    return S_method(f, which, flags, 0, nullptr);
}

static SV *S_method1(TarnIO f, int which, SV *arg)
{
    return S_method(f, which, G_SCALAR, 1, &arg);
}

static SV *S_mortal_iv(IV value)
{
    return Tarn_sv_2mortal(Tarn_newSViv(value));
}

/* The integer a result stands for; undefined is 0, without a warning. */
static IV S_result_iv(SV *r)
{
    return r && SvOK(r) ? SvIV(r) : 0;
}

static void S_take_object(TarnIOVia *s, SV *r)
{
    SvREFCNT_inc_simple_void_NN(r);
    if (s->obj)
        SvREFCNT_dec(s->obj);
    s->obj = r;
}

extern "C" IV TarnIOVia_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab)
{
    IV code = TarnIOBase_pushed(f, mode, nullptr, tab);
    if (code != 0)
        return code;
    TarnIOVia *s = TarnIOSelf(f, TarnIOVia);
    if (!arg || !SvOK(arg)) {
        if (Tarn_ckwarn(WARN_LAYER))
            Tarn_warner(WARN_LAYER, "No package specified");
        errno = EINVAL;
        return -1;
    }
    STRLEN len;
    const char *name = SvPV(arg, len);
    s->obj = Tarn_newSVpvf("Methodlayer::%.*s", (int)len, name);
    s->stash = Tarn_gv_stashpvn(SvPVX(s->obj), (U32)SvCUR(s->obj), 0);
    if (!s->stash) {
        SvREFCNT_dec(s->obj);
        s->obj = SvREFCNT_inc(arg);
        s->stash = Tarn_gv_stashpvn(name, (U32)len, 0);
    }
    if (!s->stash) {
        if (Tarn_ckwarn(WARN_LAYER))
            Tarn_warner(WARN_LAYER, "Cannot find package '%.*s'", (int)len, name);
        errno = ENOSYS;
        return -1;
    }
    char buf[8];
    if (!mode)
        mode = TarnIO_modestr(f, buf);
    S_enter();
    SV *r = S_method1(f, M_PUSHED, Tarn_sv_2mortal(Tarn_newSVpvn(mode, strlen(mode))));
    if (!r) {
        errno = ENOSYS;
        code = -1;
    } else if (SvROK(r) && SvOBJECT(SvRV(r))) {
        S_take_object(s, r);
    } else {
        code = S_result_iv(r);
    }
    if (code == 0) {
        TarnIO below = TarnIONext(f);
        SV *utf8 = TarnIOValid(below) && (below->frame->flags & LF_UTF8) ? &TL_sv_yes : &TL_sv_no;
        r = S_method1(f, M_UTF8, utf8);
        if (r && SvTRUE(r))
            s->base.flags |= LF_UTF8;
        else
            s->base.flags &= ~(U32)LF_UTF8;
        if (S_has_method(s, M_FILL))
            s->base.flags |= LF_FAST_GETS;
        else
            s->base.flags &= ~(U32)LF_FAST_GETS;
    }
    S_leave();
    return code;
}

extern "C" IV TarnIOVia_popped(TarnIO f)
{
    TarnIOVia *s = TarnIOSelf(f, TarnIOVia);
    if (s->obj) {
        S_enter();
        S_method0(f, M_POPPED, G_VOID);
        S_leave();
    }
    if (s->var) {
        SvREFCNT_dec(s->var);
        s->var = nullptr;
    }
    if (s->io) {
        /* Freeing the glob must not close the layers below. */
        IoIFP(s->io) = nullptr;
        IoOFP(s->io) = nullptr;
    }
    if (s->fh) {
        SvREFCNT_dec(s->fh);
        s->fh = nullptr;
        s->io = nullptr;
    }
    if (s->obj) {
        SvREFCNT_dec(s->obj);
        s->obj = nullptr;
    }
    return 0;
}

/* The class opens (FDOPEN, SYSOPEN or OPEN), or the nearest layer below in the list that can open does. */
extern "C" TarnIO TarnIOVia_open(TarnIO_tab *tab, TarnIO_list *layers, IV n, const char *mode, int fd, int imode,
                                 int perm, TarnIO f, int narg, SV **args)
{
    if (!f)
        f = TarnIO_allocate();
    if (!TarnIO_push(f, tab, mode, TarnIO_arg_fetch(layers, n)))
        return nullptr;
    TarnIOVia *s = TarnIOSelf(f, TarnIOVia);
    int which = -1;
    SV *margs[3];
    int nm = 0;
    S_enter();
    if (fd >= 0) {
        which = M_FDOPEN;
        margs[nm++] = S_mortal_iv(fd);
    } else if (narg > 0) {
        margs[nm++] = args[0];
        if (*mode == '#') {
            which = M_SYSOPEN;
            margs[nm++] = S_mortal_iv(imode);
            margs[nm++] = S_mortal_iv(perm);
        } else {
            which = M_OPEN;
        }
    }
    SV *r = which >= 0 ? S_method(f, which, G_SCALAR, nm, margs) : nullptr;
    if (r) {
        bool opened = true;
        if (SvROK(r) && SvOBJECT(SvRV(r)))
            S_take_object(s, r);
        else
            opened = SvTRUE(r);
        S_leave();
        if (opened)
            return f;
        TarnIO_pop(f);
        return nullptr;
    }
    S_leave();
    IV k = n - 1;
    TarnIO_tab *t = nullptr;
    for (; k >= 0; k--) {
        t = TarnIO_layer_fetch(layers, k, nullptr);
        if (t && t->open)
            break;
    }
    if (k < 0) {
        if (TARNIO_TRACING)
            TarnIO_debug("Nothing to open with");
        TarnIO_pop(f);
        return nullptr;
    }
    TarnIO below = TarnIONext(f);
    if (!t->open(t, layers, k, mode, fd, imode, perm, below, narg, args)) {
        if (TARNIO_TRACING)
            TarnIO_debug("Open fail %s => %p->%p\n", t->name, (void *)below, (void *)below->frame);
        TarnIO_pop(f);
        return nullptr;
    }
    if (TARNIO_TRACING)
        TarnIO_debug("Opened with %s => %p->%p\n", t->name, (void *)below, (void *)below->frame);
    if (k + 1 < n && TarnIO_apply_layera(below, mode, layers, k + 1, n) != 0) {
        Tarn_TarnIO_close(f);
        return nullptr;
    }
    return f;
}

extern "C" IV TarnIOVia_binmode(TarnIO f)
{
    S_enter();
    SV *r = S_method0(f, M_BINMODE, G_SCALAR);
    const bool defined = r && SvOK(r);
    const IV code = defined ? SvIV(r) : 0;
    S_leave();
    if (!defined)
        TarnIO_pop(f);
    return code;
}

extern "C" SV *TarnIOVia_getarg(TarnIO f, void *param, int flags)
{
    TARN_UNUSED(param);
    TARN_UNUSED(flags);
    S_enter();
    SV *r = S_method0(f, M_GETARG, G_SCALAR);
    SV *copy = r ? Tarn_newSVsv(r) : nullptr;
    S_leave();
    return copy;
}

/* The slots whose answer is the method's integer, or a fallback when the class lacks it. */
static IV S_method_iv(TarnIO f, int which, IV (*fallback)(TarnIO), IV absent)
{
    S_enter();
    SV *r = S_method0(f, which, G_SCALAR);
    const IV code = r ? S_result_iv(r) : fallback ? fallback(f) : absent;
    S_leave();
    return code;
}

static IV S_fileno_below(TarnIO f)
{
    return Tarn_TarnIO_fileno(TarnIONext(f));
}

extern "C" IV TarnIOVia_fileno(TarnIO f)
{
    return S_method_iv(f, M_FILENO, S_fileno_below, -1);
}

/* READ gets a buffer value with room for count bytes and says how many it placed there: no more than were
   asked for nor than the value holds are taken, and a negative answer is an error. */
extern "C" SSize_t TarnIOVia_read(TarnIO f, void *vbuf, Size_t count)
{
    TarnIOVia *s = TarnIOSelf(f, TarnIOVia);
    if (!(s->base.flags & LF_CAN_READ))
        return 0;
    if (s->base.flags & LF_FAST_GETS)
        return TarnIOBase_read(f, vbuf, count);
    S_enter();
    SV *buf = Tarn_sv_2mortal(Tarn_newSV(count));
    SV *margs[2] = {buf, S_mortal_iv((IV)count)};
    SV *r = S_method(f, M_READ, G_SCALAR, 2, margs);
    SSize_t n = 0;
    if (r) {
        const IV said = S_result_iv(r);
        if (said < 0) {
            n = -1;
        } else if (said > 0) {
            STRLEN len = 0;
            const char *p = SvOK(buf) ? SvPV(buf, len) : nullptr;
            n = (SSize_t)((Size_t)said < count ? (Size_t)said : count);
            if ((Size_t)n > len)
                n = (SSize_t)len;
            if (n > 0)
                memcpy(vbuf, p, (size_t)n);
        }
    }
    S_leave();
    return n;
}

extern "C" SSize_t TarnIOVia_unread(TarnIO f, const void *vbuf, Size_t count)
{
    S_enter();
    SV *r = S_method1(f, M_UNREAD, Tarn_sv_2mortal(Tarn_newSVpvn((const char *)vbuf, count)));
    const SSize_t n = r ? S_result_iv(r) : TarnIOBase_unread(f, vbuf, count);
    S_leave();
    return n;
}

extern "C" SSize_t TarnIOVia_write(TarnIO f, const void *vbuf, Size_t count)
{
    S_enter();
    SV *r = S_method1(f, M_WRITE, Tarn_sv_2mortal(Tarn_newSVpvn((const char *)vbuf, count)));
    const SSize_t n = r ? S_result_iv(r) : -1;
    S_leave();
    return n;
}

extern "C" IV TarnIOVia_seek(TarnIO f, Off_t offset, int whence)
{
    S_enter();
    SV *margs[2] = {S_mortal_iv(offset), S_mortal_iv(whence)};
    SV *r = S_method(f, M_SEEK, G_SCALAR, 2, margs);
    const IV code = r ? S_result_iv(r) : -1;
    S_leave();
    return code;
}

extern "C" Off_t TarnIOVia_tell(TarnIO f)
{
    S_enter();
    SV *r = S_method0(f, M_TELL, G_SCALAR);
    Off_t at = -1;
    if (r)
        at = SvNOK(r) ? (Off_t)SvNV(r) : (Off_t)S_result_iv(r);
    S_leave();
    return at;
}

extern "C" IV TarnIOVia_close(TarnIO f)
{
    IV code = TarnIOBase_close(f);
    const IV r = S_method_iv(f, M_CLOSE, nullptr, 0);
    if (r != 0)
        code = r;
    f->frame->flags &= ~(U32)(LF_WRITE_BUFFERED | LF_READ_BUFFERED);
    return code;
}

/* Read data not yet taken is dropped. */
extern "C" IV TarnIOVia_flush(TarnIO f)
{
    TarnIOVia *s = TarnIOSelf(f, TarnIOVia);
    const IV code = S_method_iv(f, M_FLUSH, nullptr, 0);
    if (s->var && s->cnt > 0) {
        SvREFCNT_dec(s->var);
        s->var = nullptr;
        s->cnt = 0;
    }
    return code;
}

/* The FILL result is copied into var and released with the call, so the data is held once. */
extern "C" IV TarnIOVia_fill(TarnIO f)
{
    TarnIOVia *s = TarnIOSelf(f, TarnIOVia);
    if (!(s->base.flags & LF_CAN_READ))
        return -1;
    S_enter();
    SV *r = S_method0(f, M_FILL, G_SCALAR);
    if (s->var) {
        SvREFCNT_dec(s->var);
        s->var = nullptr;
    }
    s->cnt = 0;
    IV code = -1;
    if (r && SvOK(r)) {
        STRLEN len;
        const char *p = SvPV(r, len);
        s->var = Tarn_newSVpvn(p, len);
        s->cnt = (SSize_t)len;
        code = 0;
    } else {
        s->base.flags |= LF_EOF;
    }
    S_leave();
    return code;
}

extern "C" IV TarnIOVia_eof(TarnIO f)
{
    return S_method_iv(f, M_EOF, TarnIOBase_eof, 0);
}

extern "C" IV TarnIOVia_error(TarnIO f)
{
    return S_method_iv(f, M_ERROR, TarnIOBase_error, 0);
}

static void S_method_void(TarnIO f, int which)
{
    S_enter();
    S_method0(f, which, G_VOID);
    S_leave();
}

extern "C" void TarnIOVia_clearerr(TarnIO f)
{
    S_method_void(f, M_CLEARERR);
    TarnIOBase_clearerr(f);
}

extern "C" void TarnIOVia_setlinebuf(TarnIO f)
{
    S_method_void(f, M_SETLINEBUF);
    TarnIOBase_setlinebuf(f);
}

/* The buffer slots hand out the data of the last FILL. */
static TarnIOVia *S_filled(TarnIO f)
{
    TarnIOVia *s = TarnIOSelf(f, TarnIOVia);
    return (s->base.flags & LF_CAN_READ) && s->var ? s : nullptr;
}

extern "C" STDCHAR *TarnIOVia_get_base(TarnIO f)
{
    TarnIOVia *s = S_filled(f);
    return s ? (STDCHAR *)SvPVX(s->var) : nullptr;
}

extern "C" STDCHAR *TarnIOVia_get_ptr(TarnIO f)
{
    TarnIOVia *s = S_filled(f);
    return s ? (STDCHAR *)SvPVX(s->var) + SvCUR(s->var) - s->cnt : nullptr;
}

extern "C" SSize_t TarnIOVia_get_cnt(TarnIO f)
{
    TarnIOVia *s = S_filled(f);
    return s ? s->cnt : 0;
}

extern "C" Size_t TarnIOVia_bufsiz(TarnIO f)
{
    TarnIOVia *s = S_filled(f);
    return s ? SvCUR(s->var) : 0;
}

extern "C" void TarnIOVia_set_ptrcnt(TarnIO f, STDCHAR *ptr, SSize_t cnt)
{
    TARN_UNUSED(ptr);
    TarnIOSelf(f, TarnIOVia)->cnt = cnt;
}

static TarnIO_tab TarnIO_object = {
    sizeof(TarnIO_tab),
    "via",
    sizeof(TarnIOVia),
    LK_BUFFERED | LK_DESTRUCT,
    TarnIOVia_pushed,
    TarnIOVia_popped,
    TarnIOVia_open,
    TarnIOVia_binmode,
    TarnIOVia_getarg,
    TarnIOVia_fileno,
    TarnIOBase_dup,
    TarnIOVia_read,
    TarnIOVia_unread,
    TarnIOVia_write,
    TarnIOVia_seek,
    TarnIOVia_tell,
    TarnIOVia_close,
    TarnIOVia_flush,
    TarnIOVia_fill,
    TarnIOVia_eof,
    TarnIOVia_error,
    TarnIOVia_clearerr,
    TarnIOVia_setlinebuf,
    TarnIOVia_get_base,
    TarnIOVia_bufsiz,
    TarnIOVia_get_ptr,
    TarnIOVia_get_cnt,
    TarnIOVia_set_ptrcnt,
};

TARN_BOOT(Methodlayer)
{
    TarnIO_define_layer(&TarnIO_object);
    TARN_BOOT_DONE;
}
