# utf8::is_utf8, valid, upgrade, downgrade, encode and decode on byte and character strings
my @cases = (
    # code, expected result, what
    [sub { my $s = "caf\xe9"; utf8::is_utf8($s) ? 1 : 0 }, "0", "a byte string has no UTF-8 flag"],
    [sub { my $s = "\x{100}"; utf8::is_utf8($s) ? 1 : 0 }, "1", "a wide character sets the flag"],
    [sub { my $s = "caf\xe9"; utf8::upgrade($s) }, "5", "upgrade returns the length in bytes"],
    [sub { my $s = "caf\xe9"; utf8::upgrade($s); join ",", utf8::is_utf8($s) ? 1 : 0, length($s) }, "1,4",
     "an upgraded string keeps its characters"],
    [sub { my $s = "\x{100}a"; my $n = utf8::upgrade($s); "$n," . length($s) }, "3,2",
     "upgrade of a string already in UTF-8 changes nothing"],
    [sub { my $s = "abc"; utf8::upgrade($s); utf8::downgrade($s) ? "yes" : "no" }, "yes",
     "downgrade of characters that fit in bytes"],
    [sub { my $s = "caf\xe9"; utf8::upgrade($s); utf8::downgrade($s); join ",", utf8::is_utf8($s) ? 1 : 0, length($s) }, "0,4",
     "a downgraded string loses the flag, not its characters"],
    [sub { my $s = "\x{100}"; utf8::downgrade($s, 1) ? "yes" : "no" }, "no", "a wide character fails with fail-ok"],
    [sub { my $s = "\x{100}"; utf8::downgrade($s, 256) ? "yes" : "no" }, "no", "any true fail-ok value is quiet, 256 too"],
    [sub { my $s = "\x{100}"; utf8::downgrade($s, "yes") ? "yes" : "no" }, "no", "a true string is a fail-ok too"],
    [sub { my $s = "\x{100}"; utf8::downgrade($s, 1); utf8::is_utf8($s) ? length($s) : "lost" }, "1",
     "a failed downgrade leaves the string as it was"],
    [sub { my $s = "\x{e9}"; utf8::upgrade($s); utf8::encode($s); join ",", utf8::is_utf8($s) ? 1 : 0, length($s) }, "0,2",
     "encode leaves the UTF-8 bytes as bytes"],
    [sub { my $s = "\xc3\xa9"; my $ok = utf8::decode($s); join ",", $ok ? 1 : 0, utf8::is_utf8($s) ? 1 : 0, length($s), ord($s) },
     "1,1,1,233", "decode turns well-formed bytes into characters"],
    [sub { my $s = "\xff\xfe"; utf8::decode($s) ? "yes" : "no" }, "no", "decode refuses malformed bytes"],
    [sub { my $s = "plain"; my @r = utf8::encode($s); scalar @r }, "0", "encode returns nothing"],
    [sub { utf8::valid("\xff\xfe") ? 1 : 0 }, "1", "any byte string is valid"],
    [sub { my $s = "\x{263a}"; utf8::valid($s) ? 1 : 0 }, "1", "a character string is valid"],
    [sub { utf8::native_to_unicode(233) . "," . utf8::unicode_to_native(0x263a) }, "233,9786",
     "native and Unicode code points are the same"],
);
print "1..", scalar(@cases), "\n";
my $n = 0;
for my $case (@cases) {
    my ($code, $want, $what) = @$case;
    my $got = $code->();
    $n++;
    print $got eq $want ? "" : "not ", "ok $n - $what", $got eq $want ? "" : " (got $got)", "\n";
}
