// opcode.cpp: the five tables that describe every op type, indexed by type: names, descriptions, check
// routines, run-time functions and argument words.
#include "tarn.h"

extern "C" {

const char *const TL_op_name[MAXO] = {
    "null",
    "stub",
    "scalar",
    "pushmark",
    "wantarray",
    "const",
    "gvsv",
    "gv",
    "gelem",
    "padsv",
    "padav",
    "padhv",
    "padany",
    "pushre",
    "rv2gv",
    "rv2sv",
    "av2arylen",
    "rv2cv",
    "anoncode",
    "prototype",
    "refgen",
    "srefgen",
    "ref",
    "bless",
    "backtick",
    "glob",
    "readline",
    "rcatline",
    "regcmaybe",
    "regcreset",
    "regcomp",
    "match",
    "qr",
    "subst",
    "substcont",
    "trans",
    "sassign",
    "aassign",
    "chop",
    "schop",
    "chomp",
    "schomp",
    "defined",
    "undef",
    "study",
    "pos",
    "preinc",
    "i_preinc",
    "predec",
    "i_predec",
    "postinc",
    "i_postinc",
    "postdec",
    "i_postdec",
    "pow",
    "multiply",
    "i_multiply",
    "divide",
    "i_divide",
    "modulo",
    "i_modulo",
    "repeat",
    "add",
    "i_add",
    "subtract",
    "i_subtract",
    "concat",
    "stringify",
    "left_shift",
    "right_shift",
    "lt",
    "i_lt",
    "gt",
    "i_gt",
    "le",
    "i_le",
    "ge",
    "i_ge",
    "eq",
    "i_eq",
    "ne",
    "i_ne",
    "ncmp",
    "i_ncmp",
    "slt",
    "sgt",
    "sle",
    "sge",
    "seq",
    "sne",
    "scmp",
    "bit_and",
    "bit_xor",
    "bit_or",
    "negate",
    "i_negate",
    "not",
    "complement",
    "smartmatch",
    "atan2",
    "sin",
    "cos",
    "rand",
    "srand",
    "exp",
    "log",
    "sqrt",
    "int",
    "hex",
    "oct",
    "abs",
    "length",
    "substr",
    "vec",
    "index",
    "rindex",
    "sprintf",
    "formline",
    "ord",
    "chr",
    "crypt",
    "ucfirst",
    "lcfirst",
    "uc",
    "lc",
    "quotemeta",
    "rv2av",
    "aelemfast",
    "aelem",
    "aslice",
    "aeach",
    "akeys",
    "avalues",
    "each",
    "values",
    "keys",
    "delete",
    "exists",
    "rv2hv",
    "helem",
    "hslice",
    "boolkeys",
    "unpack",
    "pack",
    "split",
    "join",
    "list",
    "lslice",
    "anonlist",
    "anonhash",
    "splice",
    "push",
    "pop",
    "shift",
    "unshift",
    "sort",
    "reverse",
    "grepstart",
    "grepwhile",
    "mapstart",
    "mapwhile",
    "range",
    "flip",
    "flop",
    "and",
    "or",
    "xor",
    "dor",
    "cond_expr",
    "andassign",
    "orassign",
    "dorassign",
    "method",
    "entersub",
    "leavesub",
    "leavesublv",
    "caller",
    "warn",
    "die",
    "reset",
    "lineseq",
    "nextstate",
    "dbstate",
    "unstack",
    "enter",
    "leave",
    "scope",
    "enteriter",
    "iter",
    "enterloop",
    "leaveloop",
    "return",
    "last",
    "next",
    "redo",
    "dump",
    "goto",
    "exit",
    "method_named",
    "entergiven",
    "leavegiven",
    "enterwhen",
    "leavewhen",
    "break",
    "continue",
    "open",
    "close",
    "pipe_op",
    "fileno",
    "umask",
    "binmode",
    "tie",
    "untie",
    "tied",
    "dbmopen",
    "dbmclose",
    "sselect",
    "select",
    "getc",
    "read",
    "enterwrite",
    "leavewrite",
    "prtf",
    "print",
    "say",
    "sysopen",
    "sysseek",
    "sysread",
    "syswrite",
    "eof",
    "tell",
    "seek",
    "truncate",
    "fcntl",
    "ioctl",
    "flock",
    "send",
    "recv",
    "socket",
    "sockpair",
    "bind",
    "connect",
    "listen",
    "accept",
    "shutdown",
    "gsockopt",
    "ssockopt",
    "getsockname",
    "getpeername",
    "lstat",
    "stat",
    "ftrread",
    "ftrwrite",
    "ftrexec",
    "fteread",
    "ftewrite",
    "fteexec",
    "ftis",
    "ftsize",
    "ftmtime",
    "ftatime",
    "ftctime",
    "ftrowned",
    "fteowned",
    "ftzero",
    "ftsock",
    "ftchr",
    "ftblk",
    "ftfile",
    "ftdir",
    "ftpipe",
    "ftsuid",
    "ftsgid",
    "ftsvtx",
    "ftlink",
    "fttty",
    "fttext",
    "ftbinary",
    "chdir",
    "chown",
    "chroot",
    "unlink",
    "chmod",
    "utime",
    "rename",
    "link",
    "symlink",
    "readlink",
    "mkdir",
    "rmdir",
    "open_dir",
    "readdir",
    "telldir",
    "seekdir",
    "rewinddir",
    "closedir",
    "fork",
    "wait",
    "waitpid",
    "system",
    "exec",
    "kill",
    "getppid",
    "getpgrp",
    "setpgrp",
    "getpriority",
    "setpriority",
    "time",
    "tms",
    "localtime",
    "gmtime",
    "alarm",
    "sleep",
    "shmget",
    "shmctl",
    "shmread",
    "shmwrite",
    "msgget",
    "msgctl",
    "msgsnd",
    "msgrcv",
    "semop",
    "semget",
    "semctl",
    "require",
    "dofile",
    "hintseval",
    "entereval",
    "leaveeval",
    "entertry",
    "leavetry",
    "ghbyname",
    "ghbyaddr",
    "ghostent",
    "gnbyname",
    "gnbyaddr",
    "gnetent",
    "gpbyname",
    "gpbynumber",
    "gprotoent",
    "gsbyname",
    "gsbyport",
    "gservent",
    "shostent",
    "snetent",
    "sprotoent",
    "sservent",
    "ehostent",
    "enetent",
    "eprotoent",
    "eservent",
    "gpwnam",
    "gpwuid",
    "gpwent",
    "spwent",
    "epwent",
    "ggrnam",
    "ggrgid",
    "ggrent",
    "sgrent",
    "egrent",
    "getlogin",
    "syscall",
    "lock",
    "once",
    "custom",
};

const char *const TL_op_desc[MAXO] = {
    "null operation",
    "stub",
    "scalar",
    "pushmark",
    "wantarray",
    "constant item",
    "scalar variable",
    "glob value",
    "glob elem",
    "private variable",
    "private array",
    "private hash",
    "private value",
    "push regexp",
    "ref-to-glob cast",
    "scalar dereference",
    "array length",
    "subroutine dereference",
    "anonymous subroutine",
    "subroutine prototype",
    "reference constructor",
    "single ref constructor",
    "reference-type operator",
    "bless",
    "quoted execution (``, qx)",
    "glob",
    "<HANDLE>",
    "append I/O operator",
    "regexp internal guard",
    "regexp internal reset",
    "regexp compilation",
    "pattern match (m//)",
    "pattern quote (qr//)",
    "substitution (s///)",
    "substitution iterator",
    "transliteration (tr///)",
    "scalar assignment",
    "list assignment",
    "chop",
    "scalar chop",
    "chomp",
    "scalar chomp",
    "defined operator",
    "undef operator",
    "study",
    "match position",
    "preincrement (++)",
    "integer preincrement (++)",
    "predecrement (--)",
    "integer predecrement (--)",
    "postincrement (++)",
    "integer postincrement (++)",
    "postdecrement (--)",
    "integer postdecrement (--)",
    "exponentiation (**)",
    "multiplication (*)",
    "integer multiplication (*)",
    "division (/)",
    "integer division (/)",
    "modulus (%)",
    "integer modulus (%)",
    "repeat (x)",
    "addition (+)",
    "integer addition (+)",
    "subtraction (-)",
    "integer subtraction (-)",
    "concatenation (.) or string",
    "string",
    "left bitshift (<<)",
    "right bitshift (>>)",
    "numeric lt (<)",
    "integer lt (<)",
    "numeric gt (>)",
    "integer gt (>)",
    "numeric le (<=)",
    "integer le (<=)",
    "numeric ge (>=)",
    "integer ge (>=)",
    "numeric eq (==)",
    "integer eq (==)",
    "numeric ne (!=)",
    "integer ne (!=)",
    "numeric comparison (<=>)",
    "integer comparison (<=>)",
    "string lt",
    "string gt",
    "string le",
    "string ge",
    "string eq",
    "string ne",
    "string comparison (cmp)",
    "bitwise and (&)",
    "bitwise xor (^)",
    "bitwise or (|)",
    "negation (-)",
    "integer negation (-)",
    "not",
    "1's complement (~)",
    "smart match",
    "atan2",
    "sin",
    "cos",
    "rand",
    "srand",
    "exp",
    "log",
    "sqrt",
    "int",
    "hex",
    "oct",
    "abs",
    "length",
    "substr",
    "vec",
    "index",
    "rindex",
    "sprintf",
    "formline",
    "ord",
    "chr",
    "crypt",
    "ucfirst",
    "lcfirst",
    "uc",
    "lc",
    "quotemeta",
    "array dereference",
    "constant array element",
    "array element",
    "array slice",
    "each on array",
    "keys on array",
    "values on array",
    "each",
    "values",
    "keys",
    "delete",
    "exists",
    "hash dereference",
    "hash element",
    "hash slice",
    "boolkeys",
    "unpack",
    "pack",
    "split",
    "join or string",
    "list",
    "list slice",
    "anonymous list ([])",
    "anonymous hash ({})",
    "splice",
    "push",
    "pop",
    "shift",
    "unshift",
    "sort",
    "reverse",
    "grep",
    "grep iterator",
    "map",
    "map iterator",
    "flipflop",
    "range (or flip)",
    "range (or flop)",
    "logical and (&&)",
    "logical or (||)",
    "logical xor",
    "defined or (//)",
    "conditional expression",
    "logical and assignment (&&=)",
    "logical or assignment (||=)",
    "defined or assignment (//=)",
    "method lookup",
    "subroutine entry",
    "subroutine exit",
    "lvalue subroutine return",
    "caller",
    "warn",
    "die",
    "symbol reset",
    "line sequence",
    "next statement",
    "debug next statement",
    "iteration finalizer",
    "block entry",
    "block exit",
    "block",
    "foreach loop entry",
    "foreach loop iterator",
    "loop entry",
    "loop exit",
    "return",
    "last",
    "next",
    "redo",
    "dump",
    "goto",
    "exit",
    "method with known name",
    "given()",
    "leave given block",
    "when()",
    "leave when block",
    "break",
    "continue",
    "open",
    "close",
    "pipe",
    "fileno",
    "umask",
    "binmode",
    "tie",
    "untie",
    "tied",
    "dbmopen",
    "dbmclose",
    "select system call",
    "select",
    "getc",
    "read",
    "write",
    "write exit",
    "printf",
    "print",
    "say",
    "sysopen",
    "sysseek",
    "sysread",
    "syswrite",
    "eof",
    "tell",
    "seek",
    "truncate",
    "fcntl",
    "ioctl",
    "flock",
    "send",
    "recv",
    "socket",
    "socketpair",
    "bind",
    "connect",
    "listen",
    "accept",
    "shutdown",
    "getsockopt",
    "setsockopt",
    "getsockname",
    "getpeername",
    "lstat",
    "stat",
    "-R",
    "-W",
    "-X",
    "-r",
    "-w",
    "-x",
    "-e",
    "-s",
    "-M",
    "-A",
    "-C",
    "-O",
    "-o",
    "-z",
    "-S",
    "-c",
    "-b",
    "-f",
    "-d",
    "-p",
    "-u",
    "-g",
    "-k",
    "-l",
    "-t",
    "-T",
    "-B",
    "chdir",
    "chown",
    "chroot",
    "unlink",
    "chmod",
    "utime",
    "rename",
    "link",
    "symlink",
    "readlink",
    "mkdir",
    "rmdir",
    "opendir",
    "readdir",
    "telldir",
    "seekdir",
    "rewinddir",
    "closedir",
    "fork",
    "wait",
    "waitpid",
    "system",
    "exec",
    "kill",
    "getppid",
    "getpgrp",
    "setpgrp",
    "getpriority",
    "setpriority",
    "time",
    "times",
    "localtime",
    "gmtime",
    "alarm",
    "sleep",
    "shmget",
    "shmctl",
    "shmread",
    "shmwrite",
    "msgget",
    "msgctl",
    "msgsnd",
    "msgrcv",
    "semop",
    "semget",
    "semctl",
    "require",
    "do \"file\"",
    "eval hints",
    "eval \"string\"",
    "eval \"string\" exit",
    "eval {block}",
    "eval {block} exit",
    "gethostbyname",
    "gethostbyaddr",
    "gethostent",
    "getnetbyname",
    "getnetbyaddr",
    "getnetent",
    "getprotobyname",
    "getprotobynumber",
    "getprotoent",
    "getservbyname",
    "getservbyport",
    "getservent",
    "sethostent",
    "setnetent",
    "setprotoent",
    "setservent",
    "endhostent",
    "endnetent",
    "endprotoent",
    "endservent",
    "getpwnam",
    "getpwuid",
    "getpwent",
    "setpwent",
    "endpwent",
    "getgrnam",
    "getgrgid",
    "getgrent",
    "setgrent",
    "endgrent",
    "getlogin",
    "syscall",
    "lock",
    "once",
    "unknown custom operator",
};

Tarn_check_t TL_check[MAXO] = {
    Tarn_ck_null, /* null */
    Tarn_ck_null, /* stub */
    Tarn_ck_fun, /* scalar */
    Tarn_ck_null, /* pushmark */
    Tarn_ck_null, /* wantarray */
    Tarn_ck_svconst, /* const */
    Tarn_ck_null, /* gvsv */
    Tarn_ck_null, /* gv */
    Tarn_ck_null, /* gelem */
    Tarn_ck_null, /* padsv */
    Tarn_ck_null, /* padav */
    Tarn_ck_null, /* padhv */
    Tarn_ck_null, /* padany */
    Tarn_ck_null, /* pushre */
    Tarn_ck_rvconst, /* rv2gv */
    Tarn_ck_rvconst, /* rv2sv */
    Tarn_ck_null, /* av2arylen */
    Tarn_ck_rvconst, /* rv2cv */
    Tarn_ck_anoncode, /* anoncode */
    Tarn_ck_null, /* prototype */
    Tarn_ck_spair, /* refgen */
    Tarn_ck_null, /* srefgen */
    Tarn_ck_fun, /* ref */
    Tarn_ck_fun, /* bless */
    Tarn_ck_open, /* backtick */
    Tarn_ck_glob, /* glob */
    Tarn_ck_readline, /* readline */
    Tarn_ck_null, /* rcatline */
    Tarn_ck_fun, /* regcmaybe */
    Tarn_ck_fun, /* regcreset */
    Tarn_ck_null, /* regcomp */
    Tarn_ck_match, /* match */
    Tarn_ck_match, /* qr */
    Tarn_ck_match, /* subst */
    Tarn_ck_null, /* substcont */
    Tarn_ck_match, /* trans */
    Tarn_ck_sassign, /* sassign */
    Tarn_ck_null, /* aassign */
    Tarn_ck_spair, /* chop */
    Tarn_ck_null, /* schop */
    Tarn_ck_spair, /* chomp */
    Tarn_ck_null, /* schomp */
    Tarn_ck_defined, /* defined */
    Tarn_ck_lfun, /* undef */
    Tarn_ck_fun, /* study */
    Tarn_ck_lfun, /* pos */
    Tarn_ck_lfun, /* preinc */
    Tarn_ck_lfun, /* i_preinc */
    Tarn_ck_lfun, /* predec */
    Tarn_ck_lfun, /* i_predec */
    Tarn_ck_lfun, /* postinc */
    Tarn_ck_lfun, /* i_postinc */
    Tarn_ck_lfun, /* postdec */
    Tarn_ck_lfun, /* i_postdec */
    Tarn_ck_null, /* pow */
    Tarn_ck_null, /* multiply */
    Tarn_ck_null, /* i_multiply */
    Tarn_ck_null, /* divide */
    Tarn_ck_null, /* i_divide */
    Tarn_ck_null, /* modulo */
    Tarn_ck_null, /* i_modulo */
    Tarn_ck_repeat, /* repeat */
    Tarn_ck_null, /* add */
    Tarn_ck_null, /* i_add */
    Tarn_ck_null, /* subtract */
    Tarn_ck_null, /* i_subtract */
    Tarn_ck_concat, /* concat */
    Tarn_ck_fun, /* stringify */
    Tarn_ck_bitop, /* left_shift */
    Tarn_ck_bitop, /* right_shift */
    Tarn_ck_null, /* lt */
    Tarn_ck_null, /* i_lt */
    Tarn_ck_null, /* gt */
    Tarn_ck_null, /* i_gt */
    Tarn_ck_null, /* le */
    Tarn_ck_null, /* i_le */
    Tarn_ck_null, /* ge */
    Tarn_ck_null, /* i_ge */
    Tarn_ck_null, /* eq */
    Tarn_ck_null, /* i_eq */
    Tarn_ck_null, /* ne */
    Tarn_ck_null, /* i_ne */
    Tarn_ck_null, /* ncmp */
    Tarn_ck_null, /* i_ncmp */
    Tarn_ck_null, /* slt */
    Tarn_ck_null, /* sgt */
    Tarn_ck_null, /* sle */
    Tarn_ck_null, /* sge */
    Tarn_ck_null, /* seq */
    Tarn_ck_null, /* sne */
    Tarn_ck_null, /* scmp */
    Tarn_ck_bitop, /* bit_and */
    Tarn_ck_bitop, /* bit_xor */
    Tarn_ck_bitop, /* bit_or */
    Tarn_ck_null, /* negate */
    Tarn_ck_null, /* i_negate */
    Tarn_ck_null, /* not */
    Tarn_ck_bitop, /* complement */
    Tarn_ck_smartmatch, /* smartmatch */
    Tarn_ck_fun, /* atan2 */
    Tarn_ck_fun, /* sin */
    Tarn_ck_fun, /* cos */
    Tarn_ck_fun, /* rand */
    Tarn_ck_fun, /* srand */
    Tarn_ck_fun, /* exp */
    Tarn_ck_fun, /* log */
    Tarn_ck_fun, /* sqrt */
    Tarn_ck_fun, /* int */
    Tarn_ck_fun, /* hex */
    Tarn_ck_fun, /* oct */
    Tarn_ck_fun, /* abs */
    Tarn_ck_fun, /* length */
    Tarn_ck_substr, /* substr */
    Tarn_ck_fun, /* vec */
    Tarn_ck_index, /* index */
    Tarn_ck_index, /* rindex */
    Tarn_ck_fun, /* sprintf */
    Tarn_ck_fun, /* formline */
    Tarn_ck_fun, /* ord */
    Tarn_ck_fun, /* chr */
    Tarn_ck_fun, /* crypt */
    Tarn_ck_fun, /* ucfirst */
    Tarn_ck_fun, /* lcfirst */
    Tarn_ck_fun, /* uc */
    Tarn_ck_fun, /* lc */
    Tarn_ck_fun, /* quotemeta */
    Tarn_ck_rvconst, /* rv2av */
    Tarn_ck_null, /* aelemfast */
    Tarn_ck_null, /* aelem */
    Tarn_ck_null, /* aslice */
    Tarn_ck_each, /* aeach */
    Tarn_ck_each, /* akeys */
    Tarn_ck_each, /* avalues */
    Tarn_ck_each, /* each */
    Tarn_ck_each, /* values */
    Tarn_ck_each, /* keys */
    Tarn_ck_delete, /* delete */
    Tarn_ck_exists, /* exists */
    Tarn_ck_rvconst, /* rv2hv */
    Tarn_ck_null, /* helem */
    Tarn_ck_null, /* hslice */
    Tarn_ck_fun, /* boolkeys */
    Tarn_ck_unpack, /* unpack */
    Tarn_ck_fun, /* pack */
    Tarn_ck_split, /* split */
    Tarn_ck_join, /* join */
    Tarn_ck_null, /* list */
    Tarn_ck_null, /* lslice */
    Tarn_ck_fun, /* anonlist */
    Tarn_ck_fun, /* anonhash */
    Tarn_ck_fun, /* splice */
    Tarn_ck_fun, /* push */
    Tarn_ck_shift, /* pop */
    Tarn_ck_shift, /* shift */
    Tarn_ck_fun, /* unshift */
    Tarn_ck_sort, /* sort */
    Tarn_ck_fun, /* reverse */
    Tarn_ck_grep, /* grepstart */
    Tarn_ck_null, /* grepwhile */
    Tarn_ck_grep, /* mapstart */
    Tarn_ck_null, /* mapwhile */
    Tarn_ck_null, /* range */
    Tarn_ck_null, /* flip */
    Tarn_ck_null, /* flop */
    Tarn_ck_null, /* and */
    Tarn_ck_null, /* or */
    Tarn_ck_null, /* xor */
    Tarn_ck_null, /* dor */
    Tarn_ck_null, /* cond_expr */
    Tarn_ck_null, /* andassign */
    Tarn_ck_null, /* orassign */
    Tarn_ck_null, /* dorassign */
    Tarn_ck_method, /* method */
    Tarn_ck_subr, /* entersub */
    Tarn_ck_null, /* leavesub */
    Tarn_ck_null, /* leavesublv */
    Tarn_ck_fun, /* caller */
    Tarn_ck_fun, /* warn */
    Tarn_ck_die, /* die */
    Tarn_ck_fun, /* reset */
    Tarn_ck_null, /* lineseq */
    Tarn_ck_null, /* nextstate */
    Tarn_ck_null, /* dbstate */
    Tarn_ck_null, /* unstack */
    Tarn_ck_null, /* enter */
    Tarn_ck_null, /* leave */
    Tarn_ck_null, /* scope */
    Tarn_ck_null, /* enteriter */
    Tarn_ck_null, /* iter */
    Tarn_ck_null, /* enterloop */
    Tarn_ck_null, /* leaveloop */
    Tarn_ck_return, /* return */
    Tarn_ck_null, /* last */
    Tarn_ck_null, /* next */
    Tarn_ck_null, /* redo */
    Tarn_ck_null, /* dump */
    Tarn_ck_null, /* goto */
    Tarn_ck_exit, /* exit */
    Tarn_ck_null, /* method_named */
    Tarn_ck_null, /* entergiven */
    Tarn_ck_null, /* leavegiven */
    Tarn_ck_null, /* enterwhen */
    Tarn_ck_null, /* leavewhen */
    Tarn_ck_null, /* break */
    Tarn_ck_null, /* continue */
    Tarn_ck_open, /* open */
    Tarn_ck_fun, /* close */
    Tarn_ck_fun, /* pipe_op */
    Tarn_ck_fun, /* fileno */
    Tarn_ck_fun, /* umask */
    Tarn_ck_fun, /* binmode */
    Tarn_ck_fun, /* tie */
    Tarn_ck_fun, /* untie */
    Tarn_ck_fun, /* tied */
    Tarn_ck_fun, /* dbmopen */
    Tarn_ck_fun, /* dbmclose */
    Tarn_ck_select, /* sselect */
    Tarn_ck_select, /* select */
    Tarn_ck_eof, /* getc */
    Tarn_ck_fun, /* read */
    Tarn_ck_fun, /* enterwrite */
    Tarn_ck_null, /* leavewrite */
    Tarn_ck_listiob, /* prtf */
    Tarn_ck_listiob, /* print */
    Tarn_ck_listiob, /* say */
    Tarn_ck_fun, /* sysopen */
    Tarn_ck_fun, /* sysseek */
    Tarn_ck_fun, /* sysread */
    Tarn_ck_fun, /* syswrite */
    Tarn_ck_eof, /* eof */
    Tarn_ck_fun, /* tell */
    Tarn_ck_fun, /* seek */
    Tarn_ck_trunc, /* truncate */
    Tarn_ck_fun, /* fcntl */
    Tarn_ck_fun, /* ioctl */
    Tarn_ck_fun, /* flock */
    Tarn_ck_fun, /* send */
    Tarn_ck_fun, /* recv */
    Tarn_ck_fun, /* socket */
    Tarn_ck_fun, /* sockpair */
    Tarn_ck_fun, /* bind */
    Tarn_ck_fun, /* connect */
    Tarn_ck_fun, /* listen */
    Tarn_ck_fun, /* accept */
    Tarn_ck_fun, /* shutdown */
    Tarn_ck_fun, /* gsockopt */
    Tarn_ck_fun, /* ssockopt */
    Tarn_ck_fun, /* getsockname */
    Tarn_ck_fun, /* getpeername */
    Tarn_ck_ftst, /* lstat */
    Tarn_ck_ftst, /* stat */
    Tarn_ck_ftst, /* ftrread */
    Tarn_ck_ftst, /* ftrwrite */
    Tarn_ck_ftst, /* ftrexec */
    Tarn_ck_ftst, /* fteread */
    Tarn_ck_ftst, /* ftewrite */
    Tarn_ck_ftst, /* fteexec */
    Tarn_ck_ftst, /* ftis */
    Tarn_ck_ftst, /* ftsize */
    Tarn_ck_ftst, /* ftmtime */
    Tarn_ck_ftst, /* ftatime */
    Tarn_ck_ftst, /* ftctime */
    Tarn_ck_ftst, /* ftrowned */
    Tarn_ck_ftst, /* fteowned */
    Tarn_ck_ftst, /* ftzero */
    Tarn_ck_ftst, /* ftsock */
    Tarn_ck_ftst, /* ftchr */
    Tarn_ck_ftst, /* ftblk */
    Tarn_ck_ftst, /* ftfile */
    Tarn_ck_ftst, /* ftdir */
    Tarn_ck_ftst, /* ftpipe */
    Tarn_ck_ftst, /* ftsuid */
    Tarn_ck_ftst, /* ftsgid */
    Tarn_ck_ftst, /* ftsvtx */
    Tarn_ck_ftst, /* ftlink */
    Tarn_ck_ftst, /* fttty */
    Tarn_ck_ftst, /* fttext */
    Tarn_ck_ftst, /* ftbinary */
    Tarn_ck_chdir, /* chdir */
    Tarn_ck_fun, /* chown */
    Tarn_ck_fun, /* chroot */
    Tarn_ck_fun, /* unlink */
    Tarn_ck_fun, /* chmod */
    Tarn_ck_fun, /* utime */
    Tarn_ck_fun, /* rename */
    Tarn_ck_fun, /* link */
    Tarn_ck_fun, /* symlink */
    Tarn_ck_fun, /* readlink */
    Tarn_ck_fun, /* mkdir */
    Tarn_ck_fun, /* rmdir */
    Tarn_ck_fun, /* open_dir */
    Tarn_ck_fun, /* readdir */
    Tarn_ck_fun, /* telldir */
    Tarn_ck_fun, /* seekdir */
    Tarn_ck_fun, /* rewinddir */
    Tarn_ck_fun, /* closedir */
    Tarn_ck_null, /* fork */
    Tarn_ck_null, /* wait */
    Tarn_ck_fun, /* waitpid */
    Tarn_ck_exec, /* system */
    Tarn_ck_exec, /* exec */
    Tarn_ck_fun, /* kill */
    Tarn_ck_null, /* getppid */
    Tarn_ck_fun, /* getpgrp */
    Tarn_ck_fun, /* setpgrp */
    Tarn_ck_fun, /* getpriority */
    Tarn_ck_fun, /* setpriority */
    Tarn_ck_null, /* time */
    Tarn_ck_null, /* tms */
    Tarn_ck_fun, /* localtime */
    Tarn_ck_fun, /* gmtime */
    Tarn_ck_fun, /* alarm */
    Tarn_ck_fun, /* sleep */
    Tarn_ck_fun, /* shmget */
    Tarn_ck_fun, /* shmctl */
    Tarn_ck_fun, /* shmread */
    Tarn_ck_fun, /* shmwrite */
    Tarn_ck_fun, /* msgget */
    Tarn_ck_fun, /* msgctl */
    Tarn_ck_fun, /* msgsnd */
    Tarn_ck_fun, /* msgrcv */
    Tarn_ck_fun, /* semop */
    Tarn_ck_fun, /* semget */
    Tarn_ck_fun, /* semctl */
    Tarn_ck_require, /* require */
    Tarn_ck_fun, /* dofile */
    Tarn_ck_svconst, /* hintseval */
    Tarn_ck_eval, /* entereval */
    Tarn_ck_null, /* leaveeval */
    Tarn_ck_eval, /* entertry */
    Tarn_ck_null, /* leavetry */
    Tarn_ck_fun, /* ghbyname */
    Tarn_ck_fun, /* ghbyaddr */
    Tarn_ck_null, /* ghostent */
    Tarn_ck_fun, /* gnbyname */
    Tarn_ck_fun, /* gnbyaddr */
    Tarn_ck_null, /* gnetent */
    Tarn_ck_fun, /* gpbyname */
    Tarn_ck_fun, /* gpbynumber */
    Tarn_ck_null, /* gprotoent */
    Tarn_ck_fun, /* gsbyname */
    Tarn_ck_fun, /* gsbyport */
    Tarn_ck_null, /* gservent */
    Tarn_ck_fun, /* shostent */
    Tarn_ck_fun, /* snetent */
    Tarn_ck_fun, /* sprotoent */
    Tarn_ck_fun, /* sservent */
    Tarn_ck_null, /* ehostent */
    Tarn_ck_null, /* enetent */
    Tarn_ck_null, /* eprotoent */
    Tarn_ck_null, /* eservent */
    Tarn_ck_fun, /* gpwnam */
    Tarn_ck_fun, /* gpwuid */
    Tarn_ck_null, /* gpwent */
    Tarn_ck_null, /* spwent */
    Tarn_ck_null, /* epwent */
    Tarn_ck_fun, /* ggrnam */
    Tarn_ck_fun, /* ggrgid */
    Tarn_ck_null, /* ggrent */
    Tarn_ck_null, /* sgrent */
    Tarn_ck_null, /* egrent */
    Tarn_ck_null, /* getlogin */
    Tarn_ck_fun, /* syscall */
    Tarn_ck_rfun, /* lock */
    Tarn_ck_null, /* once */
    Tarn_ck_null, /* custom */
};

Tarn_ppaddr_t TL_ppaddr[MAXO] = {
    Tarn_pp_null, /* null */
    Tarn_pp_stub, /* stub */
    Tarn_pp_null, /* scalar */
    Tarn_pp_pushmark, /* pushmark */
    Tarn_pp_wantarray, /* wantarray */
    Tarn_pp_const, /* const */
    Tarn_pp_gvsv, /* gvsv */
    Tarn_pp_gv, /* gv */
    Tarn_pp_gelem, /* gelem */
    Tarn_pp_padsv, /* padsv */
    Tarn_pp_padav, /* padav */
    Tarn_pp_padhv, /* padhv */
    Tarn_unimplemented_op, /* padany */
    Tarn_pp_pushre, /* pushre */
    Tarn_pp_rv2gv, /* rv2gv */
    Tarn_pp_rv2sv, /* rv2sv */
    Tarn_pp_av2arylen, /* av2arylen */
    Tarn_pp_rv2cv, /* rv2cv */
    Tarn_pp_anoncode, /* anoncode */
    Tarn_pp_prototype, /* prototype */
    Tarn_pp_refgen, /* refgen */
    Tarn_pp_srefgen, /* srefgen */
    Tarn_pp_ref, /* ref */
    Tarn_pp_bless, /* bless */
    Tarn_pp_backtick, /* backtick */
    Tarn_pp_glob, /* glob */
    Tarn_pp_readline, /* readline */
    Tarn_pp_rcatline, /* rcatline */
    Tarn_pp_null, /* regcmaybe */
    Tarn_pp_regcreset, /* regcreset */
    Tarn_pp_regcomp, /* regcomp */
    Tarn_pp_match, /* match */
    Tarn_pp_qr, /* qr */
    Tarn_pp_subst, /* subst */
    Tarn_pp_substcont, /* substcont */
    Tarn_pp_trans, /* trans */
    Tarn_pp_sassign, /* sassign */
    Tarn_pp_aassign, /* aassign */
    Tarn_pp_chop, /* chop */
    Tarn_pp_schop, /* schop */
    Tarn_pp_chomp, /* chomp */
    Tarn_pp_schomp, /* schomp */
    Tarn_pp_defined, /* defined */
    Tarn_pp_undef, /* undef */
    Tarn_pp_study, /* study */
    Tarn_pp_pos, /* pos */
    Tarn_pp_preinc, /* preinc */
    Tarn_pp_preinc, /* i_preinc */
    Tarn_pp_predec, /* predec */
    Tarn_pp_predec, /* i_predec */
    Tarn_pp_postinc, /* postinc */
    Tarn_pp_postinc, /* i_postinc */
    Tarn_pp_postdec, /* postdec */
    Tarn_pp_postdec, /* i_postdec */
    Tarn_pp_pow, /* pow */
    Tarn_pp_multiply, /* multiply */
    Tarn_pp_i_multiply, /* i_multiply */
    Tarn_pp_divide, /* divide */
    Tarn_pp_i_divide, /* i_divide */
    Tarn_pp_modulo, /* modulo */
    Tarn_pp_i_modulo, /* i_modulo */
    Tarn_pp_repeat, /* repeat */
    Tarn_pp_add, /* add */
    Tarn_pp_i_add, /* i_add */
    Tarn_pp_subtract, /* subtract */
    Tarn_pp_i_subtract, /* i_subtract */
    Tarn_pp_concat, /* concat */
    Tarn_pp_stringify, /* stringify */
    Tarn_pp_left_shift, /* left_shift */
    Tarn_pp_right_shift, /* right_shift */
    Tarn_pp_lt, /* lt */
    Tarn_pp_i_lt, /* i_lt */
    Tarn_pp_gt, /* gt */
    Tarn_pp_i_gt, /* i_gt */
    Tarn_pp_le, /* le */
    Tarn_pp_i_le, /* i_le */
    Tarn_pp_ge, /* ge */
    Tarn_pp_i_ge, /* i_ge */
    Tarn_pp_eq, /* eq */
    Tarn_pp_i_eq, /* i_eq */
    Tarn_pp_ne, /* ne */
    Tarn_pp_i_ne, /* i_ne */
    Tarn_pp_ncmp, /* ncmp */
    Tarn_pp_i_ncmp, /* i_ncmp */
    Tarn_pp_sle, /* slt */
    Tarn_pp_sle, /* sgt */
    Tarn_pp_sle, /* sle */
    Tarn_pp_sle, /* sge */
    Tarn_pp_seq, /* seq */
    Tarn_pp_sne, /* sne */
    Tarn_pp_scmp, /* scmp */
    Tarn_pp_bit_and, /* bit_and */
    Tarn_pp_bit_or, /* bit_xor */
    Tarn_pp_bit_or, /* bit_or */
    Tarn_pp_negate, /* negate */
    Tarn_pp_i_negate, /* i_negate */
    Tarn_pp_not, /* not */
    Tarn_pp_complement, /* complement */
    Tarn_pp_smartmatch, /* smartmatch */
    Tarn_pp_atan2, /* atan2 */
    Tarn_pp_sin, /* sin */
    Tarn_pp_sin, /* cos */
    Tarn_pp_rand, /* rand */
    Tarn_pp_srand, /* srand */
    Tarn_pp_sin, /* exp */
    Tarn_pp_sin, /* log */
    Tarn_pp_sin, /* sqrt */
    Tarn_pp_int, /* int */
    Tarn_pp_oct, /* hex */
    Tarn_pp_oct, /* oct */
    Tarn_pp_abs, /* abs */
    Tarn_pp_length, /* length */
    Tarn_pp_substr, /* substr */
    Tarn_pp_vec, /* vec */
    Tarn_pp_index, /* index */
    Tarn_pp_index, /* rindex */
    Tarn_pp_sprintf, /* sprintf */
    Tarn_pp_formline, /* formline */
    Tarn_pp_ord, /* ord */
    Tarn_pp_chr, /* chr */
    Tarn_pp_crypt, /* crypt */
    Tarn_pp_ucfirst, /* ucfirst */
    Tarn_pp_ucfirst, /* lcfirst */
    Tarn_pp_uc, /* uc */
    Tarn_pp_lc, /* lc */
    Tarn_pp_quotemeta, /* quotemeta */
    Tarn_pp_rv2av, /* rv2av */
    Tarn_pp_aelemfast, /* aelemfast */
    Tarn_pp_aelem, /* aelem */
    Tarn_pp_aslice, /* aslice */
    Tarn_pp_aeach, /* aeach */
    Tarn_pp_akeys, /* akeys */
    Tarn_pp_akeys, /* avalues */
    Tarn_pp_each, /* each */
    Tarn_do_kv, /* values */
    Tarn_do_kv, /* keys */
    Tarn_pp_delete, /* delete */
    Tarn_pp_exists, /* exists */
    Tarn_pp_rv2av, /* rv2hv */
    Tarn_pp_helem, /* helem */
    Tarn_pp_hslice, /* hslice */
    Tarn_pp_boolkeys, /* boolkeys */
    Tarn_pp_unpack, /* unpack */
    Tarn_pp_pack, /* pack */
    Tarn_pp_split, /* split */
    Tarn_pp_join, /* join */
    Tarn_pp_list, /* list */
    Tarn_pp_lslice, /* lslice */
    Tarn_pp_anonlist, /* anonlist */
    Tarn_pp_anonhash, /* anonhash */
    Tarn_pp_splice, /* splice */
    Tarn_pp_push, /* push */
    Tarn_pp_shift, /* pop */
    Tarn_pp_shift, /* shift */
    Tarn_pp_unshift, /* unshift */
    Tarn_pp_sort, /* sort */
    Tarn_pp_reverse, /* reverse */
    Tarn_pp_grepstart, /* grepstart */
    Tarn_pp_grepwhile, /* grepwhile */
    Tarn_unimplemented_op, /* mapstart */
    Tarn_pp_mapwhile, /* mapwhile */
    Tarn_pp_range, /* range */
    Tarn_pp_flip, /* flip */
    Tarn_pp_flop, /* flop */
    Tarn_pp_and, /* and */
    Tarn_pp_or, /* or */
    Tarn_pp_xor, /* xor */
    Tarn_pp_defined, /* dor */
    Tarn_pp_cond_expr, /* cond_expr */
    Tarn_pp_and, /* andassign */
    Tarn_pp_or, /* orassign */
    Tarn_pp_defined, /* dorassign */
    Tarn_pp_method, /* method */
    Tarn_pp_entersub, /* entersub */
    Tarn_pp_leavesub, /* leavesub */
    Tarn_pp_leavesublv, /* leavesublv */
    Tarn_pp_caller, /* caller */
    Tarn_pp_warn, /* warn */
    Tarn_pp_die, /* die */
    Tarn_pp_reset, /* reset */
    Tarn_pp_null, /* lineseq */
    Tarn_pp_nextstate, /* nextstate */
    Tarn_pp_dbstate, /* dbstate */
    Tarn_pp_unstack, /* unstack */
    Tarn_pp_enter, /* enter */
    Tarn_pp_leave, /* leave */
    Tarn_pp_null, /* scope */
    Tarn_pp_enteriter, /* enteriter */
    Tarn_pp_iter, /* iter */
    Tarn_pp_enterloop, /* enterloop */
    Tarn_pp_leaveloop, /* leaveloop */
    Tarn_pp_return, /* return */
    Tarn_pp_last, /* last */
    Tarn_pp_next, /* next */
    Tarn_pp_redo, /* redo */
    Tarn_pp_goto, /* dump */
    Tarn_pp_goto, /* goto */
    Tarn_pp_exit, /* exit */
    Tarn_pp_method_named, /* method_named */
    Tarn_pp_entergiven, /* entergiven */
    Tarn_pp_leavegiven, /* leavegiven */
    Tarn_pp_enterwhen, /* enterwhen */
    Tarn_pp_leavewhen, /* leavewhen */
    Tarn_pp_break, /* break */
    Tarn_pp_continue, /* continue */
    Tarn_pp_open, /* open */
    Tarn_pp_close, /* close */
    Tarn_pp_pipe_op, /* pipe_op */
    Tarn_pp_fileno, /* fileno */
    Tarn_pp_umask, /* umask */
    Tarn_pp_binmode, /* binmode */
    Tarn_pp_tie, /* tie */
    Tarn_pp_untie, /* untie */
    Tarn_pp_tied, /* tied */
    Tarn_pp_dbmopen, /* dbmopen */
    Tarn_pp_untie, /* dbmclose */
    Tarn_pp_sselect, /* sselect */
    Tarn_pp_select, /* select */
    Tarn_pp_getc, /* getc */
    Tarn_pp_sysread, /* read */
    Tarn_pp_enterwrite, /* enterwrite */
    Tarn_pp_leavewrite, /* leavewrite */
    Tarn_pp_prtf, /* prtf */
    Tarn_pp_print, /* print */
    Tarn_pp_print, /* say */
    Tarn_pp_sysopen, /* sysopen */
    Tarn_pp_sysseek, /* sysseek */
    Tarn_pp_sysread, /* sysread */
    Tarn_pp_send, /* syswrite */
    Tarn_pp_eof, /* eof */
    Tarn_pp_tell, /* tell */
    Tarn_pp_sysseek, /* seek */
    Tarn_pp_truncate, /* truncate */
    Tarn_pp_ioctl, /* fcntl */
    Tarn_pp_ioctl, /* ioctl */
    Tarn_pp_flock, /* flock */
    Tarn_pp_send, /* send */
    Tarn_pp_sysread, /* recv */
    Tarn_pp_socket, /* socket */
    Tarn_pp_sockpair, /* sockpair */
    Tarn_pp_bind, /* bind */
    Tarn_pp_connect, /* connect */
    Tarn_pp_listen, /* listen */
    Tarn_pp_accept, /* accept */
    Tarn_pp_shutdown, /* shutdown */
    Tarn_pp_ssockopt, /* gsockopt */
    Tarn_pp_ssockopt, /* ssockopt */
    Tarn_pp_getpeername, /* getsockname */
    Tarn_pp_getpeername, /* getpeername */
    Tarn_pp_stat, /* lstat */
    Tarn_pp_stat, /* stat */
    Tarn_pp_ftrread, /* ftrread */
    Tarn_pp_ftrread, /* ftrwrite */
    Tarn_pp_ftrread, /* ftrexec */
    Tarn_pp_ftrread, /* fteread */
    Tarn_pp_ftrread, /* ftewrite */
    Tarn_pp_ftrread, /* fteexec */
    Tarn_pp_ftis, /* ftis */
    Tarn_pp_ftis, /* ftsize */
    Tarn_pp_ftis, /* ftmtime */
    Tarn_pp_ftis, /* ftatime */
    Tarn_pp_ftis, /* ftctime */
    Tarn_pp_ftrowned, /* ftrowned */
    Tarn_pp_ftrowned, /* fteowned */
    Tarn_pp_ftrowned, /* ftzero */
    Tarn_pp_ftrowned, /* ftsock */
    Tarn_pp_ftrowned, /* ftchr */
    Tarn_pp_ftrowned, /* ftblk */
    Tarn_pp_ftrowned, /* ftfile */
    Tarn_pp_ftrowned, /* ftdir */
    Tarn_pp_ftrowned, /* ftpipe */
    Tarn_pp_ftrowned, /* ftsuid */
    Tarn_pp_ftrowned, /* ftsgid */
    Tarn_pp_ftrowned, /* ftsvtx */
    Tarn_pp_ftlink, /* ftlink */
    Tarn_pp_fttty, /* fttty */
    Tarn_pp_fttext, /* fttext */
    Tarn_pp_fttext, /* ftbinary */
    Tarn_pp_chdir, /* chdir */
    Tarn_pp_chown, /* chown */
    Tarn_pp_chroot, /* chroot */
    Tarn_pp_chown, /* unlink */
    Tarn_pp_chown, /* chmod */
    Tarn_pp_chown, /* utime */
    Tarn_pp_rename, /* rename */
    Tarn_pp_link, /* link */
    Tarn_pp_link, /* symlink */
    Tarn_pp_readlink, /* readlink */
    Tarn_pp_mkdir, /* mkdir */
    Tarn_pp_rmdir, /* rmdir */
    Tarn_pp_open_dir, /* open_dir */
    Tarn_pp_readdir, /* readdir */
    Tarn_pp_telldir, /* telldir */
    Tarn_pp_seekdir, /* seekdir */
    Tarn_pp_rewinddir, /* rewinddir */
    Tarn_pp_closedir, /* closedir */
    Tarn_pp_fork, /* fork */
    Tarn_pp_wait, /* wait */
    Tarn_pp_waitpid, /* waitpid */
    Tarn_pp_system, /* system */
    Tarn_pp_exec, /* exec */
    Tarn_pp_chown, /* kill */
    Tarn_pp_getppid, /* getppid */
    Tarn_pp_getpgrp, /* getpgrp */
    Tarn_pp_setpgrp, /* setpgrp */
    Tarn_pp_getpriority, /* getpriority */
    Tarn_pp_setpriority, /* setpriority */
    Tarn_pp_time, /* time */
    Tarn_pp_tms, /* tms */
    Tarn_pp_gmtime, /* localtime */
    Tarn_pp_gmtime, /* gmtime */
    Tarn_pp_alarm, /* alarm */
    Tarn_pp_sleep, /* sleep */
    Tarn_pp_semget, /* shmget */
    Tarn_pp_semctl, /* shmctl */
    Tarn_pp_shmwrite, /* shmread */
    Tarn_pp_shmwrite, /* shmwrite */
    Tarn_pp_semget, /* msgget */
    Tarn_pp_semctl, /* msgctl */
    Tarn_pp_shmwrite, /* msgsnd */
    Tarn_pp_shmwrite, /* msgrcv */
    Tarn_pp_shmwrite, /* semop */
    Tarn_pp_semget, /* semget */
    Tarn_pp_semctl, /* semctl */
    Tarn_pp_require, /* require */
    Tarn_pp_require, /* dofile */
    Tarn_pp_hintseval, /* hintseval */
    Tarn_pp_entereval, /* entereval */
    Tarn_pp_leaveeval, /* leaveeval */
    Tarn_pp_entertry, /* entertry */
    Tarn_pp_leavetry, /* leavetry */
    Tarn_pp_ghostent, /* ghbyname */
    Tarn_pp_ghostent, /* ghbyaddr */
    Tarn_pp_ghostent, /* ghostent */
    Tarn_pp_gnetent, /* gnbyname */
    Tarn_pp_gnetent, /* gnbyaddr */
    Tarn_pp_gnetent, /* gnetent */
    Tarn_pp_gprotoent, /* gpbyname */
    Tarn_pp_gprotoent, /* gpbynumber */
    Tarn_pp_gprotoent, /* gprotoent */
    Tarn_pp_gservent, /* gsbyname */
    Tarn_pp_gservent, /* gsbyport */
    Tarn_pp_gservent, /* gservent */
    Tarn_pp_shostent, /* shostent */
    Tarn_pp_snetent, /* snetent */
    Tarn_pp_sprotoent, /* sprotoent */
    Tarn_pp_sservent, /* sservent */
    Tarn_pp_ehostent, /* ehostent */
    Tarn_pp_enetent, /* enetent */
    Tarn_pp_eprotoent, /* eprotoent */
    Tarn_pp_eservent, /* eservent */
    Tarn_pp_gpwent, /* gpwnam */
    Tarn_pp_gpwent, /* gpwuid */
    Tarn_pp_gpwent, /* gpwent */
    Tarn_pp_spwent, /* spwent */
    Tarn_pp_epwent, /* epwent */
    Tarn_pp_ggrent, /* ggrnam */
    Tarn_pp_ggrent, /* ggrgid */
    Tarn_pp_ggrent, /* ggrent */
    Tarn_pp_sgrent, /* sgrent */
    Tarn_pp_egrent, /* egrent */
    Tarn_pp_getlogin, /* getlogin */
    Tarn_pp_syscall, /* syscall */
    Tarn_pp_lock, /* lock */
    Tarn_pp_once, /* once */
    Tarn_unimplemented_op, /* custom */
};

const U32 TL_opargs[MAXO] = {
    0x00000000, /* null */
    0x00000000, /* stub */
    0x00003604, /* scalar */
    0x00000004, /* pushmark */
    0x00000014, /* wantarray */
    0x00000c04, /* const */
    0x00000c44, /* gvsv */
    0x00000c44, /* gv */
    0x00022440, /* gelem */
    0x00000044, /* padsv */
    0x00000040, /* padav */
    0x00000040, /* padhv */
    0x00000040, /* padany */
    0x00000a40, /* pushre */
    0x00000244, /* rv2gv */
    0x00000244, /* rv2sv */
    0x00000214, /* av2arylen */
    0x00000240, /* rv2cv */
    0x00000c00, /* anoncode */
    0x00003604, /* prototype */
    0x00004201, /* refgen */
    0x00002206, /* srefgen */
    0x0001368c, /* ref */
    0x00122804, /* bless */
    0x00013688, /* backtick */
    0x00012808, /* glob */
    0x0001d608, /* readline */
    0x00000c08, /* rcatline */
    0x00002204, /* regcmaybe */
    0x00002204, /* regcreset */
    0x00002604, /* regcomp */
    0x00000a40, /* match */
    0x00000a04, /* qr */
    0x00002a54, /* subst */
    0x00000654, /* substcont */
    0x00003014, /* trans */
    0x00000004, /* sassign */
    0x00044408, /* aassign */
    0x0000560d, /* chop */
    0x0001368c, /* schop */
    0x0000570d, /* chomp */
    0x0001378c, /* schomp */
    0x00013694, /* defined */
    0x00013604, /* undef */
    0x00013684, /* study */
    0x0001368c, /* pos */
    0x00002264, /* preinc */
    0x00002254, /* i_preinc */
    0x00002264, /* predec */
    0x00002254, /* i_predec */
    0x0000226c, /* postinc */
    0x0000235c, /* i_postinc */
    0x0000226c, /* postdec */
    0x0000235c, /* i_postdec */
    0x0002250e, /* pow */
    0x0002252e, /* multiply */
    0x0002251e, /* i_multiply */
    0x0002252e, /* divide */
    0x0002251e, /* i_divide */
    0x0002253e, /* modulo */
    0x0002251e, /* i_modulo */
    0x00024409, /* repeat */
    0x0002252e, /* add */
    0x0002251e, /* i_add */
    0x0002252e, /* subtract */
    0x0002251e, /* i_subtract */
    0x0002250e, /* concat */
    0x0000290e, /* stringify */
    0x0002250e, /* left_shift */
    0x0002250e, /* right_shift */
    0x00022436, /* lt */
    0x00022416, /* i_lt */
    0x00022436, /* gt */
    0x00022416, /* i_gt */
    0x00022436, /* le */
    0x00022416, /* i_le */
    0x00022436, /* ge */
    0x00022416, /* i_ge */
    0x00022436, /* eq */
    0x00022416, /* i_eq */
    0x00022436, /* ne */
    0x00022416, /* i_ne */
    0x0002243e, /* ncmp */
    0x0002241e, /* i_ncmp */
    0x00022416, /* slt */
    0x00022416, /* sgt */
    0x00022416, /* sle */
    0x00022416, /* sge */
    0x00022416, /* seq */
    0x00022416, /* sne */
    0x0002241e, /* scmp */
    0x0002240e, /* bit_and */
    0x0002240e, /* bit_xor */
    0x0002240e, /* bit_or */
    0x0000222e, /* negate */
    0x0000231e, /* i_negate */
    0x00002216, /* not */
    0x0000220e, /* complement */
    0x00000404, /* smartmatch */
    0x0002290e, /* atan2 */
    0x0001378e, /* sin */
    0x0001378e, /* cos */
    0x0001370c, /* rand */
    0x00013604, /* srand */
    0x0001378e, /* exp */
    0x0001378e, /* log */
    0x0001378e, /* sqrt */
    0x0001378e, /* int */
    0x0001378e, /* hex */
    0x0001378e, /* oct */
    0x0001378e, /* abs */
    0x0001379e, /* length */
    0x1322280c, /* substr */
    0x0022281c, /* vec */
    0x0122291c, /* index */
    0x0122291c, /* rindex */
    0x0004280f, /* sprintf */
    0x00042805, /* formline */
    0x0001379e, /* ord */
    0x0001378e, /* chr */
    0x0002290e, /* crypt */
    0x0001368e, /* ucfirst */
    0x0001368e, /* lcfirst */
    0x0001368e, /* uc */
    0x0001368e, /* lc */
    0x0001368e, /* quotemeta */
    0x00000248, /* rv2av */
    0x00026c04, /* aelemfast */
    0x00026404, /* aelem */
    0x00046801, /* aslice */
    0x00007600, /* aeach */
    0x00007608, /* akeys */
    0x00007608, /* avalues */
    0x00009600, /* each */
    0x00009608, /* values */
    0x00009608, /* keys */
    0x00003600, /* delete */
    0x00003614, /* exists */
    0x00000248, /* rv2hv */
    0x00028404, /* helem */
    0x00048801, /* hslice */
    0x00009600, /* boolkeys */
    0x00122800, /* unpack */
    0x0004280d, /* pack */
    0x00222808, /* split */
    0x0004280d, /* join */
    0x00004801, /* list */
    0x00448400, /* lslice */
    0x00004805, /* anonlist */
    0x00004805, /* anonhash */
    0x05326801, /* splice */
    0x0004691d, /* push */
    0x00017604, /* pop */
    0x00017604, /* shift */
    0x0004691d, /* unshift */
    0x0005a841, /* sort */
    0x00004809, /* reverse */
    0x0004a841, /* grepstart */
    0x00000648, /* grepwhile */
    0x0004a841, /* mapstart */
    0x00000648, /* mapwhile */
    0x00022600, /* range */
    0x00022200, /* flip */
    0x00000200, /* flop */
    0x00000600, /* and */
    0x00000600, /* or */
    0x00022406, /* xor */
    0x00000600, /* dor */
    0x00000640, /* cond_expr */
    0x00000604, /* andassign */
    0x00000604, /* orassign */
    0x00000604, /* dorassign */
    0x00000240, /* method */
    0x00004249, /* entersub */
    0x00000200, /* leavesub */
    0x00000200, /* leavesublv */
    0x00013608, /* caller */
    0x0000481d, /* warn */
    0x0000485d, /* die */
    0x00013614, /* reset */
    0x00000800, /* lineseq */
    0x00001404, /* nextstate */
    0x00001404, /* dbstate */
    0x00000004, /* unstack */
    0x00000000, /* enter */
    0x00000800, /* leave */
    0x00000800, /* scope */
    0x00001240, /* enteriter */
    0x00000000, /* iter */
    0x00001240, /* enterloop */
    0x00000400, /* leaveloop */
    0x00004841, /* return */
    0x00001a44, /* last */
    0x00001a44, /* next */
    0x00001a44, /* redo */
    0x00001a44, /* dump */
    0x00001a44, /* goto */
    0x00013644, /* exit */
    0x00000c40, /* method_named */
    0x00000640, /* entergiven */
    0x00000200, /* leavegiven */
    0x00000640, /* enterwhen */
    0x00000200, /* leavewhen */
    0x00000000, /* break */
    0x00000000, /* continue */
    0x0052c81d, /* open */
    0x0001d614, /* close */
    0x000cc814, /* pipe_op */
    0x0000d61c, /* fileno */
    0x0001361c, /* umask */
    0x0012c804, /* binmode */
    0x0042e855, /* tie */
    0x0000f614, /* untie */
    0x0000f604, /* tied */
    0x00228814, /* dbmopen */
    0x00009614, /* dbmclose */
    0x02222808, /* sselect */
    0x0001c80c, /* select */
    0x0001d60c, /* getc */
    0x122ec81d, /* read */
    0x0001d654, /* enterwrite */
    0x00000200, /* leavewrite */
    0x0005c815, /* prtf */
    0x0005c815, /* print */
    0x0005c815, /* say */
    0x1222c804, /* sysopen */
    0x0022c804, /* sysseek */
    0x122ec81d, /* sysread */
    0x1322c81d, /* syswrite */
    0x0001d614, /* eof */
    0x0001d60c, /* tell */
    0x0022c804, /* seek */
    0x00022814, /* truncate */
    0x0022c80c, /* fcntl */
    0x0022c80c, /* ioctl */
    0x0002c91c, /* flock */
    0x1222c81d, /* send */
    0x022ec81d, /* recv */
    0x0222c814, /* socket */
    0x222cc814, /* sockpair */
    0x0002c814, /* bind */
    0x0002c814, /* connect */
    0x0002c814, /* listen */
    0x000cc81c, /* accept */
    0x0002c81c, /* shutdown */
    0x0022c814, /* gsockopt */
    0x0222c814, /* ssockopt */
    0x0000d614, /* getsockname */
    0x0000d614, /* getpeername */
    0x0000d880, /* lstat */
    0x0000d880, /* stat */
    0x0000d894, /* ftrread */
    0x0000d894, /* ftrwrite */
    0x0000d894, /* ftrexec */
    0x0000d894, /* fteread */
    0x0000d894, /* ftewrite */
    0x0000d894, /* fteexec */
    0x0000d894, /* ftis */
    0x0000d89c, /* ftsize */
    0x0000d88c, /* ftmtime */
    0x0000d88c, /* ftatime */
    0x0000d88c, /* ftctime */
    0x0000d894, /* ftrowned */
    0x0000d894, /* fteowned */
    0x0000d894, /* ftzero */
    0x0000d894, /* ftsock */
    0x0000d894, /* ftchr */
    0x0000d894, /* ftblk */
    0x0000d894, /* ftfile */
    0x0000d894, /* ftdir */
    0x0000d894, /* ftpipe */
    0x0000d894, /* ftsuid */
    0x0000d894, /* ftsgid */
    0x0000d894, /* ftsvtx */
    0x0000d894, /* ftlink */
    0x0000d814, /* fttty */
    0x0000d894, /* fttext */
    0x0000d894, /* ftbinary */
    0x0001371c, /* chdir */
    0x0000491d, /* chown */
    0x0001379c, /* chroot */
    0x0000499d, /* unlink */
    0x0000491d, /* chmod */
    0x0000491d, /* utime */
    0x0002291c, /* rename */
    0x0002291c, /* link */
    0x0002291c, /* symlink */
    0x0001368c, /* readlink */
    0x0013299c, /* mkdir */
    0x0001379c, /* rmdir */
    0x0002c814, /* open_dir */
    0x0000d600, /* readdir */
    0x0000d60c, /* telldir */
    0x0002c804, /* seekdir */
    0x0000d604, /* rewinddir */
    0x0000d614, /* closedir */
    0x0000001c, /* fork */
    0x0000011c, /* wait */
    0x0002291c, /* waitpid */
    0x0005291d, /* system */
    0x0005295d, /* exec */
    0x0000495d, /* kill */
    0x0000011c, /* getppid */
    0x0001371c, /* getpgrp */
    0x0013291c, /* setpgrp */
    0x0002291c, /* getpriority */
    0x0022291c, /* setpriority */
    0x0000011c, /* time */
    0x00000000, /* tms */
    0x00013608, /* localtime */
    0x00013608, /* gmtime */
    0x0001369c, /* alarm */
    0x0001371c, /* sleep */
    0x0022281d, /* shmget */
    0x0022281d, /* shmctl */
    0x0222281d, /* shmread */
    0x0222281d, /* shmwrite */
    0x0002281d, /* msgget */
    0x0022281d, /* msgctl */
    0x0022281d, /* msgsnd */
    0x2222281d, /* msgrcv */
    0x0002281d, /* semop */
    0x0022281d, /* semget */
    0x0222281d, /* semctl */
    0x000136c0, /* require */
    0x00002240, /* dofile */
    0x00000c04, /* hintseval */
    0x00003640, /* entereval */
    0x00002200, /* leaveeval */
    0x00001640, /* entertry */
    0x00000800, /* leavetry */
    0x00003600, /* ghbyname */
    0x00022800, /* ghbyaddr */
    0x00000000, /* ghostent */
    0x00003600, /* gnbyname */
    0x00022800, /* gnbyaddr */
    0x00000000, /* gnetent */
    0x00003600, /* gpbyname */
    0x00002800, /* gpbynumber */
    0x00000000, /* gprotoent */
    0x00022800, /* gsbyname */
    0x00022800, /* gsbyport */
    0x00000000, /* gservent */
    0x00003614, /* shostent */
    0x00003614, /* snetent */
    0x00003614, /* sprotoent */
    0x00003614, /* sservent */
    0x00000014, /* ehostent */
    0x00000014, /* enetent */
    0x00000014, /* eprotoent */
    0x00000014, /* eservent */
    0x00003600, /* gpwnam */
    0x00003600, /* gpwuid */
    0x00000000, /* gpwent */
    0x00000014, /* spwent */
    0x00000014, /* epwent */
    0x00003600, /* ggrnam */
    0x00003600, /* ggrgid */
    0x00000000, /* ggrent */
    0x00000014, /* sgrent */
    0x00000014, /* egrent */
    0x0000000c, /* getlogin */
    0x0004281d, /* syscall */
    0x0000f604, /* lock */
    0x00000600, /* once */
    0x00000000, /* custom */
};

}
