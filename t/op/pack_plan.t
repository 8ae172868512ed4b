# pack and unpack of templates kept in compiled form. A template of plain numbers, bytes, strings and null
# fills is compiled the second time its text is used; the same template with a comment is never kept and
# goes through the general engines. Each case runs both ways and must give the same bytes, values, flags,
# warnings and messages: pack, unpack in list and scalar context, and the list assignment to lexicals that
# takes unpack's values straight into them, over targets that held every kind of value before. The bytes
# are checked against python3's struct where the letters have a counterpart there.
use Testkit;
use Innards;
use warnings;

my $big = 18446744073709551615;
my $rec = "record";
my @cases = (
    # template, arguments, python3's format (or undef)
    ['N n C a16 d', [1, 2, 3, 'record', 4.5], undef],
    ['N n C a16 d', [4294967295, 65535, 255, 'x' x 20, -1e300], undef],
    ['N n C a16 d>', [1, 2, 3, 'record', 4.5], '>IHB16sd'],
    ['N n C a16 d>', [4294967295, 65535, 255, 'x' x 20, -1e300], '>IHB16sd'],
    ['d< V', [-0.375, 12], '<dI'],
    ['V v c x2 f', [70000, 513, -5, 1.5], '<IHbxxf'],
    ['s S l L q Q j J', [-2, 65534, -70000, 4000000000, -5, $big, -1, 7], '=hHiIqQqQ'],
    ['s< S> l> L< q> Q< j> J<', [-2, 258, -70000, 4000000000, -5, $big, -1, 7], undef],
    ['s! S! i I i! I! l! L! n! N! v! V!', [-1, 2, -3, 4, -5, 6, -7, 8, -9, -10, -11, -12], undef],
    ['F d> f<', [0.1, -2.5, 3.25], undef],
    ['C*', [1, 2, 3, 4, 5], '=5B'],
    ['N*', [1, 2, 3], '>3I'],
    ['c*', [], undef],
    ['a* Z* A*', ['ab', 'cd', "ef  \0"], undef],
    ['Z* Z* C', ['a', 'b', 9], undef],
    ['A5 Z5 a5', ["a\tb \n", 'xyzzy', "q\0"], undef],
    ['a3 A3 Z3', ['abcdef', 'abcdef', 'abcdef'], undef],
    ['a1 Z1 A1 Z2', ['', '', '', 'hello'], undef],
    ['C3', [300, -1], undef],
    ['c2 C', [200, -200, 256], undef],
    ['n N d', ['12abc', undef, 'inf'], undef],
    ['x3 C x C', [1, 2], '=3xBxB'],
    ['x* N C', [1, 2], undef],
    ['a0 A0 Z0 C0 N0 x0 N', ['x', 'y', 'z', 1, 2, 3], undef],
    ['N2 n3', [1], undef],
    ['a3 N', ["\x{12c}ab", 5], undef],
    ['N a4 N', [1, "ab\x{100}", 2], undef],
    ['C a* C', [1, "\x{e9}\x{100}", 2], undef],
    ['n q< a2 C', [3, -3, 'zz', 200], undef],
    ['v', [1, 2, 3], undef],
);

my $mask = Innards::SVf_IOK() | Innards::SVf_NOK() | Innards::SVf_POK() | Innards::SVp_IOK() | Innards::SVp_NOK()
    | Innards::SVp_POK() | Innards::SVf_IVisUV() | Innards::SVf_ROK() | 0x20000000;
# The flags and type first: reading the value as text may add its text to it.
sub shape {
    my $flags = do {
        local $SIG{__WARN__} = sub { }; # the classes' first use warns of a missing base
        my $o = Innards::svref_2object(\$_[0]);
        join ' ', $o->FLAGS & $mask, $o->SvTYPE;
    };
    return "undef $flags" unless defined $_[0];
    return join ' ', "$_[0]", length($_[0]), utf8::is_utf8($_[0]) ? 'utf8' : 'bytes', $flags;
}
sub shapes { join ' | ', map { shape($_) } @_ }

# The result, the message of a death and the warnings, without the places they name.
sub capture {
    my ($code) = @_;
    my @warned;
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    my $got = eval { $code->() };
    my $all = join ' // ', defined $got ? $got : 'undef', $@, @warned;
    $all =~ s/ at \S+ line \d+\.\n//g;
    return $all;
}
sub general { "$_[0] # never kept\n" }
sub hx { unpack('H*', $_[0]) }

my %packed;
for my $c (@cases) {
    my ($t, $args) = @$c;
    # fresh arguments each time: a string read as a number keeps the number and warns only once
    my @kept = map { capture(sub { my @a = @$args; hx(pack($t, @a)) }) } 1 .. 3;
    my $plain = capture(sub { my @a = @$args; hx(pack(general($t), @a)) });
    is("@kept", "$plain $plain $plain", "pack '$t' kept and general");
    no warnings;
    $packed{$t} = pack(general($t), @$args);
}

# Arguments with get magic, references and text whose scan has side effects all give what the general
# engine gives, from wherever the kept plan hands over.
{
    package Counted;
    sub TIESCALAR { my ($class, $v) = @_; return bless { v => $v, n => 0 }, $class }
    sub FETCH { my $s = shift; $s->{n}++; return $s->{v} }
}
for my $case (['text', 'ab'], ['wide text', "a\x{100}"], ['a number', 7]) {
    my ($what, $value) = @$case;
    tie my $kept_arg, 'Counted', $value;
    tie my $general_arg, 'Counted', $value;
    my @kept = map { capture(sub { hx(pack('N a3 N', 1, $kept_arg, 2)) }) } 1 .. 2;
    my @plain = map { capture(sub { hx(pack(general('N a3 N'), 1, $general_arg, 2)) }) } 1 .. 2;
    is("@kept", "@plain", "pack with a tied argument of $what");
    is(tied($kept_arg)->{n}, tied($general_arg)->{n}, "a tied argument of $what is read as often");
}
my $ref = [1];
is(capture(sub { hx(pack('a32 N', $ref, 3)) . hx(pack('a32 N', $ref, 3)) }),
   capture(sub { hx(pack(general('a32 N'), $ref, 3)) . hx(pack(general('a32 N'), $ref, 3)) }),
   'pack of a reference as text');
{
    # A warning handler that makes a later argument wide text, after the plan has checked the arguments.
    my @late;
    my @results;
    for my $t ('C a2 N', general('C a2 N')) {
        local $SIG{__WARN__} = sub { $late[1] = "\x{100}z" };
        my @r;
        for (1 .. 2) {
            @late = (300, 'ab', 2);
            my $p = pack($t, @late);
            push @r, hx($p) . (utf8::is_utf8($p) ? ' utf8' : '');
        }
        push @results, "@r";
    }
    is($results[0], $results[1], 'a warning handler that changes a later argument');
}

# unpack: list and scalar context, and over data that ends early.
for my $c (@cases) {
    my ($t) = @$c;
    my $data = $packed{$t};
    for my $d ($data, substr($data, 0, length($data) - 1), substr($data, 0, 3), '') {
        my @kept = map { capture(sub { shapes(unpack($t, $d)) }) } 1 .. 2;
        my $plain = capture(sub { shapes(unpack(general($t), $d)) });
        is("@kept", "$plain $plain", "unpack '$t' of " . length($d) . " bytes");
        my $ks = capture(sub { shapes(scalar unpack($t, $d)) });
        my $gs = capture(sub { shapes(scalar unpack(general($t), $d)) });
        is($ks, $gs, "scalar unpack '$t' of " . length($d) . " bytes");
    }
}
is(capture(sub { join ',', unpack('N x9', 'abcdefgh') }), capture(sub { join ',', unpack(general('N x9'), 'abcdefgh') }),
   "'x' outside of the string dies alike");
is(capture(sub { join ',', unpack('a2 x*', 'abcd') }), capture(sub { join ',', unpack(general('a2 x*'), 'abcd') }),
   "'x*' after the start dies alike");
{
    my $wide = "\x{100}\x{41}\x{42}\x{43}\x{44}";
    my @kept = map { shapes(unpack('C a2 Z*', $wide)) } 1 .. 2;
    is("@kept", join(' ', (shapes(unpack(general('C a2 Z*'), $wide))) x 2), 'unpack of wide text');
}

# The list assignment into lexicals: a plan's values go straight into them. Two subs with the same targets,
# run over the same sequence of cases, so that their lexicals hold the same earlier values each time.
sub into_kept {
    my ($t, $d) = @_;
    my ($v1, $v2, $v3, $v4, $v5, $v6, $v7) = unpack($t, $d);
    return shapes($v1, $v2, $v3, $v4, $v5, $v6, $v7);
}
sub into_general {
    my ($t, $d) = @_;
    my ($v1, $v2, $v3, $v4, $v5, $v6, $v7) = unpack(general($t), $d);
    return shapes($v1, $v2, $v3, $v4, $v5, $v6, $v7);
}
for my $round (1 .. 2) {
    for my $c (@cases, reverse @cases) {
        my ($t) = @$c;
        my $d = $packed{$t};
        for my $part ($d, substr($d, 0, 5)) {
            my $k = capture(sub { into_kept($t, $part) });
            my $g = capture(sub { into_general($t, $part) });
            is($k, $g, "my (...) = unpack '$t' of " . length($part) . " bytes, round $round");
        }
    }
}
is(capture(sub { into_kept('N x9', 'abcdefgh') }), capture(sub { into_general('N x9', 'abcdefgh') }),
   'a dying unpack into lexicals');
{
    # Targets that held each kind of value, assigned without my: each takes what the general ops give it.
    my @before = (['undef', sub { undef }], ['an integer', sub { 5 }], ['a float', sub { -1.25 }],
                  ['a string', sub { 'old text' }], ['wide text', sub { "\x{100}z" }], ['a reference', sub { [] }],
                  ['an unsigned integer', sub { $big }], ['an integer read as text', sub { my $n = 3; my $s = "$n"; $n }]);
    my ($k1, $k2, $k3);
    my ($g1, $g2, $g3);
    for my $t ('N a3 d', 'd N a3', 'a3 d N', 'Q< c A2') {
        my $d = $packed{'N n C a16 d'};
        for my $b (@before) {
            my ($had, $old) = @$b;
            $_ = $old->() for $k1, $k2, $k3, $g1, $g2, $g3;
            ($k1, $k2, $k3) = unpack($t, $d);
            $_ = $old->() for $k1, $k2, $k3;
            ($k1, $k2, $k3) = unpack($t, $d);
            ($g1, $g2, $g3) = unpack(general($t), $d);
            is(shapes($k1, $k2, $k3), shapes($g1, $g2, $g3), "($t) into targets that held $had");
        }
    }
    # The input among the targets, and values that are not the whole right side.
    my (@input, @after, @arrays, @value);
    my ($x, $y, $p, $q, $r);
    my @two = (5, 6);
    for (1 .. 3) {
        ($x, $y) = ("abcdefgh", 0);
        ($x, $y) = unpack('a2 a3', $x);
        push @input, "$x $y";
        my $z = "abcdefgh";
        my $w;
        ($z, $w) = unpack('a2 a3', $z);
        push @input, "$z $w";
        ($p, $q, $r) = (1, unpack('a2 a3', 'abcdefgh'));
        push @after, "$p $q $r";
        my ($m, $n, $o) = (@two, unpack('a2 a3', 'abcdefgh'));
        push @arrays, "$m $n $o";
        my @list = (my ($u1, $u2) = unpack('N a2', 'abcdef'));
        push @value, "@list";
    }
    my @aliased;
    for (1 .. 3) {
        my ($s, $t) = ("abcdefgh", 0);
        for my $alias ($s) {
            ($s, $t) = unpack('a2 a3', $alias);
        }
        push @aliased, "$s $t";
    }
    is("@aliased", join(' ', ('ab cde') x 3), 'the input among the targets under another name');
    is("@input", join(' ', ('ab cde') x 6), 'the input among the targets');
    is("@after", join(' ', ('1 ab cde') x 3), 'unpack after another value');
    is("@arrays", join(' ', ('5 6 ab') x 3), 'unpack after an array');
    is("@value", join(' ', ('1633837924 ef') x 3), 'the assignment as a value');
}
{
    # An object in a target goes when the target takes its new value.
    package Watched;
    my $gone = 0;
    sub DESTROY { $gone++ }
    sub gone { $gone }
}
{
    my @seen;
    for my $t ('N a2', general('N a2')) {
        for (1 .. 3) {
            my ($m, $n) = (bless({}, 'Watched'), bless({}, 'Watched'));
            my $before = Watched::gone();
            ($m, $n) = unpack($t, 'abcdef');
            push @seen, Watched::gone() - $before;
        }
    }
    is("@seen", '2 2 2 2 2 2', 'objects in the targets are destroyed by the assignment');
}
{
    # A literal template, as programs write it.
    my $d = pack("N n C a16 d", 1, 2, 3, "record", 4.5);
    my $got = '';
    for (1 .. 3) {
        my ($a, $b, $c, $name, $f) = unpack("N n C a16 d", $d);
        $got .= join(',', $a, $b, $c, length $name, $f) . ';';
    }
    is($got, '1,2,3,16,4.5;' x 3, 'a literal template into five lexicals');
}

# python3's struct packs the same bytes.
my @oracle = grep { defined $_->[2] } @cases;
my $program = join '', "import struct, sys\n", map {
    my ($t, $args, $fmt) = @$_;
    my @py = map { /^-?[0-9][0-9.e+]*$/ ? $_ : 'b"' . $_ . '"' } @$args;
    "sys.stdout.write(struct.pack('$fmt', " . join(', ', @py) . ").hex() + '\\n')\n";
} @oracle;
my $scratch = defined $ENV{TARN_TEST_SCRATCH} && -d $ENV{TARN_TEST_SCRATCH} ? $ENV{TARN_TEST_SCRATCH} : "/tmp";
my $file = "$scratch/pack_plan_$$.py";
open(my $out, '>', $file) or die "cannot write $file: $!";
print $out $program;
close($out);
my @want = `python3 $file`;
unlink $file;
is(scalar(@want), scalar(@oracle), 'python3 packs every case');
for my $i (0 .. $#oracle) {
    my ($t, $args) = @{ $oracle[$i] };
    chomp(my $w = defined $want[$i] ? $want[$i] : '');
    is(hx(pack($t, @$args)), $w, "pack '$t' as python3's struct");
}
# Templates made at random from the letters that have plans, over random data and arguments; some are
# not valid, and those must die alike. Last, since each new text takes a slot of the kept templates.
srand(20261228);
my @letters = split //, 'cCsSlLqQjJiInNvVfdFaAZx';
sub pick { $_[int(rand(@_))] }
my $shown = 0;
my ($bad_pack, $bad_unpack) = (0, 0);
for my $n (1 .. 120) {
    my $t = join ' ', map {
        pick(@letters) . pick('', '', '', '!', '<', '>') . pick('', '', 1, 2, 3, 0, 7, '*');
    } 1 .. 1 + int(rand(4));
    my @args = map { pick(0, 1, -1, 255, 65536, -70000, 2.5, 'abc', "x y\0", '', 4294967296) } 1 .. int(rand(8));
    my $data = join '', map { chr(int(rand(256))) } 1 .. int(rand(40));
    my @kept = map { capture(sub { my @a = @args; hx(pack($t, @a)) }) } 1 .. 2;
    my $plain = capture(sub { my @a = @args; hx(pack(general($t), @a)) });
    $bad_pack++, $shown++ < 5 && print "# pack '$t': @kept / $plain\n" unless "@kept" eq "$plain $plain";
    my @kl = map { capture(sub { shapes(unpack($t, $data)) }) } 1 .. 2;
    my $gl = capture(sub { shapes(unpack(general($t), $data)) });
    my $ks = capture(sub { shapes(scalar unpack($t, $data)) });
    my $gs = capture(sub { shapes(scalar unpack(general($t), $data)) });
    my $ki = capture(sub { into_kept($t, $data) });
    my $gi = capture(sub { into_general($t, $data) });
    $bad_unpack++, $shown++ < 5 && print "# unpack '$t'\n" unless "@kl" eq "$gl $gl" && $ks eq $gs && $ki eq $gi;
}
is($bad_pack, 0, 'random templates pack alike');
is($bad_unpack, 0, 'random templates unpack alike');
done();
