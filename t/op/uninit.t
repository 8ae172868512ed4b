# Uninitialized-value warnings: the name of the variable or element that was undefined, and the op.
use warnings;
use Testkit;

# The warnings one call gives, each without its location, in sorted order.
sub warnings_of {
    my ($code) = @_;
    my @got;
    local $SIG{__WARN__} = sub { my $w = shift; push @got, substr($w, 0, rindex($w, " at ")) };
    $code->();
    return join "|", sort @got;
}

my ($lex, $y, @la, %lh);
our ($pkg, @pa, %ph);
$la[1] = 2; $la[4] = undef;
$pa[3] = undef;
my $i = 4;
my $far = 9;
$lh{"a" x 40} = undef;
$lh{k} = undef;
my $key = "k";
my @big; $big[1001] = undef; $big[5] = undef;
my $five = 5;
my %bigh = map { $_ => 1 } 1 .. 1001; $bigh{z} = undef;
my $zed = "z";
${^FOO} = undef;
$Other::v = undef;

my @cases = (
    [sub { $y = $lex + 1 }, 'Use of uninitialized value $lex in addition (+)', "a lexical scalar"],
    [sub { $y = $pkg * 2 }, 'Use of uninitialized value $pkg in multiplication (*)', "a package scalar of main"],
    [sub { $y = $Other::v - 1 }, 'Use of uninitialized value $Other::v in subtraction (-)',
     "a package scalar elsewhere shows its package"],
    [sub { $y = ${^FOO} + 1 }, 'Use of uninitialized value $^FOO in addition (+)',
     "a name starting with a control character shows it as ^ and a capital"],
    [sub { $y = "a" . $lh{"k"} }, 'Use of uninitialized value $lh{"k"} in concatenation (.) or string',
     "a hash element with a constant key"],
    [sub { $y = $lh{"a" x 40} . "" },
     'Use of uninitialized value $lh{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"...} in concatenation (.) or string',
     "a long constant key is cut by the display form"],
    [sub { $y = $lh{$key} . "" }, 'Use of uninitialized value $lh{"k"} in concatenation (.) or string',
     "a hash element with a variable key is found in the hash"],
    [sub { $y = $ph{foo} . "x" }, 'Use of uninitialized value $ph{"foo"} in concatenation (.) or string',
     "a package hash element that does not exist"],
    [sub { $y = $pa[3] + 1 }, 'Use of uninitialized value $pa[3] in addition (+)', "a package array element"],
    [sub { $y = $la[$i] + 1 }, 'Use of uninitialized value $la[4] in addition (+)',
     "an element with a variable subscript is found at its index"],
    [sub { $y = $la[$far] + 1 }, 'Use of uninitialized value within @la in addition (+)',
     "an element not found in the array names the array"],
    [sub { $y = $big[$five] + 1 }, 'Use of uninitialized value within @big in addition (+)',
     "an array with a last index above 1000 is not searched"],
    [sub { $y = $bigh{$zed} . "" }, 'Use of uninitialized value within %bigh in concatenation (.) or string',
     "a hash with more than 1000 keys is not searched"],
    [sub { $y = join "-", 1, $lex }, 'Use of uninitialized value $lex in join or string', "join"],
    [sub { $y = "$lex" }, 'Use of uninitialized value $lex in string', "a string"],
    [sub { $y = $lex . $pkg },
     'Use of uninitialized value $lex in concatenation (.) or string|'
         . 'Use of uninitialized value $pkg in concatenation (.) or string',
     "each of two undefined operands is named"],
    [sub { my $own; $y = $own + 1 }, 'Use of uninitialized value $own in addition (+)',
     "a lexical of the running sub"],
    [sub { $y = $lex + $pkg + 1 },
     'Use of uninitialized value $lex in addition (+)|Use of uninitialized value $pkg in addition (+)',
     "each operand of a chain is tried"],
    [sub { $y = uc($lex) }, 'Use of uninitialized value $lex in uc', "a one-operand string function"],
    [sub { $y = substr("abc", 5) . "" }, 'Use of uninitialized value in concatenation (.) or string|substr outside of string',
     "a result of substr is not named after its arguments"],
    [sub { no warnings; $y = $lex + 1 }, '', "no warning without the category"],
);
plan(scalar(@cases) + 2);
for my $case (@cases) {
    my ($code, $want, $what) = @$case;
    my $got = warnings_of($code);
    ok($got eq $want, $what) or print "# got  <$got>\n# want <$want>\n";
}

# print tries each argument: the one that is undefined is named, the constants around it are ignored.
{
    my @got;
    local $SIG{__WARN__} = sub { my $w = shift; push @got, substr($w, 0, rindex($w, " at ")) };
    print STDOUT "# ", $lex, "\n";
    ok("@got" eq 'Use of uninitialized value $lex in print', "print with a handle names the undefined argument")
        or print "# got <@got>\n";
}
{
    my @got;
    local $SIG{__WARN__} = sub { my $w = shift; push @got, substr($w, 0, rindex($w, " at ")) };
    print "# ", $pkg, $lex, "\n";
    ok(join("|", @got) eq 'Use of uninitialized value $pkg in print|Use of uninitialized value $lex in print',
       "print with two undefined arguments names each");
}
done();
