# The matchkit module: its native functions (install, regmust, the boot version check), the options of
# `use matchkit`, and the core's questions about compiled patterns, with and without named captures.
use matchkit 'debug';
BEGIN { ${^MATCHKIT_DEBUG_FLAGS} = 0; }
no matchkit 'debug';

my $show = sub { join ",", map { defined $_ ? ($_ eq "" ? "''" : $_) : "undef" } @_ };
my $hint = sub { ($_[0] & $_[1]) ? 1 : 0 };
my ($eval_in, $eval_out, $taint_in, $taint_out, $debug_in, $debug_off, $debug_out, $all_off);
{
    use matchkit 'eval';
    BEGIN { $eval_in = $^H }
}
BEGIN { $eval_out = $^H }
{
    use matchkit 'taint';
    BEGIN { $taint_in = $^H }
}
BEGIN { $taint_out = $^H }
{
    use matchkit 'debug';
    BEGIN { $debug_in = $^H{regcomp} }
    {
        no matchkit 'debug';
        BEGIN { $debug_off = $^H{regcomp} }
    }
}
BEGIN { $debug_out = $^H{regcomp} }
{
    use matchkit qw(debug eval taint);
    no matchkit;
    BEGIN { $all_off = ($^H & 0x00300000) . "," . (defined $^H{regcomp} ? "set" : "unset") }
}
my ($traced_match, $traced_fail);
{
    use matchkit 'debug';
    $traced_match = sub { "hello world" =~ /wor(ld)/ ? "$1" : "no" };
    $traced_fail = sub { "hello there" =~ /wor(ld)/ ? "yes" : "no" };
}

my @cases = (
    [sub { $hint->($eval_in, 0x00200000) . $hint->($eval_out, 0x00200000) }, "10",
     "eval allows code blocks at run time in its scope only"],
    [sub { $hint->($taint_in, 0x00100000) . $hint->($taint_out, 0x00100000) }, "10",
     "taint makes matches taint in its scope only"],
    [sub { $hint->($eval_in, 0x00100000) . $hint->($taint_in, 0x00200000) }, "00", "each option sets its own bit"],
    [sub { ($debug_in == matchkit::install() ? "engine" : "other") . "," . $show->($debug_off, $debug_out) },
     "engine,undef,undef", "debug stores the engine under regcomp for its scope; no matchkit 'debug' removes it"],
    [sub { $all_off }, "0,unset", "no matchkit alone turns every option off"],
    [sub { eval "use matchkit 'bogus'; 1" ? "ok" : $@ =~ /^Unknown "use matchkit" option 'bogus' at \(eval \d+\) line 1\./ ? "croaked" : $@ },
     "croaked", "an unknown option croaks at the use"],
    [sub { my $a = matchkit::install(); my $b = matchkit::install(); ($a == $b && $a != 0) ? "same" : "$a $b" }, "same",
     "install returns the same nonzero address every time"],
    [sub { eval { matchkit::install(1) }; $@ =~ /^Usage: matchkit::install\(\) at / ? "usage" : $@ }, "usage",
     "install with an argument croaks its usage"],
    [sub { eval { &matchkit::regmust() }; $@ =~ /^Usage: matchkit::regmust\(sv\) at / ? "usage" : $@ }, "usage",
     "regmust without an argument croaks its usage"],
    [sub { $show->(matchkit::regmust(qr/abc/)) }, "abc,''", "regmust of a literal: anchored only"],
    [sub { $show->(matchkit::regmust(qr/a.*bcd/)) }, "a,bcd", "regmust: the anchored and the floating substring"],
    [sub { $show->(matchkit::regmust(qr/abc|xyz/)) }, "'',''", "alternatives at the outer level have neither"],
    [sub { $show->(matchkit::regmust("abc")) }, "undef", "a plain string is no pattern"],
    [sub { my @r = matchkit::regmust(qr/x\d+yz/); scalar(@r) . ":" . $show->(@r) }, "2:x,yz",
     "two results, anchored first"],
    [sub { $traced_match->() }, "ld", "a pattern compiled by the tracing engine matches"],
    [sub { $traced_fail->() . "," . ("hello world" =~ /wor(ld)/ ? "$1" : "no") }, "no,ld",
     "and fails where the built-in engine does"],
    [sub { eval { ZuveDuzeva::bootstrap("matchkit", "0.11") } ? "booted" : $@ }, "booted",
     "a boot with the module's own version succeeds"],
    [sub { eval { ZuveDuzeva::bootstrap("matchkit", "0.12") }; $@ =~ /^matchkit object version 0\.11 does not match bootstrap parameter 0\.12/ ? "mismatch" : $@ },
     "mismatch", "a boot with another version croaks"],
);

# The core's questions, for patterns with every modifier and with and without named captures.
my @patterns = (
    [qr/ab/, "ab", "", "(?-xism:ab)"],
    [qr/ab/m, "ab", "m", "(?m-xis:ab)"],
    [qr/ab/s, "ab", "s", "(?s-xim:ab)"],
    [qr/ab/i, "ab", "i", "(?i-xsm:ab)"],
    [qr/a b/x, "a b", "x", "(?x-ism:a b)"],
    [qr/ab/p, "ab", "p", "(?p-xism:ab)"],
    [qr/ab/msixp, "ab", "msixp", "(?pmsix:ab)"],
    [qr/(?<first>a)(?<second>b)?/, "(?<first>a)(?<second>b)?", "", "(?-xism:(?<first>a)(?<second>b)?)"],
    [qr/(?<first>a)(?<second>b)?/i, "(?<first>a)(?<second>b)?", "i", "(?i-xsm:(?<first>a)(?<second>b)?)"],
);
foreach my $p (@patterns) {
    my ($qr, $text, $mods, $string) = @$p;
    push @cases,
        [sub { matchkit::is_regexp($qr) ? 1 : 0 }, "1", "is_regexp of qr/$text/$mods"],
        [sub { my @l = matchkit::regexp_pattern($qr); $show->(@l) }, $show->($text, $mods),
         "regexp_pattern of qr/$text/$mods in list context"],
        [sub { my $s = matchkit::regexp_pattern($qr); $s }, $string, "and in scalar context"];
}
push @cases,
    [sub { matchkit::is_regexp("(?-xism:ab)") ? 1 : 0 }, "0", "a string that looks like one is no pattern"],
    [sub { my $r = qr/x/; matchkit::is_regexp(\$r) ? 1 : 0 }, "0", "only one reference is followed"],
    [sub { "ab" =~ /(?<first>a)(?<second>x)?/; $show->(sort(matchkit::regnames())) }, "first",
     "regnames: the names of the groups that matched"],
    [sub { "ab" =~ /(?<first>a)(?<second>x)?/; $show->(sort(matchkit::regnames(1))) }, "first,second",
     "regnames(1): every name"],
    [sub { "ab" =~ /(?<first>a)(?<second>x)?/; matchkit::regnames_count() }, "2", "regnames_count counts every name"],
    [sub { "ab" =~ /(?<first>a)(?<second>x)?/; $show->(matchkit::regname("first"), matchkit::regname("second")) },
     "a,undef", "regname: the text of a matched name, undef for one that did not take part"],
    [sub { "ab" =~ /(?<n>a)|(?<n>b)/; my $r = matchkit::regname("n", 1); ref($r) . ":" . $show->(@$r) },
     "ARRAY:a,undef", "regname(name, 1): every group of the name"],
    [sub { "ab" =~ /(a)(b)/; $show->(matchkit::regnames_count(), matchkit::regnames()) }, "undef",
     "a match without names has none"],
    [sub { "ab" =~ /(a)(b)/; $show->(matchkit::regname("a")) }, "undef", "and no name's text"];
{
    use matchkit 'debug';
    push @cases,
        [sub { "ab" =~ /(?<first>a)(?<second>b)/; $show->(sort(matchkit::regnames()), matchkit::regnames_count(), matchkit::regname("second")) },
         "first,second,2,b", "the named slots of the tracing engine answer alike"];
}

print "1.." . scalar(@cases) . "\n";
my $n = 0;
foreach my $case (@cases) {
    my ($code, $want, $what) = @$case;
    my $got = $code->();
    $n++;
    print(($got eq $want ? "ok" : "not ok") . " $n - $what\n");
    print "# got '$got', want '$want'\n" unless $got eq $want;
}
