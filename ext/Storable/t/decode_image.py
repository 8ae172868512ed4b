#!/usr/bin/env python3
"""An independent reader of the serializer's images, for the tests: decodes each image of a file with
struct and prints the structure it holds in the canonical text that the test scripts print for a live
structure (canon.tmd), one line per image.

Input: records of a 4-byte big-endian length and that many bytes, each a memory image (no file magic) or a
file image (starting with "trn0"). The classes HookA and HookB of the tests take over their objects' images;
their thaw and attach hooks are mirrored here.
"""
import struct
import sys


class Node:
    """One value of the image: kind is 's' (scalar), 'A', 'H', 'TA', 'TH', 'TS'."""

    def __init__(self, kind):
        self.kind = kind
        self.cls = None
        self.value = None      # scalar: None (undef), ('s', codepoints, utf8), ('r', node, weak)
        self.items = []        # array: nodes or None for absent slots
        self.entries = {}      # hash: key codepoints -> (node, locked)
        self.placeholders = set()
        self.restricted = False
        self.tie = None


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.seen = []
        self.classes = []
        self.net = True

    def byte(self):
        b = self.data[self.pos]
        self.pos += 1
        return b

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("image ends early")
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def i32(self):
        return struct.unpack(">i" if self.net else "<i", self.take(4))[0]

    def header(self):
        if self.data[:4] == b"trn0":
            self.pos = 4
        version = self.byte()
        minor = self.byte()
        assert version >> 1 == 2 and minor == 7, (version, minor)
        self.net = bool(version & 1)
        if not self.net:
            n = self.byte()
            order = self.take(n)
            assert order == b"12345678", order
            sizes = self.take(4)
            assert sizes == bytes([4, 8, 8, 8]), sizes

    def record(self, node, cls):
        self.seen.append(node)
        if cls is not None:
            node.cls = cls
        return node

    def scalar(self, value, cls):
        n = self.record(Node("s"), cls)
        n.value = value
        return n

    def string(self, raw, utf8):
        return ("s", tuple(raw.decode("utf-8")) if utf8 else tuple(chr(b) for b in raw), utf8)

    def value(self, cls=None):
        op = self.byte()
        if op == 0:
            return self.seen[self.i32()]
        if op in (1, 10, 23, 24):
            n = self.i32() if op in (1, 24) else self.byte()
            return self.scalar(self.string(self.take(n), op in (23, 24)), cls)
        if op == 2:
            a = self.record(Node("A"), cls)
            for _ in range(self.i32()):
                v = self.value()
                a.items.append(None if v is UNDEF else v)
            return a
        if op in (3, 25):
            flags = self.byte() if op == 25 else 0
            h = self.record(Node("H"), cls)
            count = self.i32()
            h.restricted = bool(flags & 1) and count > 0
            for _ in range(count):
                v = self.value()
                kf = self.byte() if op == 25 else 0
                if kf & 8:
                    key = self.value().value[1]
                else:
                    raw = self.take(self.i32())
                    key = tuple(raw.decode("utf-8")) if kf & 1 else tuple(chr(b) for b in raw)
                if kf & 0x10:
                    h.placeholders.add(key)
                else:
                    h.entries[key] = (v, bool(kf & 4) and h.restricted)
            return h
        if op in (4, 20, 27, 28):
            r = self.record(Node("s"), cls)
            target = self.value()
            r.value = ("r", target, op in (27, 28))
            return r
        if op == 5:
            return self.scalar(None, cls)
        if op == 6:
            return self.scalar(self.string(str(struct.unpack("<q", self.take(8))[0]).encode(), False), cls)
        if op == 7:
            d = struct.unpack("<d", self.take(8))[0]
            return self.scalar(self.string(("%.15g" % d).encode(), False), cls)
        if op == 8:
            return self.scalar(self.string(str(self.byte() - 128).encode(), False), cls)
        if op == 9:
            return self.scalar(self.string(str(struct.unpack(">i", self.take(4))[0]).encode(), False), cls)
        if op in (11, 12, 13):
            t = self.record(Node({11: "TA", 12: "TH", 13: "TS"}[op]), cls)
            t.tie = self.value()
            return t
        if op == 14:
            self.seen.append(UNDEF)
            return UNDEF
        if op in (15, 16):
            return self.scalar(self.string(b"1" if op == 15 else b"", False), cls)
        if op in (17, 18):
            n = self.byte()
            if n & 0x80:
                n = self.i32()
            if op == 17:
                name = self.take(n).decode("latin-1")
                self.classes.append(name)
            else:
                name = self.classes[n]
            return self.value(name)
        if op == 19:
            return self.hook()
        raise ValueError("opcode %d" % op)

    def hook(self):
        flags = self.byte()
        kind = flags & 3
        if kind == 3:
            self.byte()
        obj = self.record(Node(["s", "A", "H", "H"][kind]), None)
        while flags & 0x40:
            self.value()
            flags = self.byte()
        long_class = flags & 4
        if flags & 0x20:
            name = self.classes[self.i32() if long_class else self.byte()]
        else:
            name = self.take(self.i32() if long_class else self.byte()).decode("latin-1")
            self.classes.append(name)
        frozen = self.take(self.i32() if flags & 8 else self.byte())
        subs = []
        if flags & 0x80:
            n = self.i32() if flags & 0x10 else self.byte()
            subs = [self.seen[self.i32()] for _ in range(n)]
        obj.cls = name
        if name == "HookA":
            # thaw: $self->{name} = $frozen; $self->{kids} = $_[3]
            obj.entries[tuple("name")] = (Node("s"), False)
            obj.entries[tuple("name")][0].value = self.string(frozen, False)
            kids = Node("s")
            kids.value = ("r", subs[0], False)
            obj.entries[tuple("kids")] = (kids, False)
            return obj
        if name == "HookB":
            # attach: bless { v => $frozen }, $class
            made = Node("H")
            made.cls = name
            v = Node("s")
            v.value = self.string(frozen, False)
            made.entries[tuple("v")] = (v, False)
            return made
        raise ValueError("no hook for class " + name)


UNDEF = Node("s")


def cp(chars):
    return ",".join("%x" % ord(c) for c in chars)


class Canon:
    """The canonical text, as canon.tmd writes it."""

    def __init__(self):
        self.ids = {}
        self.out = []

    def mark(self, node):
        if id(node) in self.ids:
            self.out.append("@%d" % self.ids[id(node)])
            return False
        self.ids[id(node)] = len(self.ids)
        self.out.append("#")
        return True

    def slot(self, node):
        if not self.mark(node):
            return
        if node.cls is not None:
            self.out.append("b%s;" % node.cls)
        if node.kind == "TS":
            self.out.append("TS(")
            self.slot(node.tie)
            self.out.append(")")
            return
        v = node.value
        if v is None:
            self.out.append("u")
        elif v[0] == "r":
            self.out.append("rw" if v[2] else "r")
            self.thing(v[1])
        else:
            self.out.append("s%s[%s]" % ("u" if v[2] else "", cp(v[1])))

    def thing(self, node):
        if node.kind in ("s", "TS"):
            self.slot(node)
            return
        if not self.mark(node):
            return
        if node.cls is not None:
            self.out.append("b%s;" % node.cls)
        if node.kind in ("TA", "TH"):
            self.out.append(node.kind + "(")
            self.slot(node.tie)
            self.out.append(")")
        elif node.kind == "A":
            self.out.append("A[")
            for item in node.items:
                if item is None:
                    self.out.append("x")
                else:
                    self.slot(item)
                self.out.append(" ")
            self.out.append("]")
        else:
            self.out.append("H!{" if node.restricted else "H{")
            for key in sorted(node.entries, key=cp):
                val, locked = node.entries[key]
                self.out.append("%s=%s" % (cp(key), "L" if locked else ""))
                self.slot(val)
                self.out.append(" ")
            for key in sorted(node.placeholders, key=cp):
                self.out.append("P%s " % cp(key))
            self.out.append("}")


def main():
    data = open(sys.argv[1], "rb").read()
    pos = 0
    while pos < len(data):
        n = struct.unpack(">I", data[pos:pos + 4])[0]
        image = data[pos + 4:pos + 4 + n]
        pos += 4 + n
        r = Reader(image)
        r.header()
        root = r.value()
        if r.pos != len(image):
            raise ValueError("%d bytes after the value" % (len(image) - r.pos))
        c = Canon()
        c.thing(root)
        print("".join(c.out))


main()
