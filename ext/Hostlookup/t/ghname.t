# Hostlookup::ghname against the hostname command, and its usage.
use Testkit;
use Hostlookup qw(ghname);
plan(3);

my $want = `hostname`;
chomp $want;
is(ghname(), $want, "the host name is the one hostname prints");
ok(defined(ghname()) && ghname() !~ /\0/, "it holds no zero byte");
dies_like(sub { &Hostlookup::ghname(1) }, qr/^Usage: Hostlookup::ghname\(\)/, "an argument croaks with the usage");
done();
