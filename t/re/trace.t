# Tracing by the matchkit engine: the compile banner and program dump, the start-position search, the match
# banner, the per-node position dump and the outcome lines, with and without colours; each program runs in a
# child whose standard error is compared with the text it must print.
my $file = "trace_$$.tn";
my $colours = "<0>\t</0>\t<2>\t</2>\t<4>\t</4>";

# The standard error of a program run under `use matchkit 'debug'` with the given trace word (none: the
# variable is left unset) and colours.
sub traced {
    my ($flags, $code, $colour) = @_;
    open(my $fh, '>', $file) or die "cannot write $file: $!";
    print $fh "use matchkit 'debug';\n";
    print $fh "BEGIN { \${^MATCHKIT_DEBUG_FLAGS} = $flags; }\n" if defined $flags;
    print $fh $code, "\n";
    close($fh);
    if (defined $colour) { $ENV{TARN_MATCHKIT_COLORS} = $colour } else { delete $ENV{TARN_MATCHKIT_COLORS} }
    my $err = `$^X $file 2>&1 >/dev/null`;
    unlink $file;
    return $err;
}

my @cases = (
    [undef, 'my $x = "hello world" =~ /wor(ld)/;', undef, <<'END', "an unset trace word traces the final program and every match step"],
Compiling REx "wor(ld)"
Final program:
   1: EXACT <wor> (3)
   3: OPEN1 (5)
   5:   EXACT <ld> (7)
   7: CLOSE1 (9)
   9: END (0)
anchored "world" at 0 (checking anchored) minlen 5 
Guessing start of match in sv for REx "wor(ld)" against "hello world"
Found anchored substr "world" at offset 6...
Guessed: match at offset 6
Matching REx "wor(ld)" against "world"
   6 <hello > <world>        |  1:EXACT <wor>(3)
   9 <hello wor> <ld>        |  3:OPEN1(5)
   9 <hello wor> <ld>        |  5:EXACT <ld>(7)
  11 <hello world> <>        |  7:CLOSE1(9)
  11 <hello world> <>        |  9:END(0)
Match successful!
Freeing REx: "wor(ld)"
END
    ['0', 'my $x = "hello world" =~ /wor(ld)/;', undef, "", "a trace word of 0 traces nothing"],
    ['0x8', 'my $x = "x" =~ /[a-z]x[abc]y[\]\t]/;', undef, <<'END', "classes: runs of four or more as a range, escaped bytes"],
Compiling REx "[a-z]x[abc]y[\]\t]"
Final program:
   1: ANYOF[a-z][] (12)
  12: EXACT <x> (14)
  14: ANYOF[abc][] (25)
  25: EXACT <y> (27)
  27: ANYOF[\11\]][] (38)
  38: END (0)
anchored "x" at 1 (checking anchored) stclass ANYOF[a-z][] minlen 5 
Freeing REx: "[a-z]x[abc]y[\]\t]"
END
    ['0x8', 'my $x = "x" =~ /[^\d\s]/;', undef, <<'END', "an inverted class: its bytes, then its list beyond Latin-1"],
Compiling REx "[^\d\s]"
Final program:
   1: ANYOF[^\11\12\14\15 0-9][^+utf8::IsDigit +utf8::IsSpaceTarn] (13)
  13: END (0)
stclass ANYOF[^\11\12\14\15 0-9][^+utf8::IsDigit +utf8::IsSpaceTarn] minlen 1 
Freeing REx: "[^\d\s]"
END
    ['0x8', 'use locale; my $x = "x" =~ /[[:alpha:]\\d]/;', undef, <<'END', "a locale class of class names alone: no separator before them"],
Compiling REx "[[:alpha:]\d]"
Final program:
   1: ANYOF{loc}[\d[:alpha:]][+utf8::IsAlpha +utf8::IsDigit] (13)
  13: END (0)
stclass ANYOF{loc}[\d[:alpha:]][+utf8::IsAlpha +utf8::IsDigit] minlen 1 
Freeing REx: "[[:alpha:]\d]"
END
    ['0x8', 'BEGIN { ${^MATCHKIT_TRIE_MAXBUF} = -1 } my $x = "x" =~ /foo|bar/;', undef, <<'END',
Compiling REx "foo|bar"
Final program:
   1: BRANCH (4)
   2:   EXACT <foo> (7)
   4: BRANCH (FAIL)
   5:   EXACT <bar> (7)
   7: END (0)
minlen 3 
Freeing REx: "foo|bar"
END
     "the last branch of an alternation shows (FAIL)"],
    ['0xC', 'my $x = "x" =~ /foo|bar|baz/;', undef, <<'END', "a trie lists its words, with its summary under 0x4"],
Compiling REx "foo|bar|baz"
Final program:
   1: TRIE-EXACT<S:1/8 W:3 L:3/3 C:9/6>[bf] (10)
      <foo> 
      <bar> 
      <baz> 
  10: END (0)
stclass AHOCORASICK-EXACT<S:1/8 W:3 L:3/3 C:9/6>[bf] minlen 3 
Freeing REx: "foo|bar|baz"
END
    ['0xA', 'my $x = "x" =~ /a(?:b)c/; $x = "x" =~ /(a)+/;', undef, <<'END',
Compiling REx "a(?:b)c"
minlen: 3 r->minlen:0
Final program:
   1: EXACT <abc> (7)
   3: OPTIMIZED (4 nodes)
   7: END (0)
anchored "abc" at 0 (checking anchored isall) minlen 3 
Compiling REx "(a)+"
minlen: 1 r->minlen:0
Final program:
   1: CURLYN[1] {1,32767} (11)
   3:   NOTHING (5)
   4:   OPTIMIZED (1 nodes)
   5:   EXACT <a> (0)
   7:   OPTIMIZED (2 nodes)
   9: WHILEM (0)
  10: NOTHING (11)
  11: END (0)
anchored "a" at 0 (checking anchored) minlen 1 
Freeing REx: "a(?:b)c"
Freeing REx: "(a)+"
END
     "under 0x2 the units a rewrite left behind show as runs of OPTIMIZED nodes"],
    ['0x8', 'my $x = "x" =~ /a(?:b)c/; $x = "x" =~ /(a)+/;', undef, <<'END', "and without 0x2 they are left out"],
Compiling REx "a(?:b)c"
Final program:
   1: EXACT <abc> (7)
   7: END (0)
anchored "abc" at 0 (checking anchored isall) minlen 3 
Compiling REx "(a)+"
Final program:
   1: CURLYN[1] {1,32767} (11)
   3:   NOTHING (5)
   5:   EXACT <a> (0)
   9: WHILEM (0)
  10: NOTHING (11)
  11: END (0)
anchored "a" at 0 (checking anchored) minlen 1 
Freeing REx: "a(?:b)c"
Freeing REx: "(a)+"
END
    ['0x3', 'my $x = "x" =~ /foo|bar/; $x = "x" =~ /a+b/; $x = "x" =~ /\x{263a}?x/;', undef, <<'END',
Compiling REx "foo|bar"
Starting first pass (sizing)
 >foo|bar<<<<<<<|   1|  reg 
                |    |    brnc
                |    |      piec
                |    |        atom
 >|bar<<<<<<<<<<|   3|          inst - BRANCH
 >bar<<<<<<<<<<<|   4|    brnc
                |   5|      piec
                |    |        atom
 ><<<<<<<<<<<<<<|   7|          tail
                |   8|          tail
Required size 7 nodes
Starting second pass (creation)
 >foo|bar<<<<<<<|   1|  reg 
                |    |    brnc
                |    |      piec
                |    |        atom
 >|bar<<<<<<<<<<|   3|          inst - BRANCH
 >bar<<<<<<<<<<<|   4|    brnc
                |   5|      piec
                |    |        atom
 ><<<<<<<<<<<<<<|   7|          tail
                                ~ BRANCH (1) -> BRANCH
                |   8|          tail
                                ~ BRANCH (4) -> END
                |    |          tail
                                ~ EXACT <foo> (2) -> END
                |    |          tail
                                ~ EXACT <bar> (5) -> END

Multi Top Level
Restudying
minlen: 3 r->minlen:0
Compiling REx "a+b"
Starting first pass (sizing)
 >a+b<<<<<<<<<<<|   1|  reg 
                |    |    brnc
                |    |      piec
                |    |        atom
 >b<<<<<<<<<<<<<|   3|          inst - PLUS
                |   4|      piec
                |    |        atom
 ><<<<<<<<<<<<<<|   6|          tail
                |   7|          tail
Required size 6 nodes
Starting second pass (creation)
 >a+b<<<<<<<<<<<|   1|  reg 
                |    |    brnc
                |    |      piec
                |    |        atom
 >b<<<<<<<<<<<<<|   3|          inst - PLUS
                |   4|      piec
                |    |        atom
 ><<<<<<<<<<<<<<|   6|          tail
                                ~ PLUS (1) -> EXACT
                |   7|          tail
                                ~ PLUS (1)  
                                ~ EXACT <b> (4) -> END
first at 2
minlen: 2 r->minlen:0
Compiling REx "\x{263a}?x"
Starting first pass (sizing)
 >\x{263a}?x<<<<|   1|  reg 
                |    |    brnc
                |    |      piec
                |    |        atom
 >x<<<<<<<<<<<<<|   4|          tail
                |    |          inst - CURLYX
                |   7|          tail
                |    |      piec
                |    |        atom
 ><<<<<<<<<<<<<<|   9|          tail
                |  10|          tail
UTF8 mismatch! Converting to utf8 for resizing and compile
Starting first pass (sizing)
 >\x{263a}?x<<<<|   1|  reg 
                |    |    brnc
                |    |      piec
                |    |        atom
 >x<<<<<<<<<<<<<|   4|          tail
                |    |          inst - CURLYX
                |   7|          tail
                |    |      piec
                |    |        atom
 ><<<<<<<<<<<<<<|   9|          tail
                |  10|          tail
Required size 9 nodes
Starting second pass (creation)
 >\x{263a}?x<<<<|   1|  reg 
                |    |    brnc
                |    |      piec
                |    |        atom
 >x<<<<<<<<<<<<<|   4|          tail
                                ~ EXACT <\x{263a}> (1) -> WHILEM
                |    |          inst - CURLYX
                |   7|          tail
                                ~ CURLYX[0] {0,0} (1) -> NOTHING
                |    |      piec
                |    |        atom
 ><<<<<<<<<<<<<<|   9|          tail
                                ~ CURLYX[0] {0,1} (1)  
                                ~ NOTHING (6) -> EXACT
                |  10|          tail
                                ~ CURLYX[0] {0,1} (1)  
                                ~ NOTHING (6)  
                                ~ EXACT <x> (7) -> END
synthetic stclass "ANYOF[x][{unicode_all}]".
minlen: 1 r->minlen:0
Freeing REx: "foo|bar"
Freeing REx: "a+b"
Freeing REx: "\x{263a}?x"
END
     "the compile driver's passes with the parse trace, the restudy after a trie and the study's results"],
    ['0x8', 'my $x = "x" =~ /(?:a|)*c/;', undef, <<'END', "a trie with the empty word lists it as <>"],
Compiling REx "(?:a|)*c"
Final program:
   1: CURLYX[0] {0,32767} (10)
   3:   TRIE-EXACT[a] (9)
        <a> 
        <> 
   9: WHILEM[1/1] (0)
  10: NOTHING (11)
  11: EXACT <c> (13)
  13: END (0)
floating "c" at 0..2147483647 (checking floating) minlen 1 
Freeing REx: "(?:a|)*c"
END
    ['0x8', 'my $x = "x" =~ /(?<year>\d+)-\k<year>/;', undef, <<'END', "group names in OPEN, CLOSE and named references"],
Compiling REx "(?<year>\d+)-\k<year>"
Final program:
   1: OPEN1 'year' (3)
   3:   PLUS (5)
   4:     DIGIT (0)
   5: CLOSE1 'year' (7)
   7: EXACT <-> (9)
   9: NREF01 'year' (11)
  11: END (0)
floating "-" at 1..2147483647 (checking floating) stclass DIGIT minlen 2 
Freeing REx: "(?<year>\d+)-\k<year>"
END
    ['0x8', 'my $x = "x" =~ /a+b*c{2,3}(?:de)+/;', undef, <<'END', "repeats and their bodies"],
Compiling REx "a+b*c{2,3}(?:de)+"
Final program:
   1: PLUS (4)
   2:   EXACT <a> (0)
   4: STAR (7)
   5:   EXACT <b> (0)
   7: CURLY {2,3} (11)
   9:   EXACT <c> (0)
  11: CURLYM[0] {1,32767} (17)
  13:   EXACT <de> (15)
  15:   SUCCEED (0)
  16: NOTHING (17)
  17: END (0)
anchored "a" at 0 floating "ccde" at 1..2147483647 (checking floating) plus minlen 5 
Freeing REx: "a+b*c{2,3}(?:de)+"
END
    ['0x8', 'my $x = "x" =~ /(?=ab)(?<=e)x/;', undef, <<'END', "lookaround shows minus its distance"],
Compiling REx "(?=ab)(?<=e)x"
Final program:
   1: IFMATCH[0] (7)
   3:   EXACT <ab> (5)
   5:   SUCCEED (0)
   6: TAIL (7)
   7: IFMATCH[-1] (13)
   9:   EXACT <e> (11)
  11:   SUCCEED (0)
  12: TAIL (13)
  13: EXACT <x> (15)
  15: END (0)
anchored "x" at 0 (checking anchored) minlen 1 
Freeing REx: "(?=ab)(?<=e)x"
END
    ['0x18', 'my $x = "abcd" =~ /^ab+c/im; $x = "abcd" =~ /\Gab/;', undef, <<'END', "anchors in the summary and the extflags names under 0x10"],
Compiling REx "^ab+c"
Final program:
   1: MBOL (2)
   2: EXACTF <a> (4)
   4: PLUS (7)
   5:   EXACTF <b> (0)
   7: EXACTF <c> (9)
   9: END (0)
stclass EXACTF <a> anchored(MBOL) minlen 3 
r->extflags: MULTILINE FOLD ANCH_MBOL 
Compiling REx "\Gab"
Final program:
   1: GPOS (2)
   2: EXACT <ab> (4)
   4: END (0)
anchored "ab" at 0 (checking anchored noscan isall) anchored(GPOS) GPOS:0 minlen 2 
r->extflags: ANCH_GPOS GPOS_SEEN NOSCAN CHECK_ALL 
Freeing REx: "^ab+c"
Freeing REx: "\Gab"
END
    ['0xFF00', 'my $x = "abcd" =~ /abc(d)/;', $colours, <<'END', "colours: the text since the attempt's start in colours 2 and 3, no > < marker"],
<4>Guessing start of match in sv for REx</4> "<0>abc(d)</0>" against "<0>abcd</0>"
Found anchored substr "<0>abcd</0>" at offset 0...
<4>Guessed:</4> match at offset 0
<4>Matching REx</4> "<0>abc(d)</0>" against "<0>abcd</0>"
   0 <<4></4><2></2><0>abcd</0>>|  1:EXACT <<0>abc</0>>(3)
   3 <<4></4><2>abc</2><0>d</0>>|  3:OPEN1(5)
   3 <<4></4><2>abc</2><0>d</0>>|  5:EXACT <<0>d</0>>(7)
   4 <<4></4><2>abcd</2><0></0>>|  7:CLOSE1(9)
   4 <<4></4><2>abcd</2><0></0>>|  9:END(0)
<4>Match successful!</4>
END
    ['0xFF00', 'my $x = "abcabd" =~ /^abd/; $x = "xxxxab" =~ /(?:ab)+$/;', undef, <<'END', "a rejection by the start-position search, a failed step and the text before the attempt"],
Guessing start of match in sv for REx "^abd" against "abcabd"
String not equal...
Match rejected by optimizer
Guessing start of match in sv for REx "(?:ab)+$" against "xxxxab"
Found anchored substr "ab" at offset 4...
Guessed: match at offset 4
Matching REx "(?:ab)+$" against "ab"
   4 <xxxx> <ab>             |  1:CURLYM[0] {1,32767}(7)
   4 <xxxx> <ab>             |  3:  EXACT <ab>(5)
   6 <xxxxab> <>             |  5:  SUCCEED(0)
                                    subpattern success...
   6 <xxxxab> <>             |  3:  EXACT <ab>(5)
                                    failed...
   6 <xxxxab> <>             |  7:  EOL(8)
   6 <xxxxab> <>             |  8:  END(0)
Match successful!
END
    ['0xFF00', 'my $x = "abXcd" =~ /(?:ab|cd)d/;', undef, <<'END', "a failed match: a trie's start byte is missing"],
Guessing start of match in sv for REx "(?:ab|cd)d" against "abXcd"
Found anchored substr "d" at offset 4...
Guessed: match at offset 2
Matching REx "(?:ab|cd)d" against "Xcd"
   2 <ab> <Xcd>              |  1:TRIE-EXACT[ac](8)
                                  failed to match trie start class...
Match failed
END
    ['0xFF00', 'my $x = "abcabd" =~ /c.e/;', undef, <<'END', "a failing node is followed by its failed line"],
Guessing start of match in sv for REx "c.e" against "abcabd"
Found anchored substr "c" at offset 2...
Guessed: match at offset 2
Matching REx "c.e" against "cabd"
   2 <ab> <cabd>             |  1:EXACT <c>(3)
   3 <abc> <abd>             |  3:REG_ANY(4)
   4 <abca> <bd>             |  4:EXACT <e>(6)
                                  failed...
Match failed
END
    ['0xFF00', 'my $x = "abcabd" =~ /x/;', undef, <<'END', "a substring the start-position search does not find"],
Guessing start of match in sv for REx "x" against "abcabd"
Did not find anchored substr "x"...
Match rejected by optimizer
END
    ['0xFF00', 'my $s = "\x{263a}\x{263a}\x{263a}\x{263a}\x{263a}ab\x{263a}"; my $x = $s =~ /a(b)/;', undef, <<'END',
Matching REx "a(b)" against "%x{263a}%x{263a}%x{263a}%x{263a}%x{263a}ab%x{263a}"
UTF-8 string...
  15 <%x{263a}%x{263a}%x{263a}> <ab%x{263a}>|  1:EXACT <a>(3)
  16 <%x{263a}%x{263a}%x{263a}a> <b%x{263a}>|  3:OPEN1(5)
  16 <%x{263a}%x{263a}%x{263a}a> <b%x{263a}>|  5:EXACT <b>(7)
  17 <%x{263a}%x{263a}%x{263a}ab> <%x{263a}>|  7:CLOSE1(9)
  17 <%x{263a}%x{263a}%x{263a}ab> <%x{263a}>|  9:END(0)
Match successful!
END
     "a UTF-8 subject: the window before the position widens to whole characters, up to the end"],
    ['0xFF00', 'my $x = "xbaz" =~ /bar|baz|b/; $x = "ab" =~ /a(?:c|d)|ab/;', undef, <<'END',
Guessing start of match in sv for REx "bar|baz|b" against "xbaz"
Found anchored substr "b" at offset 1...
Guessed: match at offset 1
Matching REx "bar|baz|b" against "baz"
   1 <x> <baz>               |  1:EXACT <b>(3)
   2 <xb> <az>               |  3:TRIE-EXACT[a](10)
                                  got 2 possible matches
                                  got 0 (3) as best, looking at 1 (2)
                                  trying alternation #2 <baz> at node #10 
   4 <xbaz> <>               | 10:  END(0)
Match successful!
Matching REx "a(?:c|d)|ab" against "ab"
Matching stclass AHOCORASICK-EXACT[a] against "ab" (2 chars)
   0 <> <ab>                 | Charid:  1 CP:  61 State:    1, word=0 - legal
   1 <a> <b>                 | Charid:  2 CP:  62 State:    2, word=1 - legal
Matches word #2 at position 0. Trying full pattern...
   0 <> <ab>                 |  1:TRIE-EXACT[a](18)
                                  got 2 possible matches
                                  got 0 (1) as best, looking at 1 (2)
                                  trying alternation #1 <a> at node #4 
   1 <a> <b>                 |  4:  ANYOF[cd][](18)
                                    failed...
                                  only one match left: #2 <ab>
   2 <ab> <>                 | 18:END(0)
Match successful!
END
     "a trie's accepted words, the choice among them and a trie's start class, one-character alternatives made a class"],
    ['0xFF00', 'my $x = "xbaz" =~ /bar|baz|b/; $x = "ab" =~ /a(?:cc|dd)|ab/;', undef, <<'END',
Guessing start of match in sv for REx "bar|baz|b" against "xbaz"
Found anchored substr "b" at offset 1...
Guessed: match at offset 1
Matching REx "bar|baz|b" against "baz"
   1 <x> <baz>               |  1:EXACT <b>(3)
   2 <xb> <az>               |  3:TRIE-EXACT[a](10)
                                  got 2 possible matches
                                  got 0 (3) as best, looking at 1 (2)
                                  trying alternation #2 <baz> at node #10 
   4 <xbaz> <>               | 10:  END(0)
Match successful!
Matching REx "a(?:cc|dd)|ab" against "ab"
Matching stclass AHOCORASICK-EXACT[a] against "ab" (2 chars)
   0 <> <ab>                 | Charid:  1 CP:  61 State:    1, word=0 - legal
   1 <a> <b>                 | Charid:  2 CP:  62 State:    2, word=1 - legal
Matches word #2 at position 0. Trying full pattern...
   0 <> <ab>                 |  1:TRIE-EXACT[a](14)
                                  got 2 possible matches
                                  got 0 (1) as best, looking at 1 (2)
                                  trying alternation #1 <a> at node #4 
   1 <a> <b>                 |  4:  TRIE-EXACT[cd](14)
                                    failed to match trie start class...
                                  only one match left: #2 <ab>
   2 <ab> <>                 | 14:END(0)
Match successful!
END
     "a trie's accepted words, the choice among them and a trie's start class, for words of two characters"],
    ['0xFF00', 'BEGIN { ${^MATCHKIT_TRIE_MAXBUF} = -1 } my $x = "ac" =~ /a(?:b|x)|a(?=c)/;', undef, <<'END',
Matching REx "a(?:b|x)|a(?=c)" against "ac"
   0 <> <ac>                 |  1:BRANCH(15)
   0 <> <ac>                 |  2:  EXACT <a>(4)
   1 <a> <c>                 |  4:  ANYOF[bx][](24)
                                    failed...
   0 <> <ac>                 | 15:BRANCH(24)
   0 <> <ac>                 | 16:  EXACT <a>(18)
   1 <a> <c>                 | 18:  IFMATCH[0](24)
   1 <a> <c>                 | 20:    EXACT <c>(22)
   2 <ac> <>                 | 22:    SUCCEED(0)
                                      subpattern success...
   1 <a> <c>                 | 24:  END(0)
Match successful!
END
     "alternatives that fail in turn, and a lookahead's success, one-character alternatives made a class"],
    ['0xFF00', 'BEGIN { ${^MATCHKIT_TRIE_MAXBUF} = -1 } my $x = "ac" =~ /a(?:bb|xx)|a(?=c)/;', undef, <<'END',
Matching REx "a(?:bb|xx)|a(?=c)" against "ac"
   0 <> <ac>                 |  1:BRANCH(11)
   0 <> <ac>                 |  2:  EXACT <a>(4)
   1 <a> <c>                 |  4:  BRANCH(7)
   1 <a> <c>                 |  5:    EXACT <bb>(20)
                                      failed...
   1 <a> <c>                 |  7:  BRANCH(10)
   1 <a> <c>                 |  8:    EXACT <xx>(20)
                                      failed...
                                    BRANCH failed...
   0 <> <ac>                 | 11:BRANCH(20)
   0 <> <ac>                 | 12:  EXACT <a>(14)
   1 <a> <c>                 | 14:  IFMATCH[0](20)
   1 <a> <c>                 | 16:    EXACT <c>(18)
   2 <ac> <>                 | 18:    SUCCEED(0)
                                      subpattern success...
   1 <a> <c>                 | 20:  END(0)
Match successful!
END
     "alternatives that fail in turn, and a lookahead's success, for words of two characters"],
    ['0x400000', 'my $x = "aab" =~ /^(?:(a)|b)*$/;', undef, <<'END', "the captures saved and restored around loop iterations"],
     saving \1 0(0)..1
     saving \1 1(1)..2
     saving \1 1(2)..2
     restoring \1 to 1(2)..2
END
    ['0x880000', 'my $s = "xab"; pos($s) = 1; my $x = $s =~ /\Ga(?=b)/g;', undef, <<'END',
GPOS IGNOREPOS: reginfo.ganch = startpos + 0
  Setting an EVAL scope, savestack=5
                                    #1   IFMATCH_A  yes
END
     "the \\G anchor, the attempt's save-stack checkpoint and the stack after a push"],
    ['0x400', 'my $x = "xxfobar" =~ /foo|bar/;', undef, <<'END', "the Aho-Corasick scan for a trie's words"],
Matching REx "foo|bar" against "xxfobar"
Matching stclass AHOCORASICK-EXACT[bf] against "xxfobar" (7 chars)
   0 <> <xxfobar>            | Scanning for legal start char...
   2 <xx> <fobar>            | Charid:  1 CP:  66 State:    1, word=0 - legal
   3 <xxf> <obar>            | Charid:  2 CP:  6f State:    2, word=0 - legal
   4 <xxfo> <bar>            | Charid:  3 CP:  62 State:    3, word=0 - fail
   4 <xxfo> <bar>            | Fail transition to State:    1, word=0 - legal
   5 <xxfob> <ar>            | Charid:  4 CP:  61 State:    5, word=0 - legal
   6 <xxfoba> <r>            | Charid:  5 CP:  72 State:    6, word=0 - legal
Matches word #2 at position 4. Trying full pattern...
   4 <xxfo> <bar>            |  1:TRIE-EXACT[bf](7)
                                  got 1 possible matches
                                  only one match left: #2 <bar>
   7 <xxfobar> <>            |  7:END(0)
Match successful!
END
    ['0x4', 'my @x = split /,/, "a,b"; my $x = "x" =~ /[ab]?c/;', undef, <<'END',
Compiling REx ","
Compiling REx "[ab]?c"
synthetic stclass "ANYOF[abc][]".
Using REx substr: ","
Freeing REx: ","
Freeing REx: "[ab]?c"
END
     "a start class made by the study, and split asking for the check substring"],
    [undef, 'no matchkit "debug"; my $x = "hello world" =~ /wor(ld)/;', undef, "",
     "the built-in engine traces nothing"],
);

print "1.." . scalar(@cases) . "\n";
my $n = 0;
foreach my $case (@cases) {
    my ($flags, $code, $colour, $want, $what) = @$case;
    my $got = traced($flags, $code, $colour);
    $n++;
    print(($got eq $want ? "ok" : "not ok") . " $n - $what\n");
    unless ($got eq $want) {
        (my $g = $got) =~ s/^/# /mg;
        (my $w = $want) =~ s/^/# /mg;
        print "# got:\n$g# want:\n$w";
    }
}
