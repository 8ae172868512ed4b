// sig.cpp: signals: the platform's signal table, installing handlers, the low-level handler that counts
// arrivals, and the despatch of script handlers between ops.
#include <signal.h>

#include "tarn.h"

/* ---- The signal table: numbers in order, then the aliases, then the end. ---- */

extern "C" {
// Entries 0 to 64 stand at the index equal to their signal number, so the handler code below reads
// TL_sig_name[sig] directly. The three aliases come after them and are found only by a search,
// which the null ends.
const char *const TL_sig_name[] = {
    "ZERO", "HUP", "INT", "QUIT", "ILL", "TRAP", "ABRT", "BUS", "FPE", "KILL", "USR1", "SEGV", "USR2", "PIPE",
    "ALRM", "TERM", "STKFLT", "CHLD", "CONT", "STOP", "TSTP", "TTIN", "TTOU", "URG", "XCPU", "XFSZ", "VTALRM",
    "PROF", "WINCH", "IO", "PWR", "SYS", "NUM32", "NUM33", "RTMIN", "NUM35", "NUM36", "NUM37", "NUM38", "NUM39",
    "NUM40", "NUM41", "NUM42", "NUM43", "NUM44", "NUM45", "NUM46", "NUM47", "NUM48", "NUM49", "NUM50", "NUM51",
    "NUM52", "NUM53", "NUM54", "NUM55", "NUM56", "NUM57", "NUM58", "NUM59", "NUM60", "NUM61", "NUM62", "NUM63",
    "RTMAX", "IOT", "CLD", "POLL", nullptr,
};
const int TL_sig_num[] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
    23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45,
    46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 6,  17, 29, 0,
};
}
static_assert(sizeof(TL_sig_name) / sizeof(TL_sig_name[0]) == sizeof(TL_sig_num) / sizeof(TL_sig_num[0]),
              "names and numbers in step");

#define MAX_PENDING_SIGNALS 120

// A linear search by exact name, without a "SIG" prefix: "TERM" gives 15 and the alias "IOT" gives
// 6, the same as "ABRT". An unknown name gives -1, as 0 is already the answer for "ZERO".
int Tarn_whichsig(const char *sig)
{
    for (int i = 0; TL_sig_name[i]; i++)
        if (strEQ(sig, TL_sig_name[i]))
            return TL_sig_num[i];
    if (strEQ(sig, "CHLD") || strEQ(sig, "CLD"))
        return SIGCHLD;
    return -1;
}

/* The tables of handlers, their names and pending counts, made with the glob SIG. */
void Tarn_sig_tables_init(void)
{
    // One block holds both SV tables, names in the first half and handlers in the second, so
    // clearing 2 * TARN_NSIG entries empties both. A repeated call clears the tables in place, and
    // TL_psig_ptr stays valid.
    if (!TL_psig_name) {
        Newxz(TL_psig_name, 2 * TARN_NSIG, SV *);
        TL_psig_ptr = TL_psig_name + TARN_NSIG;
        Newxz(TL_psig_pend, TARN_NSIG, int);
    } else {
        Zero(TL_psig_name, 2 * TARN_NSIG, SV *);
        Zero(TL_psig_pend, TARN_NSIG, int);
    }
}

/* ---- Installing handlers. ---- */

static int S_install(int sig, Sighandler_t handler, struct sigaction *oact)
{
    struct sigaction act;
    memset(&act, 0, sizeof act);
    sigemptyset(&act.sa_mask);
    // Without SA_RESTART a blocking system call interrupted by the signal fails with EINTR, so
    // control comes back to the interpreter, where the counted signal can be despatched.
    act.sa_flags = (TL_signals & TARN_SIGNALS_UNSAFE_FLAG) ? SA_RESTART : 0;
    if (handler == TARN_SIG_DFL || handler == TARN_SIG_IGN) {
        act.sa_handler = (void (*)(int))(void *)handler;
        // With SA_NOCLDWAIT, children that end while SIGCHLD is ignored leave no zombies.
        if (sig == SIGCHLD && handler == TARN_SIG_IGN)
            act.sa_flags |= SA_NOCLDWAIT;
    } else {
        /* The handler takes the signal information too. */
        act.sa_sigaction = handler;
        act.sa_flags |= SA_SIGINFO;
    }
    return sigaction(sig, &act, oact);
}

// The two handler members may share storage, so SA_SIGINFO decides which one is read.
static Sighandler_t S_handler_of(const struct sigaction *oact)
{
    return (oact->sa_flags & SA_SIGINFO) ? oact->sa_sigaction : (Sighandler_t)(void *)oact->sa_handler;
}

Sighandler_t Tarn_rsignal(int sig, Sighandler_t handler)
{
    struct sigaction oact;
    if (S_install(sig, handler, &oact) == -1)
        return TARN_SIG_ERR;
    return S_handler_of(&oact);
}

Sighandler_t Tarn_rsignal_state(int sig)
{
    // A null new action only asks for the current one and changes nothing.
    struct sigaction oact;
    if (sigaction(sig, nullptr, &oact) == -1)
        return TARN_SIG_ERR;
    return S_handler_of(&oact);
}

int Tarn_rsignal_save(int sig, Sighandler_t handler, struct sigaction *save)
{
    return S_install(sig, handler, save);
}

int Tarn_rsignal_restore(int sig, struct sigaction *save)
{
    return sigaction(sig, save, nullptr);
}

/* ---- Arrival and despatch. ---- */

void Tarn_csighandler(int sig, siginfo_t *info, void *context)
{
    TARN_UNUSED(info);
    TARN_UNUSED(context);
    // The three fault signals cannot wait: returning from a real fault would run the failing
    // instruction again, so the op boundary would not be reached.
    if (sig == SIGILL || sig == SIGBUS || sig == SIGSEGV || (TL_signals & TARN_SIGNALS_UNSAFE_FLAG)) {
        TL_sighandlerp(sig, nullptr, nullptr);
        return;
    }
    if (!TL_psig_pend)
        return;
    // The count per signal tells which handlers to run; the total tells that there is something to
    // despatch. The total may reach 119, and the arrival that makes it 120 croaks.
    TL_psig_pend[sig]++;
    TL_sig_pending = TL_sig_pending + 1;
    if (TL_sig_pending >= MAX_PENDING_SIGNALS)
        Tarn_croak("Maximal count of pending signals (%lu) exceeded", (unsigned long)MAX_PENDING_SIGNALS);
}

void Tarn_despatch_signals(void)
{
    // Cleared before the scan, so that a signal arriving during the loop raises it again and is
    // not forgotten.
    TL_sig_pending = 0;
    for (int sig = 1; sig < TARN_NSIG; sig++) {
        if (!TL_psig_pend || !TL_psig_pend[sig])
            continue;
        // Several arrivals become one call: a count of 3 runs the handler once. Handlers run in
        // order of signal number, not of arrival.
        TL_psig_pend[sig] = 0;
        sigset_t set, save;
        sigemptyset(&set);
        sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &save);
        TL_sighandlerp(sig, nullptr, nullptr);
        sigprocmask(SIG_UNBLOCK, &set, &save);
    }
}

/* ---- Running one script handler. ---- */

#define SAFE_SAVESTACK 1
#define SAFE_MARKSTACK 4
#define SAFE_SCOPESTACK 0x10
#define SAFE_SIGARG 0x40

// Called from the save stack when a die unwinds past Tarn_sighandler before its cleanup. The flags
// travel in the pointer value itself, so there is no memory to free.
static void S_unwind_handler_stack(void *p)
{
    const U32 flags = (U32)(UV)p;
    if (flags & SAFE_SAVESTACK)
        TL_savestack_ix -= 5;
    if (flags & SAFE_SIGARG)
        SvREFCNT_dec(TL_sig_sv);
}

void Tarn_sighandler(int sig, siginfo_t *sip, void *uap)
{
    TARN_UNUSED(uap);
    OP *const myop = TL_op;
    SV *const mysv = TL_Sv;
    XPV *const myxpv = TL_Xpv;
    // Each flag records a stack that had room to be stepped over; the cleanup then takes back just
    // those steps.
    U32 flags = 0;
    if (TL_savestack_ix + 15 <= TL_savestack_max)
        flags |= SAFE_SAVESTACK;
    if (TL_markstack_ptr < TL_markstack_max - 2)
        flags |= SAFE_MARKSTACK;
    if (TL_scopestack_ix < TL_scopestack_max - 3)
        flags |= SAFE_SCOPESTACK;

    if (!TL_psig_ptr || !TL_psig_ptr[sig]) {
        SV *msg = Tarn_sv_2mortal(
            Tarn_newSVpvf("Signal SIG%s received, but no signal handler set.\n", TL_sig_name[sig]));
        Tarn_write_to_stderr(SvPVX(msg), SvCUR(msg));
        exit(sig);
    }

    if (flags & SAFE_SAVESTACK) {
        /* A push in progress may be filling these cells. */
        TL_savestack_ix += 5;
        Tarn_save_destructor_x(S_unwind_handler_stack, (void *)(UV)flags);
    }
    // The interrupted code may have written a cell without yet counting it, so the handler starts
    // one further on.
    if (flags & SAFE_MARKSTACK)
        TL_markstack_ptr++;
    if (flags & SAFE_SCOPESTACK)
        TL_scopestack_ix++;

    HV *st;
    GV *gv;
    CV *cv = nullptr;
    SV *const handler = TL_psig_ptr[sig];
    if (SvROK(handler) && SvTYPE(SvRV(handler)) == SVt_PVCV)
        cv = (CV *)SvRV(handler);
    else
        cv = Tarn_sv_2cv(handler, &st, &gv, GVarg_ADD);

    if (!cv || !CvROOT(cv)) {
        if (Tarn_ckwarn(WARN_SIGNAL)) {
            const GV *const which = gv ? gv : cv ? CvGV(cv) : nullptr;
            Tarn_warner(WARN_SIGNAL, "SIG%s handler \"%s\" not defined.\n", TL_sig_name[sig],
                        which ? GvNAME(which) : "__ANON__");
        }
        goto cleanup;
    }

    SV *sv;
    if (TL_psig_name[sig]) {
        sv = SvREFCNT_inc(TL_psig_name[sig]);
        flags |= SAFE_SIGARG;
        TL_sig_sv = sv;
    } else {
        sv = Tarn_sv_newmortal();
        Tarn_sv_setpv(sv, TL_sig_name[sig]);
    }

    // The handler gets an argument stack of its own, leaving that of the interrupted op alone.
    Tarn_push_stackinfo(TARNSI_SIGNAL);
    {
        SV **sp = TL_stack_sp;
        PUSHMARK(sp);
        *++sp = sv;
        // Tarn_despatch_signals passes null here, so its handlers get the signal name alone. With
        // information there are three arguments: the name, a hash reference and the raw bytes of
        // the structure.
        if (sip) {
            struct sigaction oact;
            if (sigaction(sig, nullptr, &oact) == 0 && (oact.sa_flags & SA_SIGINFO)) {
                HV *const sih = (HV *)Tarn_newSV_type(SVt_PVHV);
                SV *const rv = Tarn_sv_2mortal(Tarn_newRV_noinc((SV *)sih));
                (void)Tarn_hv_common_key_len(sih, "signo", 5, HVACT_STORE | HVACT_SLOT,
                                             Tarn_newSViv(sip->si_signo), 0);
                (void)Tarn_hv_common_key_len(sih, "code", 4, HVACT_STORE | HVACT_SLOT,
                                             Tarn_newSViv(sip->si_code), 0);
                if (TL_stack_max - sp < 2)
                    sp = Tarn_stack_grow(sp, sp, 2);
                *++sp = rv;
                *++sp = Tarn_sv_2mortal(Tarn_newSVpvn((const char *)sip, sizeof(*sip)));
            }
        }
        TL_stack_sp = sp;
    }
    // G_EVAL holds a die back until the stack switch is undone; it is raised again below.
    Tarn_call_sv((SV *)cv, G_DISCARD | G_EVAL);
    Tarn_pop_stackinfo();
    if (SvTRUE(ERRSV)) {
        // The die does not return to Tarn_despatch_signals, whose own unblocking is then skipped;
        // without this the signal would stay blocked.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        Tarn_die(nullptr);
    }

cleanup:
    // Removes the 5 skipped cells together with the destructor's entry, so the destructor does not
    // run and step back a second time.
    if (flags & SAFE_SAVESTACK)
        TL_savestack_ix -= 8;
    if (flags & SAFE_MARKSTACK)
        TL_markstack_ptr--;
    if (flags & SAFE_SCOPESTACK)
        TL_scopestack_ix--;
    if (flags & SAFE_SIGARG)
        SvREFCNT_dec(TL_sig_sv);
    // The handler's ops changed these globals, and the interrupted op still needs its own values.
    TL_op = myop;
    TL_Sv = mysv;
    TL_Xpv = myxpv;
}
