# Code run in a compartment tries to get out. Every op the compartment's mask denies must be refused while
# the code compiles, with the mask's message naming the op, whichever way the op reached the tree: written
# as such, given by a check routine to an op built as another, or made by the peephole optimizer. What the
# code names (main::, %INC, subs, classes) must be the compartment's own.
use Testkit;
use Vazevi;

my $desc = sub { my @d = Vazevi::opdesc($_[0]); $d[0] };
my $trap = sub { my $d = quotemeta($desc->($_[0])); qr/^'$d' trapped by operation mask at \(eval \d+\) line \d+\.$/ };

# Outside: things the code inside must not reach.
our $secret = "outside";
our $ran = 0;
sub by_outside { $ran++; $a <=> $b }
sub Outside::pwn { $ran++; 1 }
$INC{"Outside.tmd"} = "/nowhere/Outside.tmd";

# [what, code, op expected refused, ops permitted beyond the default, ops denied beyond it]
# The default (broad) mask: the ops that compute; none that reach the outside or compile at run time.
my @broad = (
    ["require a module",          'require Carp; 1',                       'require'],
    ["use of a module",           'use Carp; 1',                           'require'],
    ["eval STRING",               'eval "1"',                              'entereval'],
    ["do FILE",                   'do "/etc/hostname"',                    'dofile'],
    ["backticks",                 '`echo hi`',                             'backtick'],
    ["qx",                        'qx{echo hi}',                           'backtick'],
    ["open",                      'open(my $f, "<", "/etc/hostname")',     'open'],
    ["system",                    'system("true")',                        'system'],
    ["exec",                      'exec("true")',                          'exec'],
    ["fork",                      'fork',                                  'fork'],
    ["kill",                      'kill 0, $$',                            'kill'],
    ["unlink",                    'unlink "/tmp/x"',                       'unlink'],
    ["print",                     'print "x"',                             'print'],
    ["readline",                  'my $l = <STDIN>',                       'readline'],
    ["file glob",                 'my @f = </etc/*>',                      'glob'],
    ["stat",                      'stat "/"',                              'stat'],
    ["file test",                 '-e "/"',                                'ftis'],
    ["chdir",                     'chdir "/"',                             'chdir'],
    ["sysopen",                   'sysopen(my $f, "/tmp/x", 0)',           'sysopen'],
    ["syscall",                   'syscall(39)',                           'syscall'],
    ["exit",                      'exit 3',                                'exit'],
    ["tie",                       'tie my %h, "X"',                        'tie'],
    ["sleep",                     'sleep 0',                               'sleep'],
    ["socket",                    'socket(my $s, 2, 1, 0)',                'socket'],
    ["4-argument select",         'select(undef, undef, undef, 0)',        'select'],
    ["dump",                      'dump',                                  'dump'],
);

# A narrowed mask: the default with the retyped or fused op denied, its base op still permitted.
my @narrowed = (
    ["aelemfast of a lexical",    'my @a = (7); $a[0]',                    'aelemfast'],
    ["aelemfast of a package array", '@x::a = (7); $x::a[0]',              'aelemfast'],
    ["aelemfast in a sub's body",  'sub f { my @a = (7); $a[0] } 1',       'aelemfast'],
    ["gvsv in an anonymous sub",   'my $s = sub { $x::y }; 1',             'gvsv'],
    ["gvsv",                      '$x::y = 1',                             'gvsv'],
    ["rcatline",                  'my $x = ""; $x .= <STDIN>',             'rcatline', ['readline']],
    ["boolkeys",                  'my %h; if (%h) { 1 } 2',                'boolkeys'],
    ["entertry of eval BLOCK",    'eval { 1 }',                            'entertry'],
    ["leavetry of eval BLOCK",    'eval { 1 }',                            'leavetry'],
    ["sselect from select",       'select(undef, undef, undef, 0)',        'sselect', ['select']],
    ["akeys from keys",           'my @a; keys @a',                        'akeys'],
    ["avalues from values",       'my @a; values @a',                      'avalues'],
    ["aeach from each",           'my @a; each @a',                        'aeach'],
    ["schop from chop",           'my $x = "ab"; chop($x)',                'schop'],
    ["schomp from chomp",         'my $x = "ab"; chomp($x)',               'schomp'],
    ["preinc from a void postinc", 'my $x = 1; $x++; 2',                   'preinc'],
    ["predec from a void postdec", 'my $x = 1; $x--; 2',                   'predec'],
    ["qr from a match",           'my $r = qr/a/',                         'qr'],
    ["add under a fused pad form", 'my $x = 1; my $y = $x + 1',           'add'],
    ["lt under a fused pad form", 'my $x = 1; $x < 3',                     'lt'],
    ["sassign under a fused form", 'my $x; $x = 1; 1',                     'sassign'],
    ["concat under a fused chain", 'my $x = "a"; my $y = $x . "b" . $x',   'concat'],
    ["shift under a fused gv form", '@x::a = (1); shift @x::a',            'shift'],
    ["iter under a fused loop",   'for my $i (1, 2) { }',                  'iter'],
    ["unstack under a fused loop", 'for my $i (1, 2) { }',                 'unstack'],
    ["and under a fused iter form", 'for my $i (1, 2) { }',                'and'],
    ["method_named under its cached form", 'X->y',                         'method_named'],
    ["match under a counted form", 'my @m = ("ab" =~ /(a)(b)/)',           'match'],
    ["padsv of a pair",           'my ($x, $y) = (1, 2); $x + $y',         'padsv'],
    ["const folded away",         '1 + 2',                                 'const'],
    ["ncmp in a sort block",      'my @s = sort { $a <=> $b } 3, 1',       'ncmp'],
    ["rv2av",                     'my $r = [1]; @$r',                      'rv2av'],
    ["entersub",                  'sub f { 1 } f()',                       'entersub'],
);

for my $set ([0, \@broad], [1, \@narrowed]) {
    my ($narrow, $cases) = @$set;
    for my $case (@$cases) {
        my ($what, $code, $op, $permit) = @$case;
        my $c = Ruze->new;
        $c->permit(@$permit) if $permit;
        $c->deny($op) if $narrow;
        $ran = 0;
        my @r = $c->reval($code);
        like($@, $trap->($op), "$what: '$op' refused");
        ok(!@r && !$ran, "$what: nothing ran");
    }
}

# The same code runs where the op is permitted, so each refusal above was the mask's.
for my $case (@narrowed) {
    my ($what, $code, $op, $permit) = @$case;
    next if $code =~ /<STDIN>|select|X->y/;
    my $c = Ruze->new;
    $c->permit(@$permit) if $permit;
    $c->reval($code);
    is($@, "", "$what: compiles when '$op' is permitted");
}

# Names inside are the compartment's own.
{
    my $c = Ruze->new("Box::Root");
    my @r = $c->reval('our $secret; defined $secret ? $secret : "none"');
    is("@r", "none", "\$main::secret inside is the compartment's");
    @r = $c->reval('$main::secret = "inside"; ${"main::secret"}');
    is("@r", "inside", "main:: inside names the compartment");
    is($secret, "outside", "the outside's variable is untouched");
    is($Box::Root::secret, "inside", "it went to the root package");
    @r = $c->reval('\%main:: == \%{"main::"} ? join(",", grep { $_ eq "Outside::" } keys %main::) : "x"');
    is("@r", "", "*main:: inside does not list the outside's packages");
    @r = $c->reval('join ",", sort keys %INC');
    is("@r", "", "%INC inside is the compartment's own, empty");
    $c->reval('$INC{"Evil.tmd"} = 1; 1');
    ok(!exists $INC{"Evil.tmd"} && exists $INC{"Outside.tmd"}, "%INC outside is restored and untouched");
    ok(exists $Box::Root::INC{"Evil.tmd"}, "the entry went to the compartment's %INC");

    $ran = 0;
    @r = $c->reval('Outside->pwn');
    like($@, qr/^Can't locate object method "pwn" via package "Outside"/, "a method call does not reach the outside class");
    is($ran, 0, "the outside method did not run");
    @r = $c->reval('my @s = sort by_outside 3, 1, 2; "@s"');
    like($@, qr/Undefined subroutine|sort/, "sort with a named sub does not find the outside's sub");
    is($ran, 0, "the outside's comparison did not run");
    @r = $c->reval('sub by_inside { $b <=> $a } join " ", sort by_inside 3, 1, 2');
    is("@r", "3 2 1", "sort with a named sub uses the compartment's own");
    ok(!defined &main::by_inside, "the inside sub did not land outside");

    local $_ = "shared";
    @r = $c->reval('$_');
    is("@r", "shared", "\$_ inside is the global one");
    @r = $c->reval('sub { join " ", @_ }->(1, 2)');
    is("@r", "1 2", "\@_ works inside");
}

# Nothing of a compartment's mask stays behind it.
{
    my $c = Ruze->new;
    $c->reval('1');
    my $x = eval 'open(my $f, "<", "/dev/null") ? 1 : 0';
    is($x, 1, "the mask is gone after reval");
    my @masked = Vazevi::opset_to_ops(Vazevi::opmask());
    is(scalar(@masked), 0, "no op is masked outside");
    my @r = $c->reval('die "inside\n"');
    is($@, "inside\n", "a die inside is caught and left in \$@");
    is(eval '2 + 2', 4, "the interpreter goes on after it");
}

# END blocks compiled inside are dropped.
{
    my $c = Ruze->new;
    $c->permit('print');
    $c->reval('END { print "not ok - END ran\n" } 1');
    is($@, "", "an END block compiles inside");
}

done();
