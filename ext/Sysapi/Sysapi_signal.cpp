// Sysapi_signal.cpp: signal sets as objects of class Sysapi::SigSet, and sigaction, sigprocmask, sigpending
// and sigsuspend, with sigaction keeping %SIG and the interpreter's signal bookkeeping in step.
#include <errno.h>
#include <signal.h>
#include <string.h>

#include "Sysapi.h"

#define SIGSET_CLASS "Sysapi::SigSet"

/* The set an object of the class (or a derived one) holds; croaks naming the argument otherwise. */
static sigset_t *S_sigset_arg(CV *cv, SV *arg, const char *argname)
{
    return (sigset_t *)SvIV(Tarn_xs_object(cv, arg, argname, SIGSET_CLASS));
}

/* A new set, emptied, owned by a new mortal object of exactly the class. */
static SV *S_new_sigset_object(sigset_t **setp)
{
    sigset_t *set;
    Newx(set, 1, sigset_t);
    sigemptyset(set);
    *setp = set;
    return Tarn_sv_setref_pv(Tarn_sv_newmortal(), SIGSET_CLASS, set);
}

TARN_XS(XS_Sysapi__SigSet_new)
{
    if (items > 0)
        (void)SvPV_nolen(ST(0));
    sigset_t *set;
    SV *const object = S_new_sigset_object(&set);
    for (I32 i = 1; i < items; i++)
        (void)sigaddset(set, (int)SvIV(ST(i)));
    XSRETURN_SV(object);
}

TARN_XS(XS_Sysapi__SigSet_DESTROY)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sigset");
    Safefree((sigset_t *)SvIV(Tarn_xs_ref(cv, ST(0), "sigset")));
    XSRETURN_EMPTY;
}

/* addset, delset and ismember: the signal is read before the set is checked. */
static void S_sigset_member(CV *cv, I32 ax, I32 items, int (*op)(sigset_t *, int), bool sysresult)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "sigset, sig");
    const int sig = (int)SvIV(ST(1));
    sigset_t *const set = S_sigset_arg(cv, ST(0), "sigset");
    const int outcome = op(set, sig);
    if (sysresult)
        XSRETURN_SV(Sysapi_sysret(outcome));
    XSRETURN_IV(outcome);
}

static int S_ismember(sigset_t *set, int sig) { return sigismember(set, sig); }

TARN_XS(XS_Sysapi__SigSet_addset) { S_sigset_member(cv, ax, items, sigaddset, true); }
TARN_XS(XS_Sysapi__SigSet_delset) { S_sigset_member(cv, ax, items, sigdelset, true); }
TARN_XS(XS_Sysapi__SigSet_ismember) { S_sigset_member(cv, ax, items, S_ismember, false); }

static void S_sigset_whole(CV *cv, I32 ax, I32 items, int (*op)(sigset_t *))
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sigset");
    XSRETURN_SV(Sysapi_sysret(op(S_sigset_arg(cv, ST(0), "sigset"))));
}

TARN_XS(XS_Sysapi__SigSet_emptyset) { S_sigset_whole(cv, ax, items, sigemptyset); }
TARN_XS(XS_Sysapi__SigSet_fillset) { S_sigset_whole(cv, ax, items, sigfillset); }

/* ---- sigprocmask, sigpending, sigsuspend. ---- */

/* The set of an object of exactly the class, null for undef; croaks with the message given otherwise. */
static sigset_t *S_exact_sigset(SV *arg, const char *message)
{
    if (SvGMAGICAL(arg))
        Tarn_mg_get(arg);
    if (!SvOK(arg))
        return nullptr;
    if (!Tarn_sv_isa(arg, SIGSET_CLASS))
        Tarn_croak("%s", message);
    return (sigset_t *)SvIV(SvRV(arg));
}

TARN_XS(XS_Sysapi_sigprocmask)
{
    if (items < 2 || items > 3)
        Tarn_croak_xs_usage(cv, "how, sigset, oldsigset = 0");
    const int how = (int)SvIV(ST(0));
    sigset_t *const set = S_exact_sigset(ST(1), "sigset is not of type " SIGSET_CLASS);
    sigset_t *const old = items > 2 ? S_exact_sigset(ST(2), "oldsigset is not of type " SIGSET_CLASS) : nullptr;
    XSRETURN_SV(Sysapi_sysret(sigprocmask(how, set, old)));
}

TARN_XS(XS_Sysapi_sigpending)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sigset");
    XSRETURN_SV(Sysapi_sysret(sigpending(S_sigset_arg(cv, ST(0), "sigset"))));
}

TARN_XS(XS_Sysapi_sigsuspend)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "signal_mask");
    XSRETURN_SV(Sysapi_sysret(sigsuspend(S_sigset_arg(cv, ST(0), "signal_mask"))));
}

/* ---- sigaction. ---- */

/* The scope destructor that puts back the mask saved as the bytes of a string value. */
static void restore_sigmask(void *saved)
{
    SV *const sv = (SV *)saved;
    STRLEN len;
    const char *const bytes = SvPV(sv, len);
    if (len >= sizeof(sigset_t))
        (void)sigprocmask(SIG_SETMASK, (const sigset_t *)(const void *)bytes, nullptr);
}

static Sighandler_t S_handler_of(const struct sigaction *act)
{
    return (act->sa_flags & SA_SIGINFO) ? act->sa_sigaction : (Sighandler_t)(void *)act->sa_handler;
}

/* Fills the old-action hash from %SIG's slot and the system's disposition; -1 when the query fails. */
static int S_fill_oldaction(HV *oldaction, SV *slot, int sig)
{
    SV **const handler = hv_fetchs(oldaction, "HANDLER", 1);
    if (!handler)
        Tarn_croak("Can't supply an oldaction without a HANDLER");
    if (SvTRUE(slot))
        Tarn_sv_setsv(*handler, slot);
    else
        Tarn_sv_setpv(*handler, "DEFAULT");

    struct sigaction current;
    const int outcome = sigaction(sig, nullptr, &current);
    if (outcome == -1)
        return -1;

    SV **const mask = hv_fetchs(oldaction, "MASK", 1);
    sigset_t *set;
    if (Tarn_sv_isa(*mask, SIGSET_CLASS)) {
        set = (sigset_t *)SvIV(SvRV(*mask));
    } else {
        Newx(set, 1, sigset_t);
        (void)Tarn_sv_setref_iv(*mask, SIGSET_CLASS, (IV)set);
    }
    *set = current.sa_mask;
    Tarn_sv_setiv(*hv_fetchs(oldaction, "FLAGS", 1), (IV)current.sa_flags);
    Tarn_sv_setiv(*hv_fetchs(oldaction, "RUZE", 1), S_handler_of(&current) == TL_csighandlerp ? 1 : 0);
    return outcome;
}

/* Installs the action hash's disposition; -1 when the system refuses it. */
static int S_install_action(HV *action, SV *slot, int sig)
{
    SV **const ruze = hv_fetchs(action, "RUZE", 0);
    const Sighandler_t handler = ruze && SvTRUE(*ruze) ? TL_csighandlerp : TL_sighandlerp;
    SV **const handler_sv = hv_fetchs(action, "HANDLER", 0);
    if (!handler_sv)
        Tarn_croak("Can't supply an action without a HANDLER");
    Tarn_sv_setsv(slot, *handler_sv);
    (void)Tarn_mg_set(slot);

    struct sigaction act;
    memset(&act, 0, sizeof act);
    const char *const name = SvPOK(*handler_sv) ? SvPVX(*handler_sv) : nullptr;
    SV **const flags = hv_fetchs(action, "FLAGS", 0);
    act.sa_flags = flags ? (int)SvIV(*flags) : 0;
    if (name && strEQ(name, "IGNORE")) {
        act.sa_handler = SIG_IGN;
        act.sa_flags &= ~SA_SIGINFO;
    } else if (name && strEQ(name, "DEFAULT")) {
        act.sa_handler = SIG_DFL;
        act.sa_flags &= ~SA_SIGINFO;
    } else {
        /* The interpreter's handlers read the signal information: they are always installed with it. */
        act.sa_sigaction = handler;
        act.sa_flags |= SA_SIGINFO;
    }
    SV **const mask = hv_fetchs(action, "MASK", 0);
    if (mask && Tarn_sv_isa(*mask, SIGSET_CLASS))
        act.sa_mask = *(sigset_t *)SvIV(SvRV(*mask));
    else
        sigemptyset(&act.sa_mask);
    return sigaction(sig, &act, nullptr);
}

/* The signal's number from the first argument, a name looked up with and without "SIG"; -1 refused. */
static int S_signal_number(SV *arg)
{
    /* A name is not read as a number, which would only warn that it is not one. */
    if (SvGMAGICAL(arg))
        Tarn_mg_get(arg);
    int sig = SvPOK(arg) && !Tarn_looks_like_number(arg) ? 0 : (int)Tarn_sv_2iv_flags(arg, 0);
    if (sig < 0)
        Tarn_croak("Negative signals are not allowed");
    if (sig == 0 && SvPOK(arg)) {
        const char *const name = SvPVX(arg);
        sig = Tarn_whichsig(name);
        if (sig < 0 && strnEQ(name, "SIG", 3))
            sig = Tarn_whichsig(name + 3);
        if (sig < 0) {
            if (Tarn_ckwarn(packWARN(WARN_SIGNAL)))
                Tarn_warner(packWARN(WARN_SIGNAL), "No such signal: SIG%s", name);
            return -1;
        }
    }
    if (sig >= NSIG) {
        Tarn_warner(packWARN(WARN_SIGNAL), "No such signal: %d", sig);
        return -1;
    }
    return sig;
}

TARN_XS(XS_Sysapi_sigaction)
{
    if (items < 2 || items > 3)
        Tarn_croak_xs_usage(cv, "sig, optaction, oldaction = 0");
    HV *const oldaction = items > 2 ? Tarn_xs_hashref(cv, ST(2), "oldaction") : nullptr;
    GV *const siggv = Tarn_gv_fetchpv("main::SIG", GVarg_ADD, SVt_PVHV);
    HV *const sighv = GvHV(siggv) ? GvHV(siggv) : GvHV(Tarn_gv_add_by_type(siggv, SVt_PVHV));
    const int sig = S_signal_number(ST(0));
    if (sig < 0)
        XSRETURN_UNDEF;
    SV *const slot = *hv_fetch(sighv, TL_sig_name[sig], (I32)strlen(TL_sig_name[sig]), 1);

    HV *action = nullptr;
    if (SvTRUE(ST(1))) {
        if (!Tarn_sv_isa(ST(1), "Sysapi::SigAction"))
            Tarn_croak("action is not of type Sysapi::SigAction");
        action = (HV *)SvRV(ST(1));
    }

    /* No handler may run while %SIG and the system disagree: every signal stays blocked until the scope,
       left normally or by a croak, puts the old mask back. */
    sigset_t all, before;
    sigfillset(&all);
    if (sigprocmask(SIG_BLOCK, &all, &before) == -1)
        XSRETURN_UNDEF;
    ENTER;
    SV *const saved = Tarn_newSVpvn((const char *)&before, sizeof before);
    SAVEFREESV(saved);
    SAVEDESTRUCTOR_X(restore_sigmask, saved);

    int outcome = 0;
    bool called = false;
    if (oldaction) {
        outcome = S_fill_oldaction(oldaction, slot, sig);
        called = true;
    }
    if (outcome != -1 && action) {
        outcome = S_install_action(action, slot, sig);
        called = true;
    }
    LEAVE;
    if (!called)
        XSRETURN_UNDEF;
    XSRETURN_SV(Sysapi_sysret(outcome));
}

static const struct tarn_xs_entry S_sigset_subs[] = {
    {"Sysapi::SigSet::new", XS_Sysapi__SigSet_new, nullptr, 0},
    {"Sysapi::SigSet::DESTROY", XS_Sysapi__SigSet_DESTROY, nullptr, 0},
    {"Sysapi::SigSet::addset", XS_Sysapi__SigSet_addset, nullptr, 0},
    {"Sysapi::SigSet::delset", XS_Sysapi__SigSet_delset, nullptr, 0},
    {"Sysapi::SigSet::emptyset", XS_Sysapi__SigSet_emptyset, nullptr, 0},
    {"Sysapi::SigSet::fillset", XS_Sysapi__SigSet_fillset, nullptr, 0},
    {"Sysapi::SigSet::ismember", XS_Sysapi__SigSet_ismember, nullptr, 0},
};
const struct sysapi_subs Sysapi_sigset_subs = SYSAPI_SUBS(S_sigset_subs);

static const struct tarn_xs_entry S_sigaction_subs[] = {
    {"Sysapi::sigaction", XS_Sysapi_sigaction, nullptr, 0},
    {"Sysapi::sigpending", XS_Sysapi_sigpending, nullptr, 0},
    {"Sysapi::sigprocmask", XS_Sysapi_sigprocmask, nullptr, 0},
    {"Sysapi::sigsuspend", XS_Sysapi_sigsuspend, nullptr, 0},
};
const struct sysapi_subs Sysapi_sigaction_subs = SYSAPI_SUBS(S_sigaction_subs);
