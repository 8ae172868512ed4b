# crypt: the platform's one-way hash of a key with a salt
sub chars_of { my $s = $_[0] . "\x{100}"; chop $s; return $s }
my $h = crypt("hello", "ab");
my @cases = (
    [substr($h, 0, 2), "ab", "the result starts with the salt"],
    [length($h), 13, "a two-letter salt gives the 13-character form"],
    [crypt("hello", "ab"), $h, "the same key and salt give the same result"],
    [crypt("hellp", "ab") ne $h ? "differs" : "same", "differs", "another key gives another result"],
    [crypt("hello", "cd") ne $h ? "differs" : "same", "differs", "another salt gives another result"],
    [crypt(chars_of("h\xe9"), "ab"), crypt("h\xe9", "ab"), "a character key is hashed as its bytes"],
    [crypt(12345, "ab"), crypt("12345", "ab"), "a number is hashed as its string"],
);
print "1..", scalar(@cases), "\n";
my $i = 0;
for my $t (@cases) {
    $i++;
    my ($got, $want, $what) = @$t;
    print $got eq $want ? "" : "not ", "ok $i - $what\n";
}
