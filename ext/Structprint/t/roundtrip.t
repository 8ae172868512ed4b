# Structprint: generated structures (nested arrays and hashes, references to scalars and references, strings
# with quotes, backslashes and wide characters, numbers, undef, objects, shared parts and cycles) printed
# under many combinations of the settings, evaluated back and compared with the original, sharing and
# cycles included.
use Structprint;
use Testkit;
no strict;

srand(2885);
my @classes = ("My::Thing", "Other", "A::B::C");
my @strings = ("plain", "x'y\\z", "with space", "\x{263a} smile", "caf\x{e9}", "", "0", "007", "-12", "3.25",
    "1e5", "\$not_var \@not_array", "line\nbreak", "tab\there", "12345678901", "\\", "'");

sub gen {
    my ($depth, $pool) = @_;
    my $r = rand();
    if (@$pool && $pool->[0] ne "unshared" && $r < 0.08) {
        return $pool->[int(rand(@$pool))];    # a part met before: shared, perhaps a cycle
    }
    if ($depth <= 0 || $r < 0.3) {
        my $k = int(rand(5));
        return $strings[int(rand(@strings))] if $k == 0;
        return int(rand(2000)) - 1000 if $k == 1;
        return undef if $k == 2;
        return rand(100) if $k == 3;
        return $strings[int(rand(@strings))] . int(rand(10));
    }
    my $kind = int(rand(5));
    my $v;
    if ($kind <= 1) {
        $v = [];
        push @$pool, $v;
        push @$v, gen($depth - 1, $pool) for 1 .. int(rand(5));
    } elsif ($kind <= 3) {
        $v = {};
        push @$pool, $v;
        $v->{$strings[int(rand(@strings))] . (int(rand(3)) ? "" : int(rand(9)))} = gen($depth - 1, $pool)
            for 1 .. int(rand(5));
    } else {
        my $inner = gen($depth - 1, $pool);
        $v = \$inner;
        push @$pool, $v;
    }
    $v = bless $v, $classes[int(rand(@classes))] if rand() < 0.2;
    return $v;
}

# The same shape, values and sharing: each reference of one side answers to one reference of the other.
sub same {
    my ($x, $y, $map, $path) = @_;
    return "$path: defined differs" if defined $x != defined $y;
    return "" unless defined $x;
    return "$path: ref differs (" . ref($x) . " / " . ref($y) . ")" if ref($x) ne ref($y);
    unless (ref $x) {
        return $x eq $y ? "" : "$path: '$x' ne '$y'";
    }
    # keyed by the original's references; for a deep copy by the copy's, since one original part may have
    # several copies, but each copy comes from one part
    my ($ax, $ay) = $map->{__copy} ? (0 + $y, 0 + $x) : (0 + $x, 0 + $y);
    if (exists $map->{$ax}) {
        return $map->{$ax} == $ay ? "" : "$path: sharing differs";
    }
    $map->{$ax} = $ay;
    my $type = Structprint_t::reftype($x);
    if ($type eq 'ARRAY') {
        return "$path: lengths" if @$x != @$y;
        for my $i (0 .. $#$x) {
            my $d = same($x->[$i], $y->[$i], $map, "$path\[$i]");
            return $d if $d;
        }
    } elsif ($type eq 'HASH') {
        return "$path: keys" if join("\0", sort keys %$x) ne join("\0", sort keys %$y);
        for my $k (sort keys %$x) {
            my $d = same($x->{$k}, $y->{$k}, $map, "$path\{$k}");
            return $d if $d;
        }
    } elsif ($type eq 'SCALAR' || $type eq 'REF') {
        return same($$x, $$y, $map, "\${$path}");
    }
    return "";
}

package Structprint_t;
sub reftype { my $s = "$_[0]"; $s =~ /(ARRAY|HASH|SCALAR|REF|CODE|GLOB)\(0x/ ? $1 : "" }
package main;

my @configs = (
    {},
    { Indent => 0 },
    { Indent => 1 },
    { Indent => 3 },
    { Sortkeys => 1 },
    { Quotekeys => 0, Sortkeys => 1 },
    { Pad => "# ", Indent => 1 },
    { Pad => "    " },
    { Varname => "thing" },
    { Pair => ": " eq "" ? "" : ',' },
    { Deepcopy => 1 },
    { Sortkeys => sub { [reverse sort keys %{$_[0]}] } },
    { Bless => "CORE::bless" },
);
my $cases = 0;
foreach my $n (1 .. 60) {
    # every other structure shares parts (and some have cycles): those need Purity to evaluate back
    my $shares = $n % 2;
    my @pool = $shares ? () : ("unshared");
    my $data = gen(4, \@pool);
    my $cyclic = 0;
    {
        # a cycle: some container holds a reference back to an ancestor (or itself)
        my @containers = grep { Structprint_t::reftype($_) =~ /ARRAY|HASH/ } @pool;
        if ($shares && $n % 3 == 0 && @containers) {
            my $c = $containers[-1];
            if (Structprint_t::reftype($c) eq 'ARRAY') { push @$c, $data } else { $c->{back} = $data }
            $cyclic = 1 if ref $data;
        }
    }
    my $cfg = $configs[$n % @configs];
    foreach my $purity (0, 1) {
        # without Purity a part met again is written as a reference into a value not yet assigned
        next if $shares && !$purity;
        my $d = Structprint->new([$data]);
        $d->Purity($purity);
        $d->$_($cfg->{$_}) foreach sort keys %$cfg;
        my $text = $d->Dump;
        my $var = "\$" . ($cfg->{Varname} || "VAR") . "1";
        my $code = $text;
        $code =~ s/^\Q$cfg->{Pad}\E//mg if defined $cfg->{Pad};
        my $got = eval "no strict; my $var; $code; $var";
        my $what = "structure $n, purity $purity, " . join(",", map { "$_=" . (ref $cfg->{$_} ? "code" : $cfg->{$_}) } sort keys %$cfg);
        if ($@) {
            ok(0, "$what: evaluates") or print map { "# $_\n" } $@, split /\n/, $text;
            next;
        }
        my $diff = $cfg->{Deepcopy} ? same_nosharing($data, $got) : same($data, $got, {}, "\$data");
        ok(!$diff, "$what: evaluated back, the same") or print "# $diff\n", map { "# $_\n" } split /\n/, $text;
        $cases++;
    }
}
ok($cases > 60, "enough structures compared");

# Deepcopy writes shared parts twice: the copy has the same values, each of its parts from one original part
sub same_nosharing { return same($_[0], $_[1], { __copy => 1 }, "\$data") }
done();
