# Values made at once by unpack, split and the other constructors: the dump of each shows the type, flags
# and buffer the step-by-step making gave, and under taint checks values made from tainted data are tainted.
do "./fixtures/cases.tn" or die "fixtures: $@ $!";
require ZuveDuzeva;
ZuveDuzeva::load("TarnDumpTest");
sub masked {
    my $t = shift;
    $t =~ s/0x[0-9a-f]*[1-9a-f][0-9a-f]*/0x@/g;
    return $t;
}
sub dumped { join "", map { masked(TarnDumpTest::dump($_, 0)) } @_ }

my @u = unpack("N q Q d a3 U", pack("N q Q d a3 U", 7, -5, 18446744073709551615, 2.5, "ab", 0x263a));
case("unpack's values", dumped(@u), <<'END');
SV = IV(0x@) at 0x@
  REFCNT = 1
  FLAGS = (IOK,pIOK)
  IV = 7
SV = IV(0x@) at 0x@
  REFCNT = 1
  FLAGS = (IOK,pIOK)
  IV = -5
SV = IV(0x@) at 0x@
  REFCNT = 1
  FLAGS = (IOK,pIOK,IsUV)
  UV = 18446744073709551615
SV = NV(0x@) at 0x@
  REFCNT = 1
  FLAGS = (NOK,pNOK)
  NV = 2.5
SV = PV(0x@) at 0x@
  REFCNT = 1
  FLAGS = (POK,pPOK)
  PV = 0x@ "ab\0"\0
  CUR = 3
  LEN = 8
SV = IV(0x@) at 0x@
  REFCNT = 1
  FLAGS = (IOK,pIOK)
  IV = 9786
END
my @f = split /,/, "x,\x{263a}y,,seven b";
case("split's fields", dumped(@f), <<'END');
SV = PV(0x@) at 0x@
  REFCNT = 1
  FLAGS = (POK,pPOK,UTF8)
  PV = 0x@ "x"\0 [UTF8 "x"]
  CUR = 1
  LEN = 8
SV = PV(0x@) at 0x@
  REFCNT = 1
  FLAGS = (POK,pPOK,UTF8)
  PV = 0x@ "\342\230\272y"\0 [UTF8 "\x{263a}y"]
  CUR = 4
  LEN = 8
SV = PV(0x@) at 0x@
  REFCNT = 1
  FLAGS = (POK,pPOK,UTF8)
  PV = 0x@ ""\0 [UTF8 ""]
  CUR = 0
  LEN = 8
SV = PV(0x@) at 0x@
  REFCNT = 1
  FLAGS = (POK,pPOK,UTF8)
  PV = 0x@ "seven b"\0 [UTF8 "seven b"]
  CUR = 7
  LEN = 8
END

# Made and freed many times over: each value keeps its own number or bytes.
my ($sum, $text) = (0, "");
for my $i (1 .. 2000) {
    my ($a, $b, $c, $d) = unpack("N n a2 d", pack("N n a2 d", $i, $i % 7, "z$i", $i / 4));
    $sum += $a + $b + $d;
    my @p = split /:/, "$i:$c:" . ($i * 3);
    $text = join("|", @p) if $i == 1999;
}
case("values made and freed in a loop", "$sum $text", "2507250 1999|z1|5997");

# Under -T, values made from tainted data carry the taint; values made from clean data do not.
my $child = <<'CHILD';
sub tainted { my $v = shift; !eval { eval("#" . substr($v, 0, 0)); 1 } }
my $dirty = substr($ENV{PATH}, 0, 0);
my $rec = pack("N n a4 d Q", 7, 8, "abc", 2.5, 18446744073709551615);
my @t = unpack("N n a4 d Q", $rec . $dirty);
my @c = unpack("N n a4 d Q", $rec);
my @ft = split /,/, "a,b,c$dirty";
my @fc = split /,/, "a,b,c";
print join(" ", map { join ",", map { tainted($_) ? 1 : 0 } @$_ } \@t, \@c, \@ft, \@fc), "\n";
CHILD
open(my $fh, ">", "value_make_child.tn") or die "child: $!";
print $fh $child;
close $fh;
my $out = `$^X -T value_make_child.tn 2>&1`;
unlink "value_make_child.tn";
case("taint of made values under -T", $out, "1,1,1,1,1 0,0,0,0,0 1,1,1 0,0,0\n");

run_cases();
