# The crossthread package loads its native part, which registers nothing, and refuses a native part of another
# version.
use Testkit;

ok(eval { require crossthread; 1 }, "crossthread loads") or print "# $@";
is($crossthread::VERSION, "1.32", "its version");
# the loader's own entry to the boot function aside
my @subs = grep { $_ ne "bootstrap" && defined &{"crossthread::$_"} } keys %crossthread::;
is("@subs", "", "no native sub exists in the package");

my $tarn = $^X;
my @cases = (
    ["the bootstrap parameter", 'require ZuveDuzeva; ZuveDuzeva::load("crossthread", "9.99")',
        qr/^crossthread object version 1.32 does not match bootstrap parameter 9\.99 at /],
    ["the package's version", 'package crossthread; $crossthread::VERSION = "0.01"; require ZuveDuzeva; ZuveDuzeva::load("crossthread")',
        qr/^crossthread object version 1.32 does not match \$crossthread::VERSION 0\.01 at /],
    ["a matching version", 'require ZuveDuzeva; ZuveDuzeva::load("crossthread", "1.32"); print "loaded\n"', qr/^loaded\n\z/],
);
for my $c (@cases) {
    my ($what, $code, $want) = @$c;
    my $out = `$tarn -e '$code' 2>&1`;
    like($out, $want, "$what");
}

done();
