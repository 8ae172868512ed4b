# The TarnIO module: each import argument names a layer, whose module TarnIO::NAME is loaded unless the
# layer is known already
BEGIN { unshift @INC, "fixtures" }
use TarnIO;
my @cases;
sub check { push @cases, [@_] }

check(scalar(grep { $_ eq "TarnIO/probelayer.tmd" } keys %INC), 0, "nothing is loaded without arguments");
TarnIO->import("probelayer");
check($TarnIO::probelayer::loads, 1, "an unknown layer's module is loaded");
TarnIO->import("probelayer");
check($TarnIO::probelayer::loads, 1, "and only once");
TarnIO->import("unix", "tarnio");
check(scalar(grep { index($_, "TarnIO/unix") == 0 || index($_, "TarnIO/tarnio") == 0 } keys %INC), 0,
      "a built-in layer loads nothing");
my @warned;
{
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    my $ok = eval { TarnIO->import("nosuchlayer"); 1 };
    check($ok ? "returned" : "died: $@", "returned", "a layer without a module does not die");
}
check(scalar(@warned) . ":" . index($warned[0], "Can't locate TarnIO/nosuchlayer.tmd in \@INC"), "1:0",
      "it warns that the module is missing");
open(my $fh, "<:nosuchlayer", $0);
check(defined(fileno($fh)) ? "opened" : "failed", "failed", "an open naming the layer fails");

print "1.." . @cases . "\n";
my $n = 0;
print $_->[0] eq $_->[1] ? "ok " . ++$n . " - $_->[2]\n" : "not ok " . ++$n . " - $_->[2]: got '$_->[0]', want '$_->[1]'\n" for @cases;
