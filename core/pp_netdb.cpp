// pp_netdb.cpp: the name-service lookups: hosts, networks, protocols, services, users and groups, their
// set and end calls, and getlogin. Each lookup gives the whole record in list context, one field otherwise.
#include <arpa/inet.h>
#include <errno.h>
#include <grp.h>
#include <netdb.h>
#include <pwd.h>
#include <shadow.h>
#include <unistd.h>

#include "tarn.h"
#include "pp.h"
#include "pp_num.h"

/* The strings of a null-terminated array joined by single spaces, as a new mortal string. */
static SV *S_space_join_names_mortal(char *const *array)
{
    // Starting from an empty string means a null array and an array with no entries both give "",
    // so the caller still pushes a field for it.
    SV *const sv = Tarn_newSVpvn_flags("", 0, SVs_TEMP);
    if (array)
        for (char *const *p = array; *p; p++) {
            // The space goes before each name except the first, so none is left at the end: "www"
            // and "web" give "www web".
            if (p != array)
                Tarn_sv_catpvn(sv, " ", 1);
            Tarn_sv_catpvn(sv, *p, strlen(*p));
        }
    return sv;
}

// A null string becomes an empty one, not the undefined value, so a missing field still takes its
// place in a returned list.
static SV *S_mortal_pv(const char *s)
{
    return s ? Tarn_newSVpvn_flags(s, strlen(s), SVs_TEMP) : Tarn_newSVpvn_flags("", 0, SVs_TEMP);
}

static SV *S_mortal_iv(IV v)
{
    return Tarn_sv_2mortal(Tarn_newSViv(v));
}

/* The context of a lookup: only list context gives the whole record. */
static bool S_wants_list(void)
{
    // Zero here means the op's own flags leave the context open; the context of the running call
    // then decides.
    const I32 want = TL_op->op_flags & OPf_WANT;
    return (want ? want : Tarn_dowantarray()) == G_ARRAY;
}

/* An operand's bytes: a UTF-8 string is downgraded first. */
static const char *S_bytes(SV *sv, STRLEN *len)
{
    return Tarn_sv_2pvbyte(sv, len);
}

/* Hosts and networks not found leave the resolver's error in $?. */
static void S_resolver_status(void)
{
    // The value -1 is kept whole, and anything else is cut to its low 16 bits. HOST_NOT_FOUND,
    // which is 1, is therefore stored as 1.
    TL_statusvalue = h_errno == -1 ? -1 : (h_errno & 0xffff);
}

// The op type picks the library call, and operands are popped last one first. A scalar result
// answers with what the caller lacked: the first address in packed form for a look-up by name, the
// name otherwise. A failed look-up pushes undef in scalar context and nothing in list context.
OP *Tarn_pp_ghostent(void)
{
    const I32 which = TL_op->op_type;
    // This is a working copy of the stack pointer. Pops and pushes move only the copy until
    // PUTBACK stores it, so a new return path must also go through PUTBACK.
    SV **sp = TL_stack_sp;
    struct hostent *hent = nullptr;
    if (which == OP_GHBYNAME) {
        const char *const name = S_bytes(*sp--, nullptr);
        hent = gethostbyname(name);
    }
    else if (which == OP_GHBYADDR) {
        const int addrtype = (int)Tarn_sv_2iv_flags(*sp--, SVarg_GET_MAGIC);
        STRLEN addrlen;
        const char *const addr = S_bytes(*sp--, &addrlen);
        hent = gethostbyaddr(addr, (socklen_t)addrlen, addrtype);
    }
    else
        hent = gethostent();
    if (!hent)
        S_resolver_status();

    if (!S_wants_list()) {
        SV *sv = &TL_sv_undef;
        if (hent) {
            if (which == OP_GHBYNAME)
                sv = hent->h_addr_list && hent->h_addr_list[0]
                         ? Tarn_newSVpvn_flags(hent->h_addr_list[0], (STRLEN)hent->h_length, SVs_TEMP)
                         : &TL_sv_undef;
            else
                sv = S_mortal_pv(hent->h_name);
        }
        XPUSHs(sv);
    }
    else if (hent) {
        // Room is reserved for the four fixed fields only. The number of addresses is not known
        // beforehand, so the loop below makes room for each one as it pushes.
        EXTEND(sp, 4);
        PUSHs(S_mortal_pv(hent->h_name));
        PUSHs(S_space_join_names_mortal(hent->h_aliases));
        PUSHs(S_mortal_iv(hent->h_addrtype));
        PUSHs(S_mortal_iv(hent->h_length));
        for (char **a = hent->h_addr_list; a && *a; a++)
            XPUSHs(Tarn_newSVpvn_flags(*a, (STRLEN)hent->h_length, SVs_TEMP));
    }
    PUTBACK;
    return TL_op->op_next;
}

// Follows the host look-up, except that a network number is a plain integer in host byte order
// both as operand and as result, with no packed string.
OP *Tarn_pp_gnetent(void)
{
    const I32 which = TL_op->op_type;
    SV **sp = TL_stack_sp;
    struct netent *nent;
    if (which == OP_GNBYNAME)
        nent = getnetbyname(S_bytes(*sp--, nullptr));
    else if (which == OP_GNBYADDR) {
        // The address type was pushed after the network number, so it has to be popped first.
        const int addrtype = (int)Tarn_sv_2iv_flags(*sp--, SVarg_GET_MAGIC);
        const uint32_t net = (uint32_t)Tarn_sv_2uv_flags(*sp--, SVarg_GET_MAGIC);
        nent = getnetbyaddr(net, addrtype);
    }
    else
        nent = getnetent();
    if (!nent)
        S_resolver_status();

    if (!S_wants_list()) {
        SV *sv = &TL_sv_undef;
        if (nent)
            sv = which == OP_GNBYNAME ? S_mortal_iv((IV)nent->n_net) : S_mortal_pv(nent->n_name);
        XPUSHs(sv);
    }
    else if (nent) {
        EXTEND(sp, 4);
        PUSHs(S_mortal_pv(nent->n_name));
        PUSHs(S_space_join_names_mortal(nent->n_aliases));
        PUSHs(S_mortal_iv(nent->n_addrtype));
        PUSHs(S_mortal_iv((IV)nent->n_net));
    }
    PUTBACK;
    return TL_op->op_next;
}

// A scalar look-up by name gives the protocol number, so "tcp" gives 6; the other two forms give
// the name. A failure leaves $? alone, since these calls do not report through h_errno.
OP *Tarn_pp_gprotoent(void)
{
    const I32 which = TL_op->op_type;
    SV **sp = TL_stack_sp;
    struct protoent *pent;
    if (which == OP_GPBYNAME)
        pent = getprotobyname(S_bytes(*sp--, nullptr));
    else if (which == OP_GPBYNUMBER)
        pent = getprotobynumber((int)Tarn_sv_2iv_flags(*sp--, SVarg_GET_MAGIC));
    else
        pent = getprotoent();

    if (!S_wants_list()) {
        SV *sv = &TL_sv_undef;
        if (pent)
            sv = which == OP_GPBYNAME ? S_mortal_iv(pent->p_proto) : S_mortal_pv(pent->p_name);
        XPUSHs(sv);
    }
    else if (pent) {
        EXTEND(sp, 3);
        PUSHs(S_mortal_pv(pent->p_name));
        PUSHs(S_space_join_names_mortal(pent->p_aliases));
        PUSHs(S_mortal_iv(pent->p_proto));
    }
    PUTBACK;
    return TL_op->op_next;
}

// Scripts see ports in host byte order while the C library keeps them in network order, so a port
// is swapped on its way in and again on its way out.
OP *Tarn_pp_gservent(void)
{
    const I32 which = TL_op->op_type;
    SV **sp = TL_stack_sp;
    struct servent *sent;
    if (which == OP_GSBYNAME || which == OP_GSBYPORT) {
        const char *proto = S_bytes(*sp--, nullptr);
        if (!*proto)
            proto = nullptr; /* any protocol */
        if (which == OP_GSBYNAME)
            sent = getservbyname(S_bytes(*sp--, nullptr), proto);
        else {
            // Only the low 16 bits count, so 65616 looks up port 80. On a little-endian machine
            // htons then turns 80 (0x0050) into 0x5000.
            const unsigned port = (unsigned)(Tarn_sv_2uv_flags(*sp--, SVarg_GET_MAGIC) & 0xffff);
            sent = getservbyport((int)htons((uint16_t)port), proto);
        }
    }
    else
        sent = getservent();

    if (!S_wants_list()) {
        SV *sv = &TL_sv_undef;
        if (sent)
            sv = which == OP_GSBYNAME ? S_mortal_iv(ntohs((uint16_t)sent->s_port)) : S_mortal_pv(sent->s_name);
        XPUSHs(sv);
    }
    else if (sent) {
        EXTEND(sp, 4);
        PUSHs(S_mortal_pv(sent->s_name));
        PUSHs(S_space_join_names_mortal(sent->s_aliases));
        PUSHs(S_mortal_iv(ntohs((uint16_t)sent->s_port)));
        PUSHs(S_mortal_pv(sent->s_proto));
    }
    PUTBACK;
    return TL_op->op_next;
}

// Marks one field as tainted, and does nothing when taint checks are off. The password, gecos and
// shell fields go through it.
static void S_taint_field(SV *sv)
{
    if (TL_tainting)
        Tarn_sv_magic(sv, nullptr, TARN_MAGIC_taint, nullptr, 0);
}

OP *Tarn_pp_gpwent(void)
{
    const I32 which = TL_op->op_type;
    SV **sp = TL_stack_sp;
    struct passwd *pwent;
    if (which == OP_GPWNAM)
        pwent = getpwnam(S_bytes(*sp--, nullptr));
    else if (which == OP_GPWUID)
        pwent = getpwuid((uid_t)Tarn_sv_2iv_flags(*sp--, SVarg_GET_MAGIC));
    else
        pwent = getpwent();

    if (!S_wants_list()) {
        SV *sv = &TL_sv_undef;
        if (pwent)
            sv = which == OP_GPWNAM ? S_mortal_iv((IV)pwent->pw_uid) : S_mortal_pv(pwent->pw_name);
        XPUSHs(sv);
    }
    else if (pwent) {
        // The count must match the pushes below, which do no room check of their own. Callers tell
        // the nine fields apart by position, so the two empty ones have to stay.
        EXTEND(sp, 9);
        PUSHs(S_mortal_pv(pwent->pw_name));
        /* the password from the shadow file where it may be read; a refused look-up leaves no trace in $! */
        SV *const pass = S_mortal_iv(0);
        const int saved_errno = errno;
        // This reads a separate database, so it does not disturb a getpwent walk in progress.
        // Without the right to read it the result is null, and the passwd entry's own field is
        // used, commonly just "x".
        const struct spwd *const spw = getspnam(pwent->pw_name);
        errno = saved_errno;
        if (spw && spw->sp_pwdp)
            Tarn_sv_setpv(pass, spw->sp_pwdp);
        // The value began as the integer 0, so it is a string only if the shadow password was
        // stored; this test is what selects the fallback.
        if (!SvPOK(pass))
            Tarn_sv_setpv(pass, pwent->pw_passwd ? pwent->pw_passwd : "");
        S_taint_field(pass);
        PUSHs(pass);
        PUSHs(S_mortal_iv((IV)pwent->pw_uid));
        PUSHs(S_mortal_iv((IV)pwent->pw_gid));
        PUSHs(S_mortal_pv("")); /* the system's record has no age field */
        PUSHs(S_mortal_pv("")); /* nor a comment field */
        SV *const gecos = S_mortal_pv(pwent->pw_gecos);
        S_taint_field(gecos);
        PUSHs(gecos);
        PUSHs(S_mortal_pv(pwent->pw_dir));
        SV *const shell = S_mortal_pv(pwent->pw_shell);
        S_taint_field(shell);
        PUSHs(shell);
    }
    PUTBACK;
    return TL_op->op_next;
}

// Works as the user look-up does, but the password comes straight from the group record. Members
// are joined into one string, so the list has four fields however large the group is.
OP *Tarn_pp_ggrent(void)
{
    const I32 which = TL_op->op_type;
    SV **sp = TL_stack_sp;
    struct group *grent;
    if (which == OP_GGRNAM)
        grent = getgrnam(S_bytes(*sp--, nullptr));
    else if (which == OP_GGRGID)
        grent = getgrgid((gid_t)Tarn_sv_2iv_flags(*sp--, SVarg_GET_MAGIC));
    else
        grent = getgrent();

    if (!S_wants_list()) {
        SV *sv = &TL_sv_undef;
        if (grent)
            sv = which == OP_GGRNAM ? S_mortal_iv((IV)grent->gr_gid) : S_mortal_pv(grent->gr_name);
        XPUSHs(sv);
    }
    else if (grent) {
        EXTEND(sp, 4);
        PUSHs(S_mortal_pv(grent->gr_name));
        PUSHs(S_mortal_pv(grent->gr_passwd));
        PUSHs(S_mortal_iv((IV)grent->gr_gid));
        PUSHs(S_space_join_names_mortal(grent->gr_mem));
    }
    PUTBACK;
    return TL_op->op_next;
}

/* The set calls that take the stay-open flag: it is replaced by yes. */
static OP *S_set_with_flag(void (*setter)(int))
{
    // One operand is replaced by one result, so the stack pointer never moves and needs no
    // PUTBACK.
    SV **const sp = TL_stack_sp;
    setter((int)Tarn_sv_2iv_flags(*sp, SVarg_GET_MAGIC));
    *sp = &TL_sv_yes;
    return TL_op->op_next;
}

// Serves the calls that take no operand: there is no slot to reuse, so room is checked before the
// push.
static OP *S_push_yes(void)
{
    SV **sp = TL_stack_sp;
    XPUSHs(&TL_sv_yes);
    PUTBACK;
    return TL_op->op_next;
}

OP *Tarn_pp_shostent(void) { return S_set_with_flag(sethostent); }
OP *Tarn_pp_snetent(void) { return S_set_with_flag(setnetent); }
OP *Tarn_pp_sprotoent(void) { return S_set_with_flag(setprotoent); }
OP *Tarn_pp_sservent(void) { return S_set_with_flag(setservent); }

OP *Tarn_pp_ehostent(void)
{
    endhostent();
    return S_push_yes();
}

OP *Tarn_pp_enetent(void)
{
    endnetent();
    return S_push_yes();
}

OP *Tarn_pp_eprotoent(void)
{
    endprotoent();
    return S_push_yes();
}

OP *Tarn_pp_eservent(void)
{
    endservent();
    return S_push_yes();
}

// Unlike sethostent and its kin, setpwent takes no flag, so yes is pushed and not written over an
// operand. The next getpwent starts again from the first entry.
OP *Tarn_pp_spwent(void)
{
    setpwent();
    return S_push_yes();
}

OP *Tarn_pp_epwent(void)
{
    endpwent();
    return S_push_yes();
}

OP *Tarn_pp_sgrent(void)
{
    setgrent();
    return S_push_yes();
}

OP *Tarn_pp_egrent(void)
{
    endgrent();
    return S_push_yes();
}

// getlogin returns null when there is no login name to report, for example without a controlling
// terminal, and the script then gets undef.
OP *Tarn_pp_getlogin(void)
{
    SV **sp = TL_stack_sp;
    const char *const name = getlogin();
    if (!name) {
        XPUSHs(&TL_sv_undef);
        PUTBACK;
        return TL_op->op_next;
    }
    // The name goes into the op's own target, not a new mortal. Its set magic is run as a separate
    // step after the store, before the value is pushed.
    SV *const targ = PP_PADTARG(TL_op);
    Tarn_sv_setpv(targ, name);
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    XPUSHs(targ);
    PUTBACK;
    return TL_op->op_next;
}
