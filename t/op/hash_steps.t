# Hash entries keep their key's hash beside the chain link: stores, fetches, exists, delete, iteration and
# growth over many keys of every kind (bytes, UTF-8, Latin-1 text given as UTF-8, binary, empty, long) give
# what a tied hash (the general path) gives, the order of keys stays as it was, and the hashes made from
# compile-time hints and by presizing hold every key.
do "./fixtures/cases.tn" or die "fixtures: $@ $!";

package StdHash;
sub TIEHASH { bless {}, $_[0] }
sub STORE { $_[0]{$_[1]} = $_[2] }
sub FETCH { $_[0]{$_[1]} }
sub EXISTS { exists $_[0]{$_[1]} }
sub DELETE { delete $_[0]{$_[1]} }
sub CLEAR { %{$_[0]} = () }
sub FIRSTKEY { my $a = keys %{$_[0]}; each %{$_[0]} }
sub NEXTKEY { each %{$_[0]} }
sub SCALAR { scalar %{$_[0]} }
package main;

my @kinds = (
    ["byte keys", sub { "key$_[0]" }],
    ["UTF-8 keys", sub { "\x{263a}$_[0]\x{100}" }],
    ["Latin-1 text given as UTF-8", sub { my $k = "\xe9t\xe9$_[0]"; utf8::upgrade($k); $k }],
    ["Latin-1 bytes", sub { "\xe9t\xe9$_[0]" }],
    ["binary keys", sub { "\0\xff" . pack("N", $_[0]) . "\x80" }],
    ["long keys", sub { ("x" x 300) . $_[0] }],
);
for my $kind (@kinds) {
    my ($what, $key) = @$kind;
    my (%h, %t);
    tie %t, 'StdHash';
    my $n = 3000;
    for my $i (1 .. $n) { $h{$key->($i)} = $i; $t{$key->($i)} = $i }
    $h{""} = "empty";
    $t{""} = "empty";
    my ($got, $want) = (0, 0);
    for my $i (1 .. $n) { $got += $h{$key->($i)}; $want += $t{$key->($i)} }
    case("$what: every key fetched", $got, $want);
    case("$what: the count", scalar(keys %h), scalar(keys %t));
    case("$what: the empty key", $h{""}, "empty");
    my @missing = grep { exists $h{$key->($_)} } $n + 1 .. $n + 200;
    case("$what: absent keys do not exist", scalar(@missing), 0);
    delete $h{$key->($_)} for grep { $_ % 3 } 1 .. $n;
    delete $t{$key->($_)} for grep { $_ % 3 } 1 .. $n;
    my @left = grep { exists $h{$key->($_)} } 1 .. $n;
    case("$what: the keys left by delete", join(",", @left[0 .. 4]) . " " . scalar(@left),
         join(",", grep { exists $t{$key->($_)} } 1 .. 15) . " " . scalar(grep { exists $t{$key->($_)} } 1 .. $n));
    my ($sum, $count) = (0, 0);
    while (my ($k, $v) = each %h) { $sum += $v if $v ne "empty"; $count++ }
    case("$what: each walks the rest", "$count $sum", scalar(keys %t) . " " . eval { my $s = 0; $s += $_ for grep { $_ ne "empty" } values %t; $s });
    keys(%h) = 20000;
    my $still = grep { exists $h{$key->($_ * 3)} } 1 .. $n / 3;
    case("$what: the keys after presizing", $still, $n / 3);
    while (my ($k, $v) = each %h) { delete $h{$k} if $v ne "empty" && $v % 2 }
    case("$what: delete during each", scalar(keys %h), 1 + grep { !($_ % 2) } map { $_ * 3 } 1 .. $n / 3);
    my %copy = %h;
    case("$what: a copy holds the same", join(",", map { $copy{$_} } sort keys %h), join(",", map { $h{$_} } sort keys %h));
    my @k = map { $key->($_) } 1 .. 5;
    for my $k (@k) { $h{$k} = "again" }
    case("$what: stored again after the deletes", join(",", @h{@k}), "again,again,again,again,again");
}

# Reads with keys computed at run time: plain byte keys are found or known absent at once; every other
# key and hash goes the general way, and both give the same values, warnings and errors.
sub died { my $code = shift; eval { $code->(); 1 } ? "lived" : ($@ =~ /^(.*?) at /)[0] }
{
    my $e = "\xe9";
    my $e_utf8 = $e;
    utf8::upgrade($e_utf8);
    my %p = ("a" => 1, "" => "empty", "\0b" => "nul", $e => "latin", "\x{263a}" => "smile", 7 => "seven", "k" x 200 => "long");
    my %u = %p;
    $u{$e_utf8} = "stored as text";
    tie my %t, 'StdHash';
    %t = %p;
    my %empty;
    my @keys = ("a", "", "\0b", $e, $e_utf8, "\x{263a}", 7, 7.0, "7", "07", "k" x 200, "missing", "A");
    for my $i (0 .. $#keys) {
        my $k = $keys[$i];
        my $show = sub { my $v = shift; defined $v ? $v : "u" };
        my $key = "$k";
        case("read $i: a plain hash", $show->($p{$key}), $show->($t{$key}));
        case("read $i: the key as it is", $show->($p{$k}), $show->($t{$k}));
        case("read $i: the key stored as text", $show->($u{$key}), $show->($u{ my $c = $k }));
        case("read $i: an empty hash", $show->($empty{$key}), "u");
    }
    case("reads create nothing", join(",", scalar(keys %p), scalar(keys %empty)), "7,0");
    my $n = 0;
    my %count;
    $count{"w" . ($_ % 10)}++ for 1 .. 100;
    $n += $count{"w$_"} for 0 .. 9;
    case("reads of counts", $n, 100);

    my %lock = (a => 1, b => 2);
    Internals::SvREADONLY(%lock, 1);
    my $zz = "z" . "z";
    case("a restricted hash, an allowed key", $lock{"a" . ""}, 1);
    case("a restricted hash, a disallowed key", died(sub { my $x = $lock{$zz} }),
         "Attempt to access disallowed key 'zz' in a restricted hash");
    delete $lock{a};
    case("a restricted hash, a deleted key", died(sub { my $x = $lock{"a" . ""}; die "def\n" if defined $x }), "lived");
    Internals::SvREADONLY(%lock, 0);

    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] =~ /^(.*?) at / };
    use warnings;
    my $sum = 0;
    my $k2 = "no" . "ne";
    $sum += $p{$k2};
    case("an absent key warns as undefined", "@w", 'Use of uninitialized value in addition (+)');
}

# The order of keys depends only on the buckets and the order within them.
my %o;
$o{"k$_"} = $_ for 1 .. 2000;
case("the order of 2000 keys", join(" ", (keys %o)[0 .. 11]),
     "k1985 k1280 k1805 k1736 k1381 k1700 k1759 k572 k1711 k806 k1882 k413");
delete $o{"k$_"} for 1 .. 1500;
keys(%o) = 9000;
case("the order after deletes and presizing", join(" ", (keys %o)[0 .. 11]),
     "k2000 k1731 k1906 k1994 k1531 k1836 k1918 k1981 k1824 k1660 k1698 k1747");

# Integers' decimal text, as interpolated keys read it, around every power of ten and at the ends of the
# signed and unsigned ranges.
{
    my ($p, @bad) = (1);
    for my $digits (1 .. 18) {
        my $nines = $p * 10 - 1;
        push @bad, $p unless "$p" eq "1" . ("0" x ($digits - 1));
        push @bad, $nines unless "$nines" eq "9" x $digits;
        my ($up, $neg) = ($p + 1, -$p - 1);
        push @bad, $up unless "k$up" eq ($digits == 1 ? "k2" : "k1" . ("0" x ($digits - 2)) . "1");
        push @bad, $neg unless "$neg" eq "-$up";
        $p *= 10;
    }
    case("integer text around the powers of ten", "@bad", "");
    my %k;
    $k{"n$_"} = $_ for 9223372036854775807, -9223372036854775807 - 1, 18446744073709551615, 0, -1, 99, 100;
    case("integer text at the ends of the ranges", join(" ", sort keys %k),
         "n-1 n-9223372036854775808 n0 n100 n18446744073709551615 n9223372036854775807 n99");
}

# Compile-time hints read back as a hash.
sub hints { (caller(0))[10] }
my $hints;
{
    BEGIN { $^H{"hint$_"} = $_ for 1 .. 40; $^H{"hint7"} = "seven" }
    $hints = hints();
}
case("hints: every key", join(",", map { $hints->{"hint$_"} } 1 .. 8), "1,2,3,4,5,6,seven,8");
case("hints: the count", scalar(grep { /^hint/ } keys %$hints), 40);

run_cases();
