// Socket.cpp: the packed forms that the socket operators take and give: IPv4 and IPv6 addresses, Unix-domain
// and IPv4 socket addresses in this machine's own structure layouts, their conversions to and from text,
// and the socket constants of this machine's headers.
#include <arpa/inet.h>
#include <limits.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>

#include "tarn/ext.h"

#define TARN_XS_VERSION "1.87_01"

#include "Socket_tables.inc"

TARN_CONSTANT_PROXY_XS(XS_Socket_constant, "Socket")

/* The argument's bytes: outside the bytes pragma a UTF-8 string is taken down to bytes (in a copy), and one
   holding a character above 0xFF croaks naming the function. */
static const char *S_bytes(SV *sv, const char *fname, STRLEN *lenp)
{
    STRLEN len;
    const char *s = SvPV(sv, len);
    if (SvUTF8(sv) && !IN_BYTES) {
        SV *const copy = Tarn_sv_2mortal(Tarn_newSVpvn(s, len));
        SvUTF8_on(copy);
        if (!Tarn_sv_utf8_downgrade(copy, true))
            Tarn_croak("Wide character in %s", fname);
        s = SvPVX(copy);
        len = SvCUR(copy);
    }
    *lenp = len;
    return s;
}

static void S_want_length(const char *fname, STRLEN len, STRLEN want)
{
    if (len != want)
        Tarn_croak("Bad arg length for %s, length is %d, should be %d", fname, (int)len, (int)want);
}

/* A packed socket address of exactly size bytes and the family want, copied into out; croaks naming the
   function otherwise. */
static void S_unpack_address(SV *sv, const char *fname, void *out, STRLEN size, int want)
{
    STRLEN len;
    const char *const s = S_bytes(sv, fname, &len);
    S_want_length(fname, len, size);
    memcpy(out, s, size);
    sa_family_t family;
    memcpy(&family, s + offsetof(struct sockaddr, sa_family), sizeof family);
    if (family != want)
        Tarn_croak("Bad address family for %s, got %d, should be %d", fname, (int)family, want);
}

/* A dotted quad of one to four parts, each decimal, octal (a leading 0, where 8 and 9 still count) or
   hexadecimal (0x); the last part may fill the bytes the missing parts leave. 1 and the address in
   network order, or 0. */
static int S_my_inet_aton(const char *cp, struct in_addr *addr)
{
    if (!cp || !*cp)
        return 0;
    U32 parts[4];
    int nparts = 0;
    U32 val;
    for (;;) {
        val = 0;
        int base = 10;
        if (*cp == '0') {
            if (cp[1] == 'x' || cp[1] == 'X') {
                base = 16;
                cp += 2;
            }
            else
                base = 8;
        }
        for (;;) {
            const unsigned char c = (unsigned char)*cp;
            if (c >= '0' && c <= '9') {
                val = val * (U32)base + (U32)(c - '0');
                cp++;
            }
            else if (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
                val = (val << 4) + (U32)((c | 0x20) - 'a' + 10);
                cp++;
            }
            else
                break;
        }
        if (*cp != '.')
            break;
        /* a part ended by a dot: a byte, and at most three of them */
        if (nparts >= 3 || val > 0xff)
            return 0;
        parts[nparts++] = val;
        cp++;
    }
    if (*cp && !(*cp == ' ' || *cp == '\t' || *cp == '\n' || *cp == '\f' || *cp == '\r'))
        return 0;
    switch (nparts) {
    case 0:
        break;
    case 1:
        if (val > 0xffffff)
            return 0;
        val |= parts[0] << 24;
        break;
    case 2:
        if (val > 0xffff)
            return 0;
        val |= (parts[0] << 24) | (parts[1] << 16);
        break;
    default:
        if (val > 0xff)
            return 0;
        val |= (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8);
        break;
    }
    addr->s_addr = htonl(val);
    return 1;
}

TARN_XS(XS_Socket_inet_aton)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "host");
    const char *const host = SvPV_nolen(ST(0));
    struct in_addr ip;
    if (*host && S_my_inet_aton(host, &ip))
        XSRETURN_SV(Tarn_sv_2mortal(Tarn_newSVpvn((const char *)&ip, sizeof ip)));
    const struct hostent *const phe = gethostbyname(host);
    if (phe && phe->h_addrtype == AF_INET && phe->h_length == 4)
        XSRETURN_SV(Tarn_sv_2mortal(Tarn_newSVpvn(phe->h_addr_list[0], 4)));
    XSRETURN_UNDEF;
}

TARN_XS(XS_Socket_inet_ntoa)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "ip_address_sv");
    STRLEN len;
    const unsigned char *const ip = (const unsigned char *)S_bytes(ST(0), "Socket::inet_ntoa", &len);
    S_want_length("Socket::inet_ntoa", len, 4);
    XSRETURN_SV(Tarn_sv_2mortal(Tarn_newSVpvf("%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3])));
}

TARN_XS(XS_Socket_sockaddr_family)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sockaddr");
    STRLEN len;
    const char *const s = S_bytes(ST(0), "Socket::sockaddr_family", &len);
    const STRLEN want = offsetof(struct sockaddr, sa_family) + sizeof(sa_family_t);
    if (len < want)
        Tarn_croak("Bad arg length for %s, length is %d, should be at least %d", "Socket::sockaddr_family", (int)len,
                   (int)want);
    sa_family_t family;
    memcpy(&family, s + offsetof(struct sockaddr, sa_family), sizeof family);
    XSRETURN_IV(family);
}

TARN_XS(XS_Socket_pack_sockaddr_un)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "pathname");
    struct sockaddr_un sun_ad;
    memset(&sun_ad, 0, sizeof sun_ad);
    sun_ad.sun_family = AF_UNIX;
    STRLEN len;
    const char *const path = SvPV(ST(0), len);
    if (len > sizeof sun_ad.sun_path)
        len = sizeof sun_ad.sun_path;
    memcpy(sun_ad.sun_path, path, len);
    /* an abstract name (a first byte of zero) is exactly as long as it is */
    const STRLEN size = len > 1 && path[0] == '\0' ? offsetof(struct sockaddr_un, sun_path) + len : sizeof sun_ad;
    XSRETURN_SV(Tarn_sv_2mortal(Tarn_newSVpvn((const char *)&sun_ad, size)));
}

TARN_XS(XS_Socket_unpack_sockaddr_un)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sun_sv");
    /* This system gives back a Unix-domain address (getsockname, accept, recv) only as long as its path
       needs: the family and at least one path byte up to the whole record, the rest taken as zero. */
    STRLEN len;
    const char *const s = S_bytes(ST(0), "Socket::unpack_sockaddr_un", &len);
    struct sockaddr_un addr;
    if (len <= offsetof(struct sockaddr_un, sun_path) || len > sizeof addr)
        S_want_length("Socket::unpack_sockaddr_un", len, sizeof addr);
    memset(&addr, 0, sizeof addr);
    memcpy(&addr, s, len);
    if (addr.sun_family != AF_UNIX)
        Tarn_croak("Bad address family for %s, got %d, should be %d", "Socket::unpack_sockaddr_un",
                   (int)addr.sun_family, AF_UNIX);
    const STRLEN given = len - offsetof(struct sockaddr_un, sun_path);
    STRLEN n = given;
    if (addr.sun_path[0] != '\0') {
        n = 0;
        while (n < given && addr.sun_path[n])
            n++;
    }
    XSRETURN_SV(Tarn_sv_2mortal(Tarn_newSVpvn(addr.sun_path, n)));
}

TARN_XS(XS_Socket_pack_sockaddr_in)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "port, ip_address_sv");
    const unsigned short port = (unsigned short)Tarn_sv_2uv_flags(ST(0), SVarg_GET_MAGIC);
    STRLEN len;
    const char *const ip = S_bytes(ST(1), "Socket::pack_sockaddr_in", &len);
    S_want_length("Socket::pack_sockaddr_in", len, sizeof(struct in_addr));
    struct sockaddr_in sin;
    memset(&sin, 0, sizeof sin);
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    memcpy(&sin.sin_addr, ip, sizeof sin.sin_addr);
    XSRETURN_SV(Tarn_sv_2mortal(Tarn_newSVpvn((const char *)&sin, sizeof sin)));
}

TARN_XS(XS_Socket_unpack_sockaddr_in)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sin_sv");
    struct sockaddr_in addr;
    S_unpack_address(ST(0), "Socket::unpack_sockaddr_in", &addr, sizeof addr, AF_INET);
    SV *const port = Tarn_sv_2mortal(Tarn_newSViv(ntohs(addr.sin_port)));
    SV *const ip = Tarn_sv_2mortal(Tarn_newSVpvn((const char *)&addr.sin_addr, sizeof addr.sin_addr));
    EXTEND(sp, 2);
    ST(0) = port;
    ST(1) = ip;
    XSRETURN(2);
}

/* The family argument of inet_ntop and inet_pton: AF_INET or AF_INET6, and its address size. */
static int S_family(SV *sv, const char *fname, STRLEN *size)
{
    const int af = (int)Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC);
    if (af == AF_INET)
        *size = sizeof(struct in_addr);
    else if (af == AF_INET6)
        *size = sizeof(struct in6_addr);
    else
        Tarn_croak("Bad address family for %s, got %d, should be either AF_INET or AF_INET6", fname, af);
    return af;
}

TARN_XS(XS_Socket_inet_ntop)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "af, ip_address_sv");
    STRLEN size;
    const int af = S_family(ST(0), "Socket::inet_ntop", &size);
    STRLEN len;
    const char *const ip = SvPV(ST(1), len);
    /* the system reads exactly the family's size: a shorter or longer string is refused */
    S_want_length("Socket::inet_ntop", len, size);
    char str[INET6_ADDRSTRLEN];
    struct in6_addr addr;
    memcpy(&addr, ip, size);
    if (!inet_ntop(af, &addr, str, sizeof str))
        XSRETURN_UNDEF;
    XSRETURN_SV(Tarn_sv_2mortal(Tarn_newSVpvn(str, strlen(str))));
}

TARN_XS(XS_Socket_inet_pton)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "af, host");
    STRLEN size;
    const int af = S_family(ST(0), "Socket::inet_pton", &size);
    const char *const host = SvPV_nolen(ST(1));
    struct in6_addr ip;
    if (*host && inet_pton(af, host, &ip) == 1)
        XSRETURN_SV(Tarn_sv_2mortal(Tarn_newSVpvn((const char *)&ip, size)));
    XSRETURN_UNDEF;
}

static const struct tarn_xs_entry S_subs[] = {
    {"Socket::inet_aton", XS_Socket_inet_aton, nullptr, 0},
    {"Socket::inet_ntoa", XS_Socket_inet_ntoa, nullptr, 0},
    {"Socket::sockaddr_family", XS_Socket_sockaddr_family, nullptr, 0},
    {"Socket::pack_sockaddr_un", XS_Socket_pack_sockaddr_un, nullptr, 0},
    {"Socket::unpack_sockaddr_un", XS_Socket_unpack_sockaddr_un, nullptr, 0},
    {"Socket::pack_sockaddr_in", XS_Socket_pack_sockaddr_in, nullptr, 0},
    {"Socket::unpack_sockaddr_in", XS_Socket_unpack_sockaddr_in, nullptr, 0},
    {"Socket::inet_ntop", XS_Socket_inet_ntop, nullptr, 0},
    {"Socket::inet_pton", XS_Socket_inet_pton, nullptr, 0},
    {"Socket::constant", XS_Socket_constant, nullptr, 0},
};

/* The packed IPv4 addresses of four well-known names. */
static const struct {
    const char *name;
    in_addr_t addr;
} S_addresses[] = {
    {"INADDR_ANY", INADDR_ANY},
    {"INADDR_LOOPBACK", INADDR_LOOPBACK},
    {"INADDR_NONE", INADDR_NONE},
    {"INADDR_BROADCAST", INADDR_BROADCAST},
};

TARN_BOOT(Socket)
{
    TARN_XS_REGISTER(S_subs, "Socket");
    HV *const stash = Tarn_constant_install(&Socket_constant_tables);
    for (const auto &a : S_addresses) {
        struct in_addr ip;
        ip.s_addr = htonl(a.addr);
        Tarn_constant_add_symbol(stash, "Socket", a.name, (I32)strlen(a.name),
                                 Tarn_newSVpvn((const char *)&ip, sizeof ip));
    }
    TL_sub_generation++;
    TARN_BOOT_DONE;
}
