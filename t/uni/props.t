# The property loader behind utf8::SWASHNEW: tables found by their names under the loose rules, values of
# enumerated properties, blocks, the classes the interpreter asks for, user-defined properties, list texts
# that combine tables, and names that exist nowhere
require utf8;
sub swash { return utf8::SWASHNEW('utf8', $_[0], $_[1], 1, 0) }
# Whether the swash's list holds the range line, as the generated tables write it
sub lists { my ($s, $line) = @_; return ref $s && index("\n" . $s->{LIST}, "\n$line\n") >= 0 ? 1 : 0 }
sub IsVowel { return "0061\n0065\n0069\n006F\n0075\n" }
sub InPair { return "+utf8::IsVowel\n0078\t0079\n" }
package Elsewhere;
sub IsThere { return "0100\n" }
sub IsHere { return "0101\n" }
# asked from this package, a list text's names are looked up here first
my $here = utf8::SWASHNEW('utf8', '', "+utf8::IsHere\n", 1, 0);
package main;
my @names = (
    ["Lu", "0041\t005A", "a general category by its short name"],
    ["Uppercase Letter", "0041\t005A", "by its long name, spaced"],
    ["gc=uppercase-letter", "0041\t005A", "as a value of the property"],
    ["General_Category:Lu", "0041\t005A", "with the property's long name and a colon"],
    ["IsLu", "0041\t005A", "with Is in front"],
    ["L&", "0041\t005A", "the cased letters by their short form"],
    ["Greek", "0370\t0373", "a script"],
    ["sc=Grek", "0370\t0373", "a script by its code"],
    ["Script=Cyrillic", "0400\t0484", "a script as a value"],
    ["InGreek", "0370\t03FF", "a block with In"],
    ["Block=Basic Latin", "0000\t007F", "a block as a value"],
    ["IsWord", "0030\t0039", "the word class"],
    ["IsSpaceTarn", "0009\t000A", "the space class without the vertical tab"],
    ["IsTarnSpace", "000C\t000D", "the ASCII space class"],
    ["IsDigit", "0660\t0669", "the digit class holds other scripts' digits"],
    ["IsPosixDigit", "0030\t0039", "the ASCII digits"],
    ["IsM", "0300\t036F", "the marks"],
    ["IdStart", "0041\t005A", "identifier start"],
    ["IdContinue", "0030\t0039", "identifier continuation"],
    ["White_Space", "0009\t000D", "a binary property"],
    ["wspace", "0009\t000D", "a binary property by its short name"],
    ["GCB=Prepend", "0600\t0605", "a grapheme break value"],
    ["HST=Not_Applicable", "0000\t10FF", "the code points of no Hangul syllable type"],
    ["_X_LV_LVT_V", "1160\t11A7", "the grapheme classes the pattern engine asks for"],
    ["IsVowel", "0065", "a property the script defines"],
    ["Elsewhere::IsThere", "0100", "a property defined in a named package"],
);
my @cases;
for my $c (@names) {
    my ($name, $line, $what) = @$c;
    push @cases, [lists(swash($name), $line), 1, "$what: $name"];
}
my $upper = utf8::SWASHNEW('utf8', 'ToUpper', undef, 4, 0);
push @cases, [lists($upper, "0061\t007A\t0041"), 1, "the upper-case mapping rises with the code point"];
push @cases, [$upper->{BITS}, 32, "a mapping's entries are 32 bits wide"];
push @cases, [$upper->{TYPE}, "ToUpper", "a mapping's type begins with To"];
push @cases, [$utf8::ToSpecUpper{"\xC3\x9F"}, "SS", "the mapping fills its special-case hash"];
push @cases, [swash("NoSuchProperty"), "NoSuchProperty", "an unknown name comes back as a plain string"];
push @cases, [swash("gc=Nope"), "gc=Nope", "so does an unknown value"];
push @cases, [swash("IsNothingHere"), "IsNothingHere", "so does an Is name that no sub defines"];
push @cases, [swash("", "0041\n+utf8::IsWord\n!utf8::Nowhere\n"), "utf8::Nowhere",
              "a list text naming a table that exists nowhere gives back that name"];
sub IsBroken { return "+utf8::Neither\n" }
push @cases, [swash("IsBroken"), "utf8::Neither", "so does a user property's"];
push @cases, [swash("Lu") == swash("Lu") ? 1 : 0, 1, "a named table is made once"];
my $pair = swash("InPair");
push @cases, [$pair->{EXTRAS}, "+utf8::IsVowel\n", "a user property's list may combine tables"];
push @cases, [lists($pair, "0078\t0079"), 1, "and keeps its ranges"];
my $mixed = swash("", "# comment\n0100\t0120\n+utf8::IsWord\n!utf8::Greek\n");
push @cases, [$mixed->{EXTRAS}, "+utf8::IsWord\n!utf8::Greek\n", "a list text's combinations go to EXTRAS"];
push @cases, [ref $mixed->{"utf8::Greek"}, "HASH", "and each named table is made into the swash"];
push @cases, [lists($mixed, "0100\t0120"), 1, "its ranges stay in LIST"];
push @cases, [lists($here->{"utf8::IsHere"}, "0101"), 1, "a list text's user property is found in the asking package"];
# A property that includes itself, directly or through others, has no table that could ever be finished:
# the loader answers with a reference to its full name, and a pattern that uses it dies naming it.
sub IsSelf { return "+main::IsSelf\n" }
sub IsLoopA { return "0041\n+utf8::IsLoopB\n" }
sub IsLoopB { return "-main::IsLoopC\n" }
sub IsLoopC { return "0043\n&utf8::IsLoopA\n" }
sub IsTwice { return "+utf8::IsVowel\n+utf8::InPair\n" }
for my $c (["IsSelf", "main::IsSelf", "itself"], ["IsLoopA", "main::IsLoopA", "through two others"],
           ["IsLoopB", "main::IsLoopB", "entered in the middle of the cycle"]) {
    my ($name, $full, $what) = @$c;
    my $s = swash($name);
    push @cases, [ref $s eq 'SCALAR' ? $$s : $s, $full, "the loader's answer for a property that includes $what"];
}
my $inside = swash("", "0100\n+utf8::IsSelf\n");
push @cases, [ref $inside eq 'SCALAR' ? $$inside : $inside, "main::IsSelf", "and for a list text naming it"];
# The pattern's message, once the statement that made the pattern is named.
sub dies { my ($code) = @_; eval { $code->(); 1 } ? "no error" : $@ =~ /^(.*?) at / ? $1 : $@ }
for my $c ([sub { "a" =~ /\p{IsSelf}/ }, "main::IsSelf", "\\p{IsSelf}"],
           [sub { "a" =~ /\P{IsSelf}/ }, "main::IsSelf", "\\P{IsSelf}"],
           [sub { "\x{100}" =~ /[x\p{IsSelf}]/ }, "main::IsSelf", "in a class, made at the match"],
           [sub { "a" =~ /\p{IsLoopA}/ }, "main::IsLoopA", "\\p{IsLoopA}"],
           [sub { "a" =~ /\p{main::IsLoopC}/ }, "main::IsLoopC", "named with its package"],
           [sub { "a" =~ /\p{IsSelf}/ }, "main::IsSelf", "asked again"]) {
    my ($code, $full, $what) = @$c;
    push @cases, [dies($code), "User-defined property \"$full\" includes itself", "a pattern dies: $what"];
}
push @cases, [("e" =~ /^\p{IsTwice}$/ ? 1 : 0) . ("y" =~ /^\p{IsTwice}$/ ? 1 : 0) . ("b" =~ /^\p{IsTwice}$/ ? 1 : 0),
              "110", "a property that names another twice is no cycle"];
print "1..", scalar(@cases), "\n";
my $n = 0;
for my $c (@cases) {
    $n++;
    my ($got, $want, $what) = @$c;
    print defined $got && $got eq $want ? "ok $n - $what\n" : "not ok $n - $what\n";
}
