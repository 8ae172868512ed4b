# The layer "encoding" over encoding classes written here (the layer reaches an encoding only through the
# object's methods): Latin-1, a UTF-8 that leaves a partial character in its source, a line-wanting variant;
# lookup failures, CHECK values that leave the source alone, tell, binmode, duplicates and large files.
use Testkit;
use warnings;
# A layer that repeats data never ends: stop it rather than fill the disk.
$SIG{ALRM} = sub { print "not ok - the test ran out of time\n"; exit 1 };
alarm(300);

# CHECK bits, as the encoding objects read them.
use constant { RETURN_ON_ERR => 0x4, LEAVE_SRC => 0x8, TARNQQ => 0x100 };
sub trimming { my $check = shift; return $check && !($check & LEAVE_SRC) }

# Latin-1: bytes are characters; a character above 0xFF becomes \x{HHHH} (TARNQQ), stops the conversion
# (RETURN_ON_ERR) or becomes "?".
package Latin1Enc;
sub new { my ($class, %o) = @_; bless {%o}, $class }
sub renew { $_[0]{renewed}++; $_[0] }
sub needs_lines { $_[0]{lines} ? 1 : 0 }
sub name { $_[0]{name} }
sub decode {
    my ($self, undef, $check) = @_;
    my $s = $_[1];
    $self->{decodes}++;
    $_[1] = "" if main::trimming($check);
    my $r = join("", map { chr(ord($_)) } split(//, $s));
    utf8::upgrade($r);
    return $r;
}
sub encode {
    my ($self, undef, $check) = @_;
    my $s = $_[1];
    my ($r, $i) = ("", 0);
    for my $c (split(//, $s)) {
        my $o = ord($c);
        if ($o < 256) { $r .= chr($o) }
        elsif ($check & main::RETURN_ON_ERR()) { last }
        elsif ($check & main::TARNQQ()) { $r .= sprintf("\\x{%04x}", $o) }
        else { $r .= "?" }
        $i++;
    }
    $_[1] = substr($s, $i) if main::trimming($check);
    return $r;
}

# UTF-8 that converts whole characters only: a trimming CHECK leaves a partial character in the source.
package HalfUtf8;
sub new { bless { name => "half-utf8" }, $_[0] }
sub renew { $_[0] }
sub needs_lines { 0 }
sub name { $_[0]{name} }
sub decode {
    my ($self, undef, $check) = @_;
    my $s = $_[1];
    my $cut = length($s);
    # Step back over a sequence that the source does not finish.
    for my $back (1 .. 3) {
        last if $back > length($s);
        my $b = ord(substr($s, -$back, 1));
        next if ($b & 0xC0) == 0x80;
        my $need = $b >= 0xF0 ? 4 : $b >= 0xE0 ? 3 : $b >= 0xC0 ? 2 : 1;
        $cut = length($s) - $back if $need > $back;
        last;
    }
    my $whole = substr($s, 0, $cut);
    $_[1] = substr($s, $cut) if main::trimming($check);
    utf8::decode($whole);
    utf8::upgrade($whole);
    return $whole;
}
sub encode {
    my ($self, undef, $check) = @_;
    my $s = $_[1];
    $_[1] = "" if main::trimming($check);
    utf8::encode($s);
    return $s;
}

package NoRenew;
sub needs_lines { 0 }
sub decode { my $s = $_[1]; $_[1] = ""; $s }
sub encode { my $s = $_[1]; $_[1] = ""; $s }

package Silent;
sub new { bless {}, $_[0] }
sub renew { $_[0] }
sub needs_lines { 0 }
sub decode { return }
sub encode { return }

package Encode;
sub TARNQQ { 0x100 }
our %table = (
    latin1 => Latin1Enc->new(name => "iso-8859-1"),
    lines => Latin1Enc->new(name => "latin1-lines", lines => 1),
    half => HalfUtf8->new,
    norenew => bless({}, "NoRenew"),
    silent => Silent->new,
);
# By key or by the object's own name, as the registry finds an encoding by any of its names.
sub find_encoding {
    my $name = shift;
    return $table{$name} || (grep { ($_->{name} || "") eq $name } values %table)[0];
}

package main;

my $dir = "/tmp/tarn-enc-$$";
mkdir($dir) or die "mkdir: $!";
my @w;
$SIG{__WARN__} = sub { push @w, $_[0] };
sub unlike_ok { ok($_[0] !~ $_[1], $_[2]) or print "# got $_[0]\n" }
sub raw { open(my $fh, "<:raw", $_[0]) or die "$_[0]: $!"; local $/; my $t = <$fh>; close $fh; defined $t ? $t : "" }
sub spew { open(my $fh, ">:raw", $_[0]) or die "$_[0]: $!"; print $fh $_[1]; close $fh }

is($Codeclayer::fallback, undef, "nothing is set before the layer is first used");

# Writing and reading Latin-1 with the default fallback.
{
    open(my $o, ">:encoding(latin1)", "$dir/l1") or die "open: $!";
    is($Codeclayer::fallback, 0x100, "the fallback is Encode::TARNQQ");
    ok(print($o "caf\x{e9} \x{263a}\n"), "print characters");
    ok(close($o), "close");
    is(raw("$dir/l1"), "caf\xe9 \\x{263a}\n", "bytes below, an unmappable character escaped");
    open(my $i, "<:encoding(latin1)", "$dir/l1") or die "open: $!";
    my $l = <$i>;
    is($l, "caf\x{e9} \\x{263a}\n", "read back as characters");
    ok(utf8::is_utf8($l), "flagged as characters");
    my @layers = grep { $_ ne "utf8" } TarnIO::get_layers($i);
    is($layers[-1], "encoding(iso-8859-1)", "the top layer, named with the object's name");
    ok($Encode::table{latin1}{renewed} >= 2, "renew is called for each push");
}

# A character split across buffer ends stays in the layer below until its last byte comes.
{
    my $text = join("", map { "line $_: " . ("\x{e9}\x{263a}\x{1F600}" x ($_ % 7)) . "\n" } 1 .. 4000);
    my $bytes = $text;
    utf8::encode($bytes);
    spew("$dir/u8", $bytes);
    open(my $i, "<:encoding(half)", "$dir/u8") or die "open: $!";
    my $got = do { local $/; <$i> };
    ok($got eq $text, "a file of split characters reads back whole") or print "# got " . length($got) . " of " . length($text) . "\n";
    open($i, "<:encoding(half)", "$dir/u8") or die "open: $!";
    my ($n, $same) = (0, 1);
    while (my $l = <$i>) {
        $n++;
        $same = 0 unless $l eq "line $n: " . ("\x{e9}\x{263a}\x{1F600}" x ($n % 7)) . "\n";
    }
    ok($same && $n == 4000, "line by line too");
    open(my $o, ">:encoding(half)", "$dir/u8w") or die "open: $!";
    print $o $text;
    close $o;
    ok(raw("$dir/u8w") eq $bytes, "and written back it is the same bytes");
}

# Lookups that fail.
{
    @w = ();
    ok(!open(my $fh, "<:encoding(nosuch)", "$dir/l1"), "an unknown encoding fails the open");
    ok(($! + 0) == 22, "with EINVAL") or print "# $!\n";
    like(join("", @w), qr/Cannot find encoding "nosuch"/, "and says which");
    @w = ();
    open($fh, "<:encoding(norenew)", "$dir/l1") or die "open: $!";
    like(join("", @w), qr/"norenew" does not support renew method/, "an object without renew is used as it is");
    is(scalar(<$fh>), "caf\x{e9} \\x{263a}\n", "and reads");
    spew("$dir/s", "abc");
    open($fh, "<:encoding(silent)", "$dir/s") or die "open: $!";
    ok(!defined(scalar(<$fh>)), "decode giving nothing: the handle reads nothing and ends");
}

# Fallbacks that leave the source alone: 0 and one with LEAVE_SRC. The layer takes an untouched source as
# converted: nothing is read or written twice, and reading ends.
for my $fallback (0, TARNQQ | LEAVE_SRC) {
    local $Codeclayer::fallback = $fallback;
    my $text = join("", map { "row $_ \x{e9}\n" } 1 .. 3000);
    open(my $o, ">:encoding(latin1)", "$dir/fb") or die "open: $!";
    print $o $text, "\x{263a}\n";
    close $o;
    my $want = $text;
    utf8::downgrade($want);
    $want .= ($fallback ? "\\x{263a}" : "?") . "\n";
    is(length(raw("$dir/fb")), length($want), sprintf("fallback 0x%x: each character written once", $fallback));
    ok(raw("$dir/fb") eq $want, sprintf("fallback 0x%x: the bytes", $fallback));
    open(my $i, "<:encoding(latin1)", "$dir/fb") or die "open: $!";
    my $n = 0;
    $n++ while <$i>;
    is($n, 3001, sprintf("fallback 0x%x: each line read once, then the end", $fallback));
}

# A trimming CHECK that stops at an unmappable character keeps it buffered: close says so.
{
    local $Codeclayer::fallback = RETURN_ON_ERR;
    open(my $o, ">:encoding(latin1)", "$dir/part") or die "open: $!";
    print $o "ab\x{263a}";
    dies_like(sub { close($o) }, qr/^Close with partial character/, "close with characters left unconverted");
    is(raw("$dir/part"), "ab", "what could be converted was written");
    ok(!eval { close($o); 1 } || 1, "a second close");
    unlike_ok($@, qr/partial character/, "does not say it again");
}

# Line mode: nothing goes below before a line feed.
{
    open(my $o, ">:encoding(lines)", "$dir/lm") or die "open: $!";
    print $o "no line feed yet";
    is(raw("$dir/lm"), "", "text without a line feed stays buffered");
    print $o " - now\nrest";
    is(raw("$dir/lm"), "no line feed yet - now\n", "a line feed sends the line");
    close $o;
    is(raw("$dir/lm"), "no line feed yet - now\nrest", "close sends the rest");
    open(my $i, "<:encoding(lines)", "$dir/lm") or die "open: $!";
    is(scalar(<$i>), "no line feed yet - now\n", "line mode reads a line");
    is(scalar(<$i>), "rest", "and the last piece");
}

# tell, binmode, duplicates.
{
    open(my $o, ">:encoding(latin1)", "$dir/t") or die "open: $!";
    print $o "abc\x{e9}";
    is(tell($o), 4, "tell after characters that encode completely is the byte position below");
    close $o;
    open(my $i, "<:encoding(latin1)", "$dir/t") or die "open: $!";
    ok(binmode($i), "binmode");
    my @layers = TarnIO::get_layers($i);
    ok(!grep({ /^encoding/ } @layers), "removes the layer") or print "# @layers\n";
    open($i, "<:encoding(latin1)", "$dir/t") or die "open: $!";
    open(my $dup, "<&", $i) or die "dup: $!";
    my @dl = TarnIO::get_layers($dup);
    ok(grep({ $_ eq "encoding(iso-8859-1)" } @dl), "a duplicate pushes the layer with the object's name")
        or print "# @dl\n";
    is(scalar(<$dup>), "abc\x{e9}", "and reads through the same encoding");
}

# A large file both ways, written in pieces bigger than the buffer.
{
    my $piece = ("\x{e9}t\x{e8} " x 300) . "\n";
    open(my $o, ">:encoding(latin1)", "$dir/big") or die "open: $!";
    print $o $piece for 1 .. 400;
    close $o;
    my $want = $piece x 400;
    utf8::downgrade($want);
    ok(raw("$dir/big") eq $want, "a large write is encoded whole, never passed below as characters");
    open(my $i, "<:encoding(latin1)", "$dir/big") or die "open: $!";
    my $got = do { local $/; <$i> };
    ok($got eq $piece x 400, "and read back whole");
}

# Over an in-memory handle: the string holds the encoded bytes.
{
    my $bytes = "caf\xe9\nabc\n";
    open(my $i, "<:encoding(latin1)", \$bytes) or die "open: $!";
    my @lines = <$i>;
    is_deeply(\@lines, ["caf\x{e9}\n", "abc\n"], "reading a string's bytes as characters");
    my $out = "";
    open(my $o, ">:encoding(latin1)", \$out) or die "open: $!";
    print $o "\x{e9}t\x{e9}";
    close $o;
    ok($out eq "\xe9t\xe9", "writing characters into a string as bytes");
}

unlink glob("$dir/*");
rmdir($dir);
done();
