# the value dumper, reached through a test extension: the block of each kind of value a script makes, with
# every address but a null one masked, and the lengths of allocations, which follow the allocator
require ZuveDuzeva;
ZuveDuzeva::load("TarnDumpTest");
sub masked {
    my $t = shift;
    $t =~ s/0x[0-9a-f]*[1-9a-f][0-9a-f]*/0x@/g;
    $t =~ s/\n( *)LEN = [0-9]+/\n$1LEN = N/g;
    $t =~ s{"[^"]*/lib/constant\.tmd"}{"LIB/constant.tmd"}g;
    $t =~ s/\Q$0\E/SCRIPT/g;
    return $t;
}
my $i = 42;
$s = "hi\n";
$float = 0.5;
$u = "\x{263a}";
@a = (1, "x", 3); shift @a;
%h = (k => 7);
$obj = bless [], 'Dumped';
package Tie; sub TIESCALAR { bless [] } sub FETCH { 7 } package main;
tie $t, 'Tie';
$p = "aaa"; $p =~ /a/g;
$ENV{TARN_DUMP_KEY} = "v";
my $lex = 3;
my $closure = sub { my $in = 1; return $in + $lex };
format DUMPFMT =
@<<<
$lex
.
use constant DUMPK => 5;
$whole = "abcdef";
open(OUT, ">/dev/null") or die "no /dev/null: $!";
select((select(OUT), $^ = "DUMPTOP", $~ = "DUMPFMT")[0]);
package DumpBase; sub hello {} package DumpDerived; @ISA = ('DumpBase'); package main;
DumpDerived->hello;

# [what, the dump, the block expected]
@cases = (
    ["int", sub { TarnDumpTest::dump($i, 0) }, <<'END'],
SV = IV(0x@) at 0x@
  REFCNT = 2
  FLAGS = (PADMY,IOK,pIOK)
  IV = 42
END
    ["str", sub { TarnDumpTest::dump($s, 0) }, <<'END'],
SV = PV(0x@) at 0x@
  REFCNT = 1
  FLAGS = (POK,pPOK)
  PV = 0x@ "hi\n"\0
  CUR = 3
  LEN = N
END
    ["uv", sub { TarnDumpTest::dump(18446744073709551615, 0) }, <<'END'],
SV = IV(0x@) at 0x@
  REFCNT = 1
  FLAGS = (IOK,READONLY,pIOK,IsUV)
  UV = 18446744073709551615
END
    ["nv", sub { TarnDumpTest::dump($float, 0) }, <<'END'],
SV = NV(0x@) at 0x@
  REFCNT = 1
  FLAGS = (NOK,pNOK)
  NV = 0.5
END
    ["utf8", sub { TarnDumpTest::dump($u, 0) }, <<'END'],
SV = PV(0x@) at 0x@
  REFCNT = 1
  FLAGS = (POK,pPOK,UTF8)
  PV = 0x@ "\342\230\272"\0 [UTF8 "\x{263a}"]
  CUR = 3
  LEN = N
END
    ["limit", sub { TarnDumpTest::dump("abcdefgh", 0, 3) }, <<'END'],
SV = PV(0x@) at 0x@
  REFCNT = 1
  FLAGS = (POK,READONLY,pPOK)
  PV = 0x@ "abc"...\0
  CUR = 8
  LEN = N
END
    ["ref4", sub { TarnDumpTest::dump(\$s, 4) }, <<'END'],
SV = IV(0x@) at 0x@
  REFCNT = 1
  FLAGS = (TEMP,ROK)
  RV = 0x@
    SV = PV(0x@) at 0x@
      REFCNT = 2
      FLAGS = (POK,pPOK)
      PV = 0x@ "hi\n"\0
      CUR = 3
      LEN = N
END
    ["ref0", sub { TarnDumpTest::dump(\$s, 0) }, <<'END'],
SV = IV(0x@) at 0x@
  REFCNT = 1
  FLAGS = (TEMP,ROK)
  RV = 0x@
END
    ["array", sub { TarnDumpTest::dump(\@a, 3) }, <<'END'],
SV = IV(0x@) at 0x@
  REFCNT = 1
  FLAGS = (TEMP,ROK)
  RV = 0x@
    SV = PVAV(0x@) at 0x@
      REFCNT = 2
      FLAGS = ()
      ARRAY = 0x@ (offset=1)
      ALLOC = 0x@
      FILL = 1
      MAX = 2
      ARYLEN = 0x0
      FLAGS = (REAL)
        Elt No. 0
        SV = PV(0x@) at 0x@
          REFCNT = 1
          FLAGS = (POK,pPOK)
          PV = 0x@ "x"\0
          CUR = 1
          LEN = N
        Elt No. 1
        SV = IV(0x@) at 0x@
          REFCNT = 1
          FLAGS = (IOK,pIOK)
          IV = 3
END
    ["hash", sub { TarnDumpTest::dump(\%h, 2) }, <<'END'],
SV = IV(0x@) at 0x@
  REFCNT = 1
  FLAGS = (TEMP,ROK)
  RV = 0x@
    SV = PVHV(0x@) at 0x@
      REFCNT = 2
      FLAGS = (SHAREKEYS)
      ARRAY = 0x@  (0:7, 1:1)
      hash quality = 100.0%
      KEYS = 1
      FILL = 1
      MAX = 7
      RITER = -1
      EITER = 0x0
        Elt "k" HASH = 0x@
        SV = IV(0x@) at 0x@
          REFCNT = 1
          FLAGS = (IOK,pIOK)
          IV = 7
END
    ["object", sub { TarnDumpTest::dump($obj, 1) }, <<'END'],
SV = IV(0x@) at 0x@
  REFCNT = 1
  FLAGS = (ROK)
  RV = 0x@
    SV = PVAV(0x@) at 0x@
      REFCNT = 1
      FLAGS = (OBJECT)
      STASH = 0x@	"Dumped"
      ARRAY = 0x0
      FILL = -1
      MAX = -1
      ARYLEN = 0x0
      FLAGS = (REAL)
END
    ["glob", sub { TarnDumpTest::dump(*main::s, 0) }, <<'END'],
SV = PVGV(0x@) at 0x@
  REFCNT = 6
  FLAGS = (MULTI)
  NAME = "s"
  NAMELEN = 1
  GvSTASH = 0x@	"main"
  GP = 0x@
    SV = 0x@
    REFCNT = 1
    IO = 0x0
    FORM = 0x0  
    AV = 0x0
    HV = 0x0
    CV = 0x0
    CVGEN = 0x0
    LINE = 14
    FILE = "SCRIPT"
    FLAGS = 0x@
    EGV = 0x@	"s"
END
    # the outer sub's own count depends on what else the program compiled: only its head is compared
    ["closure", sub { my $d = TarnDumpTest::dump($closure, 2); $d =~ s/(\(MAIN\)\n.*?\n).*?\n(.*?\n).*/$1$2/s; $d }, <<'END'],
SV = IV(0x@) at 0x@
  REFCNT = 2
  FLAGS = (PADMY,ROK)
  RV = 0x@
    SV = PVCV(0x@) at 0x@
      REFCNT = 1
      FLAGS = (ANON,CLONED)
      COMP_STASH = 0x@	"main"
      START = 0x@ ===> 0
      ROOT = 0x@
      GVGV::GV = 0x@	"main" :: "__ANON__"
      FILE = "SCRIPT"
      DEPTH = 0
      FLAGS = 0x@
      OUTSIDE_SEQ = 6
      PADLIST = 0x@
        PADNAME = 0x@(0x@) PAD = 0x@(0x@)
             1. 0x@<1> (6,7) "$in"
             2. 0x@<2> FAKE "$lex" flags=0x0 index=10
      OUTSIDE = 0x@ (MAIN)
        SV = PVCV(0x@) at 0x@
          FLAGS = (UNIQUE)
END
    ["const", sub { TarnDumpTest::dump(\&DUMPK, 2) }, <<'END'],
SV = IV(0x@) at 0x@
  REFCNT = 1
  FLAGS = (TEMP,ROK)
  RV = 0x@
    SV = PVCV(0x@) at 0x@
      REFCNT = 2
      FLAGS = (POK,pPOK,ANON,CONST)
      PROTOTYPE = ""
      COMP_STASH = 0x0
      XSUB = 0x@
      XSUBANY = 0x@ (CONST SV)
        SV = IV(0x@) at 0x@
          REFCNT = 1
          FLAGS = (IOK,READONLY,pIOK)
          IV = 5
      GVGV::GV = 0x@	"constant" :: "__ANON__"
      FILE = "LIB/constant.tmd"
      DEPTH = 0
      FLAGS = 0x@
      OUTSIDE_SEQ = 0
      PADLIST = 0x0
      OUTSIDE = 0x0 (null)
END
    ["lvalue", sub { TarnDumpTest::dump(\substr($whole, 1, 2), 2) }, <<'END'],
SV = IV(0x@) at 0x@
  REFCNT = 1
  FLAGS = (TEMP,ROK)
  RV = 0x@
    SV = PVLV(0x@) at 0x@
      REFCNT = 2
      FLAGS = (PADMY,GMG,SMG,pPOK)
      IV = 0
      NV = 0
      PV = 0x@ "bc"\0
      CUR = 2
      LEN = N
      MAGIC = 0x@
        MG_VIRTUAL = &TL_vtbl_substr
        MG_TYPE = TARN_MAGIC_substr(x)
      TYPE = x
      TARGOFF = 1
      TARGLEN = 2
      TARG = 0x@
        SV = PV(0x@) at 0x@
          REFCNT = 2
          FLAGS = (POK,pPOK)
          PV = 0x@ "abcdef"\0
          CUR = 6
          LEN = N
END
    ["formats", sub { TarnDumpTest::dump(*OUT{IO}, 1) }, <<'END'],
SV = IV(0x@) at 0x@
  REFCNT = 1
  FLAGS = (TEMP,ROK)
  RV = 0x@
    SV = PVIO(0x@) at 0x@
      REFCNT = 2
      FLAGS = (OBJECT)
      STASH = 0x@	"IO::File"
      IFP = 0x@
      OFP = 0x@
      DIRP = 0x0
      LINES = 0
      PAGE = 0
      PAGE_LEN = 60
      LINES_LEFT = 0
      TOP_NAME = "DUMPTOP"
      TOP_GV = 0x@	"DUMPTOP"
      FMT_NAME = "DUMPFMT"
      FMT_GV = 0x@	"DUMPFMT"
      BOTTOM_GV = 0x0
      TYPE = '>'
      FLAGS = 0x0
END
    ["tied", sub { TarnDumpTest::dump($t, 0) }, <<'END'],
SV = PVMG(0x@) at 0x@
  REFCNT = 1
  FLAGS = (GMG,SMG,RMG)
  IV = 0
  NV = 0
  PV = 0
  MAGIC = 0x@
    MG_VIRTUAL = &TL_vtbl_packelem
    MG_TYPE = TARN_MAGIC_tiedscalar(q)
    MG_FLAGS = 0x@
      REFCOUNTED
    MG_OBJ = 0x@
        SV = IV(0x@) at 0x@
          REFCNT = 1
          FLAGS = (ROK)
          RV = 0x@
END
    ["pos", sub { TarnDumpTest::dump($p, 0) }, <<'END'],
SV = PVMG(0x@) at 0x@
  REFCNT = 1
  FLAGS = (SMG,POK,pPOK)
  IV = 0
  NV = 0
  PV = 0x@ "aaa"\0
  CUR = 3
  LEN = N
  MAGIC = 0x@
    MG_VIRTUAL = &TL_vtbl_mglob
    MG_TYPE = TARN_MAGIC_regex_global(g)
    MG_LEN = 1
END
);
print "1..", scalar(@cases) + 6, "\n";
$n = 0;
for (@cases) {
    my ($what, $dump, $want) = @$_;
    my $got = masked($dump->());
    $n++;
    print $got eq $want ? "ok $n - $what\n" : "not ok $n - $what\n# got:\n$got# expected:\n$want";
}

# a hash in the middle of an iteration is not listed, and its iteration goes on where it was
%pair = (a => 1, b => 2);
my ($first) = each %pair;
$listed = TarnDumpTest::dump(\%pair, 4);
my ($second) = each %pair;
$n++;
print $listed !~ /Elt / ? "ok $n - an iterated hash lists no entries\n" : "not ok $n - an iterated hash lists no entries\n";
$n++;
print defined $second && $second ne $first ? "ok $n - its iteration goes on\n" : "not ok $n - its iteration goes on\n";

# with the op dump asked for, a sub's root ops follow its ROOT line
sub twice { return 2 * $_[0] }
$ops = TarnDumpTest::dump(\&twice, 1, 0, 1);
$n++;
print $ops =~ /\n      ROOT = 0x[0-9a-f]+\n        \{\n[^\n]*TYPE = leavesub/ ? "ok $n - the root ops\n" : "not ok $n - the root ops\n# $ops";

# an op that the optimizer gave a fast form shows the form under its type; an op that runs its type's own
# function shows none
sub pair_sum { my ($p, $q) = @_; return $p + $q }
$ops = TarnDumpTest::dump(\&pair_sum, 1, 0, 1);
my $fast = join " ", $ops =~ /TYPE = (\w+)  ===> [^\n]*\n *FAST = (\w+)\n/g;
my $fast_lines = () = $ops =~ /FAST = /g;
# each statement's start runs its first op itself, but in a build with the -D trace, which runs every op
# from the op loop
my $starts = () = $fast =~ /nextstate nextstate_run /g;
$fast =~ s/nextstate nextstate_run //g;
$n++;
print $fast eq "pushmark aassign_args pushmark aassign_pad return return_tail padsv pad_add"
    && ($starts == 2 || $starts == 0) && $fast_lines == 4 + $starts
    ? "ok $n - the fast forms of a sub's ops\n" : "not ok $n - the fast forms of a sub's ops\n# $fast\n# $ops";

# a substitution's replacement ops go to the same handle as the rest of the dump
sub subst_repl { my $t = shift; $t =~ s/(x)/$1 . "y"/e; $t }
$ops = TarnDumpTest::ops(\&subst_repl);
$n++;
print $ops =~ /\n *PMf_REPL = \{\n *[0-9]+ *TYPE = /
    ? "ok $n - a replacement's ops are dumped in place\n" : "not ok $n - a replacement's ops are dumped in place\n# $ops";

# a package with method resolution data: its name, back-references and linearisation, each with its block
$stash = masked(TarnDumpTest::dump(\%DumpDerived::, 1));
$n++;
print $stash =~ /\n      NAME = "DumpDerived"\n      BACKREFS = 0x@\n        SV = PVAV\(/
      && $stash =~ /\n      LINORDER_WHICH = "dfs" \(0x@\)\n      CACHE_GEN = 0x@\n      PKG_GEN = 0x@\n      LINORDER_LINEAR_CURRENT = 0x@\n        SV = PVAV\(/
      && $stash =~ /\n      ISA = 0x@\n        SV = PVHV\(/
    ? "ok $n - a package's resolution data\n" : "not ok $n - a package's resolution data\n# $stash";
