# A sub's scalar result copied into the calling op's target or straight into the lexical assigned: every kind
# of result into every kind of earlier content must end with the value, the text and the flags that a plain
# assignment of the same value gives, by a tail return, an ordinary return and a body's last value, called
# through a reference and by name.
use Testkit;
use Innards;

my $big = 9223372036854775807;
my $over = 18446744073709551615;
my $ref = [1];
my @results = (
    ['an integer', sub { 42 }],
    ['a negative integer', sub { -7 }],
    ['the largest integer', sub { $big }],
    ['an unsigned integer', sub { $over }],
    ['zero', sub { 0 }],
    ['a float', sub { 2.5 }],
    ['a string', sub { "abc" }],
    ['a numeric string', sub { "12" }],
    ['an integer read as text', sub { my $i = 17; my $t = "$i"; $i }],
    ['a string read as a number', sub { my $s = "13"; my $n = $s + 0; $s }],
    ['undef', sub { undef }],
    ['a reference', sub { $ref }],
    ['wide text', sub { "\x{263a}" }],
);
my @before = (
    ['nothing', sub { undef }],
    ['an integer', sub { 5 }],
    ['a float', sub { 1.25 }],
    ['a string', sub { "old text" }],
    ['wide text', sub { "\x{100}z" }],
    ['a reference', sub { {} }],
);

sub flags_of { Innards::svref_2object(\$_[0])->FLAGS & 0x0000ff00 }
sub shape {
    my $v = $_[0];
    return 'undef' unless defined $v;
    return 'ref ' . ref($v) if ref $v;
    return join ' ', "$v", length($v), flags_of($_[0]);
}

plan(scalar(@results) * 3);

for my $r (@results) {
    my ($what, $make) = @$r;
    our $current = $make;
    my $tail = eval 'sub { my $v = $current->(); return $v }' or die $@;
    my $early = eval 'sub { my $v = $current->(); return $v if 1; 0 }' or die $@;
    my $last = eval 'sub { my $v = $current->(); $v }' or die $@;
    my %bad;
    for my $b (@before) {
        my ($had, $old) = @$b;
        for my $form (['a tail return', $tail], ['an ordinary return', $early], ['a last value', $last]) {
            my ($how, $f) = @$form;
            my $want = $old->();
            $want = $make->();
            my $wshape = shape($want);
            my $got = $old->();
            $got = $f->();
            $bad{$how} .= "[$had: $wshape / " . shape($got) . "]" if shape($got) ne $wshape;
            local *named = $f;
            my $direct = $old->();
            $direct = named();
            $bad{$how} .= "[$had, named: $wshape / " . shape($direct) . "]" if shape($direct) ne $wshape;
            my $sum = $old->();
            $sum = $f->() . "";
            my $text = $make->();
            $bad{$how} .= "[$had as text]" if $sum ne (defined $text ? "$text" : "");
        }
    }
    is($bad{'a tail return'} // '', '', "$what by a tail return");
    is($bad{'an ordinary return'} // '', '', "$what by an ordinary return");
    is($bad{'a last value'} // '', '', "$what as the body's last value");
}
