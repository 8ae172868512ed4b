# uc, lc, ucfirst, lcfirst and \U \L \u \l on characters beyond Latin-1, from the Unicode tables: several
# scripts, mappings of one character to several, and the first use loading the tables
$@ = "kept";
my $first = uc("\x{3b1}");
my @cases = (
    [$first, "\x{391}", "the first mapping loads the tables"],
    [$@, "kept", "loading the tables leaves \$@ as it was"],
    [exists $INC{"utf8.tmd"} ? 1 : 0, 1, "the tables' package was loaded"],
    [uc("\x{3b1}\x{3b2}\x{3b3}"), "\x{391}\x{392}\x{393}", "uc of Greek"],
    [lc("\x{416}\x{423}\x{41a}"), "\x{436}\x{443}\x{43a}", "lc of Cyrillic"],
    [uc("\x{574}\x{565}\x{56e}"), "\x{544}\x{535}\x{53e}", "uc of Armenian"],
    [lc("\x{10400}\x{10401}"), "\x{10428}\x{10429}", "lc of Deseret, four bytes each"],
    [uc("\x{10d0}"), "\x{1c90}", "uc of Georgian Mkhedruli"],
    [uc("\x{5d0}\x{4e2d}"), "\x{5d0}\x{4e2d}", "Hebrew and CJK have no case"],
    [uc("stra\x{df}e\x{100}"), "STRASSE\x{100}", "uc of sharp s in a character string"],
    [uc("\x{fb01}sh"), "FISH", "uc of the fi ligature is two letters"],
    [ucfirst("\x{fb01}sh"), "Fish", "ucfirst of the fi ligature is title case"],
    [lc("\x{fb01}"), "\x{fb01}", "the fi ligature is already lower case"],
    [ucfirst("\x{1c6}emal"), "\x{1c5}emal", "ucfirst of dz with caron is its title case"],
    [uc("\x{1c6}"), "\x{1c4}", "uc of dz with caron is its upper case"],
    [lc("\x{130}"), "i\x{307}", "lc of capital I with dot is two characters"],
    [uc("\x{149}"), "\x{2bc}N", "uc of n preceded by apostrophe"],
    [uc("\x{390}"), "\x{399}\x{308}\x{301}", "uc of iota with dialytika and tonos is three characters"],
    [lc("\x{3a3}\x{391}\x{3a3}"), "\x{3c3}\x{3b1}\x{3c3}", "lc of capital sigma is small sigma, even at a word's end"],
    [uc("\x{3c2}"), "\x{3a3}", "uc of final sigma"],
    [lcfirst("\x{416}\x{423}"), "\x{436}\x{423}", "lcfirst of Cyrillic"],
    [ucfirst("\x{3c9}\x{3c9}"), "\x{3a9}\x{3c9}", "ucfirst of Greek"],
    ["\U\x{436}\x{443}\E!", "\x{416}\x{423}!", "\\U of Cyrillic"],
    ["\L\x{391}\x{392}\E!", "\x{3b1}\x{3b2}!", "\\L of Greek"],
    ["\u\x{1c6}x", "\x{1c5}x", "\\u takes the title case"],
    ["\l\x{10400}x", "\x{10428}x", "\\l of Deseret"],
    [length(uc("\x{df}\x{3b1}" x 100)), 300, "every sharp s of a long string becomes two letters"],
);
print "1..", scalar(@cases), "\n";
my $n = 0;
for my $c (@cases) {
    $n++;
    my ($got, $want, $what) = @$c;
    print $got eq $want ? "ok $n - $what\n" : "not ok $n - $what\n";
}
