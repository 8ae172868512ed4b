# The matcher against an independent engine: python3's re, run by this test on the same cases. A generator
# makes random patterns and subjects from a seed, over the part of the pattern language where re's meaning is
# the language's (literals, classes and POSIX classes, . \d \w \s \b \B, greedy, lazy and counted
# quantifiers, alternation, capturing and non-capturing groups, backreferences, lookahead and lookbehind,
# ^ $ \A \z with and without /m and /s, /i on ASCII, /x). Each case compares, for one pattern and subject:
# the match (the start and end of every group, unset ones included), a /g walk (every match's start and
# end), s///g with a group in the replacement against re.sub, and split (with limits 0 and -1) against the
# language's split written here over re.finditer.
#
# Where the two engines are known to differ, the generator keeps out of the way, for these reasons:
#   - re's \s on bytes includes the vertical tab; the language's \s does not: subjects hold no \x0b.
#   - re has no POSIX classes: the generator writes each as its ASCII set for re.
#   - \z is written \Z for re; the language's \Z (before a final newline too) is not generated.
#   - re refuses a backreference to a group that is still open or not yet seen; the language takes it as a
#     group that has not matched. Only groups already closed are referred to.
#   - re refuses a quantifier on an assertion and lookbehind of varying width: not generated.
#   - A quantified body that can match the empty string leaves its groups differently in the two engines
#     (re may record the empty last iteration); only bodies that cannot match empty are quantified.
#   - {,n} is a quantifier to re and literal text to the language: not generated.
#   - re's \B never matches in an empty string; the language's does (both sides are non-word): such cases
#     are left out.
#   - re's ^ under /m also matches after a newline that ends the string; the language's does not: under /m
#     the generator writes ^ for re as (?:\A|(?<=\n)(?!\Z)).
#   - a pattern that starts with .* (without /s) is anchored at line starts, and like ^ under /m never
#     matches after a newline that ends the string; re's .* does: such cases are left out.
#   - split with a pattern that is only ^ or \A splits at every line start (split's own rule): not compared.
#   - split's rule that a match must end after the field's start is re's rule for a /g walk after an empty
#     match too; the split below keeps it by skipping an empty match at a field's start, as the walk does.
#
# One difference is the language's own rule and stays: a failed alternative unsets only the groups numbered
# above the highest group set before it, so a lower-numbered group it set keeps that value; re unsets every
# group a failed alternative set. Only repeated groups meet it, rarely: longer runs (seeds 11 to 14, 30,000
# cases each) find three, e.g. /((a(\W)_?\n|[^A-B](\b))){2,}/ on "a_-0aB-a.", whose second match keeps
# group 3 from the second iteration's failed first alternative. The suite's seeds meet none.
#
# The number of cases and the seeds come from TARN_DIFF_CASES and TARN_DIFF_SEEDS when set (a longer run:
# TARN_DIFF_CASES=50000 TARN_DIFF_SEEDS=7,8,9 tarn differential.t); the suite runs fixed seeds.
use Testkit;

my @seeds = split /,/, (defined $ENV{TARN_DIFF_SEEDS} ? $ENV{TARN_DIFF_SEEDS} : "1,2,3");
my $per_seed = defined $ENV{TARN_DIFF_CASES} ? $ENV{TARN_DIFF_CASES} : 1500;
my $scratch = defined $ENV{TARN_TEST_SCRATCH} && -d $ENV{TARN_TEST_SCRATCH} ? $ENV{TARN_TEST_SCRATCH} : "/tmp";

# ---- A seeded generator (its own, so a seed means the same cases everywhere).
my $state;
sub rnd { $state = ($state * 1103515245 + 12345) % 2147483648; return int($state / 65536) % $_[0]; }
sub pick { return $_[rnd(scalar @_)]; }

my @posix = (["alpha", "a-zA-Z"], ["digit", "0-9"], ["alnum", "a-zA-Z0-9"], ["upper", "A-Z"], ["lower", "a-z"],
             ["space", " \\t\\n\\r\\f"], ["punct", "!-\\/:-@\\[-`{-~"], ["xdigit", "0-9A-Fa-f"]);
my ($groups, %closed);

# Each generator gives [language pattern, re pattern, minimum length, may be quantified].
sub g_literal {
    my $c = pick(qw(a a b b c A B 0 1 - _), "\\ ", "\\.", "\\n", "\\-");
    return [$c, $c, 1, 1];
}
sub g_class {
    my $k = rnd(9);
    if ($k < 3) { my $c = pick(qw(\d \w \s \D \W \S)); return [$c, $c, 1, 1]; }
    return [".", ".", 1, 1] if $k < 5;
    my ($t, $p) = ("", "");
    for (0 .. rnd(3)) {
        my $r = rnd(4);
        if ($r == 0) { my $x = pick(@posix); $t .= "[:$x->[0]:]"; $p .= $x->[1]; }
        elsif ($r == 1) { my $x = pick("a-c", "A-B", "0-1", "a-z"); $t .= $x; $p .= $x; }
        else { my $x = pick(qw(a b c A 0 _ -), " ", "\\n", "\\."); $x = "\\-" if $x eq "-"; $t .= $x; $p .= $x; }
    }
    my $neg = rnd(4) == 0 ? "^" : "";
    return ["[$neg$t]", "[$neg$p]", 1, 1];
}
my $multiline;
sub g_anchor {
    my $a = pick("^", "\$", "\\A", "\\z", "\\b", "\\B");
    return [$a, "\\Z", 0, 0] if $a eq "\\z";
    return [$a, "(?:\\A|(?<=\\n)(?!\\Z))", 0, 0] if $a eq "^" && $multiline;
    return [$a, $a, 0, 0];
}
sub g_fixed { # a fixed-width run of literals and classes, for lookbehind
    my ($t, $p, $n) = ("", "", 0);
    for (0 .. rnd(2)) { my $x = rnd(2) ? g_literal() : g_class(); $t .= $x->[0]; $p .= $x->[1]; $n++; }
    return [$t, $p, $n];
}
sub g_look {
    if (rnd(2)) {
        my $x = g_fixed();
        my $kind = pick("<=", "<!");
        return ["(?$kind$x->[0])", "(?$kind$x->[1])", 0, 0];
    }
    my $x = g_alt(2, 1);
    my $kind = pick("=", "!");
    return ["(?$kind$x->[0])", "(?$kind$x->[1])", 0, 0];
}
sub g_backref {
    my @can = sort { $a <=> $b } keys %closed;
    return g_literal() unless @can;
    my $n = pick(@can);
    return ["(?:\\$n)", "(?:\\$n)", $closed{$n}, 0];
}
sub g_group {
    my ($depth) = @_;
    if (rnd(3) == 0) {
        my $x = g_alt($depth + 1, 0);
        return ["(?:$x->[0])", "(?:$x->[1])", $x->[2], 1];
    }
    my $n = ++$groups;
    my $x = g_alt($depth + 1, 0);
    # a later reference needs the group to have matched something to be safe from the empty-iteration rule
    $closed{$n} = $x->[2] if $x->[2] > 0;
    return ["($x->[0])", "($x->[1])", $x->[2], 1];
}
sub g_atom {
    my ($depth, $in_look) = @_;
    my $k = rnd(20);
    return g_literal() if $k < 7;
    return g_class() if $k < 11;
    return g_anchor() if $k < 13;
    return g_look() if $k < 14 && !$in_look && $depth < 3;
    return g_backref() if $k < 15 && !$in_look;
    return g_group($depth) if $depth < 3 && !$in_look;
    return g_literal();
}
sub g_quant {
    my ($x) = @_;
    return $x unless $x->[3] && $x->[2] > 0 && rnd(3) == 0;
    my $r = rnd(7);
    my ($q, $min) = $r == 0 ? ("*", 0) : $r == 1 ? ("+", 1) : $r == 2 ? ("?", 0) : $r == 3 ? ("{2}", 2)
                  : $r == 4 ? ("{1,3}", 1) : $r == 5 ? ("{0,2}", 0) : ("{2,}", 2);
    $q .= "?" if rnd(3) == 0;
    return [$x->[0] . $q, $x->[1] . $q, $x->[2] * $min, 0];
}
sub g_seq {
    my ($depth, $in_look) = @_;
    my ($t, $p, $min) = ("", "", 0);
    for (0 .. rnd(4)) {
        my $x = g_quant(g_atom($depth, $in_look));
        $t .= $x->[0];
        $p .= $x->[1];
        $min += $x->[2];
    }
    return [$t, $p, $min];
}
sub g_alt {
    my ($depth, $in_look) = @_;
    my @branches = map { g_seq($depth, $in_look) } 0 .. (rnd(4) == 0 ? 1 + rnd(2) : 0);
    my $min = $branches[0][2];
    for (@branches) { $min = $_->[2] if $_->[2] < $min }
    return [join("|", map { $_->[0] } @branches), join("|", map { $_->[1] } @branches), $min];
}
sub g_subject {
    my $s = "";
    $s .= pick(qw(a a b c A B 0 1 - _ .), " ", "\n") for 1 .. rnd(13);
    return $s;
}
# Under /x a space may stand between the pieces of a sequence: one goes before each capturing "(", in both
# forms alike, and a comment may end the pattern.
sub spaced {
    my ($t, $comment) = @_;
    $t =~ s/(?<!\\)(\((?!\?))/ $1/g;
    return $t . ($comment ? " # a comment" : "");
}

# ---- The cases, and what the language makes of them.
sub esc { my $s = shift; return "U" unless defined $s; $s =~ s/\\/\\\\/g; $s =~ s/\n/\\n/g; $s =~ s/\t/\\t/g; return "S$s"; }

my (@cases, @ours);
for my $seed (@seeds) {
    $state = $seed;
    for (1 .. $per_seed) {
        ($groups, %closed) = (0);
        my $flags = join "", grep { rnd(3) == 0 } qw(i m s x);
        $multiline = $flags =~ /m/;
        my $x = g_alt(0, 0);
        my ($t, $p) = ($x->[0], $x->[1]);
        if ($flags =~ /x/) { my $comment = rnd(2); $t = spaced($t, $comment); $p = spaced($p, $comment); }
        my $subject = g_subject();
        # re's \B never matches in an empty string; the language's does, both sides being non-word
        next if $subject eq "" && $t =~ /\\B/;
        # a leading .* is anchored at line starts, which (as ^ under /m) excludes the end after a final newline
        next if $x->[0] =~ /^\.\*/ && $flags !~ /s/ && $subject =~ /\n\z/;
        # a pattern that is only a start anchor splits at every line start (split's rule, not the matcher's)
        my $split_ok = $x->[0] =~ /^(?:\(\?:)*(?:\^|\\A)\)*\z/ ? 0 : 1;
        push @cases, [$t, $p, $flags, $subject, $groups, $split_ok];
    }
}

sub ours {
    my ($t, $flags, $subject, $ngroups, $split_ok) = @_;
    my $re = $flags eq "" ? $t : "(?$flags)$t";
    my @r;
    if ($subject =~ /$re/) {
        push @r, "M" . join(",", map { defined $-[$_] ? "$-[$_]-$+[$_]" : "u" } 0 .. $#+);
    } else {
        push @r, "N";
    }
    my @walk;
    while ($subject =~ /$re/g) { push @walk, "$-[0]-$+[0]"; last if @walk > 50 }
    push @r, "G" . join(",", @walk);
    my $copy = $subject;
    if ($ngroups) { $copy =~ s/$re/<$1>/g } else { $copy =~ s/$re/<>/g }
    push @r, esc($copy);
    if ($split_ok) {
        push @r, join("|", map { esc($_) } split(/$re/, $subject));
        push @r, join("|", map { esc($_) } split(/$re/, $subject, -1));
    } else {
        push @r, "-", "-";
    }
    return join(" ", @r);
}

{
    no warnings;
    push @ours, ours($_->[0], $_->[2], $_->[3], $_->[4], $_->[5]) for @cases;
}

# ---- What re makes of them.
my $file = "$scratch/differential_$$.cases";
open(my $out, '>', $file) or die "cannot write $file: $!";
for my $c (@cases) {
    print $out join("\t", map { my $v = $_; $v =~ s/\\/\\\\/g; $v =~ s/\n/\\n/g; $v } @$c[1 .. 5]), "\n";
}
close($out);
my $program = <<'PY';
import re, sys, warnings
warnings.simplefilter("ignore")
def unesc(s):
    out, i = [], 0
    while i < len(s):
        if s[i] == "\\" and i + 1 < len(s):
            out.append("\n" if s[i + 1] == "n" else s[i + 1]); i += 2
        else:
            out.append(s[i]); i += 1
    return "".join(out)
def esc(s):
    if s is None: return "U"
    return "S" + s.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")
def lang_split(rx, subject, limit):
    fields, s, iters = [], 0, 0
    for m in rx.finditer(subject):
        if m.end() == m.start() == s:
            continue            # a match must end after the field's start
        if s >= len(subject):
            break
        fields.append(subject[s:m.start()])
        fields.extend(m.groups())
        s = m.end(); iters += 1
    if s < len(subject) or (iters and limit != 0):
        fields.append(subject[s:])
    if limit == 0:
        while fields and (fields[-1] is None or fields[-1] == b""):
            fields.pop()
    return fields
for line in sys.stdin:
    p, flags, subject, ngroups, split_ok = line.rstrip("\n").split("\t")
    p, subject = unesc(p), unesc(subject)
    f = 0
    for ch, bit in (("i", re.I), ("m", re.M), ("s", re.S), ("x", re.X)):
        if ch in flags: f |= bit
    try:
        rx = re.compile(p.encode("latin-1"), f)
    except re.error as e:
        print("E " + str(e)); continue
    b = subject.encode("latin-1")
    r = []
    m = rx.search(b)
    if m:
        r.append("M" + ",".join("%d-%d" % m.span(g) if m.span(g) != (-1, -1) else "u" for g in range(rx.groups + 1)))
    else:
        r.append("N")
    r.append("G" + ",".join("%d-%d" % m.span() for m in list(rx.finditer(b))[:51]))
    rep = b"<\\g<1>>" if int(ngroups) else b"<>"
    r.append(esc(rx.sub(rep, b).decode("latin-1")))
    if split_ok == "1":
        for limit in (0, -1):
            r.append("|".join(esc(None if x is None else x.decode("latin-1")) for x in lang_split(rx, b, limit)))
    else:
        r += ["-", "-"]
    print(" ".join(r))
PY
my $script = "$scratch/differential_$$.py";
open(my $py, '>', $script) or die "cannot write $script: $!";
print $py $program;
close($py);
my @theirs = `python3 '$script' < '$file'`;
unlink $file, $script;
chomp @theirs;
is(scalar(@theirs), scalar(@cases), "re answered every case");

my ($same, $refused, @differ) = (0, 0);
for my $i (0 .. $#cases) {
    my $want = $theirs[$i];
    if (!defined $want) { push @differ, $i; next }
    if ($want =~ /^E /) { $refused++; next }
    if ($ours[$i] eq $want) { $same++ } else { push @differ, $i }
}
ok($refused < @cases / 20, "re refuses few of the generated patterns ($refused)");
is(scalar(@differ), 0, "the language and re agree on every case ($same agree)");
for my $i (@differ[0 .. ($#differ < 15 ? $#differ : 14)]) {
    my $c = $cases[$i];
    print "# pattern /" . esc($c->[0]) . "/$c->[2] on " . esc($c->[3]) . "\n#   ours: $ours[$i]\n#   re:   "
        . (defined $theirs[$i] ? $theirs[$i] : "nothing") . "\n";
}
done();
