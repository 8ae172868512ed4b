// keywords.cpp: the reserved words: their codes, which a user sub may replace, and the feature words.
#include <string.h>

#include "tarn.h"
#include "toke.h"

struct keyword_entry {
    const char *name;
    U8 len;
    bool fixed; /* never replaced by a user sub: the code comes back positive */
};

#define KW(name, fixed) {name, (U8)(sizeof(name) - 1), fixed}

/* In code order: the code of a word is its index here. From abs on the words are in ASCII order. */
static const struct keyword_entry S_keywords[KW_COUNT + 1] = {
    {"", 0, false},
    KW("__FILE__", false), KW("__LINE__", false), KW("__PACKAGE__", false), KW("__DATA__", true),
    KW("__END__", true), KW("AUTOLOAD", true), KW("BEGIN", true), KW("UNITCHECK", true), KW("CORE", false),
    KW("DESTROY", true), KW("END", true), KW("INIT", true), KW("CHECK", true),
    KW("abs", false), KW("accept", false), KW("alarm", false), KW("and", false), KW("atan2", false),
    KW("bind", false), KW("binmode", false), KW("bless", false), KW("break", false), KW("caller", false),
    KW("chdir", false), KW("chmod", false), KW("chomp", false), KW("chop", false), KW("chown", false),
    KW("chr", false), KW("chroot", false), KW("close", false), KW("closedir", false), KW("cmp", false),
    KW("connect", false), KW("continue", false), KW("cos", false), KW("crypt", false), KW("dbmclose", false),
    KW("dbmopen", false), KW("default", true), KW("defined", true), KW("delete", true), KW("die", false),
    KW("do", true), KW("dump", false), KW("each", false), KW("else", true), KW("elsif", true),
    KW("endgrent", false), KW("endhostent", false), KW("endnetent", false), KW("endprotoent", false),
    KW("endpwent", false), KW("endservent", false), KW("eof", false), KW("eq", false), KW("eval", true),
    KW("exec", false), KW("exists", true), KW("exit", false), KW("exp", false), KW("fcntl", false),
    KW("fileno", false), KW("flock", false), KW("for", true), KW("foreach", true), KW("fork", false),
    KW("format", true), KW("formline", false), KW("ge", false), KW("getc", false), KW("getgrent", false),
    KW("getgrgid", false), KW("getgrnam", false), KW("gethostbyaddr", false), KW("gethostbyname", false),
    KW("gethostent", false), KW("getlogin", false), KW("getnetbyaddr", false), KW("getnetbyname", false),
    KW("getnetent", false), KW("getpeername", false), KW("getpgrp", false), KW("getppid", false),
    KW("getpriority", false), KW("getprotobyname", false), KW("getprotobynumber", false),
    KW("getprotoent", false), KW("getpwent", false), KW("getpwnam", false), KW("getpwuid", false),
    KW("getservbyname", false), KW("getservbyport", false), KW("getservent", false), KW("getsockname", false),
    KW("getsockopt", false), KW("given", true), KW("glob", true), KW("gmtime", false), KW("goto", true),
    KW("grep", true), KW("gt", false), KW("hex", false), KW("if", true), KW("index", false), KW("int", false),
    KW("ioctl", false), KW("join", false), KW("keys", false), KW("kill", false), KW("last", true),
    KW("lc", false), KW("lcfirst", false), KW("le", false), KW("length", false), KW("link", false),
    KW("listen", false), KW("local", true), KW("localtime", false), KW("lock", false), KW("log", false),
    KW("lstat", false), KW("lt", false), KW("m", true), KW("map", true), KW("mkdir", false),
    KW("msgctl", false), KW("msgget", false), KW("msgrcv", false), KW("msgsnd", false), KW("my", true),
    KW("ne", false), KW("next", true), KW("no", true), KW("not", false), KW("oct", false), KW("open", false),
    KW("opendir", false), KW("or", false), KW("ord", false), KW("our", true), KW("pack", false),
    KW("package", true), KW("pipe", false), KW("pop", false), KW("pos", true), KW("print", true),
    KW("printf", true), KW("prototype", true), KW("push", false), KW("q", true), KW("qq", true),
    KW("qr", true), KW("quotemeta", false), KW("qw", true), KW("qx", true), KW("rand", false),
    KW("read", false), KW("readdir", false), KW("readline", false), KW("readlink", false),
    KW("readpipe", false), KW("recv", false), KW("redo", true), KW("ref", false), KW("rename", false),
    KW("require", true), KW("reset", false), KW("return", true), KW("reverse", false), KW("rewinddir", false),
    KW("rindex", false), KW("rmdir", false), KW("s", true), KW("say", true), KW("scalar", true),
    KW("seek", false), KW("seekdir", false), KW("select", false), KW("semctl", false), KW("semget", false),
    KW("semop", false), KW("send", false), KW("setgrent", false), KW("sethostent", false),
    KW("setnetent", false), KW("setpgrp", false), KW("setpriority", false), KW("setprotoent", false),
    KW("setpwent", false), KW("setservent", false), KW("setsockopt", false), KW("shift", false),
    KW("shmctl", false), KW("shmget", false), KW("shmread", false), KW("shmwrite", false),
    KW("shutdown", false), KW("sin", false), KW("sleep", false), KW("socket", false), KW("socketpair", false),
    KW("sort", true), KW("splice", false), KW("split", true), KW("sprintf", false), KW("sqrt", false),
    KW("srand", false), KW("stat", false), KW("state", true), KW("study", true), KW("sub", true),
    KW("substr", false), KW("symlink", false), KW("syscall", false), KW("sysopen", false), KW("sysread", false),
    KW("sysseek", false), KW("system", false), KW("syswrite", false), KW("tell", false), KW("telldir", false),
    KW("tie", true), KW("tied", true), KW("time", false), KW("times", false), KW("tr", true),
    KW("truncate", false), KW("uc", false), KW("ucfirst", false), KW("umask", false), KW("undef", true),
    KW("unless", true), KW("unlink", false), KW("unpack", false), KW("unshift", false), KW("untie", true),
    KW("until", true), KW("use", true), KW("utime", false), KW("values", false), KW("vec", false),
    KW("wait", false), KW("waitpid", false), KW("wantarray", false), KW("warn", false), KW("when", true),
    KW("while", true), KW("write", false), KW("x", false), KW("xor", false), KW("y", true),
};

#define KW_FIRST_LOWER KW_abs
#define KW_LONGEST 16

/* The feature a feature keyword needs, or null for an ordinary keyword. */
static const char *S_keyword_feature(I32 code)
{
    switch (code) {
    case KW_say:
        return "say";
    case KW_given:
    case KW_when:
    case KW_break:
    case KW_default:
        return "switch";
    case KW_state:
        return "state";
    default:
        return nullptr;
    }
}

static bool S_match(const struct keyword_entry *k, const char *name, I32 len)
{
    return k->len == (U8)len && memcmp(k->name, name, (size_t)len) == 0;
}

static I32 S_find(const char *name, I32 len)
{
    if (isLOWER(*name)) {
        /* The lower-case words sort in ASCII order by their whole text. */
        I32 lo = KW_FIRST_LOWER, hi = KW_COUNT;
        while (lo <= hi) {
            const I32 mid = (lo + hi) / 2;
            const struct keyword_entry *k = &S_keywords[mid];
            const size_t n = (size_t)(k->len < len ? k->len : len);
            int cmp = memcmp(k->name, name, n);
            if (cmp == 0)
                cmp = (int)k->len - (int)len;
            if (cmp == 0)
                return mid;
            if (cmp < 0)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        return 0;
    }
    for (I32 i = 1; i < KW_FIRST_LOWER; i++)
        if (S_match(&S_keywords[i], name, len))
            return i;
    return 0;
}

I32 Tarn_keyword(const char *name, I32 len, bool all_keywords)
{
    if (len < 1 || len > KW_LONGEST)
        return 0;
    const I32 code = S_find(name, len);
    if (!code) {
        if (len == 6 && memEQ(name, "elseif", 6) && Tarn_ckwarn_d(WARN_SYNTAX))
            Tarn_warner(packWARN(WARN_SYNTAX), "elseif should be elsif");
        return 0;
    }
    const char *const feature = S_keyword_feature(code);
    if (feature && !all_keywords &&
        !((TL_hints & HINT_LOCALIZE_HH) && S_feature_is_enabled(feature, strlen(feature))))
        return 0;
    return S_keywords[code].fixed ? code : -code;
}
