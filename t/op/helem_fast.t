# Hash elements with a constant key, on lexical hashes, hash references and globals: found at once in a plain
# hash, and everything the general lookup decides (ties, magic, restricted hashes, autovivification, local,
# deferred elements, overloading) decided the same.
do "./fixtures/cases.tn" or die "fixtures: $@ $!";

sub died { my $code = shift; eval { $code->(); 1 } ? "lived" : ($@ =~ /^(.*?) at /)[0] }

# Plain hashes, read and written through each form of access.
my %h = (n => 1, step => 2);
my $r = { n => 10, step => 20 };
our %g = (n => 100, step => 200);
for my $k (1 .. 3) { $h{n} += $h{step}; $r->{n} += $r->{step}; $g{n} += $g{step} }
case("a lexical hash", "$h{n} $h{step}", "7 2");
case("a hash reference", "$r->{n} $r->{step}", "70 20");
case("a global hash", "$g{n} $g{step}", "700 200");
my $obj = bless { count => 0 }, "Thing";
sub Thing::bump { my $self = shift; $self->{count}++; $self->{count} }
$obj->bump for 1 .. 4;
case("an object's field", $obj->bump, 5);
my @seen;
for my $hr ({ n => "a" }, { n => "b" }, { other => 1 }, { n => "d" }) { push @seen, defined $hr->{n} ? $hr->{n} : "-" }
case("one op over several hashes", "@seen", "a b - d");

# Missing keys: undef for an rvalue, created by an lvalue, autovivified below.
my %m = (a => 1);
my $missing = $m{b};
case("a missing key reads undef", defined $missing ? "def" : "undef", "undef");
case("and is not created", join(",", sort keys %m), "a");
$m{b} = 2;
case("an assignment creates it", join(",", map { "$_=$m{$_}" } sort keys %m), "a=1,b=2");
my %v = (list => undef, deep => undef);
$v{list}[1] = "x";
$v{deep}{inner} = "y";
$v{fresh}{inner} = "z";
case("an undefined value vivified into an array", ref($v{list}) . " " . scalar(@{ $v{list} }), "ARRAY 2");
case("and into a hash", ref($v{deep}) . " $v{deep}{inner} $v{fresh}{inner}", "HASH y z");
my $u;
$u->{a}{b} = 1;
case("an undefined lexical vivified through", ref($u) . ref($u->{a}) . $u->{a}{b}, "HASHHASH1");
my $rv = { a => 1 };
my $probe = $rv->{none}{deeper};
case("an rvalue below a missing key vivifies the middle", exists $rv->{none} ? "made" : "not", "made");

# Element references, aliases and deferred elements.
my %e = (a => 1);
case("the same element each time", \$e{a} == \$e{a} ? "same" : "other", "same");
sub set_first { $_[0] = "set" }
set_first($e{a});
set_first($e{late});
case("a sub argument writes the element", "$e{a} $e{late}", "set set");
sub look_only { 1 }
look_only($e{never});
case("a deferred element not written is not created", exists $e{never} ? "made" : "not", "not");
for my $alias ($e{a}) { $alias = "aliased" }
case("a foreach alias", $e{a}, "aliased");
{
    my %lv = (a => 1);
    sub lv_elem :lvalue { $lv{a} }
    lv_elem() = 9;
    case("an lvalue sub returning an element", $lv{a}, 9);
}

# local, exists and delete keep their meaning.
my %l = (a => "outer");
my $lr = { a => "outer" };
our %lg = (a => "outer");
sub show_l { "$l{a}/$lr->{a}/$lg{a}" }
{
    local $l{a} = "inner";
    local $lr->{a} = "inner";
    local $lg{a} = "inner";
    case("local elements inside", show_l(), "inner/inner/inner");
}
case("local elements after", show_l(), "outer/outer/outer");
{
    local $l{b} = "new";
}
case("a localised new key is gone after", exists $l{b} ? "kept" : "gone", "gone");
my %x = (a => 1, b => undef);
case("exists", join("", map { exists $x{$_} ? 1 : 0 } "a", "b", "c"), "110");
delete $x{a};
case("delete, then read", defined $x{a} ? "def" : "undef", "undef");
case("delete, then exists", exists $x{a} ? 1 : 0, 0);

# Keys that look like numbers, and UTF-8 keys.
my %num;
$num{1} = "one";
$num{01} = "zero-one";
$num{"01"} = "string";
$num{1.50} = "float";
$num{-2} = "minus";
case("numeric keys", join(",", map { "$_=$num{$_}" } sort keys %num), "-2=minus,01=string,1=zero-one,1.5=float");
case("read back by constant", "$num{1} $num{'01'} $num{1.5} $num{-2}", "zero-one string float minus");
{
    use utf8;
    my %w;
    $w{"é"} = "latin";
    $w{"ĀĂ"} = "wide";
    my $byte = "\xe9";
    case("a UTF-8 key that fits in a byte matches its byte form", $w{$byte}, "latin");
    case("a wide key", $w{"ĀĂ"}, "wide");
    $w{"é"} .= "!";
    case("written again", $w{"\xe9"}, "latin!");
    my @wide = grep { length($_) == 2 } keys %w;
    case("the wide key keeps its characters", length($wide[0]) . " " . ord(substr($wide[0], 1)), "2 258");
}

# keys order: a hash filled through constant keys lists its keys as one filled through variables.
my (%c, %d);
$c{alpha} = 1; $c{beta} = 2; $c{gamma} = 3; $c{delta} = 4; $c{eps} = 5; $c{zeta} = 6; $c{eta} = 7; $c{theta} = 8;
$d{$_} = 1 for qw(alpha beta gamma delta eps zeta eta theta);
$c{beta}++; $c{eps} .= "x"; my $t = $c{alpha} + $c{theta};
case("keys order", join(",", keys %c), join(",", keys %d));

# Uninitialized values still name the element.
{
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] =~ /^(.*?) at / ? $1 : $_[0] };
    use warnings;
    my %uh = (n => undef);
    my $ur = { n => undef };
    my $sum = $uh{n} + 1;
    $sum = $ur->{n} + 1;
    $sum = $uh{none} + 1;
    case("uninitialized warnings", join("|", @w),
         'Use of uninitialized value $uh{"n"} in addition (+)|Use of uninitialized value in addition (+)'
         . '|Use of uninitialized value $uh{"none"} in addition (+)');
}

# Restricted hashes: existing keys read and written, others refused with the same messages.
my %lock = (a => 1, b => 2);
Internals::SvREADONLY(%lock, 1);
my $lockr = \%lock;
case("a restricted hash reads a key", "$lock{a} $lockr->{b}", "1 2");
$lock{a} = 5;
$lockr->{b} = 6;
case("and writes one", "$lock{a} $lock{b}", "5 6");
case("a disallowed read", died(sub { my $x = $lock{zz} }), "Attempt to access disallowed key 'zz' in a restricted hash");
case("a disallowed read through a reference", died(sub { my $x = $lockr->{zz} }),
     "Attempt to access disallowed key 'zz' in a restricted hash");
case("a disallowed store", died(sub { $lock{zz} = 1 }), "Attempt to access disallowed key 'zz' in a restricted hash");
delete $lock{a};
case("a deleted key of a restricted hash reads undef", died(sub { my $x = $lock{a}; die "def\n" if defined $x }), "lived");
$lock{a} = 7;
case("and can be stored again", $lock{a}, 7);
case("and exists again", exists $lock{a} ? join(",", sort keys %lock) : "absent", "a,b");
Internals::SvREADONLY($lock{b}, 1);
case("a read-only value", died(sub { $lock{b} = 1 }), "Modification of a read-only value attempted");

# Tied hashes see every access, with the key.
{
    package Logged;
    our @log;
    sub TIEHASH { bless { data => {} }, shift }
    sub FETCH { push @log, "F:$_[1]"; $_[0]{data}{ $_[1] } }
    sub STORE { push @log, "S:$_[1]=$_[2]"; $_[0]{data}{ $_[1] } = $_[2] }
    sub EXISTS { exists $_[0]{data}{ $_[1] } }
    sub DELETE { delete $_[0]{data}{ $_[1] } }
}
tie my %tied, "Logged";
my $tr = \%tied;
$tied{a} = 1;
my $got = $tied{a} + $tr->{a};
$tr->{b} = 2;
case("a tied hash", "$got @Logged::log", "2 S:a=1 F:a F:a S:b=2");
my %filled = (a => "underneath");
tie %filled, "Logged";
@Logged::log = ();
my $fr = \%filled;
my $fget = (defined $filled{a} ? "def" : "undef") . (defined $fr->{a} ? "def" : "undef");
case("a hash tied over its contents", "$fget @Logged::log", "undefundef F:a F:a");

# Other magic: the environment through its hash and a reference to it.
$ENV{TARN_HELEM_FAST} = "env value";
my $envr = \%ENV;
case("the environment", $envr->{TARN_HELEM_FAST}, "env value");
$envr->{TARN_HELEM_FAST} = "changed";
case("a store reaches the environment", `echo \$TARN_HELEM_FAST`, "changed\n");

# A lexical that is not a plain hash reference.
{
    package Count;
    sub TIESCALAR { my $n = 0; bless \$n, shift }
    sub FETCH { ${ $_[0] }++; return +{ k => "fetched" } }
}
tie my $ts, "Count";
my $tv = $ts->{k};
$tv .= $ts->{k};
case("a tied scalar holding a reference", "$tv " . ${ tied $ts }, "fetchedfetched 2");
{
    package Over;
    use overload '%{}' => sub { { k => "overloaded" } }, fallback => 1;
}
my $ov = bless { k => "own" }, "Over";
case("an overloaded hash dereference", $ov->{k}, "overloaded");
my $ar = [1];
case("an array reference", died(sub { my $x = $ar->{k} }), "Not a HASH reference");
my $str = "name";
case("a string under strict refs", died(sub { use strict; my $x = $str->{k} }),
     'Can\'t use string ("name") as a HASH ref while "strict refs" in use');

run_cases();
