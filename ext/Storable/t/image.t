# The bytes of images: the headers of memory and file images in both orders, the choice of opcode for each
# kind of scalar, arrays with absent elements, hashes in canonical order, restricted hashes, back-references,
# class indices, weak references to overloaded objects, values that cannot be stored; and the reading of
# hand-made images: numbers, refused headers and newer versions, and images of the older formats.
use Testkit;
use Storable qw(freeze nfreeze thaw dclone store nstore retrieve);

sub hex_of { return unpack("H*", $_[0]) }
sub net { return hex_of(Storable::net_mstore($_[0])) }
my $native_header = "0407" . "08" . hex_of("12345678") . "04080808";
sub nat {
    my $h = hex_of(Storable::mstore($_[0]));
    return substr($h, 0, length $native_header) eq $native_header ? substr($h, length $native_header) : "header $h";
}

my $never;
is(hex_of(Storable::mstore(\$never)), $native_header . "05", "a native memory image: the 15-byte header of this machine, then STO_UNDEF");
is(net(\$never), "050705", "a network memory image: 05 07, then STO_UNDEF");
ok(Storable::last_op_in_netorder(), "last_op_in_netorder is 1 after a network store");
dclone([]);
ok(!Storable::last_op_in_netorder(), "and 0 after dclone");

# Scalars, in both orders.
my $three = 1.5 * 2;
my $answer = "42";
{ my $n = $answer + 0; }
my @scalar_cases = (
    [127, "08ff", "08ff", "127 is STO_BYTE 0xff"],
    [-128, "0800", "0800", "-128 is STO_BYTE 0x00"],
    [128, "06" . hex_of(pack("q<", 128)), "0a03" . hex_of("128"), "128 is STO_INTEGER native, a string in network order"],
    [-2**40, "06" . hex_of(pack("q<", -2**40)), "0a0e" . hex_of("-1099511627776"), "a 64-bit integer"],
    [$three, "0883", "0883", "3.0 computed is written as an integer"],
    [1.5, "07" . hex_of(pack("d<", 1.5)), "0a03" . hex_of("1.5"), "1.5 is STO_DOUBLE native, a string in network order"],
    [$answer, "0a02" . hex_of("42"), "0a02" . hex_of("42"), "a string used as a number stays a string"],
    [~0, "0a14" . hex_of("18446744073709551615"), "0a14" . hex_of("18446744073709551615"), "an unsigned integer above the signed range is a string"],
    ["", "0a00", "0a00", "the empty string"],
    ["x" x 255, "0aff" . ("78" x 255), "0aff" . ("78" x 255), "255 bytes take the short form"],
    ["x" x 256, "01" . hex_of(pack("V", 256)) . ("78" x 256), "01" . hex_of(pack("N", 256)) . ("78" x 256), "256 bytes the long form"],
    ["\x{263a}", "1703e298ba", "1703e298ba", "a UTF-8 string is STO_UTF8STR"],
    ["\x{263a}" x 100, "18" . hex_of(pack("V", 300)) . ("e298ba" x 100), "18" . hex_of(pack("N", 300)) . ("e298ba" x 100), "a long one STO_LUTF8STR"],
);
for my $c (@scalar_cases) {
    my ($v, $native, $network, $what) = @$c;
    is(nat(\$v), $native, "$what (native)");
    is(net(\$v), "0507" . $network, "$what (network)");
}

my @sparse;
$sparse[0] = 1;
$sparse[2] = 3;
is(net(\@sparse), "0507" . "0200000003" . "0881" . "0e" . "0883", "an element never set is STO_SV_UNDEF");

{
    local $Storable::canonical = 1;
    my %h;
    $h{$_} = 1 for qw(zeta alpha mu);
    is(net(\%h), "0507" . "0300000003" . join("", map { "0881" . hex_of(pack("N", length $_)) . hex_of($_) } qw(alpha mu zeta)),
       "with canonical set, keys in string order");
}

{
    my %r = (a => 1, b => 2);
    Internals::SvREADONLY(%r, 1);
    delete $r{b};
    Internals::SvREADONLY($r{a}, 1);
    local $Storable::canonical = 1;
    is(net(\%r), "0507" . "1901" . "00000002" . "0881" . "04" . "00000001" . "61" . "0e" . "14" . "00000001" . "62",
       "a restricted hash: a locked value and a placeholder");
    my $copy = thaw(nfreeze(\%r));
    ok(Internals::SvREADONLY(%$copy) && !eval { $copy->{c} = 1; 1 }, "comes back restricted");
    ok(eval { $copy->{b} = 5; 1 }, "with its placeholder still an allowed key");
    ok(!eval { $copy->{a} = 5; 1 } && $copy->{a} == 1, "and its locked value read-only");
}

{
    my $o = bless [], "K";
    is(net([$o, $o, bless({}, "K")]), "0507" . "0200000003" . "04" . "11" . "01" . "4b" . "0200000000" . "04" . "0000000002"
       . "04" . "12" . "00" . "0300000000", "a value met again is STO_SEEN; a class met again STO_IDX_BLESSED");
    my $long = "L" x 127;
    like(net(bless [], $long), qr/^0507117f4c/, "a class name of 127 bytes takes one length byte");
    like(net(bless [], "L" x 128), qr/^05071180000000804c/, "one of 128 bytes 0x80 and four bytes");
}

{
    package Ovl;
    use overload '""' => sub { "ovl" }, fallback => 1;
    package main;
    my $pair = Storable::thaw(pack("C*", 5, 7, 2, 0, 0, 0, 2, 4, 0x11, 3) . "Ovl" . pack("C*", 3, 0, 0, 0, 0, 27, 0, 0, 0, 0, 2));
    like(net($pair), qr/^050702000000021411034f766c0300000000 1c/x, "a weak reference to an object with overloading is STO_WEAKOVERLOADED");
    my $copy = thaw(nfreeze($pair));
    is("$copy->[1]", "ovl", "its overloading comes back");
}

# Values that cannot be stored.
dies_like(sub { freeze([\*STDOUT]) }, qr/^Can't store GLOB items/, "a glob croaks");
{
    local $Storable::forgive_me = 1;
    my $warned = "";
    local $SIG{__WARN__} = sub { $warned .= $_[0] };
    my $copy = thaw(freeze([\*STDOUT]));
    like($warned, qr/^Can't store item GLOB\(0x[0-9a-f]+\)/, "with forgive_me it warns");
    like(${$copy->[0]}, qr/^You lost GLOB\(0x[0-9a-f]+\)$/, "and stores what was lost");
}
dies_like(sub { freeze(\sub { 1 }) }, qr/^Can't store CODE items/, "code croaks without Deparse");

{
    my %h = map { $_ => 1 } 1 .. 20;
    my ($k1) = each %h;
    freeze(\%h);
    my ($k2) = each %h;
    ok(defined $k2 && $k2 ne $k1, "storing a hash leaves a script's iteration over it where it was");
}

# Reading hand-made images.
my @read_cases = (
    [pack("C*", 5, 7, 9, 0xff, 0xff, 0xff, 0xff), -1, "STO_NETINT FF FF FF FF is -1"],
    [pack("C*", 5, 7, 8, 0), -128, "STO_BYTE 0x00 is -128"],
    [pack("C*", 5, 7, 8, 0xff), 127, "STO_BYTE 0xff is 127"],
    [pack("H*", $native_header) . pack("C", 6) . pack("q<", -9000000000000000000), -9000000000000000000, "STO_INTEGER holds all 64 bits"],
    [pack("H*", $native_header) . pack("C", 7) . pack("d<", 0.25), 0.25, "STO_DOUBLE"],
);
for my $c (@read_cases) {
    my ($image, $want, $what) = @$c;
    my $got = thaw($image);
    is($$got, $want, $what);
}

my @refused = (
    [pack("C*", 4, 7, 8) . "87654321" . pack("C*", 4, 8, 8, 8, 5), qr/^Byte order is not compatible/, "a native image of the other byte order"],
    [pack("C*", 4, 7, 8) . "12345678" . pack("C*", 2, 8, 8, 8, 5), qr/^Integer size is not compatible/, "another int size"],
    [pack("C*", 4, 7, 8) . "12345678" . pack("C*", 4, 4, 8, 8, 5), qr/^Long integer size is not compatible/, "another long size"],
    [pack("C*", 4, 7, 8) . "12345678" . pack("C*", 4, 8, 4, 8, 5), qr/^Pointer size is not compatible/, "another pointer size"],
    [pack("C*", 4, 7, 8) . "12345678" . pack("C*", 4, 8, 8, 16, 5), qr/^Double size is not compatible/, "another double size"],
    [pack("C*", 4, 7, 8) . "1234", qr/^Magic number checking on storable string failed/, "an image that ends in its header"],
    [pack("C*", 4, 7, 255) . ("1" x 259) . pack("C", 5), qr/^Byte order is not compatible/, "a byte-order string of 255 bytes"],
    [pack("C*", 7, 0, 5), qr/^Storable binary image v3.0 more recent than I am \(v2.7\)/, "major 3"],
    [pack("C*", 5, 7, 30), qr/^Corrupted storable string \(binary v2.7\)/, "opcode 30 in a minor-7 image"],
);
for my $c (@refused) {
    my ($image, $re, $what) = @$c;
    dies_like(sub { thaw($image) }, $re, "refused: $what");
}
{
    local $Storable::accept_future_minor = 1;
    dies_like(sub { thaw(pack("C*", 5, 8, 30)) },
              qr/^Storable binary image v2.8 contains data of type 30. This Storable is v2.7 and can only handle data types up to 28/,
              "opcode 30 in a minor-8 image, newer minors accepted");
    is(${thaw(pack("C*", 5, 8, 8, 130))}, 2, "a minor-8 image of known opcodes reads");
    local $Storable::accept_future_minor = 0;
    dies_like(sub { thaw(pack("C*", 5, 8, 8, 130)) }, qr/^Storable binary image v2.8 more recent than I am/, "and is refused when newer minors are not accepted");
}
{
    my $image = nfreeze(["caf\xe9"]);
    my $up = $image;
    utf8::upgrade($up);
    is(thaw($up)->[0], "caf\xe9", "an image held as UTF-8 text is read as its bytes");
    dies_like(sub { thaw($image . "\x{100}") }, qr/^Frozen string corrupt - contains characters outside 0-255/, "one with a wide character croaks");
    dies_like(sub { Storable::mretrieve([]) }, qr/^Not a scalar string/, "a reference is not an image");
    dies_like(sub { Storable::mretrieve(5) }, qr/^Not a scalar string/, "nor is a number without a string");
}

# Older formats.
{
    my $major1 = pack("C", 3) . pack("C N", 3, 1) . pack("C C a1 C", 10, 1, "v", 0x58) . pack("N a1", 1, "k")
        . pack("C C a3 C", 0x62, 3, "Foo", 0x58);
    my $h = thaw($major1);
    is(ref $h, "Foo", "a major-1 image with a class marker after a hash blesses the hash");
    is($h->{k}, "v", "and reads its entries");
    my $major0 = pack("C", 1) . pack("N C N", 11, 2, 2)
        . pack("C N C C a1 C", 0x69, 12, 10, 1, "a", 0x58) . pack("C N C", 0x69, 12, 0) . pack("C", 0x58);
    my $a = thaw($major0);
    ok(ref $a eq "ARRAY" && $a->[0] eq "a" && \$a->[0] == \$a->[1], "a major-0 image: old tags and a back-reference by old tag");
    my $dir = ($ENV{TMPDIR} || "/tmp") . "/storable_img_$$";
    mkdir $dir or die;
    open(my $fh, ">", "$dir/old") or die;
    binmode $fh;
    print $fh "tarn-store", $major0;
    close $fh;
    my $f = retrieve("$dir/old");
    ok(ref $f eq "ARRAY" && $f->[1] eq "a", "a file with the old magic");
    open($fh, ">", "$dir/bad") or die;
    print $fh "not an image at all";
    close $fh;
    dies_like(sub { retrieve("$dir/bad") }, qr/^File is not a tarn storable/, "a file with neither magic");
    nstore(\$never, "$dir/n");
    open($fh, "<", "$dir/n") or die;
    binmode $fh;
    local $/;
    is(hex_of(<$fh>), hex_of("trn0") . "050705", "a network file image: trn0 05 07, then the value");
    close $fh;
    store(\$never, "$dir/s");
    open($fh, "<", "$dir/s") or die;
    binmode $fh;
    is(hex_of(<$fh>), hex_of("trn0") . $native_header . "05", "a native file image: trn0 and the native header");
    close $fh;
    unlink "$dir/old", "$dir/bad", "$dir/n", "$dir/s";
    rmdir $dir;
}

is(Storable::BIN_MAJOR(), 2, "BIN_MAJOR");
is(Storable::BIN_MINOR() . Storable::BIN_WRITE_MINOR(), "77", "BIN_MINOR and BIN_WRITE_MINOR");
done();
