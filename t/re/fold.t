# Case-insensitive matching, with the characters whose fold is several characters (sharp s, the fi
# ligature) and the three forms of the Greek sigma
do "./fixtures/table.tn" or die "fixtures: $@ $!";

# Upgraded copies: the same characters, matched as UTF-8.
sub wide { my $s = shift; utf8::upgrade($s); $s }

match_table(
    [sub { /abc/i && got() }, "xAbCx", "<AbC>", "a literal under /i"],
    [sub { /(?i)ab(?-i)c/ && got() }, "ABc", "<ABc>", "/i switched off inside the pattern"],
    [sub { /(?i)ab(?-i)c/ && got() }, "ABC", "no", "what follows (?-i) is matched exactly"],
    [sub { /a(?i:b)c/ && got() }, "aBc", "<aBc>", "/i for one group"],
    [sub { /stra\x{df}e/i && got() }, wide("STRASSE"), "<STRASSE>", "sharp s matches SS in a UTF-8 subject"],
    [sub { /strasse/i && got() }, "stra\x{df}e\x{100}", "<stra\x{df}e>", "ss matches sharp s in a UTF-8 subject"],
    [sub { /\x{df}/i && got() }, "ss", "no", "sharp s of a byte pattern against a byte subject is one byte"],
    [sub { /\x{df}/i && got() }, "\x{df}", "<\x{df}>", "sharp s matches itself in a byte subject"],
    [sub { /^\x{df}$/i && got() }, wide("sS"), "<sS>", "sharp s against two letters s of any case"],
    [sub { /\x{df}\x{100}/i && got() }, "ss\x{100}", "<ss\x{100}>", "sharp s in a UTF-8 pattern"],
    [sub { /\x{fb01}/i && got() }, wide("FI"), "<FI>", "the fi ligature matches FI"],
    [sub { /fi/i && got() }, "\x{fb01}", "<\x{fb01}>", "fi matches the ligature"],
    [sub { /\x{fb01}x/i && got() }, wide("fix"), "<fix>", "the ligature followed by more of the literal"],
    [sub { /\x{3a3}/i && got() }, "\x{3c3}", "<\x{3c3}>", "capital sigma matches small sigma"],
    [sub { /\x{3a3}/i && got() }, "\x{3c2}", "<\x{3c2}>", "capital sigma matches final sigma"],
    [sub { /\x{3c2}/i && got() }, "\x{3a3}", "<\x{3a3}>", "final sigma matches capital sigma"],
    [sub { /\x{3c3}+/i && got() }, "\x{3a3}\x{3c3}\x{3c2}", "<\x{3a3}\x{3c3}\x{3c2}>", "all three sigmas under one repeated small sigma"],
    [sub { /[\x{3c3}]+/i && got() }, "\x{3a3}\x{3c2}", "<\x{3a3}\x{3c2}>", "a class of small sigma under /i"],
    [sub { /k/i && got() }, "\x{212a}", "<\x{212a}>", "k matches the Kelvin sign"],
    [sub { /\x{100}/i && got() }, "\x{101}", "<\x{101}>", "a wide capital matches its small letter"],
    [sub { /[a-z]+/i && got() }, wide("ABC"), "<ABC>", "a range under /i on a UTF-8 subject"],
    [sub { /(k)\1/i && got() }, "kK", "<kK>(k)", "a backreference under /i"],
    [sub { /(\x{3a3})\1/i && got() }, "\x{3a3}\x{3c3}", "<\x{3a3}\x{3c3}>(\x{3a3})", "a backreference under /i on Greek"],
    [sub { /(K)\1/ && got() }, "Kk", "no", "a backreference without /i is exact"],
    [sub { /x?bc\x{100}$/i && got() }, "ab\xd8\xd8c\x{100}", "no", "a folded start class tried by the start search in a UTF-8 subject"],
    [sub { /x?bc\x{100}$/i && got() }, "ab\xd8Bc\x{100}", "<Bc\x{100}>", "and found by it"],
    [sub { /\xe9/i && got() }, "\xc9", "no", "byte semantics do not fold 0xC9 and 0xE9"],
    [sub { /\x{e9}/i && got() }, wide("\x{c9}"), "<\x{c9}>", "a UTF-8 subject folds E acute"],
    [sub { /^(a+)/i && got() }, "aAaB", "<aAa>(aAa)", "a repeated letter of either case on a byte string"],
    [sub { /^(A+)b/i && got() }, "aaAB", "<aaAB>(aaA)", "a repeated capital matches small letters"],
);
done();
