# Reading an integer's string form keeps the text in the integer (it gains the string flags), whichever
# operation reads it and whatever kind of variable holds it: a lexical read by the one-step interpolation
# must end as a global or an element does. Innards shows the flags; Storable, which stores any value with
# the string flag as a string, shows the difference a script can see.
use Innards qw(SVf_POK SVf_IOK SVp_POK);
use Storable qw(freeze);
use Testkit;

sub flags { Innards::svref_2object($_[0])->FLAGS }

# Each form reads the string of SRC (or of BRACED, its ${name} spelling) in its own way.
my @forms = (
    ['"kSRC"', 'interpolation after a constant'],
    ['"SRC"', 'interpolation alone'],
    ['"aBRACEDb"', 'interpolation between constants'],
    ['"SRC-SRC"', 'the same value twice'],
    ['"k" . SRC', 'concatenation'],
    ['join(",", SRC, 1)', 'join'],
    ['sprintf("%s", SRC)', 'sprintf %s'],
    ['do { my $t = "k"; $t .= SRC; $t }', 'appending with .='],
    ['SRC x 2', 'repetition'],
);
# Each source is set to the integer 5 (no text yet), then read, then its reference returned.
my @sources = (
    ['my $v = 5; my $r = FORM; \$v', '$v', '${v}', 'a lexical'],
    ['our $g = 5; my $r = FORM; \$g', '$g', '${g}', 'a global'],
    ['my @a = (5); my $r = FORM; \$a[0]', '$a[0]', '${\ $a[0]}', 'an element'],
    ['local $_ = 5; my $r = FORM; \$_', '$_', '${_}', 'the topic'],
    ['my %h = (k => 5); my $r = FORM; \$h{k}', '$h{k}', '${\ $h{k}}', 'a hash value'],
);

my $as_string = freeze(\"5");
ok($as_string ne freeze(\5), "Storable tells the integer 5 from the string 5");

for my $f (@forms) {
    my ($form, $fname) = @$f;
    for my $s (@sources) {
        my ($code, $src, $braced, $sname) = @$s;
        (my $expr = $form) =~ s/SRC/$src/g;
        $expr =~ s/BRACED/$braced/g;
        (my $prog = $code) =~ s/FORM/$expr/;
        my $before = eval(do { (my $p = $code) =~ s/my \$r = FORM; //; $p });
        ok(!(flags($before) & SVp_POK), "$sname holds no text before it is read ($fname)");
        my $ref = eval $prog;
        die $@ if $@;
        my $fl = flags($ref);
        ok(($fl & (SVf_POK | SVp_POK | SVf_IOK)) == (SVf_POK | SVp_POK | SVf_IOK),
           "$fname: $sname keeps its text and stays an integer");
        is($$ref, 5, "$fname: $sname still reads 5");
        is(freeze($ref), $as_string, "$fname: Storable freezes $sname as a string");
    }
}

# The one-step interpolation of several lexicals, floats and strings among them, gives the same text and
# leaves each number with its text.
{
    my ($i, $n, $s, $u) = (12, 2.5, "x", 18446744073709551615);
    my $r = "$i:$n:$s:$u:$i";
    is($r, "12:2.5:x:18446744073709551615:12", "mixed pieces join in order");
    for my $p ([\$i, 'an integer'], [\$n, 'a float'], [\$u, 'an unsigned integer']) {
        ok(flags($p->[0]) & SVf_POK, "$p->[1] read by interpolation keeps its text");
    }
    my $w = "\x{100}";
    my $k = 7;
    is("$w$k", "\x{100}7", "an integer after a character string is appended as text");
    ok(flags(\$k) & SVf_POK, "and keeps its text");
}

done();
