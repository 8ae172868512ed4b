// mg_sig.cpp: the signal hash: the %SIG element methods that install dispositions and the die and warn hooks.
#include <signal.h>
#include "tarn.h"

/* ---- The %SIG element methods. ---- */

static int S_sig_number(MAGIC *mg, const char *s)
{
    // mg_private caches the signal number, with 0 for not yet looked up. The I16 casts keep a
    // failure negative: -1 is stored as 65535 and read back as -1.
    int i = (I16)mg->mg_private;
    if (!i) {
        i = Tarn_whichsig(s);
        mg->mg_private = (U16)(I16)i;
    }
    return i;
}

static const char *S_sig_key(MAGIC *mg)
{
    if (mg->mg_len == HEf_SVKEY_LEN)
        return Tarn_sv_2pv_flags((SV *)mg->mg_ptr, nullptr, 0);
    return mg->mg_ptr;
}

int Tarn_magic_getsig(SV *sv, MAGIC *mg)
{
    const char *const s = S_sig_key(mg);
    const int i = S_sig_number(mg, s);
    if (i > 0) {
        // A remembered handler is returned as stored. Otherwise the process is asked, and the
        // answer is kept for the next read.
        if (TL_psig_ptr[i]) {
            Tarn_sv_setsv_flags(sv, TL_psig_ptr[i], 0);
        } else {
            if (Tarn_rsignal_state(i) == TARN_SIG_IGN)
                Tarn_sv_setpvn(sv, "IGNORE", 6);
            else
                Tarn_sv_setsv_flags(sv, &TL_sv_undef, 0);
            TL_psig_ptr[i] = SvREFCNT_inc(sv);
            // The table now shares this scalar, so it must not pass for a temporary whose buffer
            // may be taken over.
            SvTEMP_off(sv);
        }
    }
    return 0;
}

static void S_restore_sigmask(void *p)
{
    SV *const save_sv = (SV *)p;
    // The string body of the scalar holds the raw bytes of a sigset_t, put there by
    // Tarn_magic_setsig.
    const sigset_t *const ossetp = (const sigset_t *)(const void *)SvPVX_const(save_sv);
    (void)sigprocmask(SIG_SETMASK, ossetp, nullptr);
}

void Tarn_restore_sigmask(SV *save_sv)
{
    S_restore_sigmask(save_sv);
}

int Tarn_magic_setsig(SV *sv, MAGIC *mg)
{
    const char *const s = S_sig_key(mg);
    SV **svp = nullptr;
    SV *to_dec = nullptr;
    int i = 0;

    // Hooks are no signals: i stays 0 for them, and the code below uses that to choose between
    // *svp and the process's disposition.
    if (*s == '_') {
        if (strEQ(s, "__DIE__")) {
            svp = &TL_diehook;
        } else if (strEQ(s, "__WARN__") && (sv || TL_warnhook != &TL_sv_placeholder)) {
            svp = &TL_warnhook;
        } else if (sv) {
            Tarn_croak("No such hook: %s", s);
        }
        if (svp && *svp) {
            // The placeholder is a shared marker and holds no counted reference to give up.
            if (*svp != &TL_sv_placeholder)
                to_dec = *svp;
            *svp = nullptr;
        }
    } else {
        i = S_sig_number(mg, s);
        if (i <= 0) {
            if (sv && Tarn_ckwarn(WARN_SIGNAL))
                Tarn_warner(WARN_SIGNAL, "No such signal: SIG%s", s);
            return 0;
        }
        sigset_t set, save;
        sigemptyset(&set);
        sigaddset(&set, i);
        // The signal stays blocked while table and disposition disagree. The saved mask is
        // restored by the scope, so a die on the way restores it too.
        sigprocmask(SIG_BLOCK, &set, &save);
        Tarn_push_scope();
        SV *const save_sv = Tarn_newSVpvn((const char *)&save, sizeof(sigset_t));
        SAVEFREESV(save_sv);
        // Registered after SAVEFREESV because the scope unwinds backwards: the mask is read before
        // its buffer is freed.
        Tarn_save_destructor_x(S_restore_sigmask, save_sv);
        // Signals that have already arrived still belong to the old handler and are delivered
        // before it is replaced.
        if (TL_sig_pending)
            Tarn_despatch_signals();
        to_dec = TL_psig_ptr[i];
        if (sv) {
            TL_psig_ptr[i] = SvREFCNT_inc(sv);
            SvTEMP_off(sv);
            if (!TL_psig_name[i]) {
                TL_psig_name[i] = Tarn_newSVpvn(s, strlen(s));
                SvREADONLY_on(TL_psig_name[i]);
            }
        } else {
            SvREFCNT_dec(TL_psig_name[i]);
            TL_psig_name[i] = nullptr;
            TL_psig_ptr[i] = nullptr;
        }
    }

    // When i is 0 and a value is given, svp is set, since an unknown hook name has croaked above.
    if (sv && (isGV_with_GP(sv) || SvROK(sv))) {
        if (i)
            (void)Tarn_rsignal(i, TL_csighandlerp);
        else
            *svp = SvREFCNT_inc(sv);
    } else {
        STRLEN len = 0;
        const char *p = "";
        if (sv && SvOK(sv))
            p = Tarn_sv_2pv_flags(sv, &len, SVarg_GET_MAGIC);
        // For a hook, both this case and "IGNORE" leave the slot null, as cleared above.
        if (!sv || !SvOK(sv) || len == 0 || strEQ(p, "DEFAULT")) {
            if (i)
                (void)Tarn_rsignal(i, TARN_SIG_DFL);
        } else if (strEQ(p, "IGNORE")) {
            if (i)
                (void)Tarn_rsignal(i, TARN_SIG_IGN);
        } else {
            p = Tarn_sv_pvn_force_flags(sv, &len, SVarg_GET_MAGIC);
            // An unqualified name is taken from the main package: "handler" becomes
            // "main::handler", while "Foo::handler" stays.
            if (!strchr(p, ':') && !strchr(p, '\''))
                Tarn_sv_insert_flags(sv, 0, 0, "main::", 6, SVarg_GET_MAGIC);
            if (i)
                (void)Tarn_rsignal(i, TL_csighandlerp);
            else
                *svp = SvREFCNT_inc(sv);
        }
    }
    // Unblocks the signal, and so must follow the new disposition.
    if (i)
        Tarn_pop_scope();
    // Released last because freeing the old handler can run code, which then finds the new state
    // in place.
    SvREFCNT_dec(to_dec);
    return 0;
}

int Tarn_magic_clearsig(SV *sv, MAGIC *mg)
{
    // A null value means removal: the default disposition returns and the remembered handler and
    // name are dropped.
    Tarn_magic_setsig(nullptr, mg);
    return Tarn_sv_unmagic(sv, mg->mg_type);
}
