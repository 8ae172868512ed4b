# An integer read as a string keeps its decimal text, and a copy of it carries the text too. Whatever writes
# to the copy must leave the original as it was, and whatever writes to the original must leave the copy;
# and a value whose text sits in a short buffer must end as the same write leaves a value whose text sits in
# a long one (the same value copied into a scalar that held a long string first). Each side is compared by
# what a program reads of it, by its flags and kind as the introspection module sees them, and by the image
# Storable writes of it.
use Innards;
use Storable qw(freeze);
use Testkit;

my $file = "/tmp/int_text_writers.$$";
open my $out, '>', $file or die "cannot write $file: $!";
print $out "0123456789abcdef";
close $out;

# Everything that tells two values apart, the short buffer's room excepted.
sub seen {
    my ($r) = @_;
    my $o = Innards::svref_2object($r);
    my $flags = $o->FLAGS & ~0x000f0000;    # not the pad and temporary marks
    my $text = defined $$r ? $$r : 'undef';
    no warnings;
    return join('|', $text, length($$r), utf8::is_utf8($$r) ? 1 : 0, $$r + 0, ref($o), sprintf('%x', $flags),
                unpack('H*', freeze($r)));
}

# The writers, each given a reference to the value it changes.
my @writers = (
    ['.=', sub { ${$_[0]} .= 'ab' }],
    ['.= past the room', sub { ${$_[0]} .= 'z' x 20 }],
    ['.= itself', sub { ${$_[0]} .= ${$_[0]} }],
    ['x=', sub { ${$_[0]} x= 3 }],
    ['4-arg substr, longer', sub { substr(${$_[0]}, 1, 1, 'XYZ') }],
    ['4-arg substr, shorter', sub { substr(${$_[0]}, 0, 1, '') }],
    ['substr lvalue', sub { substr(${$_[0]}, 0, 1) = 'Q' }],
    ['substr lvalue, longer', sub { substr(${$_[0]}, -1) = 'a long tail for the text' }],
    ['s///', sub { ${$_[0]} =~ s/\d/N/ }],
    ['s///g, longer', sub { ${$_[0]} =~ s/(\d)/<$1>/g }],
    ['s/// at the front', sub { ${$_[0]} =~ s/^.// }],
    ['tr///', sub { ${$_[0]} =~ tr/0-9/a-j/ }],
    ['tr///d', sub { ${$_[0]} =~ tr/1-5//d }],
    ['chop', sub { chop ${$_[0]} }],
    ['chop to empty', sub { chop ${$_[0]} while length ${$_[0]} }],
    ['chomp', sub { ${$_[0]} .= "\n"; chomp ${$_[0]} }],
    ['vec', sub { vec(${$_[0]}, 0, 8) = 65 }],
    ['vec past the end', sub { vec(${$_[0]}, 20, 8) = 66 }],
    ['++', sub { ${$_[0]}++ }],
    ['--', sub { ${$_[0]}-- }],
    ['++ on the string', sub { substr(${$_[0]}, 0, 0, 'a'); ${$_[0]}++ }],
    ['sysread into', sub { open my $in, '<', $file or die; sysread($in, ${$_[0]}, 3) }],
    ['sysread at an offset', sub { open my $in, '<', $file or die; sysread($in, ${$_[0]}, 12, 2) }],
    ['read past the end', sub { open my $in, '<', $file or die; read($in, ${$_[0]}, 4, 30) }],
    ['pack into', sub { ${$_[0]} = pack('A3 n a*', ${$_[0]}, 7, ${$_[0]}) }],
    ['sprintf into', sub { ${$_[0]} = sprintf('%s-%05d', ${$_[0]}, ${$_[0]}) }],
    ['join into', sub { ${$_[0]} = join(',', ${$_[0]}, 'x', ${$_[0]}) }],
    ['reverse into', sub { ${$_[0]} = reverse ${$_[0]} }],
    ['uc into', sub { ${$_[0]} = uc(${$_[0]} . 'q') }],
    ['utf8::upgrade', sub { utf8::upgrade(${$_[0]}) }],
    ['a wide character', sub { ${$_[0]} .= "\x{263a}" }],
    ['read as a float', sub { my $n = ${$_[0]} * 1.5 }],
    ['+= a float', sub { ${$_[0]} += 0.5 }],
    ['pos', sub { ${$_[0]} =~ /\d/g }],
    ['blessed', sub { bless $_[0], 'Some::Class' }],
    ['undef', sub { undef ${$_[0]} }],
    ['a long string, then a number', sub { ${$_[0]} = 'x' x 30; ${$_[0]} = 5 }],
    ['a short string', sub { ${$_[0]} = 'hi' }],
);

my @values = (0, 7, -42, 1234567, -1234567, 12345678, 123456789012345, -123456789012345, 1234567890123456,
              9223372036854775807, -9223372036854775807 - 1, 18446744073709551615);

my @wrong;
for my $v (@values) {
    for my $w (@writers) {
        my ($what, $write) = @$w;
        for my $side ('copy', 'original') {
            my @cell;
            $cell[0] = $v + 0;
            my $text = "$cell[0]";    # the integer caches its text
            $cell[1] = $cell[0];      # the copy, in a new value
            my @long;                 # the same value copied where a long string was
            $long[0] = 'y' x 64;
            $long[0] = $cell[0];
            my ($written, $other) = $side eq 'copy' ? (1, 0) : (0, 1);
            my $other_before = seen(\$cell[$other]);
            push @wrong, "$v: the $side reads " . seen(\$cell[$written]) . ", not " . seen(\$long[0])
                if seen(\$cell[$written]) ne seen(\$long[0]);
            $write->(\$cell[$written]);
            $write->(\$long[0]);
            push @wrong, "$v, $what on the $side: " . seen(\$cell[$written]) . ' where ' . seen(\$long[0])
                if seen(\$cell[$written]) ne seen(\$long[0]);
            push @wrong, "$v, $what on the $side: the other reads " . seen(\$cell[$other])
                if seen(\$cell[$other]) ne $other_before;
            push @wrong, "$v, $what on the $side: the other's text is $cell[$other]" if $cell[$other] ne $text;
        }
    }
}
unlink $file;
is(join("\n", @wrong), '', 'each writer leaves both sides right, as on a long buffer');

# Many short buffers live at once, freed and made again in another order, stay each their own.
my %h;
$h{"k$_"} = $_ for 1 .. 20000;
my @kept = grep { $_ % 3 } 1 .. 20000;
my @keep = map { my $c = $h{"k$_"}; $c } @kept;
delete $h{"k$_"} for grep { $_ % 2 } 1 .. 20000;
$h{"n$_"} = "$_" . 'x' for 1 .. 5000;
my @bad = grep { $keep[$_] ne $kept[$_] } 0 .. $#keep;
is(scalar(@bad), 0, 'copies kept while others are freed and made keep their text');
my @lost = grep { $h{"k$_"} ne "$_" } grep { !($_ % 2) } 1 .. 20000;
is(scalar(@lost), 0, 'the values left in the hash keep their text');
my @lost2 = grep { $h{"n$_"} ne "${_}x" } 1 .. 5000;
is(scalar(@lost2), 0, 'the values made after the frees have their own text');
done();
