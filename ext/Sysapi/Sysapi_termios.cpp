// Sysapi_termios.cpp: terminal attributes as objects of class Sysapi::Termios: read from a descriptor,
// changed field by field, written back.
#include <string.h>
#include <termios.h>

#include "Sysapi.h"

// Gives scripts a struct termios to hold, edit and exchange with a terminal. The constructor
// allocates the record and stores its address in the object, the methods get it back through
// S_termios_arg, and the destructor frees it. Field getters and setters touch only this memory, so
// a change reaches the terminal only when setattr hands the record to tcsetattr. Since setattr
// passes the whole record, changing one field of a live terminal takes getattr first, then the
// setter, then setattr.
#define TERMIOS_CLASS "Sysapi::Termios"

// Recovers the address that new stored in the object as an integer. The object keeps ownership, so
// the pointer must not outlive it.
static struct termios *S_termios_arg(CV *cv, SV *arg)
{
    return (struct termios *)SvIV(Tarn_xs_object(cv, arg, "termios_ref", TERMIOS_CLASS));
}

TARN_XS(XS_Sysapi__Termios_new)
{
    // The class argument is only converted to a string; its value does not choose the class, which
    // is fixed below.
    if (items > 0)
        (void)SvPV_nolen(ST(0));
    /* A fresh record reads as all zeros until getattr or a setter fills it. */
    struct termios *record;
    Newxz(record, 1, struct termios);
    // From here the mortal object owns the record, and DESTROY is what frees it.
    XSRETURN_SV(Tarn_sv_setref_pv(Tarn_sv_newmortal(), TERMIOS_CLASS, record));
}

TARN_XS(XS_Sysapi__Termios_DESTROY)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "termios_ref");
    Safefree((struct termios *)SvIV(Tarn_xs_ref(cv, ST(0), "termios_ref")));
    XSRETURN_EMPTY;
}

TARN_XS(XS_Sysapi__Termios_getattr)
{
    if (items < 1 || items > 2)
        Tarn_croak_xs_usage(cv, "termios_ref, fd = 0");
    struct termios *const record = S_termios_arg(cv, ST(0));
    // Without a descriptor argument the call works on 0, standard input.
    const int fd = items > 1 ? (int)SvIV(ST(1)) : 0;
    XSRETURN_SV(Sysapi_sysret(tcgetattr(fd, record)));
}

TARN_XS(XS_Sysapi__Termios_setattr)
{
    if (items < 1 || items > 3)
        Tarn_croak_xs_usage(cv, "termios_ref, fd = 0, optional_actions = 0");
    struct termios *const record = S_termios_arg(cv, ST(0));
    const int fd = items > 1 ? (int)SvIV(ST(1)) : 0;
    const int actions = items > 2 ? (int)SvIV(ST(2)) : 0;
    // tcsetattr reports success if it could make any of the requested changes, so a caller who
    // needs all of them must read the attributes back with getattr and compare.
    XSRETURN_SV(Sysapi_sysret(tcsetattr(fd, actions, record)));
}

/* The speed getters and the flag-word getters: one integer from the record. */
static void S_termios_get(CV *cv, I32 ax, I32 items, IV (*get)(const struct termios *))
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "termios_ref");
    // ax comes from the calling XS function, so ST(0) is that function's first argument and the
    // result lands in its stack frame.
    XSRETURN_IV(get(S_termios_arg(cv, ST(0))));
}

// Speeds are speed_t codes, which need not equal the baud rate as a number.
static IV S_ispeed(const struct termios *t) { return (IV)cfgetispeed(t); }
static IV S_ospeed(const struct termios *t) { return (IV)cfgetospeed(t); }
// Going through U32 keeps the low 32 bits and widens them without a sign: with a 64-bit IV,
// 0x80000000 reads as 2147483648, not as a negative number.
static IV S_iflag(const struct termios *t) { return (IV)(U32)t->c_iflag; }
static IV S_oflag(const struct termios *t) { return (IV)(U32)t->c_oflag; }
static IV S_cflag(const struct termios *t) { return (IV)(U32)t->c_cflag; }
static IV S_lflag(const struct termios *t) { return (IV)(U32)t->c_lflag; }

TARN_XS(XS_Sysapi__Termios_getispeed) { S_termios_get(cv, ax, items, S_ispeed); }
TARN_XS(XS_Sysapi__Termios_getospeed) { S_termios_get(cv, ax, items, S_ospeed); }
TARN_XS(XS_Sysapi__Termios_getiflag) { S_termios_get(cv, ax, items, S_iflag); }
TARN_XS(XS_Sysapi__Termios_getoflag) { S_termios_get(cv, ax, items, S_oflag); }
TARN_XS(XS_Sysapi__Termios_getcflag) { S_termios_get(cv, ax, items, S_cflag); }
TARN_XS(XS_Sysapi__Termios_getlflag) { S_termios_get(cv, ax, items, S_lflag); }

TARN_XS(XS_Sysapi__Termios_getcc)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "termios_ref, ccix");
    const U32 ccix = (U32)SvUV(ST(1));
    struct termios *const record = S_termios_arg(cv, ST(0));
    // The index is unsigned, so this one test covers both ends. With NCCS at 32, index 31 passes
    // and 32 croaks.
    if (ccix >= NCCS)
        Tarn_croak("Bad getcc subscript");
    XSRETURN_IV(record->c_cc[ccix]);
}

/* The speed setters: a system result. */
static void S_termios_speed(CV *cv, I32 ax, I32 items, int (*set)(struct termios *, speed_t))
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "termios_ref, speed");
    struct termios *const record = S_termios_arg(cv, ST(0));
    // The object is checked before the speed is converted. The number must be one of the
    // platform's speed_t codes, such as the value of B9600.
    XSRETURN_SV(Sysapi_sysret(set(record, (speed_t)SvIV(ST(1)))));
}

TARN_XS(XS_Sysapi__Termios_setispeed) { S_termios_speed(cv, ax, items, cfsetispeed); }
TARN_XS(XS_Sysapi__Termios_setospeed) { S_termios_speed(cv, ax, items, cfsetospeed); }

/* The flag-word setters: the integer truncated to 32 bits, no result. */
static void S_termios_set(CV *cv, I32 ax, I32 items, const char *usage, size_t offset)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, usage);
    // The offset must be that of a tcflag_t member, because the write below treats record + offset
    // as one. An argument of -1 sets all 32 low bits of the word.
    struct termios *const record = S_termios_arg(cv, ST(0));
    *(tcflag_t *)(void *)((char *)record + offset) = (tcflag_t)(U32)SvIV(ST(1));
    XSRETURN_EMPTY;
}

TARN_XS(XS_Sysapi__Termios_setiflag) { S_termios_set(cv, ax, items, "termios_ref, iflag", offsetof(struct termios, c_iflag)); }
TARN_XS(XS_Sysapi__Termios_setoflag) { S_termios_set(cv, ax, items, "termios_ref, oflag", offsetof(struct termios, c_oflag)); }
TARN_XS(XS_Sysapi__Termios_setcflag) { S_termios_set(cv, ax, items, "termios_ref, cflag", offsetof(struct termios, c_cflag)); }
TARN_XS(XS_Sysapi__Termios_setlflag) { S_termios_set(cv, ax, items, "termios_ref, lflag", offsetof(struct termios, c_lflag)); }

TARN_XS(XS_Sysapi__Termios_setcc)
{
    if (items != 3)
        Tarn_croak_xs_usage(cv, "termios_ref, ccix, cc");
    const U32 ccix = (U32)SvUV(ST(1));
    const IV cc = SvIV(ST(2));
    struct termios *const record = S_termios_arg(cv, ST(0));
    if (ccix >= NCCS)
        Tarn_croak("Bad setcc subscript");
    // Only the low byte is kept: 259 is stored as 3, and -1 as 255.
    record->c_cc[ccix] = (cc_t)(cc & 0xff);
    XSRETURN_EMPTY;
}

static const struct tarn_xs_entry S_termios_subs[] = {
    {"Sysapi::Termios::new", XS_Sysapi__Termios_new, nullptr, 0},
    {"Sysapi::Termios::DESTROY", XS_Sysapi__Termios_DESTROY, nullptr, 0},
    {"Sysapi::Termios::getattr", XS_Sysapi__Termios_getattr, nullptr, 0},
    {"Sysapi::Termios::setattr", XS_Sysapi__Termios_setattr, nullptr, 0},
    {"Sysapi::Termios::getispeed", XS_Sysapi__Termios_getispeed, nullptr, 0},
    {"Sysapi::Termios::getospeed", XS_Sysapi__Termios_getospeed, nullptr, 0},
    {"Sysapi::Termios::getiflag", XS_Sysapi__Termios_getiflag, nullptr, 0},
    {"Sysapi::Termios::getoflag", XS_Sysapi__Termios_getoflag, nullptr, 0},
    {"Sysapi::Termios::getcflag", XS_Sysapi__Termios_getcflag, nullptr, 0},
    {"Sysapi::Termios::getlflag", XS_Sysapi__Termios_getlflag, nullptr, 0},
    {"Sysapi::Termios::getcc", XS_Sysapi__Termios_getcc, nullptr, 0},
    {"Sysapi::Termios::setispeed", XS_Sysapi__Termios_setispeed, nullptr, 0},
    {"Sysapi::Termios::setospeed", XS_Sysapi__Termios_setospeed, nullptr, 0},
    {"Sysapi::Termios::setiflag", XS_Sysapi__Termios_setiflag, nullptr, 0},
    {"Sysapi::Termios::setoflag", XS_Sysapi__Termios_setoflag, nullptr, 0},
    {"Sysapi::Termios::setcflag", XS_Sysapi__Termios_setcflag, nullptr, 0},
    {"Sysapi::Termios::setlflag", XS_Sysapi__Termios_setlflag, nullptr, 0},
    {"Sysapi::Termios::setcc", XS_Sysapi__Termios_setcc, nullptr, 0},
};
// In C++ a const object at namespace scope is private to its file unless already declared extern,
// so other files can link to this one only while an included header declares it.
const struct sysapi_subs Sysapi_termios_subs = SYSAPI_SUBS(S_termios_subs);
