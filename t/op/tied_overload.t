# A tied scalar as the operand of an operator or a numeric function: FETCH runs once, before overloading is
# looked for, and the operator overloads (or not) by the value fetched, never by what the variable held before
# it was tied; a truth test too judges the value fetched.
# Every way of reaching the variable (a package variable, a lexical, a loop alias, a dereference) agrees.
use Testkit;

package Ov;
use overload
    '+' => sub { S('+', @_) }, '-' => sub { S('-', @_) }, '*' => sub { S('*', @_) },
    '/' => sub { S('/', @_) }, '**' => sub { S('**', @_) }, '.' => sub { S('.', @_) },
    map { my $op = $_; ($op => sub { S($op, @_) }) } qw(% & | ^ == != < > <= >= <=> eq ne lt gt le ge cmp x << >>
        neg ! ~ abs int atan2 cos sin exp log sqrt);
sub S { my ($op, $self, $other, $swapped) = @_; $op . $self->{tag} . ($swapped ? 'r' : '') }
sub new { my ($class, $tag) = @_; bless { tag => $tag }, $class }

package Fetcher;
our $fetches = 0;
sub TIESCALAR { my ($class, $v) = @_; bless { v => $v }, $class }
sub FETCH { $fetches++; $_[0]{v} }
sub STORE { $_[0]{v} = $_[1] }

# A hash whose every element fetches as a Fetcher does.
package Fetchel;
sub TIEHASH { my ($class, $v) = @_; bless { v => $v }, $class }
sub FETCH { $Fetcher::fetches++; $_[0]{v} }
sub STORE { $_[0]{v} = $_[2] }
sub EXISTS { 1 }

package main;

# How the operator reaches the tied variable: code that ties it (from $stale to a FETCH of $ret) and runs
# the expression with H standing for it (an rvalue's value lands in $r), counting the FETCHes it makes.
my %holders = (
    global  => 'untie our $g; $g = $main::stale; tie $g, "Fetcher", $main::ret; $Fetcher::fetches = 0; E; $n = $Fetcher::fetches; $t = tied $g',
    lexical => 'my $l = $main::stale; tie $l, "Fetcher", $main::ret; $Fetcher::fetches = 0; E; $n = $Fetcher::fetches; $t = tied $l',
    alias   => 'untie our $ga; $ga = $main::stale; tie $ga, "Fetcher", $main::ret; for my $h ($ga) { $Fetcher::fetches = 0; E; $n = $Fetcher::fetches } $t = tied $ga',
    deref   => 'untie our $gd; $gd = $main::stale; tie $gd, "Fetcher", $main::ret; my $rf = \$gd; $Fetcher::fetches = 0; E; $n = $Fetcher::fetches; $t = tied $gd',
    element => 'tie my %th, "Fetchel", $main::ret; for my $e ($th{k}) { $Fetcher::fetches = 0; E; $n = $Fetcher::fetches } $t = tied %th',
);
my %name = (global => '$g', lexical => '$l', alias => '$h', deref => '$$rf', element => '$e');

# expression, result when FETCH gives 10, result when it gives the object tagged "new", FETCH counts for
# the two (the method reads its operands, the variable among them, through FETCH again); an assignment form
# also leaves its result in the variable (through STORE).
my @ops = (
    ['H + 4', 14, '+new', 1, 2], ['H - 4', 6, '-new', 1, 2], ['H * 4', 40, '*new', 1, 2],
    ['H / 4', 2.5, '/new', 1, 2], ['H ** 2', 100, '**new', 1, 2], ['H . 4', '104', '.new', 1, 2],
    ['4 + H', 14, '+newr', 1, 2], ['4 - H', -6, '-newr', 1, 2], ['4 . H', '410', '.newr', 1, 2],
    ['H + H', 20, '+new', 2, 4],
    ['H += 4', 14, '+new', 1, 2], ['H -= 4', 6, '-new', 1, 2], ['H *= 4', 40, '*new', 1, 2],
    ['H /= 4', 2.5, '/new', 1, 2], ['H **= 2', 100, '**new', 1, 2], ['H .= 4', '104', '.new', 1, 2],
    ['H == 10', 1, '==new', 1, 2], ['H != 10', '', '!=new', 1, 2], ['H < 11', 1, '<new', 1, 2],
    ['H > 11', '', '>new', 1, 2], ['H <= 10', 1, '<=new', 1, 2], ['H >= 11', '', '>=new', 1, 2],
    ['H <=> 4', 1, '<=>new', 1, 2], ['4 <=> H', -1, '<=>newr', 1, 2], ['4 == H', '', '==newr', 1, 2],
    ['H eq 10', 1, 'eqnew', 1, 2], ['H ne 10', '', 'nenew', 1, 2], ['H lt 4', 1, 'ltnew', 1, 2],
    ['H gt 4', '', 'gtnew', 1, 2], ['H le 10', 1, 'lenew', 1, 2], ['H ge 4', '', 'genew', 1, 2],
    ['H cmp 4', -1, 'cmpnew', 1, 2], ['4 cmp H', 1, 'cmpnewr', 1, 2], ['4 lt H', '', 'ltnewr', 1, 2],
    ['H == H', 1, '==new', 2, 4], ['H < H', '', '<new', 2, 4], ['H eq H', 1, 'eqnew', 2, 4],
    ['H cmp H', 0, 'cmpnew', 2, 4],
    ['H & 6', 2, '&new', 1, 2], ['H | 5', 15, '|new', 1, 2], ['H ^ 3', 9, '^new', 1, 2],
    ['6 & H', 2, '&newr', 1, 2], ['H &= 6', 2, '&new', 1, 2], ['H |= 5', 15, '|new', 1, 2],
    ['H ^= 3', 9, '^new', 1, 2], ['H % 4', 2, '%new', 1, 2], ['14 % H', 4, '%newr', 1, 2],
    ['H %= 4', 2, '%new', 1, 2], ['H % H', 0, '%new', 2, 4],
    ['H x 2', '1010', 'xnew', 1, 2], ['2 x H', '2' x 10, 'xnewr', 1, 2], ['H x= 2', '1010', 'xnew', 1, 2],
    ['H x H', '10' x 10, 'xnew', 2, 4], ['H << 1', 20, '<<new', 1, 2], ['H >> 1', 5, '>>new', 1, 2],
    ['1 << H', 1024, '<<newr', 1, 2], ['H << H', 10240, '<<new', 2, 4], ['H <<= 1', 20, '<<new', 1, 2],
    ['H >>= 1', 5, '>>new', 1, 2],
    ['-H', -10, 'negnew', 1, 2], ['!H', '', '!new', 1, 2], ['~H', ~10, '~new', 1, 2],
    ['abs(H)', 10, 'absnew', 1, 2], ['int(H)', 10, 'intnew', 1, 2], ['- -H', 10, '-negnew', 1, 2],
    ['atan2(H, 1)', atan2(10, 1), 'atan2new', 1, 2], ['atan2(1, H)', atan2(1, 10), 'atan2newr', 1, 2],
    ['atan2(H, H)', atan2(10, 10), 'atan2new', 2, 4], ['cos(H)', cos(10), 'cosnew', 1, 2],
    ['sin(H)', sin(10), 'sinnew', 1, 2], ['exp(H)', exp(10), 'expnew', 1, 2],
    ['log(H)', log(10), 'lognew', 1, 2], ['sqrt(H)', sqrt(10), 'sqrtnew', 1, 2],
    (map { ["do { use integer; $_->[0] }", @$_[1 .. 4]] }
        ['H == 10', 1, '==new', 1, 2], ['H != 10', '', '!=new', 1, 2], ['H < 11', 1, '<new', 1, 2],
        ['H > 11', '', '>new', 1, 2], ['H <= 10', 1, '<=new', 1, 2], ['H >= 11', '', '>=new', 1, 2],
        ['H <=> 4', 1, '<=>new', 1, 2], ['4 <=> H', -1, '<=>newr', 1, 2], ['H <=> H', 0, '<=>new', 2, 4],
        ['H + 4', 14, '+new', 1, 2], ['H - 4', 6, '-new', 1, 2], ['4 - H', -6, '-newr', 1, 2],
        ['H * 4', 40, '*new', 1, 2], ['H / 4', 2, '/new', 1, 2], ['H % 4', 2, '%new', 1, 2],
        ['4 % H', 4, '%newr', 1, 2], ['H + H', 20, '+new', 2, 4],
        ['H += 4', 14, '+new', 1, 2], ['H -= 4', 6, '-new', 1, 2], ['H *= 4', 40, '*new', 1, 2],
        ['H /= 4', 2, '/new', 1, 2], ['H %= 4', 2, '%new', 1, 2],
        ['H << 1', 20, '<<new', 1, 2], ['H >> 1', 5, '>>new', 1, 2], ['H <<= 1', 20, '<<new', 1, 2],
        ['-H', -10, 'negnew', 1, 2], ['~H', -11, '~new', 1, 2]),
);
my @plain_only = (['H . H', '1010', undef, 2], ['H .= H', '1010', undef, 2]);

our ($stale, $ret);
my @stales = (['an old object', sub { Ov->new('old') }], ['a plain number', sub { 7 }]);
for my $hk (sort keys %holders) {
    for my $st (@stales) {
        for my $rk ('a number', 'an object') {
            for my $case (@ops, ($rk eq 'a number' ? @plain_only : ())) {
                my ($expr, $num, $obj, $count, $ocount) = @$case;
                # the element holds nothing before the tie, and stands for operators that read it once
                next if $hk eq 'element' && ($st != $stales[0] || $expr =~ /H.*H/);
                my $assign = $expr =~ /(?:^|; )H (?:<<|>>|[^=<>!\s])*= /;
                my $want = $rk eq 'a number' ? $num : $obj;
                $count = $ocount if $rk ne 'a number';
                $stale = $st->[1]->();
                $ret = $rk eq 'a number' ? 10 : Ov->new('new');
                (my $shown = $expr) =~ s/H/$name{$hk}/g;
                my $stmt = $assign ? $shown : "\$r = $shown";
                (my $code = $holders{$hk}) =~ s/E/$stmt/;
                my ($r, $t, $n);
                eval "$code; 1" or die "$shown: $@";
                my $what = "$hk $shown, " . ($hk eq 'element' ? '' : "holding $st->[0], ") . "FETCH giving $rk";
                # (within its loop an element alias fetches only once, so the method's read is not counted)
                if ($hk eq 'element' && $rk ne 'a number') { ok($n >= 1, "$what: FETCH count") }
                else { is($n, $count, "$what: FETCH count") }
                is($assign ? "$t->{v}" : "$r", "$want", "$what: the " . ($assign ? 'value stored' : 'result'));
            }
        }
    }
}

# Truth: a variable holding a plain reference before the tie is judged by its FETCH, once, in every place
# that tests a value's truth.
{
    my @tests = ('H ? "t" : "f"', '!H ? "f" : "t"', 'H || "f"', 'my $r = "f"; while (H) { $r = "t"; last } $r',
        'my $r = "f"; if (H) { $r = "t" } $r', 'my $r = "t"; unless (H) { $r = "f" } $r', 'not(H) ? "f" : "t"');
    for my $false (0, '', '0') {
        for my $test (@tests) {
            our $gt = [];
            tie $gt, 'Fetcher', $false;
            (my $code = $test) =~ s/H/\$gt/g;
            $Fetcher::fetches = 0;
            my $r = eval $code;
            is($r, 'f', "$code with FETCH giving '$false' over a plain reference: false");
            is($Fetcher::fetches, 1, "$code: one FETCH");
            untie $gt;
        }
    }
}

# With no overloading anywhere, each operator gives for a tied variable what it gives for a plain one holding
# the value fetched: the same result and the same warnings.
{
    my @values = (undef, 'abc', '-foo', '+bar', '12abc', ' 12 ', '1e3', '0x10', '18446744073709551615',
        '-9223372036854775808', 1e19, -1e20, 2.5, -2.5, 0, -0.0, 3, 'inf', 'nan', '-', '');
    my @exprs = ('-V', 'abs(V)', 'int(V)', '!V', '~V', 'sqrt(abs(V))', 'cos(V)', 'sin(V)', 'exp(V)',
        'log(abs(V) + 1)', 'atan2(V, 2)', 'atan2(2, V)', 'V << 2', 'V >> 2', '2 << V', 'V x 2', '"ab" x V',
        'use integer; -V', 'use integer; ~V', 'use integer; V << 1', 'use integer; V >> 1', 'V <<= 1; V',
        'V x= 2; V', 'V ? "t" : "f"');
    our $val;
    for my $v (@values) {
        $val = $v;
        for my $e (@exprs) {
            my %got;
            for my $how ('plain', 'tied') {
                my @warnings;
                local $SIG{__WARN__} = sub { push @warnings, $_[0] =~ s/ at \(eval \d+\).*//sr };
                (my $code = $e) =~ s/V/\$v/g;
                $code = ($how eq 'tied' ? 'tie my $v, "Fetcher", $main::val;' : 'my $v = $main::val;')
                    . " use warnings; $code";
                my $r = eval $code;
                $got{$how} = join '|', defined $r ? "[$r]" : 'undef', $@ =~ s/ at \(eval \d+\).*//sr, @warnings;
            }
            is($got{tied}, $got{plain}, "$e with " . (defined $v ? "'$v'" : 'undef') . ': tied as plain');
        }
    }
}

{
    # abs never gives a negative zero, whether its operand was read as a float or as the integer 0
    no warnings;
    my @zeros = ('-foo', '-0.0', -0.0, '-', '-e');
    is(join(',', map { abs($_) } @zeros), '0,0,0,0,0', 'abs of a negative zero is 0');
    tie my $z, 'Fetcher', '-foo';
    is(abs($z), '0', 'and of a tied one');
}

# A FETCH that gives an object once and a number next: each read decides by its own fetch (the method here
# does not read its operands, so each addition fetches once).
{
    package Plus;
    use overload '+' => sub { 'plus' }, '.' => sub { 'dot' };
    package Seq;
    our @seq;
    sub TIESCALAR { bless {}, shift }
    sub FETCH { shift @seq }
    package main;
    @Seq::seq = (bless({}, 'Plus'), 5, bless({}, 'Plus'));
    tie my $s, 'Seq';
    is($s + 1, 'plus', 'a fetched object overloads');
    is($s + 1, 6, 'and the next fetch, a number, does not, though the variable held the object');
    is($s . 'x', 'dot', 'nor does concatenation decide by the number held before');
    is(scalar @Seq::seq, 0, 'one FETCH each');
}
{
    package Same;
    use overload '==' => sub { 'same' }, 'eq' => sub { 'seq' }, '<' => sub { 'less' };
    package main;
    @Seq::seq = (bless({}, 'Same'), 5, bless({}, 'Same'), 'x', 3, bless({}, 'Same'), 9, 9);
    tie my $s, 'Seq';
    is($s == 5, 'same', 'a fetched object overloads a comparison');
    is($s == 5, 1, 'and a fetched number does not');
    is($s eq 'x', 'seq', 'a fetched object overloads a string comparison');
    is($s eq 'x', 1, 'and a fetched string does not');
    is($s < $s, 'less', 'one variable on both sides: the second fetch decides');
    is($s < $s, '', 'and both values fetched are compared');
    is(scalar @Seq::seq, 0, 'one FETCH each read');
}
{
    # the fetched integers compare exactly, beyond a float's precision
    tie my $big, 'Fetcher', 18446744073709551615;
    tie my $less, 'Fetcher', 18446744073709551614;
    is($big == $less, '', 'fetched unsigned integers one apart are unequal');
    is($big <=> $less, 1, 'and ordered');
    tie my $neg, 'Fetcher', -9223372036854775807;
    is($neg < -9223372036854775806, 1, 'fetched negative integers one apart are ordered');
}

done();
