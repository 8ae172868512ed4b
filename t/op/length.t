# length, ord and chr on byte strings and on character strings, with and without the bytes hint
my $smiley = "\x{263A}";
my @cases = (
    [length("abc"), 3, "length of a byte string"],
    [length(""), 0, "length of the empty string"],
    [length($smiley), 1, "length of a character string counts characters"],
    [length("a${smiley}b"), 3, "length of a mixed string"],
    [defined(length(undef)) ? "defined" : "undef", "undef", "length of undef is undef"],
    [length(12345), 5, "length of a number is the length of its string"],
    [ord(""), 0, "ord of the empty string"],
    [ord("A"), 65, "ord of a byte"],
    [ord("\xe9x"), 233, "ord of a high byte"],
    [ord($smiley), 9786, "ord of a character string"],
    [chr(65), "A", "chr of a byte"],
    [length(chr(256)), 1, "chr above 0xff is one character"],
    [ord(chr(256)), 256, "chr above 0xff round-trips"],
    [ord(chr(-1)), 0xfffd, "chr of a negative number is the replacement character"],
    [ord(chr(-2.5)), 0xfffd, "chr of a negative float is the replacement character"],
    [ord(chr(0x1F600)), 0x1F600, "chr beyond the basic plane"],
    [ord(chr(255)), 255, "chr 255 is a byte"],
    [ord(chr(65.9)), 65, "chr truncates a float"],
);
{
    BEGIN { $^H |= 0x8 }
    push_case(length($smiley), 3, "under the bytes hint length counts bytes");
    push_case(ord($smiley), 0xe2, "under the bytes hint ord is the first byte");
    push_case(ord(chr(-1)), 0xff, "under the bytes hint chr(-1) is the byte 0xff");
    push_case(length(chr(-1)), 1, "under the bytes hint chr(-1) is one byte");
    push_case(length(chr(300)), 1, "under the bytes hint chr keeps the low byte");
    push_case(ord(chr(300)), 44, "under the bytes hint chr(300) is 300 mod 256");
}
push_case(bytes_length(chr(-1)), 3, "chr(-1) is a character string of three bytes");
push_case(bytes_length(chr(255)), 1, "chr(255) is a byte string");

sub bytes_length { BEGIN { $^H |= 0x8 } return length($_[0]) }
sub push_case { $cases[@cases] = [@_] }

print "1..", scalar(@cases), "\n";
my $n = 0;
for my $c (@cases) {
    $n++;
    my ($got, $want, $what) = @$c;
    print $got eq $want ? "" : "not ", "ok $n - $what\n";
    print "# got '$got', expected '$want'\n" unless $got eq $want;
}
