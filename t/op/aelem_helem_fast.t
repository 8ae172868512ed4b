# `$_[N]{KEY}` and `$name[N]{KEY}` with a constant N: found at once while the array and the reference are plain,
# and everything else (missing elements and keys, autovivification, ties and magic on the array, the element or
# the hash, overloading, references to other things, exists, delete, local, writes) decided as the general
# element fetches decide it. Each fused form is checked against the same access with a variable index.
use strict;
do "./fixtures/cases.tn" or die "fixtures: $@ $!";

sub died { my $code = shift; my @r = eval { $code->() }; $@ ? "died: " . ($@ =~ /^(.*?) at /)[0] : join ",", map { defined($_) ? $_ : "undef" } @r }
sub shown { my $v = shift; !defined $v ? "undef" : ref $v eq "HASH" ? "{" . join(",", map { "$_=" . shown($v->{$_}) } sort keys %$v) . "}" : ref $v ? ref $v : $v }
my ($zero, $one) = (0, 1);

{
    package Tiedhash;
    sub TIEHASH { bless { log => [], h => { k => "tied" } }, shift }
    sub FETCH { push @{ $_[0]{log} }, "F:$_[1]"; $_[0]{h}{ $_[1] } }
    sub STORE { push @{ $_[0]{log} }, "S:$_[1]"; $_[0]{h}{ $_[1] } = $_[2] }
    sub EXISTS { exists $_[0]{h}{ $_[1] } }
    sub DELETE { delete $_[0]{h}{ $_[1] } }
    sub FIRSTKEY { my @k = sort keys %{ $_[0]{h} }; $k[0] }
    sub NEXTKEY { my @k = grep { $_ gt $_[1] } sort keys %{ $_[0]{h} }; $k[0] }
    package Tiedscalar;
    sub TIESCALAR { my ($c, $v) = @_; my $n = 0; bless { v => $v, n => \$n }, $c }
    sub FETCH { ${ $_[0]{n} }++; $_[0]{v} }
    sub STORE { $_[0]{v} = $_[1] }
    package Tiedarray;
    sub TIEARRAY { my ($c, @v) = @_; bless { v => [@v], n => 0 }, $c }
    sub FETCH { $_[0]{n}++; $_[0]{v}[ $_[1] ] }
    sub FETCHSIZE { scalar @{ $_[0]{v} } }
    sub STORE { $_[0]{v}[ $_[1] ] = $_[2] }
    package Ovl;
    use overload '%{}' => sub { $_[0]->() }, fallback => 1;
}

# Reads: each through the fused form and the general one, with the same arguments.
sub read0 { $_[0]{k} }
sub read0_general { $_[$zero]{k} }
sub read1 { $_[1]{k} }
sub read1_general { $_[$one]{k} }
my @reads = (
    ["a hash reference", sub { +{ k => "v" } }],
    ["a blessed hash", sub { bless { k => "obj" }, "Some" }],
    ["a missing key", sub { +{ other => 1 } }],
    ["an undefined value", sub { undef }],
    ["a string under strict refs", sub { "name" }],
    ["an array reference", sub { [1] }],
    ["a code reference", sub { sub { 1 } }],
    ["a tied hash", sub { tie my %h, "Tiedhash"; \%h }],
    ["an overloaded hash dereference", sub { my %o = (k => "ovl"); bless sub { \%o }, "Ovl" }],
);
for my $r (@reads) {
    my ($what, $make) = @$r;
    my ($a1, $a2) = ($make->(), $make->());
    case("read $what", died(sub { read0($a1) }), died(sub { read0_general($a2) }));
    case("read $what: the argument after", shown($a1), shown($a2));
    my ($b1, $b2) = ($make->(), $make->());
    case("read $what as the second argument", died(sub { read1(0, $b1) }), died(sub { read1_general(0, $b2) }));
}
case("a missing second argument", died(sub { read1(1) }), "undef");
case("no arguments", died(sub { read0() }), "undef");

my $v = { k => "got" };
case("a read gives the value", read0($v), "got");
case("a missing key is not made by a read", join(",", map { defined($_) ? $_ : "undef" } read0({}), exists $v->{x} ? 1 : 0), "undef,0");

# A tied scalar as the argument: its value is fetched once per access, as the general fetch does.
{
    tie my $t1, "Tiedscalar", { k => "ts" };
    tie my $t2, "Tiedscalar", { k => "ts" };
    my @r = (read0($t1), read0_general($t2));
    case("a tied scalar argument", "@r", "ts ts");
    case("a tied scalar argument is fetched as often", ${ tied($t1)->{n} }, ${ tied($t2)->{n} });
}

# Writes, increments, exists, delete and local, fused and general side by side.
my @ops = (
    ["store into an undefined argument", sub { $_[0]{k} = 5; 1 }, sub { $_[$zero]{k} = 5; 1 }, sub { undef }],
    ["store into a hash", sub { $_[0]{k} = 5; 1 }, sub { $_[$zero]{k} = 5; 1 }, sub { +{ k => 1 } }],
    ["increment", sub { $_[0]{k}++ }, sub { $_[$zero]{k}++ }, sub { +{ k => 1 } }],
    ["add to a missing key", sub { $_[0]{k} += 3 }, sub { $_[$zero]{k} += 3 }, sub { +{} }],
    ["exists", sub { (exists $_[0]{k} ? 1 : 0) . (exists $_[0]{no} ? 1 : 0) },
        sub { (exists $_[$zero]{k} ? 1 : 0) . (exists $_[$zero]{no} ? 1 : 0) }, sub { +{ k => undef } }],
    ["exists on an undefined argument", sub { exists $_[0]{k} ? 1 : 0 }, sub { exists $_[$zero]{k} ? 1 : 0 }, sub { undef }],
    ["delete", sub { delete $_[0]{k} }, sub { delete $_[$zero]{k} }, sub { +{ k => "d", j => 2 } }],
    ["local", sub { my $h = $_[0]; my $in = do { local $_[0]{k} = "in"; $h->{k} }; "$in/" . (defined $h->{k} ? $h->{k} : "undef") },
        sub { my $h = $_[$zero]; my $in = do { local $_[$zero]{k} = "in"; $h->{k} }; "$in/" . (defined $h->{k} ? $h->{k} : "undef") },
        sub { +{ k => "out" } }],
    ["local of a missing key", sub { { local $_[0]{k} = 1 } exists $_[0]{k} ? 1 : 0 },
        sub { { local $_[$zero]{k} = 1 } exists $_[$zero]{k} ? 1 : 0 }, sub { +{} }],
    ["a nested element vivified", sub { $_[0]{k}{j} = 1; ref $_[0]{k} }, sub { $_[$zero]{k}{j} = 1; ref $_[$zero]{k} }, sub { +{} }],
    ["a store into a tied hash", sub { $_[0]{k} = "st"; join " ", @{ tied(%{ $_[0] })->{log} } },
        sub { $_[$zero]{k} = "st"; join " ", @{ tied(%{ $_[$zero] })->{log} } }, sub { tie my %h, "Tiedhash"; \%h }],
    ["a store into a read-only reference's target", sub { $_[0]{k} = 1 }, sub { $_[$zero]{k} = 1 }, sub { \"const" }],
);
for my $o (@ops) {
    my ($what, $fused, $general, $make) = @$o;
    my ($a1, $a2) = ($make->(), $make->());
    case($what, died(sub { $fused->($a1) }), died(sub { $general->($a2) }));
    case("$what: the argument after", shown($a1), shown($a2));
}

# A global array: the same fusion; a tied one and one whose element is later replaced take the general path.
our @ga = ({ k => "g0" }, { k => "g1" });
sub ga1 { $ga[1]{k} }
my @seen;
for my $i (1 .. 2) {
    push @seen, ga1();
    $ga[1] = { k => "new" } if $i == 1;
}
$ga[1] = "not a ref";
case("a global array's element, replaced mid-loop", join(" ", map { defined($_) ? $_ : "undef" } @seen[0, 1]), "g1 new");
case("a global element that is no reference", died(sub { ga1() }), "died: Can't use string (\"not a ref\") as a HASH ref while \"strict refs\" in use");
{
    our @ta;
    tie @ta, "Tiedarray", { k => "t0" }, { k => "t1" };
    sub ta1 { $ta[1]{k} }
    case("a tied array", ta1() . ta1(), "t1t1");
    case("a tied array's element fetched each time", tied(@ta)->{n}, 2);
}

# @_ in a loop whose argument changes from a hash reference to other things and back.
@seen = ();
for my $arg ({ k => 1 }, [2], { k => 3 }, undef, { k => 5 }) {
    push @seen, died(sub { read0($arg) });
}
case("arguments of changing kinds", "@seen", join(" ", "1", "died: Not a HASH reference", "3", "undef", "5"));

run_cases();
