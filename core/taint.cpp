// taint.cpp: the decision point of taint checks, and the check of the environment before a command runs.
#include "tarn.h"

extern "C" {
const char TL_no_security[] = "Insecure dependency in %s%s";
}

// Does nothing unless TL_tainted is set, so callers set it before reporting. The format f must
// take two strings, first s and then the reason chosen below; a null f selects the general
// message.
void Tarn_taint_proper(const char *f, const char *s)
{
    if (!TL_tainted)
        return;
    if (!f)
        f = TL_no_security;
    const char *const ug = TL_euid != TL_uid   ? " while running setuid"
                           : TL_egid != TL_gid ? " while running setgid"
                           : TL_taint_warn     ? " while running with -t switch"
                                               : " while running with -T switch";
    // In these modes the function returns after the warning, so callers must be ready to carry on.
    if (TL_unsafe || TL_taint_warn)
        Tarn_ck_warner_d(packWARN(WARN_TAINT), f, s, ug);
    else
        Tarn_croak(f, s, ug);
}

/* The environment entries that must not be tainted when a command runs. */
static const char *const S_misc_env[] = {"IFS", "CDPATH", "ENV", "BASH_ENV", nullptr};

static SV **S_env_fetch(HV *hv, const char *key)
{
    // The last argument asks for a lookup without creating the entry, and the callers test for a
    // null result.
    return hv_fetch(hv, key, (I32)strlen(key), 0);
}

void Tarn_taint_env(void)
{
    if (!TL_envgv)
        return;
    HV *const env = GvHV(TL_envgv);
    // Without its environment magic the hash is not the real %ENV. The flag is raised only so that
    // Tarn_taint_proper reports this, and is put back if that call returns.
    if (!env || !SvRMAGICAL(env) || !Tarn_mg_find((SV *)env, TARN_MAGIC_env)) {
        const bool was_tainted = TL_tainted;
        const GV *const egv = GvEGV(TL_envgv) ? GvEGV(TL_envgv) : TL_envgv;
        const char *const name = GvNAME(egv);
        TL_tainted = true;
        if (strEQ(name, "ENV"))
            Tarn_taint_proper("%%ENV is aliased to %s%s", "another variable");
        else
            Tarn_taint_proper("%%ENV is aliased to %%%s%s", name);
        TL_tainted = was_tainted;
        if (!env)
            return;
    }
    SV **svp = S_env_fetch(env, "PATH");
    if (svp && *svp) {
        if (Tarn_sv_tainted(*svp)) {
            // Unlike the alias check above, this leaves TL_tainted set when only a warning was
            // given.
            TL_tainted = true;
            Tarn_taint_proper("Insecure %s%s", "$ENV{PATH}");
        }
        const MAGIC *const mg = SvMAGICAL(*svp) ? Tarn_mg_find(*svp, TARN_MAGIC_envelem) : nullptr;
        if (mg && (mg->mg_flags & MGf_TAINTEDDIR)) {
            TL_tainted = true;
            Tarn_taint_proper("Insecure directory in %s%s", "$ENV{PATH}");
        }
    }
    // A tainted TERM is tolerated if its characters are harmless: "xterm-256color" passes, while a
    // value with a slash or a space is reported.
    svp = S_env_fetch(env, "TERM");
    if (svp && *svp && Tarn_sv_tainted(*svp)) {
        const bool was_tainted = TL_tainted;
        STRLEN len;
        const char *const t = Tarn_sv_2pv_flags(*svp, &len, 0);
        const char *const e = t + len;
        // Reading the value may itself change TL_tainted, so the earlier state is restored before
        // the characters are judged.
        TL_tainted = was_tainted;
        const char *p = t;
        while (p < e && (isALNUM(*p) || strchr("-_.+", *p)))
            p++;
        if (p < e) {
            TL_tainted = true;
            Tarn_taint_proper("Insecure $ENV{%s}%s", "TERM");
        }
    }
    for (const char *const *e = S_misc_env; *e; e++) {
        svp = S_env_fetch(env, *e);
        if (svp && *svp != &TL_sv_undef && Tarn_sv_tainted(*svp)) {
            TL_tainted = true;
            Tarn_taint_proper("Insecure $ENV{%s}%s", *e);
        }
    }
}
