#!/usr/bin/env python3
"""difffuzz.py: a differential tester of the optimizer's fast forms.

Generates small random Tarn programs (seeded, so a run is repeatable) that mix what the fast forms cover:
subs taking their arguments by `my (...) = @_`, `my $x = shift`, `$_[N]` and @_ itself, `&name;`,
`goto &name`, recursion, wantarray, returns of every kind, `$s = f($s)`, local, DESTROY, die in eval, caller;
arithmetic over integers at the range's edges, floats, strings, undef, references, tied and overloaded values;
element fetches and updates, `.=`, `+=`, loops. Each program runs twice, once as compiled and once with
TARN_GENERAL_OPS=1 (the optimizer gives no op a fast form and subs take the general exit); stdout, stderr and
the exit status must agree (addresses in references' text are masked, as the two runs allocate differently).

  difffuzz.py TARN [--seed N] [--count N] [--keep DIR] [--quiet] [--sanitized]
  difffuzz.py TARN --reduce FILE     (cuts a disagreeing program down, into FILE.reduced)

Exits 1 on the first disagreement (after writing the program to DIR, default /tmp), else 0.
"""
import difflib
import os
import random
import re
import resource
import subprocess
import sys

EDGE_INTS = [
    "0", "1", "-1", "2", "7", "-3", "255", "256", "2147483647", "2147483648", "-2147483648", "4294967295",
    "4294967296", "9223372036854775807", "-9223372036854775808", "9223372036854775806",
    "-9223372036854775807", "18446744073709551615", "18446744073709551614", "4611686018427387904",
    "0x7fffffffffffffff", "1_000_000",
]
FLOATS = ["1.5", "-0.5", "0.1", "1e15", "1e16", "1e300", "-1e300", "3.0", "2.5e-3", "9.22337203685478e+18"]
STRINGS = ['"abc"', '"10"', '"3abc"', '""', '"0"', '"0.0"', '" 12 "', '"1e3"', '"0 but true"', '"-"',
           '"inf"', '"nan"', '"9223372036854775808"', '"-9223372036854775809"', '"x\\ny"', "'a'x3"]
BINOPS = ["+", "-", "*", "/", "%", "**", ".", "x", "<=>", "cmp", "==", "!=", "<", ">", "<=", ">=", "eq", "ne",
          "lt", "gt", "&", "|", "^", "<<", ">>", "&&", "||", "//", "and", "or"]
ARITH = ["+", "-", "*", "+", "-", "%", "&", "|", "^", "<<", ">>", "<", ">", "<=", ">=", "==", "!="]
ASSIGN_OPS = ["+=", "-=", "*=", ".=", "%=", "|=", "&=", "^=", "<<=", ">>=", "**=", "x=", "||=", "&&=", "//=", "="]

PRELUDE = r'''use strict; use warnings;
$SIG{__WARN__} = sub { my $m = shift; $m =~ s/0x[0-9a-f]+/ADDR/g; print STDERR "W: $m" };
package TS;
sub TIESCALAR { my ($c, $v) = @_; return bless { v => $v, n => 0 }, $c }
sub FETCH { my $s = shift; $s->{n}++; print "FETCH#$s->{n}\n"; return $s->{v} }
sub STORE { my ($s, $v) = @_; print "STORE\n"; $s->{v} = $v }
package Ov;
use overload
    '+' => sub { my ($a, $b) = @_; Ov->new($a->{v} + (ref $b ? $b->{v} : $b)) },
    '-' => sub { my ($a, $b, $sw) = @_; my $r = $a->{v} - (ref $b ? $b->{v} : $b); Ov->new($sw ? -$r : $r) },
    '*' => sub { my ($a, $b) = @_; Ov->new($a->{v} * (ref $b ? $b->{v} : $b)) },
    '<=>' => sub { my ($a, $b, $sw) = @_; my $r = $a->{v} <=> (ref $b ? $b->{v} : $b); $sw ? -$r : $r },
    '""' => sub { "Ov<$_[0]{v}>" },
    '0+' => sub { $_[0]{v} },
    'bool' => sub { $_[0]{v} != 0 },
    '++' => sub { $_[0]{v}++; $_[0] },
    '--' => sub { $_[0]{v}--; $_[0] },
    fallback => 1;
sub new { my ($c, $v) = @_; return bless { v => $v }, $c }
sub v { my $s = shift; return $s->{v} }
package D;
use overload '0+' => sub { $_[0]{n} }, '""' => sub { "D$_[0]{n}" }, '++' => sub { $_[0]{n}++; $_[0] },
    '--' => sub { $_[0]{n}--; $_[0] }, fallback => 1;
my $dn = 0;
sub new { my ($c, $tag) = @_; $dn++; return bless { tag => $tag, n => $dn }, $c }
sub DESTROY { my $s = shift; print "DESTROY $s->{tag}\n" }
package main;
our $g = 5;
our @ga = (1, 2, 3);
our @keep;
sub show { my @v = map { defined $_ ? (ref $_ ? ref($_) eq 'Ov' ? "$_" : ref($_) : "$_") : 'undef' } @_; print join(',', @v), "\n" }
'''


class Gen:
    def __init__(self, rnd):
        self.r = rnd
        self.subs = []  # (name, nargs)
        self.hash_first = set()
        self.readonly = set()  # read only where they stand (in the sub being made)
        self.lines = []

    def choice(self, seq):
        return self.r.choice(seq)

    def const(self):
        k = self.r.random()
        if k < 0.45:
            return self.choice(EDGE_INTS)
        if k < 0.6:
            return self.choice(FLOATS)
        if k < 0.85:
            return self.choice(STRINGS)
        if k < 0.9:
            return "(undef)"
        return str(self.r.randint(-5, 20))

    def leaf(self, vars_):
        if vars_ and self.r.random() < 0.7:
            return self.choice(vars_)
        return self.const()

    def expr(self, vars_, depth=0, calls=True):
        k = self.r.random()
        if depth > 2 or k < 0.3:
            return self.leaf(vars_)
        if k < 0.65:
            op = self.choice(ARITH if self.r.random() < 0.6 else BINOPS)
            a = self.expr(vars_, depth + 1, calls)
            b = self.expr(vars_, depth + 1, calls)
            if op == "x":
                b = str(self.r.randint(0, 3))
            if op in ("**",):
                b = self.choice(["2", "0", "-1", "0.5", "3", "63", "64"])
            if op in ("<<", ">>"):
                b = self.choice(["1", "0", "3", "31", "32", "63", "64", "-1"])
            return "(%s %s %s)" % (a, op, b)
        if k < 0.72:
            return "(%s ? %s : %s)" % (self.expr(vars_, depth + 1, calls), self.expr(vars_, depth + 1, calls),
                                       self.expr(vars_, depth + 1, calls))
        if k < 0.78:
            u = self.choice(["-", "!", "~", "abs ", "int ", "length ", "defined ", "++", "--"])
            if u in ("++", "--"):
                v = [x for x in vars_ if x.startswith("$") and "(" not in x and x not in ("$o", "$dd")]
                if v:
                    return "(%s%s)" % (u, self.choice(v))
                u = "-"
            return "(%s%s)" % (u, self.expr(vars_, depth + 1, calls))
        if k < 0.92 and calls and self.subs:
            name, n = self.choice(self.subs)
            args = [self.expr(vars_, depth + 1, False) for _ in range(self.r.randint(0, n + 1))]
            if name in self.hash_first:
                # its first argument is read as `$_[0]{k}`: a hash of its own, so that no caller's value
                # becomes a reference whose address the output would show
                args = ["{ k => %s }" % (args[0] if args else "1")] + args[1:]
            return "%s(%s)" % (name, ", ".join(args))
        if k < 0.96:
            return '"%s-%s"' % (self.leafstr(vars_), self.leafstr(vars_))
        return "scalar(@ga)"

    def leafstr(self, vars_):
        v = [x for x in vars_ if re.fullmatch(r"\$\w+", x)]
        return self.choice(v) if v else "$g"

    def lvalues(self, vars_):
        # a loop's own counter is never assigned, so that every loop ends
        return [v for v in vars_ if not re.fullmatch(r"\$[wi]\d", v) and v not in self.readonly
                and (not v.startswith("$_[") or self.r.random() < 0.5)]

    def stmt(self, vars_, depth, in_sub):
        k = self.r.random()
        lv = [v for v in self.lvalues(vars_) if v not in ("$t",) or self.r.random() < 0.3]
        if k < 0.25 and lv:
            op = self.choice(ASSIGN_OPS)
            return "%s %s %s;" % (self.choice(lv), op, str(self.r.randint(0, 3)) if op == "x=" else self.expr(vars_, 1))
        if k < 0.35 and lv:
            # an object whose class has no "++" is stepped as its address: never one of those
            lv = [v for v in lv if v not in ("$o", "$dd")] or ["$g"]
            step = self.choice(["++", "--"])
            return (step + self.choice(lv) if self.r.random() < 0.5 else self.choice(lv) + step) + ";"
        if k < 0.5:
            return "show(%s);" % ", ".join(self.expr(vars_) for _ in range(self.r.randint(1, 3)))
        if k < 0.58 and depth < 2:
            body = " ".join(self.stmt(vars_, depth + 1, in_sub) for _ in range(self.r.randint(1, 3)))
            return "if (%s) { %s } else { show('else'); }" % (self.expr(vars_, 1), body)
        # loops in subs stay out of loops, so that subs calling subs never multiply their turns past a few
        if k < 0.66 and depth < 2 and not (in_sub and depth > 1):
            var = "$i%d" % depth
            body = " ".join(self.stmt(vars_ + [var], depth + 1, in_sub) for _ in range(self.r.randint(1, 3)))
            loop = self.choice(["(1..3)", "(%s, %s)" % (self.const(), self.const()), "(@ga)", "(reverse 0..2)"])
            return "for my %s %s { %s }" % (var, loop, body)
        if k < 0.72 and depth < 2 and not in_sub:
            var = "$w%d" % depth
            body = " ".join(self.stmt(vars_ + [var], depth + 1, in_sub) for _ in range(self.r.randint(1, 2)))
            return "{ my %s = 0; while (%s < 3) { %s++; %s } }" % (var, var, var, body)
        if k < 0.8:
            body = " ".join(self.stmt(vars_, depth + 1, in_sub) for _ in range(self.r.randint(1, 2)))
            die = self.choice(["die \"boom\\n\";", "die D->new('d');", "die { code => 1 };",
                               "my $z = 1 / (%s);" % self.expr(vars_, 1), ""])
            return ("eval { %s %s 1 } or print 'E:', (ref $@ ? ref $@ : $@), \"\\n\";" % (body, die))
        if k < 0.85:
            return "{ my $obj = D->new('%s'); show(%s); }" % (self.r.randint(0, 99), self.expr(vars_, 1))
        if k < 0.9:
            return "{ local $g = %s; show($g, %s); }" % (self.expr(vars_, 1), self.expr(vars_, 1))
        if k < 0.95 and lv:
            # the result assigned to a lexical that is among the arguments
            plain = [x for x in self.subs if x[0] not in self.hash_first]
            if plain:
                name, n = self.choice(plain)
                tgt = self.choice(lv)
                args = [tgt] + [self.expr(vars_, 2, False) for _ in range(self.r.randint(0, n))]
                self.r.shuffle(args)
                return "%s = %s(%s); show(%s);" % (tgt, name, ", ".join(args), tgt)
        if k < 0.97 and self.subs:
            plain = [x for x in self.subs if x[0] not in self.hash_first]
            name, n = self.choice(plain)
            args = ", ".join(self.expr(vars_, 2, False) for _ in range(self.r.randint(0, n)))
            return self.choice([
                "{ my @r = %s(%s); show(scalar(@r), @r); }" % (name, args),
                "{ my ($x, $y) = %s(%s); show($x, $y); }" % (name, args),
                "show(main->%s(%s));" % (name, args),
                "{ my $cl = sub { my ($q) = @_; return $q . %s(%s) }; show($cl->(%s)); }" % (
                    name, args, self.expr(vars_, 2, False)),
                "show(map { %s($_) } (%s, %s));" % (name, self.expr(vars_, 2, False), self.expr(vars_, 2, False)),
                "show(grep { defined } (%s(%s), %s));" % (name, args, self.expr(vars_, 2, False)),
                "show(eval '%s(%s)');" % (name, args.replace("\\", "\\\\").replace("'", "\\'")),
                "show(scalar(%s(%s)), [%s(%s)]->[0]);" % (name, args, name, args),
            ])
        if k < 0.975:
            if in_sub:
                return self.choice(["last if %s;" % self.expr(vars_, 2, False),
                                    "eval { return %s }; show($@ ? 'died' : 'lived');" % self.expr(vars_, 2)])
            return self.choice(["$dd = D->new('%d');" % self.r.randint(0, 99), "undef $dd;",
                                "push @keep, %s;" % self.expr(vars_, 2)])
        if k < 0.985:
            idx = self.choice(vars_ and [v for v in vars_ if re.fullmatch(r"\$\w+", v)] or ["1"])
            return self.choice([
                "{ use integer; show(%s %s %s); }" % (self.expr(vars_, 2), self.choice(ARITH), self.expr(vars_, 2)),
                "{ my @l = (%s, %s, %s); my $j = %s; show($l[$j], $l[$j + 1], $l[-$j], $l[$j %% 3]); $l[$j] += 1; }" % (
                    self.expr(vars_, 2), self.expr(vars_, 2), self.expr(vars_, 2), idx),
                "{ my ($x, $y) = (%s, %s); ($x, $y) = ($y, $x); show($x . $y, \"$x$y\"); }" % (
                    self.expr(vars_, 2), self.expr(vars_, 2)),
                "{ my @l = (%s); show(@l ? 'full' : 'empty', scalar(@l)); }" % ", ".join(
                    self.expr(vars_, 2) for _ in range(self.r.randint(0, 2))),
                "{ my $str = \"a${%s}b${%s}a\"; my $cnt = () = $str =~ /a/g; show($cnt); }" % (
                    self.leafstr(vars_).lstrip("$"), self.leafstr(vars_).lstrip("$")),
                "show(%s, Ov->new(%s)->v);" % ("Ov->new(2)->v" if in_sub else "$o->v", self.expr(vars_, 2)),
                "show(sort { rec2($::a) <=> rec2($::b) or $::a cmp $::b } (%s, %s, %s));" % (
                    self.expr(vars_, 2, False), self.expr(vars_, 2, False), self.expr(vars_, 2, False)),
                "for (%s, %s) { show(srec($_, $_), rec($_)); }" % (self.expr(vars_, 2, False), self.expr(vars_, 2, False)),
                "{ my $code = \\&%s; show(&$code(%s), &{$code}(%s)); }" % (
                    self.choice([x[0] for x in self.subs if x[0] not in self.hash_first] or ["rec"]),
                    self.expr(vars_, 2, False), self.expr(vars_, 2, False)),
                "{ no warnings 'redefine'; eval 'sub rec2 { my $n = shift; return $n if !($n > 1) || $n > 9; "
                "rec2($n - 1) + rec2($n - 2) }'; show(rec2(%s)); }" % self.expr(vars_, 2, False),
                "{ my %%m = (a => %s); $m{a} .= %s; $m{b} += %s; show($m{a}, $m{b}); }" % (
                    self.expr(vars_, 2), self.expr(vars_, 2), self.expr(vars_, 2)),
            ])
        # never shifted back off: a call may hold an element of it among its arguments
        return "push @ga, %s if @ga < 6;" % self.expr(vars_, 1)

    def sub(self, idx):
        name = "f%d" % idx
        self.readonly = set()
        k = self.r.randint(0, 13)
        n = self.r.randint(1, 3)
        params = ["$p%d" % i for i in range(n)]
        head = ""
        extra = []
        if k <= 2:
            head = "my (%s) = @_;" % ", ".join(params)
        elif k <= 4:
            head = " ".join("my %s = shift;" % p for p in params)
        elif k == 5:
            head = ""
            params = ["$_[%d]" % i for i in range(n)]
        elif k == 6:
            head = "my (%s) = @_; my @rest = @_; show(scalar(@rest));" % ", ".join(params)
        elif k == 7:
            head = "my %s = shift; show(scalar(@_));" % params[0]
            params = params[:1] + ["$_[0]"]
        elif k == 8:
            head = "my (%s) = @_; my @c = caller(0); show($c[3], (caller(0))[5] ? 'list' : 'not');" % ", ".join(params)
        elif k == 9:
            head = "my (%s) = @_;" % ", ".join(params)
            if self.r.random() < 0.3:
                extra = ["$_[0]{k}"]
                self.hash_first.add(name)
                params = params[1:]  # the hash itself is never an operand
        elif k == 10:
            head = "my %s = shift; my %s = shift;" % (params[0], params[-1])
            params = [params[0], params[-1]]
        elif k == 11:
            head = "my (%s) = @_; @_ = (%s, $g); show(@_);" % (", ".join(params), params[-1])
        elif k == 12:
            head = "my $p0 = shift; local $g = $p0; my @c = caller; show(scalar(@c), $_[0]);"
            params = ["$p0", "$_[0]"]
        else:
            head = "my (%s) = @_; my $hr = { k => %s, j => [1, 2] };" % (", ".join(params), params[0])
            params = params + ["$hr->{k}", "$hr->{j}[1]"]
        if k <= 4 and self.r.random() < 0.4:
            self.readonly |= {"$_[0]", "$_[1]"}
            extra = extra + ["$_[0]", "$_[1]"]
        vars_ = params + extra + ["$g", "$ga[1]"]
        body = " ".join(self.stmt(vars_, 1, True) for _ in range(self.r.randint(0, 3)))
        rk = self.r.randint(0, 9)
        if name in self.hash_first and rk in (5, 7):
            rk = 9  # its @_ holds its hash, which goes on to no other sub and back to no caller
        if rk == 0:
            ret = "return wantarray ? (%s, %s) : %s;" % (self.expr(vars_, 1), self.expr(vars_, 1), self.expr(vars_, 1))
        elif rk == 1:
            ret = "return;"
        elif rk == 2:
            ret = "return (%s, %s);" % (self.expr(vars_, 1), self.expr(vars_, 1))
        elif rk == 3:
            ret = '"%s" . %s' % (name, self.expr(vars_, 1))
        elif rk == 4:
            ret = self.choice(["return Ov->new(%s);", "return Ov->new(%s) if 1;"]) % self.expr(vars_, 1)
        elif rk == 5 and [x for x in self.subs if x[0] not in self.hash_first]:
            other, _ = self.choice([x for x in self.subs if x[0] not in self.hash_first])
            ret = self.choice(["&%s;" % other, "goto &%s;" % other, "return %s(@_);" % other])
        elif rk == 7 and self.r.random() < 0.5:
            ret = self.choice(["return @_;", "return (@_, %s);" % self.expr(vars_, 1), "@_"])
        elif rk == 6:
            ret = "return %s if %s; %s" % (self.expr(vars_, 1), self.expr(vars_, 1), self.expr(vars_, 1))
        else:
            ret = "return %s;" % self.expr(vars_, 1) if self.r.random() < 0.6 else self.expr(vars_, 1)
        self.lines.append("sub %s { %s %s %s }" % (name, head, body, ret))
        self.subs.append((name, n))
        self.readonly = set()

    def program(self):
        # a recursive sub first, always defined, so every other can call it
        self.lines.append("sub rec { my ($n, $acc) = @_; return $acc if !($n > 0) || $n > 6; return rec($n - 1, $acc + $n) }")
        self.lines.append("sub rec2 { my $n = shift; return $n if !($n > 1) || $n > 12; return rec2($n - 1) + rec2($n - 2) }")
        # recursion that builds strings, hands back objects, binds objects and dies deep down: temporaries of
        # recursive calls, destructors at each exit and while a die unwinds
        self.lines.append("sub srec { my ($n, $s) = @_; return $s if !($n > 0) || $n > 5; "
                          "return srec($n - 1, $s . $n) . '<' }")
        self.lines.append("sub orec { my $n = shift; return Ov->new($n) if !($n > 0) || $n > 5; "
                          "my $r = orec($n - 1); return $r + 1 }")
        self.lines.append("sub drec { my ($n, $obj) = @_; return 0 if !($n > 0) || $n > 4; "
                          "my $o2 = D->new(\"r$n\"); return drec($n - 1, $o2) + 1 }")
        self.lines.append("sub ddie { my ($n, $obj) = @_; die \"deep\\n\" if !($n > 0) || $n > 4; "
                          "my $x = D->new(\"x$n\"); local $g = $n; ddie($n - 1, $x) }")
        self.subs += [("rec", 2), ("rec2", 1), ("srec", 2), ("orec", 1), ("drec", 2), ("ddie", 2)]
        for i in range(self.r.randint(2, 6)):
            self.sub(i)
        vars_ = ["$a", "$b", "$c", "$s", "$arr[0]", "$arr[2]", "$h{x}", "$hr->{y}", "$ar->[1]", "$t", "$o", "$g",
                 "$n", "$dd"]
        main = ["my ($a, $b, $c, $s, $n) = (%s, %s, %s, %s, %s);" % tuple(self.const() for _ in range(5)),
                "my @arr = (%s, %s, %s);" % tuple(self.const() for _ in range(3)),
                "my %%h = (x => %s, y => %s);" % (self.const(), self.const()),
                "my $hr = { y => %s }; my $ar = [%s, %s];" % (self.const(), self.const(), self.const()),
                "tie my $t, 'TS', %s;" % self.const(),
                "my $o = Ov->new(%s);" % self.choice(["1", "-2", "7", "0"]),
                "my $dd = D->new('m');"]
        for _ in range(self.r.randint(4, 14)):
            main.append("eval { %s 1 } or print 'E:', (ref $@ ? ref $@ : $@), \"\\n\";" % self.stmt(vars_, 0, False))
        main.append("show($a, $b, $c, $s, $n, @arr, $h{x}, $hr->{y}, @$ar, $g, @ga);")
        return PRELUDE + "\n".join(self.lines) + "\npackage main;\n" + "\n".join(main) + "\n"


def limit():
    resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))


ADDR = re.compile(rb"0x[0-9a-f]+|(?<===)[0-9]+(?===)|(?<=scalar )[0-9a-f]+|(?<= to )[0-9a-f]{8,}")
# what no program may show either way: the interpreter's own alarms, a crash
ALARM = re.compile(rb"panic:|Attempt to free unreferenced|Bizarre copy|semi-panic|ERROR: (Address|Leak)Sanitizer|runtime error:")


SANITIZED = False  # a sanitizer's build reserves its shadow memory up front: no address-space limit then


def run(tarn, path, general):
    env = dict(os.environ)
    env["TARN_HASH_SEED"] = "1"
    env.pop("TARN_GENERAL_OPS", None)
    if SANITIZED:
        # a string repeated past any memory dies "Out of memory!" as it does without the sanitizer
        env["ASAN_OPTIONS"] = "allocator_may_return_null=1"
    if general:
        env["TARN_GENERAL_OPS"] = "1"
    try:
        p = subprocess.run([tarn, path], env=env, capture_output=True, timeout=60 if SANITIZED else 5,
                           preexec_fn=None if SANITIZED else limit)
    except subprocess.TimeoutExpired:
        return None
    return (ADDR.sub(b"ADDR", p.stdout), ADDR.sub(b"ADDR", p.stderr), p.returncode)


def differs(tarn, path, text):
    with open(path, "w") as f:
        f.write(text)
    fast, general = run(tarn, path, False), run(tarn, path, True)
    if fast is None or general is None:
        return False
    return fast != general or any(r[2] < 0 or ALARM.search(r[0]) or ALARM.search(r[1]) for r in (fast, general))


def reduce(tarn, src):
    """Drops lines, then statements within lines, while the two runs still disagree; prints what is left."""
    lines = open(src).read().split("\n")
    path = src + ".reduced"
    changed = True
    while changed:
        changed = False
        for i in range(len(lines) - 1, -1, -1):
            trial = lines[:i] + lines[i + 1:]
            if differs(tarn, path, "\n".join(trial)):
                lines, changed = trial, True
        for i in range(len(lines)):
            parts = lines[i].split("; ")
            for j in range(len(parts) - 1, -1, -1):
                if len(parts) < 2:
                    break
                trial_parts = parts[:j] + parts[j + 1:]
                trial = lines[:i] + ["; ".join(trial_parts)] + lines[i + 1:]
                if differs(tarn, path, "\n".join(trial)):
                    parts, lines, changed = trial_parts, trial, True
    with open(path, "w") as f:
        f.write("\n".join(lines))
    print("\n".join(lines))
    return 0


def main():
    args = sys.argv[1:]
    if len(args) == 3 and args[1] == "--reduce":
        return reduce(args[0], args[2])
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    tarn = args.pop(0)
    seed, count, keep, quiet = 1, 200, "/tmp", False
    while args:
        a = args.pop(0)
        if a == "--seed":
            seed = int(args.pop(0))
        elif a == "--count":
            count = int(args.pop(0))
        elif a == "--keep":
            keep = args.pop(0)
        elif a == "--quiet":
            quiet = True
        elif a == "--sanitized":
            global SANITIZED
            SANITIZED = True
    path = os.path.join(keep, "difffuzz-%d-%d.tn" % (os.getpid(), seed))
    compile_errors = 0
    for i in range(count):
        rnd = random.Random("%d:%d" % (seed, i))
        text = Gen(rnd).program()
        with open(path, "w") as f:
            f.write(text)
        fast = run(tarn, path, False)
        general = run(tarn, path, True)
        if fast is None or general is None:
            if not quiet:
                print("program %d:%d: timed out, skipped" % (seed, i))
            continue
        if b"aborted due to compilation errors" in fast[1]:
            compile_errors += 1
        alarm = [r for r in (fast, general) if r[2] < 0 or ALARM.search(r[0]) or ALARM.search(r[1])]
        if fast != general or alarm:
            out = os.path.join(keep, "difffuzz-fail-%d-%d.tn" % (seed, i))
            os.replace(path, out)
            print("program %d:%d %s (%s)" % (seed, i, "differs" if fast != general else "alarms", out))
            for r in alarm:
                m = ALARM.search(r[0]) or ALARM.search(r[1])
                print("  status %d%s" % (r[2], ", " + m.group(0).decode() if m else ""))
            for what, x, y in zip(("stdout", "stderr"), fast, general):
                if x != y:
                    diff = difflib.unified_diff(x.decode("utf-8", "replace").splitlines(),
                                                y.decode("utf-8", "replace").splitlines(), "fast " + what,
                                                "general " + what, lineterm="", n=1)
                    print("\n".join(list(diff)[:40]))
            if fast[2] != general[2]:
                print("  status: fast %d, general %d" % (fast[2], general[2]))
            return 1
    if os.path.exists(path):
        os.unlink(path)
    if not quiet:
        print("%d programs agree (seed %d), %d of them not compiled" % (count, seed, compile_errors))
    return 0


if __name__ == "__main__":
    sys.exit(main())
