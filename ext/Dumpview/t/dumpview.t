# Dumps to standard error, reference counts by hand, the pad report, globs of subs and the op-loop switch.
# What goes to standard error is read back from a child running the same calls.
use Testkit;
use Dumpview;

my $tarn = $^X;
my $file = "/tmp/dumpview_$$.tn";
sub stderr_of {
    my ($code) = @_;
    open(my $fh, ">", $file) or die "$file: $!";
    print $fh "use Dumpview;\n$code\n";
    close $fh;
    my $out = `$tarn $file 2>&1 >/dev/null`;
    unlink $file;
    return $out;
}

# Reference counts of the values themselves.
{
    my $x = "fresh";
    is(Dumpview::SvREFCNT($x), 1, "a fresh lexical's count is 1");
    my $r = \$x;
    is(Dumpview::SvREFCNT($x), 2, "a reference adds one");
    ok(\(Dumpview::SvREFCNT_inc($x)) == \$x, "SvREFCNT_inc returns the value itself");
    is(Dumpview::SvREFCNT($x), 3, "and raised the count");
    ok(\(Dumpview::SvREFCNT_dec($x)) == \$x, "SvREFCNT_dec returns the value itself");
    is(Dumpview::SvREFCNT($x), 2, "and lowered it again");
}

# The op loop switch.
# A build with the -D tracing starts in the debugging loop, any other in the standard one.
my $starts_debug = `$^X -D1 -e 1 2>&1` =~ /Recompile tarn with -DDEBUGGING/ ? 0 : 1;
is(Dumpview::runops_debug() ? 1 : 0, $starts_debug, "the loop the build starts in runs");
is(Dumpview::runops_debug(1) ? 1 : 0, $starts_debug, "switching reports the loop before");
is(Dumpview::runops_debug(0) ? 1 : 0, 1, "the debugging loop was in force");
is(Dumpview::runops_debug() ? 1 : 0, 0, "and the standard one is back");

# Globs of subs.
sub named { 1 }
is(Dumpview::CvGV(\&named), "*main::named", "CvGV of a named sub");
ok(!defined Dumpview::CvGV([]), "CvGV of anything else is undef");
ok(!defined Dumpview::CvGV("named"), "also of a name");

# Memory statistics.
dies_like(sub { Dumpview::fill_mstats(1) }, qr/^Cannot report mstats without Tarn malloc/, "fill_mstats");
dies_like(sub { Dumpview::mstats_fillhash(my %h) }, qr/^Cannot report mstats without Tarn malloc/, "mstats_fillhash");
dies_like(sub { Dumpview::mstats2hash(1, my %h) }, qr/^Cannot report mstats without Tarn malloc/, "mstats2hash");
dies_like(sub { Dumpview::fill_mstats() }, qr/^Usage: Dumpview::fill_mstats\(sv, level= 0\)/, "its usage");
is(stderr_of('Dumpview::mstat()'), "Dumpview::mstat: : tarn not compiled with MYMALLOC\n", "mstat with its default text");
is(stderr_of('Dumpview::mstat("here")'), "here: tarn not compiled with MYMALLOC\n", "mstat with a text");

# Dumps.
like(stderr_of('my $x = "abc"; Dumpview::Dump($x)'), qr/^SV = PV\(0x[0-9a-f]+\) at 0x[0-9a-f]+\n  REFCNT = 1\n  FLAGS = \(PADMY,POK,pPOK\)\n  PV = 0x[0-9a-f]+ "abc"\\0\n/,
    "Dump shows the variable itself, indented by 2");
like(stderr_of('$Dumpview::pv_limit = 3; my $x = "abcdefgh"; Dumpview::Dump($x)'), qr/  PV = 0x[0-9a-f]+ "abc"\.\.\.\\0\n/,
    "pv_limit cuts the string shown");
my $two = stderr_of('Dumpview::DumpArray(1, 7, "s")');
like($two, qr/^Elt No\. 0  0x[0-9a-f]+\nSV = IV\(.*\n(  .*\n)*Elt No\. 1  0x[0-9a-f]+\nSV = PV\(/, "DumpArray numbers each value and dumps it");
like(stderr_of('Dumpview::DumpProg()'), qr/^dumpindent is 4 at .* line 2\.\n\{\n1 +TYPE = leave/, "DumpProg warns and dumps the main program");

# The pad report counts every slot, the last one too.
my $report = stderr_of('sub last_one { my $s = $_[0] } last_one("x" x 40); my $r = Dumpview::DeadCode(); print STDERR "[", ref($r), " ", scalar(@$r), "]\n"');
like($report, qr/^GVGV::GV = 0x[0-9a-f]+\t"main" :: "last_one"\n    level 1: refs: 0, strings: \d+ in 1,\targsarray: \d+, argsstrings: 0\n/m,
    "a sub's only lexical, the pad's last slot, is counted");
like($report, qr/^total: refs: \d+, strings: \d+ in \d+\targsarray: \d+, argsstrings: \d+\n\[ARRAY 0\]\n\z/m, "the grand total, and an empty array back");
my $busy = stderr_of('sub running { Dumpview::DeadCode() } running()');
like($busy, qr/"main" :: "running"\n  busy\n/, "a running sub is busy");

done();
