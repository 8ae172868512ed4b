#!/usr/bin/env python3
"""Differential tester of the pattern matcher's fast paths against python3's re.

Generates, from a seed, random patterns shaped to reach the matcher's shortcuts (alternations of literal
words, which become tries; alternations of single characters, which become classes; plain literals, alone
and under //g; repeated classes under //g; patterns that open with a class, which start a class scan; /i
literals on decoded non-ASCII text) mixed with the general pieces (., classes with ranges and negation,
\\d \\w \\s \\b, ^ $ \\A \\z, groups, (?:), greedy and lazy * + ? {n,m}, backreferences, flags i s m), and
random subjects. Each case is run by tarn and by re; compared are: match or not, every group's start and
end (unset ones too), $&, the list-context //g result, the //g walk's spans, s///g with a group in the
replacement, and split with limits 0 and -1.

Left out, where the two languages define things differently:
  - \\Z: never generated; \\z is written \\Z for re ($ before a final newline is the same in both).
  - \\s \\w \\d \\b beyond ASCII: the decoded (non-ASCII) cases never use them.
  - case folding of characters whose full folding is more than one character (sharp s, ligatures, dotted
    capital I): their subjects and patterns avoid them.
  - ^ under /m after a newline that ends the string: written for re as (?:\\A|(?<=\\n)(?!\\Z)).
  - a quantified body that can match empty: never generated (the engines record its groups differently).
  - a group of one character under a quantifier with minimum 0: repeated no time it is unset (the
    language's rule), where re keeps the value an earlier iteration of an outer loop gave it.
  - backreferences only to groups already closed and known to match something.
  - a pattern starting with .* without /s on a subject ending in newline (implicit line-start anchor).
  - re's \\B in an empty subject.
  - the Kelvin sign and the long s, which a /i class of ASCII letters does not yet match: never generated.
  - split with a pattern that is only ^ or \\A (split's own rule).
One difference is the language's own rule and stays (see t/re/differential.t): a group set by an alternative
that then failed, inside a repeated group, keeps that value where re keeps the earlier iteration's; seed 21
meets one.

Usage: tools/rediff.py [--tarn build/tarn] [--seed N] [--cases N] [--show N]
Exit status 0 when every case agrees, 1 otherwise.
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
import warnings

warnings.simplefilter("ignore")

ASCII_LIT = list("aabbcAB01-_") + ["\\ ", "\\.", "\\n"]
# non-ASCII letters whose simple and full case foldings agree and are one character
UNI_LETTERS = ["\u00e9", "\u00c9", "\u00fc", "\u00dc", "\u0436", "\u0416", "\u03b1", "\u0391", "\u0101",
               "\u0100", "\u0151", "\u0150", "\u00e5", "\u00c5", "\u01c6", "\u01c4", "\u01c5",
               "\u03c3", "\u03c2", "\u03a3", "\u00b5", "\u03bc", "\u039c", "\u00ff", "\u0178", "\u212b"]
WORDS = ["foo", "bar", "baz", "fob", "ba", "b", "ab", "abc", "abd", "a", "ca", "cab", "Foo", "BAR"]
UNI_WORDS = ["\u03c3\u03bf\u03c2", "\u03a3\u039f\u03a3", "\u00b5s", "\u00ff\u00e9", "\u0178\u00c9", "\u00e9t\u00e9", "\u00c9T\u00c9", "\u00fcber", "\u0436\u0443\u043a", "\u0416\u0423\u041a",
             "\u03b1\u03b2", "\u0391\u0392", "caf\u00e9", "CAF\u00c9", "\u0101a", "\u01c6z", "\u01c5Z"]


class Gen:
    def __init__(self, rnd, uni, flags):
        self.r = rnd
        self.uni = uni
        self.flags = flags
        self.groups = 0
        self.closed = {}

    def pick(self, xs):
        return xs[self.r.randrange(len(xs))]

    # each generator gives (tarn pattern, re pattern, minimum length, may be quantified)
    def literal(self):
        if self.uni and self.r.randrange(2):
            c = self.pick(UNI_LETTERS)
        else:
            c = self.pick(ASCII_LIT)
        return (c, c, 1, True)

    def word_alt(self):
        pool = UNI_WORDS + WORDS if self.uni else WORDS
        ws = [self.pick(pool) for _ in range(2 + self.r.randrange(4))]
        t = "|".join(ws)
        return (t, t, min(len(w) for w in ws))

    def char_alt(self):
        pool = (UNI_LETTERS + list("abcAB01")) if self.uni else list("abcAB01-_.")
        cs = [self.pick(pool) for _ in range(2 + self.r.randrange(3))]
        cs = ["\\" + c if c in ".-" else c for c in cs]
        t = "|".join(cs)
        return (t, t, 1)

    def cls(self):
        k = self.r.randrange(9)
        if k < 3 and not self.uni:
            c = self.pick(["\\d", "\\w", "\\s", "\\D", "\\W", "\\S"])
            return (c, c, 1, True)
        if k < 5:
            return (".", ".", 1, True)
        body = ""
        for _ in range(1 + self.r.randrange(3)):
            x = self.r.randrange(4)
            if x == 0:
                body += self.pick(["a-c", "A-B", "0-1", "a-z"])
            elif x == 1 and self.uni:
                body += self.pick(UNI_LETTERS + ["\u00e0-\u00ff", "\u0430-\u044f", "\u03b1-\u03c9",
                                                  "\u00c0-\u00de", "\u0410-\u042f", "\u0391-\u03a9",
                                                  "\u0100-\u0105", "\u01c4-\u01c6"])
            else:
                body += self.pick(list("abcA0_") + [" ", "\\n", "\\.", "\\-"])
        neg = "^" if self.r.randrange(4) == 0 else ""
        return ("[" + neg + body + "]", "[" + neg + body + "]", 1, True)

    def anchor(self):
        choices = ["^", "$", "\\A", "\\z"] + ([] if self.uni else ["\\b", "\\B"])
        a = self.pick(choices)
        if a == "\\z":
            return (a, "\\Z", 0, False)
        if a == "^" and "m" in self.flags:
            return (a, "(?:\\A|(?<=\\n)(?!\\Z))", 0, False)
        return (a, a, 0, False)

    def backref(self):
        if not self.closed:
            return self.literal()
        n = self.pick(sorted(self.closed))
        return ("(?:\\%d)" % n, "(?:\\%d)" % n, self.closed[n], False)

    def group(self, depth):
        k = self.r.randrange(6)
        if k == 0:
            x = self.word_alt()
        elif k == 1:
            x = self.char_alt()
        else:
            x = self.alt(depth + 1)
        if self.r.randrange(3) == 0:
            return ("(?:" + x[0] + ")", "(?:" + x[1] + ")", x[2], True)
        self.groups += 1
        n = self.groups
        if x[2] > 0:
            self.closed[n] = x[2]
        # a group of one character (or of an alternation of characters, which becomes a class) under a
        # quantifier that may repeat it no time is unset then
        one = re.fullmatch(r"(?:\\?.|\[\^?(?:\\.|[^\]\\])*\])(?:\|\\?.)*", x[0], re.S) is not None
        return ("(" + x[0] + ")", "(" + x[1] + ")", x[2], "one" if one else True)

    def atom(self, depth):
        k = self.r.randrange(20)
        if k < 6:
            return self.literal()
        if k < 10:
            return self.cls()
        if k < 12:
            return self.anchor()
        if k < 13:
            return self.backref()
        if depth < 3:
            return self.group(depth)
        return self.literal()

    def quant(self, x):
        if not (x[3] and x[2] > 0 and self.r.randrange(3) == 0):
            return x
        q, mn = self.pick([("*", 0), ("+", 1), ("?", 0), ("{2}", 2), ("{1,3}", 1), ("{0,2}", 0), ("{2,}", 2)])
        if x[3] == "one" and mn == 0:
            q, mn = "+", 1
        if self.r.randrange(3) == 0:
            q += "?"
        return (x[0] + q, x[1] + q, x[2] * mn, False)

    def seq(self, depth):
        t = p = ""
        mn = 0
        for _ in range(1 + self.r.randrange(4)):
            x = self.quant(self.atom(depth))
            t += x[0]
            p += x[1]
            mn += x[2]
        return (t, p, mn)

    def alt(self, depth):
        n = 1 if self.r.randrange(4) else 2 + self.r.randrange(2)
        bs = [self.seq(depth) for _ in range(n)]
        return ("|".join(b[0] for b in bs), "|".join(b[1] for b in bs), min(b[2] for b in bs))

    def top(self):
        """A whole pattern, shaped by one of the fast paths or general."""
        k = self.r.randrange(8)
        if k == 0:      # a plain literal (literal search, literal //g)
            w = self.pick((UNI_WORDS + WORDS) if self.uni else WORDS)
            return (w, w)
        if k == 1:      # an alternation of words at the top (a trie)
            x = self.word_alt()
            return (x[0], x[1])
        if k == 2:      # a repeated class (the repeated class //g)
            c = self.cls()
            q = self.pick(["+", "*", "{2,}", "{1,3}", "+?"])
            return (c[0] + q, c[1] + q)
        if k == 3:      # a class then more (the start-class scan)
            c = self.cls()
            x = self.seq(0)
            return (c[0] + x[0], c[1] + x[1])
        if k == 4:      # an alternation of characters, maybe captured and repeated
            x = self.char_alt()
            q = self.pick(["", "+", "{2}", "*?"])
            if self.r.randrange(2):
                self.groups += 1
                return ("(" + x[0] + ")" + q, "(" + x[1] + ")" + q)
            return ("(?:" + x[0] + ")" + q, "(?:" + x[1] + ")" + q)
        x = self.alt(0)
        return (x[0], x[1])


def subject(rnd, uni):
    pool = list("aabcAB01-_. \n") + ["foo", "bar", "ba", "ab", "Foo", "BAR", "cab"]
    if uni:
        pool += UNI_LETTERS + UNI_WORDS + ["\u00e9", "\u00c9"]
    return "".join(pool[rnd.randrange(len(pool))] for _ in range(rnd.randrange(14)))


def make_cases(seed, n):
    rnd = random.Random(seed)
    cases = []
    while len(cases) < n:
        uni = rnd.randrange(3) == 0
        flags = "".join(f for f in "ism" if rnd.randrange(3) == 0)
        if uni and rnd.randrange(2) and "i" not in flags:
            flags = "i" + flags
        g = Gen(rnd, uni, flags)
        t, p = g.top()
        s = subject(rnd, uni)
        if s == "" and "\\B" in t:
            continue
        if t.startswith(".*") and "s" not in flags and s.endswith("\n"):
            continue
        split_ok = not re.fullmatch(r"(?:\(\?:)*(?:\^|\\A)\)*", t)
        cases.append((t, p, flags, s, g.groups, split_ok, uni))
    return cases


def hx(s):
    return s.encode("utf-8").hex()


def esc(s):
    return "U" if s is None else "S" + hx(s)


def lang_split(rx, subj, limit):
    fields, s, iters = [], 0, 0
    for m in rx.finditer(subj):
        if m.end() == m.start() == s:
            continue
        if s >= len(subj):
            break
        fields.append(subj[s:m.start()])
        fields.extend(m.groups())
        s = m.end()
        iters += 1
    if s < len(subj) or (iters and limit != 0):
        fields.append(subj[s:])
    if limit == 0:
        while fields and (fields[-1] is None or fields[-1] == ""):
            fields.pop()
    return fields


def theirs(case):
    t, p, flags, subj, ngroups, split_ok, uni = case
    f = 0
    for ch, bit in (("i", re.I), ("m", re.M), ("s", re.S)):
        if ch in flags:
            f |= bit
    if not uni:
        f |= re.ASCII
    try:
        rx = re.compile(p, f)
    except re.error as e:
        return None
    r = []
    m = rx.search(subj)
    if m:
        r.append("M" + ",".join("%d-%d" % m.span(g) if m.span(g) != (-1, -1) else "u"
                                for g in range(rx.groups + 1)))
        r.append("&" + esc(m.group(0)))
    else:
        r.append("N")
        r.append("&-")
    ms = list(rx.finditer(subj))[:51]
    if rx.groups:
        lst = [x for mm in ms for x in mm.groups()]
    else:
        lst = [mm.group(0) for mm in ms]
    r.append("L" + ",".join(esc(x) for x in lst))
    r.append("G" + ",".join("%d-%d" % mm.span() for mm in ms))
    rep = "<\\g<1>>" if ngroups else "<>"
    r.append(esc(rx.sub(rep, subj)))
    if split_ok:
        for limit in (0, -1):
            r.append("|".join(esc(x) for x in lang_split(rx, subj, limit)))
    else:
        r += ["-", "-"]
    return " ".join(r)


TARN = r'''
my $file = $ARGV[0];
open(my $in, '<', $file) or die "cannot read $file: $!";
sub dehex { my $s = pack("H*", $_[0]); utf8::decode($s) if $_[1]; return $s; }
sub esc { my $s = shift; return "U" unless defined $s; utf8::encode($s); return "S" . unpack("H*", $s); }
no warnings;
while (my $line = <$in>) {
    chomp $line;
    my ($th, $flags, $sh, $ngroups, $split_ok, $uni) = split /\t/, $line, -1;
    my $t = dehex($th, 1);
    my $subject = dehex($sh, $uni);
    my $re = $flags eq "" ? $t : "(?$flags)$t";
    my @r;
    if ($subject =~ /$re/) {
        push @r, "M" . join(",", map { defined $-[$_] ? "$-[$_]-$+[$_]" : "u" } 0 .. $#+);
        push @r, "&" . esc($&);
    } else {
        push @r, "N", "&-";
    }
    my @all = ($subject =~ /$re/g);
    splice(@all, 51 * ($ngroups || 1)) if @all > 51 * ($ngroups || 1);
    push @r, "L" . join(",", map { esc($_) } @all);
    my @walk;
    while ($subject =~ /$re/g) { push @walk, "$-[0]-$+[0]"; last if @walk >= 51 }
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
    print join(" ", @r), "\n";
}
'''


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tarn", default="build/tarn")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--scratch", default=None, help="directory for the temporary files")
    ap.add_argument("--cases", type=int, default=2000)
    ap.add_argument("--show", type=int, default=10)
    a = ap.parse_args()
    cases = make_cases(a.seed, a.cases)
    want = [theirs(c) for c in cases]
    keep = [i for i, w in enumerate(want) if w is not None]
    with tempfile.TemporaryDirectory(dir=a.scratch) as d:
        cf = os.path.join(d, "cases")
        sf = os.path.join(d, "run.tn")
        with open(cf, "w") as fh:
            for i in keep:
                t, p, flags, s, ng, so, uni = cases[i]
                fh.write("\t".join([hx(t), flags, hx(s), str(ng), "1" if so else "", "1" if uni else ""]) + "\n")
        with open(sf, "w") as fh:
            fh.write(TARN)
        out = subprocess.run([a.tarn, sf, cf], capture_output=True, timeout=600)
    got = out.stdout.decode("utf-8", "replace").split("\n")
    bad = 0
    for j, i in enumerate(keep):
        g = got[j] if j < len(got) else "(nothing)"
        if g != want[i]:
            bad += 1
            if bad <= a.show:
                t, p, flags, s, ng, so, uni = cases[i]
                print("pattern %r flags %r subject %r" % (t, flags, s))
                print("  tarn: %s" % g)
                print("  re:   %s" % want[i])
    if out.returncode != 0:
        print("tarn exited %d: %s" % (out.returncode, out.stderr.decode("utf-8", "replace")[:500]))
        bad += 1
    print("%d cases, %d refused by re, %d differ" % (len(cases), len(cases) - len(keep), bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
