# A plain string copied into a scalar, over every earlier content of the scalar (never set, a string with
# room for the new one, a shorter one, an integer, a float, a dual value, a UTF-8 string, a string with an
# offset, a shared hash key, a reference) and by every common way (assignment, a sub's result, a hash
# element, a sub's lexical): the copy has the source's bytes, length and UTF-8 bit, only the string flags,
# its own buffer (changing either leaves the other alone), and reads as a number as the source does.
use Testkit;
use Innards;

sub ok_flags { Innards::svref_2object(\$_[0])->FLAGS & 0x2000ff00 }

# source: what, value, UTF-8 expected, its bytes in hex (independent of the copy)
my @sources = (
    ['an empty string', "", 0, ''],
    ['a short string', "abc", 0, '616263'],
    ['a long string', "0123456789" x 30, 0, '30313233343536373839' x 30],
    ['a byte string with high bytes', "caf\xe9", 0, '636166e9'],
    ['a string holding a nul', "a\0b", 0, '610062'],
    ['a numeric string', "0042", 0, '30303432'],
    ['a UTF-8 string', "\x{263a}x", 1, 'e298ba78'],
    ['a long UTF-8 string', "\x{3b1}" x 100, 1, 'ceb1' x 100],
);

my %H = (key => 1);
my @befores = (
    ['never set', sub { }],
    ['a string with room', sub { $_[0] = "z" x 400 }],
    ['a shorter string', sub { $_[0] = "q" }],
    ['an integer', sub { $_[0] = 17 }],
    ['a float', sub { $_[0] = 2.5 }],
    ['an integer read as text', sub { $_[0] = 17; my $t = "$_[0]" }],
    ['a string read as a number', sub { no warnings; $_[0] = "12abc" x 50; my $n = $_[0] + 0 }],
    ['a UTF-8 string', sub { $_[0] = "\x{100}" x 300 }],
    ['a string with an offset', sub { $_[0] = "abcdefgh" x 50; $_[0] =~ s/^abc//; }],
    ['a shared hash key', sub { ($_[0]) = keys %H }],
    ['a reference', sub { $_[0] = [1] }],
);

our $SRC;
my @ways = (
    ['an assignment', sub { my ($before) = @_; my $d; $before->($d); $d = $SRC; return \$d }],
    ['a sub result', sub {
        my ($before) = @_;
        my $f = sub { my $s = $SRC; $s };
        my $d;
        $before->($d);
        $d = $f->();
        return \$d;
    }],
    ['a sub result read in place', sub {
        my ($before) = @_;
        my $f = sub { return $SRC };
        my $g = sub { my $d = shift; $before->($d); $d = $_[0]; return \$d };
        return $g->(0, scalar $f->());
    }],
    ['a hash element', sub { my ($before) = @_; my %h = (k => undef); $before->($h{k}); $h{k} = $SRC; return \$h{k} }],
);

plan(@sources * @befores * @ways);
for my $s (@sources) {
    my ($what, $value, $utf8, $hex) = @$s;
    for my $before (@befores) {
        for my $way (@ways) {
            local $SRC = $value;
            my @bad;
            my $dref = $way->[1]->($before->[1]);
            # the same bytes, read without the UTF-8 decoding
            my $bytes = $$dref;
            utf8::encode($bytes) if utf8::is_utf8($bytes);
            push @bad, 'other bytes' unless unpack('H*', $bytes) eq $hex;
            push @bad, 'other text' unless $$dref eq $value;
            push @bad, 'length ' . length($$dref) unless length($$dref) == length($value);
            push @bad, 'UTF-8 bit' unless (utf8::is_utf8($$dref) ? 1 : 0) == $utf8;
            push @bad, sprintf('flags %x', ok_flags($$dref)) unless ok_flags($$dref) == (0x4400 | ($utf8 ? 0x20000000 : 0));
            # the number read from a copy of its own, so that the source keeps only its string
            { no warnings; my $other = "$value"; push @bad, 'another number' unless $$dref + 0 == $other + 0 }
            $$dref .= "!";
            push @bad, 'a shared buffer' unless $SRC eq $value && $$dref eq "$value!";
            is("@bad", '', "$what by $way->[0] into $before->[0]");
        }
    }
}
done();
