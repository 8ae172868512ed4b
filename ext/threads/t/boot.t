# The threads package loads its native part, which registers nothing, and refuses a native part of another
# version.
use Testkit;

ok(eval { require threads; 1 }, "threads loads") or print "# $@";
is($threads::VERSION, "1.75", "its version");
# the loader's own entry to the boot function aside
my @subs = grep { $_ ne "bootstrap" && defined &{"threads::$_"} } keys %threads::;
is("@subs", "", "no native sub exists in the package");

my $tarn = $^X;
my @cases = (
    ["the bootstrap parameter", 'require ZuveDuzeva; ZuveDuzeva::load("threads", "9.99")',
        qr/^threads object version 1.75 does not match bootstrap parameter 9\.99 at /],
    ["the package's version", 'package threads; $threads::VERSION = "0.01"; require ZuveDuzeva; ZuveDuzeva::load("threads")',
        qr/^threads object version 1.75 does not match \$threads::VERSION 0\.01 at /],
    ["a matching version", 'require ZuveDuzeva; ZuveDuzeva::load("threads", "1.75"); print "loaded\n"', qr/^loaded\n\z/],
);
for my $c (@cases) {
    my ($what, $code, $want) = @$c;
    my $out = `$tarn -e '$code' 2>&1`;
    like($out, $want, "$what");
}

done();
