#!/usr/bin/env python3
"""Differential tester of number formatting and conversion.

Generates seeded random cases, runs them through one Tarn script and compares each result with the C
library's snprintf (through ctypes) on the same C value, or with python3 where that is the same rule:
  - sprintf directives (flags, width, precision, '*' widths and precisions) of integers, floats and strings;
  - the string form of floats ("$x"), which is C's %.15g;
  - numeric strings read as numbers (decimal, exponents, spaces around, huge and tiny), against strtod;
  - hex() and oct() of digit strings, and integer arithmetic around 2**53, 2**63 and 2**64.
Usage: fmtdiff.py TARN [--seed N] [--count N] [--show N]; exit status 1 when any case differs.
"""
import argparse
import ctypes
import math
import random
import struct
import subprocess
import sys

libc = ctypes.CDLL(None)
libc.strtod.restype = ctypes.c_double
libc.strtod.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p)]

IV_MIN, IV_MAX, UV_MAX = -2**63, 2**63 - 1, 2**64 - 1


def c_format(fmt, cargs):
    buf = ctypes.create_string_buffer(4096)
    n = libc.snprintf(buf, 4096, fmt.encode(), *cargs)
    return buf.raw[:n]


def tq(s):
    """A Tarn single-quoted literal of the text s."""
    return "'" + s.replace("\\", "\\\\").replace("'", "\\'") + "'"


def rand_int(r):
    pick = r.random()
    if pick < 0.3:
        return r.randint(-1000, 1000)
    if pick < 0.5:
        return r.randint(IV_MIN, IV_MAX)
    edges = [0, 1, -1, 2**31 - 1, -2**31, 2**32, 2**53, 2**53 + 1, -2**53 - 1, IV_MAX, IV_MIN, IV_MAX - 1,
             IV_MIN + 1, 2**63, 2**63 + 1, UV_MAX, UV_MAX - 1]
    return r.choice(edges) + (r.randint(-2, 2) if pick < 0.8 else 0)


def rand_float(r):
    pick = r.random()
    if pick < 0.25:
        return r.uniform(-1000, 1000)
    if pick < 0.45:
        x = struct.unpack("<d", struct.pack("<Q", r.getrandbits(64)))[0]
        return float("nan") if math.isnan(x) else x  # its text form keeps no sign
    if pick < 0.6:
        return r.randint(-10**6, 10**6) / r.choice([2, 4, 8, 10, 100, 1000, 1024])
    if pick < 0.75:
        return r.choice([1, -1]) * 10.0 ** r.randint(-320, 308) * r.uniform(1, 10)
    edges = [0.0, -0.0, 0.5, 1.5, 2.5, -0.5, -2.5, 0.49999999999999994, 4503599627370495.5, 2.0**52 + 1.5,
             2.0**53, 2.0**63, 2.0**64, 2.0**64 - 2048, 1.8446744073709552e19, 9.999999999999999e22, 5e-324,
             2.2250738585072014e-308, 1.7976931348623157e308, 0.1, 0.3, 1e15, 1e16, 123456789012345.6,
             999999999999999.9, 0.000123456789012345678, 1e21, 1e100]
    return r.choice(edges)


def gen_sprintf(r):
    """One sprintf case: (fmt, [tarn literal args], expected bytes)."""
    conv = r.choice("diuoxXeEfgGsc%")
    flags = "".join(r.choice("-+ #0") for _ in range(r.choice([0, 0, 1, 1, 2, 3])))
    if conv in "sc%":
        flags = flags.replace("0", "")  # zero fill of strings differs from C, which leaves it undefined
    if conv in "diucs%":
        flags = flags.replace("#", "")  # undefined in C
    targs, cargs = [], []
    width = ""
    wp = r.random()
    if wp < 0.4:
        width = str(r.randint(1, 30))
    elif wp < 0.55:
        width = "*"
        w = r.randint(-25, 25)
        targs.append(str(w))
        cargs.append(ctypes.c_int(w))
    prec = ""
    pp = r.random()
    if conv not in "c%" and pp < 0.45:
        prec = "." + (str(r.randint(0, 25)) if r.random() < 0.8 else "")
    elif conv not in "c%" and pp < 0.55:
        prec = ".*"
        p = r.randint(-3, 25)
        targs.append(str(p))
        cargs.append(ctypes.c_int(p))
    if conv in "di":
        v = r.randint(IV_MIN, IV_MAX) if r.random() < 0.3 else rand_int(r)
        v = max(IV_MIN, min(IV_MAX, v))  # the signed form of integers above IV_MAX is defined otherwise
        targs.append(tq(str(v)) if r.random() < 0.5 else ("(" + str(v) + ")" if v != IV_MIN else "(-9223372036854775807-1)"))
        cargs.append(ctypes.c_longlong(v))
        cfmt = "%" + flags + width + prec + "ll" + conv
    elif conv in "uoxX":
        v = rand_int(r)
        v = max(IV_MIN, min(UV_MAX, v))
        lit = str(v) if v != IV_MIN else "-9223372036854775807-1"
        targs.append(tq(str(v)) if r.random() < 0.5 and v != IV_MIN else "(" + lit + ")")
        cargs.append(ctypes.c_ulonglong(v & UV_MAX))
        cfmt = "%" + flags + width + prec + "ll" + conv
    elif conv in "eEfgG":
        x = rand_float(r)
        if conv == "f" and abs(x) > 1e250:
            x = x / 1e250  # keeps %f's text short
        targs.append(tq(repr(x)) if r.random() < 0.5 else repr(x))
        cargs.append(ctypes.c_double(x))
        cfmt = "%" + flags + width + prec + conv
    elif conv == "s":
        s = "".join(r.choice("abcXYZ019 -.") for _ in range(r.randint(0, 12)))
        targs.append(tq(s))
        cargs.append(s.encode())
        cfmt = "%" + flags + width + prec + "s"
    elif conv == "c":
        c = r.randint(32, 126)
        targs.append(str(c))
        cargs.append(ctypes.c_int(c))
        cfmt = "%" + flags + width + "c"
    else:
        # '%' takes width under Tarn but C leaves %5% undefined: the plain form only
        return "%%", [], b"%"
    fmt = "%" + flags + width + prec + conv
    return fmt, targs, c_format(cfmt, cargs)


def gen_shortcut(r):
    """The float directives with a fast path of their own: %.Nf, %.Ng and %.0f, alone or in a longer pattern."""
    x = rand_float(r)
    if abs(x) > 1e40:
        x = r.choice([1, -1]) * r.uniform(0, 2.0**65)
    conv = r.choice("fg")
    prec = str(r.randint(0, 30)) if conv == "g" else r.choice(["0", "", "0", "1", "2"])
    fmt = "%." + prec + conv
    if r.random() < 0.3:
        fmt = "<" + fmt + ">"
    want = c_format(fmt, [ctypes.c_double(x)])
    arg = tq(repr(x)) if r.random() < 0.5 else repr(x)
    return "sprintf(%s, %s)" % (tq(fmt), arg), want


def iv_of_float(x):
    """The integer a float gives under %d: truncated, the signed minimum below range, all bits at and above
    2**64, the unsigned bit pattern from 2**63, 0 for NaN."""
    if math.isnan(x):
        return 0
    if x < 2.0**63:
        return IV_MIN if x < -2.0**63 else int(x)
    u = UV_MAX if x >= 2.0**64 else int(x)
    return u - 2**64 if u > IV_MAX else u


def int_digits(v, base, upper):
    if base == 10:
        return str(v)
    d = {2: bin, 8: oct, 16: hex}[base](v)[2:]
    return d.upper() if upper else d


def gen_extra(r):
    """Directives whose C form differs in its argument: floats and numeric strings under the integer
    conversions, binary output, explicit indexes, vectors and %s of numbers."""
    pick = r.random()
    if pick < 0.35:
        x = rand_float(r)
        if r.random() < 0.2:
            x = r.choice([float("inf"), -float("inf"), float("nan")])
        conv = r.choice("diuxXo")
        flags = r.choice(["", "-", "0", "+", " ", "#"]) if conv in "xXo" else r.choice(["", "-", "0", "+", " "])
        width = r.choice(["", "5", "22"])
        v = iv_of_float(x)
        cfmt = "%" + flags + width + "ll" + conv
        want = c_format(cfmt, [ctypes.c_longlong(v) if conv in "di" else ctypes.c_ulonglong(v & UV_MAX)])
        arg = tq(repr(x)) if math.isnan(x) or math.isinf(x) or r.random() < 0.5 else repr(x)
        return "sprintf(%s, %s)" % (tq("%" + flags + width + conv), arg), want
    if pick < 0.55:
        v = max(0, min(UV_MAX, rand_int(r)))
        conv = r.choice("bB")
        flags = r.choice(["", "-", "0", "#", "#0", "-#"])
        width = r.choice(["", "3", "12", "70"])
        prec = r.choice(["", "", ".0", ".5", ".40"])
        digits = "" if prec and int(prec[1:]) == 0 and v == 0 else bin(v)[2:]
        if prec:
            digits = "0" * (int(prec[1:]) - len(digits)) + digits
        pre = ("0" + conv) if "#" in flags and v else ""
        w = int(width or 0)
        gap = max(0, w - len(pre) - len(digits))
        if "-" in flags:
            out = pre + digits + " " * gap
        elif "0" in flags and not prec:
            out = pre + "0" * gap + digits
        else:
            out = " " * gap + pre + digits
        return "sprintf(%s, %s)" % (tq("%" + flags + width + prec + conv), lit(v)), out.encode()
    if pick < 0.7:
        vals = [r.randint(-99, 99) for _ in range(3)]
        order = [r.randint(1, 3) for _ in range(r.randint(1, 4))]
        fmt = " ".join("%%%d$d" % i for i in order)
        want = " ".join(str(vals[i - 1]) for i in order)
        return "sprintf(%s, %s)" % (tq(fmt), ", ".join(lit(v) for v in vals)), want.encode()
    if pick < 0.85:
        text = "".join(chr(r.randint(32, 126)) for _ in range(r.randint(0, 6)))
        conv = r.choice("dxXob")
        join = r.choice([None, ":", "", "-="])
        base = {"d": 10, "x": 16, "X": 16, "o": 8, "b": 2}[conv]
        width = r.choice(["", "4"])
        parts = [int_digits(ord(c), base, conv == "X") for c in text]
        parts = [" " * max(0, int(width or 0) - len(p)) + p for p in parts]
        if join is None:
            return "sprintf(%s, %s)" % (tq("%v" + width + conv), tq(text)), ".".join(parts).encode()
        return "sprintf(%s, %s, %s)" % (tq("%*v" + width + conv), tq(join), tq(text)), join.join(parts).encode()
    x = rand_float(r)
    if math.isinf(x) or math.isnan(x):
        x = 0.5  # their text is no literal
    return "sprintf('%%s', %s)" % repr(x), g15(x)


def gen_stringify(r):
    x = rand_float(r)
    if math.isinf(x) or math.isnan(x):
        x = 1.0
    return "%s" % repr(x), c_format("%.15g", [ctypes.c_double(x)])


def gen_numstr(r):
    """A numeric string, its Tarn value printed with %.17g, compared with strtod."""
    pick = r.random()
    if pick < 0.4:
        mant = "".join(r.choice("0123456789") for _ in range(r.randint(1, 25)))
        if r.random() < 0.5:
            k = r.randint(0, len(mant))
            mant = mant[:k] + "." + mant[k:]
        s = mant
        if r.random() < 0.6:
            s += r.choice("eE") + r.choice(["", "+", "-"]) + str(r.randint(0, 330))
    elif pick < 0.7:
        s = repr(rand_float(r))
    else:
        s = str(rand_int(r))
    if r.random() < 0.3:
        s = r.choice(["-", "+"]) + s.lstrip("-")
    if r.random() < 0.3:
        s = r.choice([" ", "  ", "\t", "\n"]) + s
    if r.random() < 0.2:
        s = s + r.choice([" ", "\n", "  "])
    v = libc.strtod(s.encode(), None)
    return s, c_format("%.17g", [ctypes.c_double(v)])


def gen_hexoct(r):
    v = r.randint(0, UV_MAX) if r.random() < 0.7 else r.choice([0, 1, 2**53, 2**63, UV_MAX, 2**32 - 1])
    kind = r.choice(["hex", "hex0x", "oct", "oct0x", "oct0b"])
    if kind == "hex":
        return "hex(%s)" % tq("%x" % v), v
    if kind == "hex0x":
        return "hex(%s)" % tq("0x%X" % v), v
    if kind == "oct":
        return "oct(%s)" % tq("%o" % v), v
    if kind == "oct0x":
        return "oct(%s)" % tq("0x%x" % v), v
    return "oct(%s)" % tq("0b" + bin(v)[2:]), v


def g15(x):
    return c_format("%.15g", [ctypes.c_double(x)])


def neg_text(m):
    """A negative result of magnitude m: the signed integer while it fits, else the float."""
    return str(-m).encode() if m <= 2**63 else g15(-float(m))


def gen_arith(r):
    """An integer operation and the text of its result: exact while the true result fits 64 bits, else the
    operation done on the operands as doubles."""
    while True:
        a = max(IV_MIN, min(UV_MAX, rand_int(r)))
        b = max(IV_MIN, min(UV_MAX, rand_int(r)))
        op = r.choice(["+", "-", "*", "%", "/", "neg", "**", "int", "abs", "cmp", "mixed"])
        if op == "mixed":
            # an integer and a float: the integer path only when the float is integral and below 2**53
            x = float(a) + r.choice([0.0, 0.0, 0.5, -1.0, 2048.0]) if r.random() < 0.7 else rand_float(r)
            if math.isnan(x) or math.isinf(x):
                continue
            o = r.choice(["+", "-", "*", "<=>", "=="])
            lx = repr(x)
            if "e" not in lx and "." not in lx:
                lx += ".0"
            ready = x == int(x) and abs(x) < 2.0**53
            if o in ("<=>", "=="):
                if ready:
                    c = (a > int(x)) - (a < int(x))
                else:
                    c = (float(a) > x) - (float(a) < x)
                want = str(c).encode() if o == "<=>" else (b"1" if c == 0 else b"")
                return "%s %s %s" % (lit(a), o, lx), want
            if ready:
                t = {"+": a + int(x), "-": a - int(x), "*": a * int(x)}[o]
                if IV_MIN <= t <= UV_MAX:
                    return "%s %s %s" % (lit(a), o, lx), str(t).encode()
                if -UV_MAX <= t < IV_MIN:
                    return "%s %s %s" % (lit(a), o, lx), g15(float(t))
            return "%s %s %s" % (lit(a), o, lx), g15({"+": float(a) + x, "-": float(a) - x, "*": float(a) * x}[o])
        if op == "cmp":
            # integers compare exactly, whatever their signedness; a string of one compares as the integer
            if r.random() < 0.5:
                b = a + r.randint(-2, 2)
                b = max(IV_MIN, min(UV_MAX, b))
            la = lit(a) if r.random() < 0.5 or a == IV_MIN else tq(str(a))
            lb = lit(b) if r.random() < 0.5 or b == IV_MIN else tq(str(b))
            c = (a > b) - (a < b)
            return "join(',', %s <=> %s, (%s < %s ? 1 : 0), (%s == %s ? 1 : 0))" % (la, lb, la, lb, la, lb), \
                ("%d,%d,%d" % (c, a < b, a == b)).encode()
        if op in ("int", "abs") and r.random() < 0.4:
            # a literal of the integer in decimal, hexadecimal, octal or binary, stepped by ++ or --
            v = max(0, a)
            form = r.choice(["%d", "0x%x", "0x%X", "0%o", "0b{:b}"])
            text = form.format(v) if "{" in form else form % v
            if r.random() < 0.3 and form == "%d":
                text = "_".join(text[i:i + 3] for i in range(0, len(text), 3))
            step = r.choice(["", "++", "--"])
            if not step:
                return "%s" % text, str(v).encode()
            t = v + 1 if step == "++" else v - 1
            want = str(t).encode() if IV_MIN <= t <= UV_MAX else g15(float(v) + (1.0 if step == "++" else -1.0))
            return "do { my $n = %s; %s$n; $n }" % (text, step), want
        if op in ("int", "abs"):
            if r.random() < 0.5:
                return "%s(%s)" % (op, lit(a)), str(abs(a) if op == "abs" else a).encode()
            x = rand_float(r)
            if math.isnan(x) or math.isinf(x):
                continue
            exact = x == int(x) and abs(x) < 2.0**53
            if op == "abs":
                return "abs(%s)" % repr(x), str(abs(int(x))).encode() if exact else g15(abs(x))
            if 0 <= x < 2.0**64 or -2.0**63 < x < 0:
                return "int(%s)" % repr(x), str(int(x)).encode()
            return "int(%s)" % repr(x), g15(float(math.floor(x) if x > 0 else math.ceil(x)))
        if op == "neg":
            return "-%s" % lit(a), (g15(-float(a)) if a > 2**63 else str(-a).encode())
        if op == "**":
            p = r.randint(0, 70)
            u = abs(a) if r.random() < 0.5 else r.randint(0, 40)
            if r.random() < 0.5:
                u = -u
            m = abs(u)
            if m & (m - 1) == 0:
                try:
                    want = g15(float(u) ** p)
                except OverflowError:
                    continue
            elif m.bit_length() * p <= 64:
                t = u ** p
                want = str(t).encode() if t >= 0 else neg_text(-t)
            else:
                try:
                    want = g15(float(u) ** float(p))
                except OverflowError:
                    continue
            if b"inf" in want:
                continue
            return "%s ** %d" % (lit(u), p), want
        if op == "%":
            if b == 0:
                continue
            m = abs(a) % abs(b)
            if (a < 0) != (b < 0) and m:
                m = abs(b) - m
            return "%s %% %s" % (lit(a), lit(b)), (neg_text(m) if b < 0 else str(m).encode())
        if op == "/":
            if b == 0:
                continue
            if abs(a) >= abs(b) and abs(a) > 2**53 and abs(a) % abs(b) == 0:
                q = abs(a) // abs(b)
                want = str(q).encode() if (a < 0) == (b < 0) else neg_text(q)
            else:
                want = g15(float(a) / float(b))
            return "%s / %s" % (lit(a), lit(b)), want
        t = {"+": a + b, "-": a - b, "*": a * b}[op]
        if IV_MIN <= t <= UV_MAX:
            want = str(t).encode()
        elif -UV_MAX <= t < IV_MIN:
            want = g15(float(t))  # a negative magnitude that fits 64 bits becomes a float from the exact value
        else:
            want = g15({"+": float(a) + float(b), "-": float(a) - float(b), "*": float(a) * float(b)}[op])
        # a string that reads as an integer in range is the integer itself
        la = lit(a) if r.random() < 0.6 else tq(r.choice(["", " ", "+"] if a >= 0 else [""]) + str(a))
        lb = lit(b) if r.random() < 0.6 else tq(str(b) + r.choice(["", " ", "\n"]))
        return "%s %s %s" % (la, op, lb), want


def lit(v):
    return "(-9223372036854775807-1)" if v == IV_MIN else "(%d)" % v


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tarn")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=3000)
    ap.add_argument("--show", type=int, default=30)
    ap.add_argument("--only", default="")
    a = ap.parse_args()
    r = random.Random(a.seed)
    cases = []  # (description, tarn expression, expected bytes)
    kinds = a.only.split(",") if a.only else ["sprintf", "short", "extra", "str", "num", "hexoct", "arith"]
    for i in range(a.count):
        kind = kinds[i % len(kinds)]
        if kind == "sprintf":
            fmt, targs, want = gen_sprintf(r)
            expr = "sprintf(%s)" % ", ".join([tq(fmt)] + targs)
        elif kind == "short":
            expr, want = gen_shortcut(r)
        elif kind == "extra":
            expr, want = gen_extra(r)
        elif kind == "str":
            text, want = gen_stringify(r)
            expr = '"" . (%s)' % text
        elif kind == "num":
            s, want = gen_numstr(r)
            expr = "sprintf('%%.17g', \"%s\")" % s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t").replace("$", "\\$").replace("@", "\\@")
        elif kind == "hexoct":
            expr, v = gen_hexoct(r)
            want = str(v).encode()
        else:
            expr, want = gen_arith(r)
        cases.append((expr, want))
    script = ["no warnings;"]
    for expr, want in cases:
        if expr.startswith("sprintf(") and b"\n" not in want and r.random() < 0.3:
            # printf shares the engine but not the path to it: its output is compared raw
            script.append("print 'R'; printf(%s); print \"\\n\";" % expr[len("sprintf("):-1])
        else:
            script.append("print 'H', unpack('H*', %s), \"\\n\";" % expr)
    src = "\n".join(script) + "\n"
    p = subprocess.run([a.tarn, "-e", src] if len(src) < 100000 else [a.tarn, "/dev/stdin"],
                       input=src.encode() if len(src) >= 100000 else None, capture_output=True, timeout=120)
    got = p.stdout.split(b"\n")
    if p.returncode != 0 or p.stderr:
        sys.stderr.write(p.stderr.decode(errors="replace")[:4000])
    bad = 0
    for i, (expr, want) in enumerate(cases):
        line = got[i] if i < len(got) else b""
        if line[:1] == b"R":
            g = line[1:]
        elif line[:1] == b"H" and all(c in b"0123456789abcdef" for c in line[1:]):
            g = bytes.fromhex(line[1:].decode())
        else:
            g = b"<none>"
        if g != want:
            bad += 1
            if bad <= a.show:
                print("DIFF %s\n  tarn: %r\n  want: %r" % (expr, g, want))
    print("%d cases, %d differ (seed %d)" % (len(cases), bad, a.seed))
    return 1 if bad or p.returncode != 0 or p.stderr else 0


if __name__ == "__main__":
    sys.exit(main())
