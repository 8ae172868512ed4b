# A hash stays sound whatever code run while it is iterated or emptied does to it. The entry deleted
# under the iterator is freed only when the iterator moves on, and its value's destructor may then
# delete, insert, clear or undefine, or iterate the hash anew; a destructor run while the hash is
# emptied may fill it again.
print "1..22\n";
our %r;
our $destroyed;
our $action;
sub P::DESTROY {
    $destroyed++;
    my $id = $_[0]{id};
    if ($action eq "delete next") { delete $main::r{$id + 1} }
    elsif ($action eq "undef") { undef %main::r }
    elsif ($action eq "clear") { %main::r = () }
    elsif ($action eq "insert") { $main::r{"new$id"} = $id if $id <= 100 }
    elsif ($action eq "keys") { my $n = keys %main::r }
    elsif ($action eq "each") { my @pair = each %main::r }
}

my @actions = ("delete next", "undef", "clear", "insert", "keys", "each");
my $t = 0;
for $action (@actions) {
    $destroyed = 0;
    %r = ();
    $r{$_} = bless({id => $_}, "P") for 1 .. 200;
    my $steps = 0;
    my $bad = 0;
    while (my ($k, $v) = each %r) {
        # every pair handed out is a live entry: an object under its own key, or an inserted number
        $bad++ unless ref($v) ? $v->{id} eq $k : $k eq "new$v";
        undef $v;
        delete $r{$k};
        last if ++$steps > 1000;
    }
    $t++; print "not " unless $bad == 0 && $steps <= 1000; print "ok $t - $action: each hands out live pairs and ends\n";
    %r = ();
    $t++; print "not " unless $destroyed == 200 && !%r; print "ok $t - $action: every object is destroyed once\n";
}

# Without a destructor: the entry under the iterator is deleted, then every other one.
my %h;
$h{$_} = $_ for 1 .. 50;
my $steps = 0;
while (my ($k) = each %h) {
    delete $h{$k};
    delete $h{$_} for 1 .. 50;
    $steps++;
}
$t++; print "not " unless $steps == 1 && !%h; print "ok $t - deleting the entries after the current one ends the iteration\n";

# Emptying a small hash whose destructors store enough keys to grow it.
our %g;
our $grown = 0;
sub G::DESTROY { $main::g{"x$_"} = $_ for 1 .. 50; $grown++ }
$g{$_} = bless({}, "G") for 1 .. 3;
%g = ();
$g{a} = 1;
$t++; print "not " unless $grown == 3 && keys(%g) == 1 && $g{a} == 1;
print "ok $t - a hash refilled by destructors while it is emptied ends empty and works afterwards\n";

# The hints hash is copied for an inner block while its iterator stands on a deleted entry.
my $pair;
BEGIN { $^H |= 0x20000; $^H{"k$_"} = $_ for 1 .. 5; my ($k) = each(%^H); delete $^H{$k}; }
{ BEGIN { $^H{inner} = 1 } }
BEGIN { my @p = each(%^H); $pair = "$p[0]" eq "k$p[1]" ? "live" : "bad" }
$t++; print "not " unless $pair eq "live"; print "ok $t - iterating the hints hash goes on after it was copied\n";

# The entry deleted under the iterator outlives a rebuild of the hash with private keys: keys chosen
# to share the low bits of their hash make a chain long enough for the rebuild.
my %c = (c62 => 0);
my ($gone) = each %c;
delete $c{$gone};
$c{$_} = 1 for qw(c115 c180 c212 c423 c505 c565 c579 c609 c702 c804 c813 c886 c888 c918 c928 c933 c960
    c975 c982 c1002 c1018 c1025 c1093);
my $count = keys %c; # frees the deleted entry and starts the iteration over
my $seen = 0;
while (my ($k) = each %c) { $seen++ }
my %fresh = (c62 => 5);
$t++; print "not " unless $count == 23 && $seen == 23 && $fresh{c62} == 5;
print "ok $t - the deleted entry's key is freed the way the rebuilt hash frees keys\n";

# A destructor drops the last reference to the hash that is being changed.
our $ref;
our $gone;
sub L::DESTROY { $gone++; undef $main::ref }
my @drops = (
    sub { while (my ($k, $v) = each %$ref) { undef $v; delete $ref->{$k} } }, "each and delete",
    sub { %$ref = () }, "clearing",
    sub { undef %$ref }, "undefining",
    sub { delete $ref->{1} }, "deleting one key",
    sub { delete @$ref{1, 2, 3} }, "deleting a slice",
    sub { my ($k) = each %$ref; delete $ref->{$k}; my $n = keys %$ref }, "restarting the iteration",
);
for (my $c = 0; $c < @drops; $c += 2) {
    $gone = 0;
    $ref = {};
    $ref->{$_} = bless({}, "L") for 1 .. 5;
    $drops[$c]->();
    undef $ref;
    $t++; print "not " unless $gone == 5; print "ok $t - $drops[$c + 1] survives losing the hash\n";
}
