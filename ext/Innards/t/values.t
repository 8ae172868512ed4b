# Innards over values: svref_2object of every kind of value with its class, flags and fields; the quoting
# helpers over awkward strings; and objects that are not what their class says, or no longer are.
use Innards;
use Testkit;

sub obj { Innards::svref_2object($_[0]) }
sub special_ix { my $o = shift; ref($o) eq "Innards::SPECIAL" ? $$o : "not special: " . ref($o) }

# ---- Every kind, by class.
format KIND_FORMAT =
.
my ($u, $i, $n, $s, $pviv, $pvnv) = (undef, 5, 1.5, "text", "3", "1.5");
{ no warnings; my $t = $pviv + 0; $t = $pvnv + 0; }
$u = undef;
my $blessed = bless {}, "Some::Class";
my $str_in_obj = "x";
bless \$str_in_obj, "Some::Class";
my (@array, %hash);
my $rx = qr/ab+c/;
my $lv_target = "abc";
my @kinds = (
    [\$u, "Innards::NULL", "an undefined lexical"],
    [\$i, "Innards::IV", "an integer"],
    [\$n, "Innards::NV", "a float"],
    [\$s, "Innards::PV", "a string"],
    [\$pviv, "Innards::PVIV", "a string used as an integer"],
    [\$pvnv, "Innards::PVNV", "a string used as a float"],
    [\$str_in_obj, "Innards::PVMG", "a blessed string"],
    [$rx, "Innards::REGEXP", "a compiled pattern"],
    [\*STDOUT, "Innards::GV", "a glob"],
    [\substr($lv_target, 0, 1), "Innards::PVLV", "an lvalue"],
    [\@array, "Innards::AV", "an array"],
    [\%hash, "Innards::HV", "a hash"],
    [\&obj, "Innards::CV", "a sub"],
    [*KIND_FORMAT{FORMAT}, "Innards::FM", "a format"],
    [*STDOUT{IO}, "Innards::IO", "a handle"],
    [\undef, "Innards::SPECIAL", "the immortal undef"],
    [\!1, "Innards::SPECIAL", "the immortal false"],
);
for my $k (@kinds) {
    is(ref(obj($k->[0])), $k->[1], "svref_2object of $k->[2]");
}
is(${obj(\$i)}, Innards::address($i), "the object holds the value's address");
is(special_ix(Innards::sv_undef()) . special_ix(Innards::sv_yes()) . special_ix(Innards::sv_no()), "123",
   "the immortals are specials 1, 2 and 3");
dies_like(sub { Innards::svref_2object("plain") }, qr/^argument is not a reference/, "svref_2object wants a reference");

# ---- Fields.
is(obj(\$s)->POK, 1024, "POK is the flag bit");
is(obj(\\$s)->ROK, 2048, "ROK is the flag bit");
is(obj(\%hash)->SvTYPE, 12, "a hash's type");
is(obj(\$i)->IV . "," . obj(\$n)->NV . "," . obj(\$s)->PV, "5,1.5,text", "the slots of the three kinds");
my @needs = ([2147483647, 0], [-2147483648, 0], [2147483648, 1], [-2147483649, 1]);
for my $c (@needs) {
    my $v = $c->[0] + 0;
    is(obj(\$v)->needs64bits, $c->[1], "needs64bits of $c->[0]");
}
my ($one, $minus) = (1, -1);
is(unpack("H*", obj(\$one)->packiv), "0000000000000001", "packiv of 1");
is(unpack("H*", obj(\$minus)->packiv), "ffffffffffffffff", "packiv of -1");
my $wide = "\x{263a}x";
ok(utf8::is_utf8(obj(\$wide)->PV), "PV keeps UTF-8");
my $nul = "a\0b";
is(obj(\$nul)->PV, "a\0b", "PV keeps an embedded NUL");
is(obj(\$nul)->PVX, "a", "PVX stops at the NUL");
is(obj($rx)->precomp, "ab+c", "a pattern's source text");
is(special_ix(obj(\%hash)->SvSTASH), 0, "an unblessed value has no class");
is(obj($blessed)->SvSTASH->NAME, "Some::Class", "a blessed value's class");
is(Innards::defstash()->NAME, "main", "the main stash's name");
ok(!defined(obj(\%hash)->NAME), "an ordinary hash has no name");
my %fresh = (a => 1);
is(obj(\%fresh)->RITER, -1, "a hash never iterated");
my @pair = obj(\%fresh)->ARRAY;
is(scalar(@pair) . $pair[0] . ref($pair[1]) . $pair[1]->IV, "2aInnards::IV1", "a hash's entries");
my @holes;
$holes[0] = 1; $holes[2] = 3;
my @elts = obj(\@holes)->ARRAY;
is(join(",", map { ref } @elts), "Innards::IV,Innards::SPECIAL,Innards::IV", "a hole is the null special");
is(obj(\@array)->FILL, -1, "an empty array's fill");
is(special_ix(obj(\@holes)->ARRAYelt(-1)) . special_ix(obj(\@holes)->ARRAYelt(3)), "00", "out of range");
is(obj(\@holes)->ARRAYelt(2)->IV, 3, "one element");
ok(obj(\*STDOUT)->isGV_with_GP && !obj(\*STDOUT)->is_empty, "a glob with a body");
*Alias::out = *STDOUT;
is(obj(\*Alias::out)->GP, obj(\*STDOUT)->GP, "aliased globs share a body");
is(special_ix(obj(\*Never::used)->IO), 0, "a glob without a handle");
my $stdin_io = obj(*STDIN{IO});
ok($stdin_io->IsSTD("stdin") && !$stdin_io->IsSTD("stdout"), "IsSTD of STDIN");
ok(obj(*STDOUT{IO})->IsSTD("stdout"), "IsSTD of STDOUT");
dies_like(sub { $stdin_io->IsSTD("STDIN") }, qr/^Invalid value 'STDIN'/, "IsSTD names are case-sensitive");
is($stdin_io->IoTYPE . obj(*STDOUT{IO})->IoTYPE, "<>", "IoTYPE");
my $xsub = obj(\&Innards::main_root);
is(ref($xsub->START) . ${$xsub->START}, "Innards::NULL0", "a native sub has no ops");
ok($xsub->XSUB != 0 && obj(\&obj)->XSUB == 0, "XSUB");
is(obj(\&Innards::OPf_KIDS)->CONST, 1024, "a constant sub");
is(obj(\&Innards::OPf_KIDS)->const_sv->IV, 4, "its value");
ok(obj(sub { 1 })->CvFLAGS & 0x80, "an anonymous sub");
is(obj(\&obj)->DEPTH, 0, "a sub not running");
{
    package Tie::Long;
    sub TIEARRAY { bless {}, shift }
    sub FETCHSIZE { 5 }
    sub FETCH { 1 }
}
tie my @tied, "Tie::Long";
my @mg = obj(\@tied)->MAGIC;
is(scalar(@mg) . $mg[0]->TYPE, "1P", "a tied array's magic");
ok(!defined($mg[0]->MOREMAGIC), "the end of the chain");
dies_like(sub { $mg[0]->REGEX }, qr/^REGEX is only meaningful on r-magic/, "REGEX wants r-magic");
my @tied_elts = obj(\@tied)->ARRAY;
is(scalar(@tied_elts) . special_ix($tied_elts[4]), "50", "a tied array reads only its own storage");

# ---- Quoting.
my @quotes = (
    [undef, "0", "0", "an undefined value"],
    ["", '""', '""', "the empty string"],
    ["x?y??z", '"x?y\\077?z"', '"x?y??z"', "a trigraph never forms"],
    ["a??", '"a??"', '"a??"', "a pair at the end stays"],
    ["\x0b", '"\\v"', '"\\013"', "the vertical tab"],
    ["\xe9", '"\\351"', '"\\351"', "a high byte"],
    ["a\0b", '"a\\000b"', '"a\\000b"', "a NUL"],
    ["\$a\@b\"c\\", '"$a@b\\"c\\\\"', '"\\$a\\@b\\"c\\\\"', "the sigils, quote and backslash"],
    ["\t\n\r\a\b\f", '"\\t\\n\\r\\a\\b\\f"', '"\\t\\n\\r\\a\\b\\f"', "the controls"],
);
for my $q (@quotes) {
    is(Innards::cstring($q->[0]), $q->[1], "cstring of $q->[3]");
    is(Innards::tarnstring($q->[0]), $q->[2], "tarnstring of $q->[3]");
}
my $e_acute = "\x{e9}\$";
utf8::upgrade($e_acute);
is(Innards::tarnstring($e_acute), '"\\x{e9}\\$"', "tarnstring of a UTF-8 string");
my @chars = (["", "'\\000'"], ["ab", "'a'"], ["'", "'\\''"], ["\\", "'\\\\'"], ["\n", "'\\n'"], ["\x0b", "'\\v'"],
             ["\xff", "'\\377'"]);
is(join(" ", map { Innards::cchar($_->[0]) } @chars), join(" ", map { $_->[1] } @chars), "cchar");

# ---- Objects that are not what they say.
my $freed;
{ my $gone = "short-lived"; $freed = obj(\$gone); }
# Its head is free, or already another value's: either way the accessor refuses it or reads a live value.
my $stale = eval { $freed->PV; 1 } ? "read" : $@;
like($stale, qr/^(read|sv points at a freed value|sv is not a value with a string)/, "a stale object");
my @forged = (12345, 8, 0, Innards::address(\$i) + 3);
for my $addr (@forged) {
    my $f = bless \(my $x = $addr), "Innards::PV";
    dies_like(sub { $f->PVX }, qr/^sv holds no value's address/, "a forged object holding $addr");
}
dies_like(sub { Innards::SV::REFCNT(Innards::sv_yes()) }, qr/^sv holds no value's address/, "a special is no value");
my $wrong = bless \(my $x = Innards::address($i)), "Innards::HV";
dies_like(sub { $wrong->KEYS }, qr/^hv is not a hash/, "a value of another kind");
dies_like(sub { bless(\(my $y = Innards::address($i)), "Innards::CV")->START }, qr/^cv is not a sub/, "not a sub");
dies_like(sub { obj(\$s)->RV }, qr/^argument is not SvROK/, "RV of a non-reference");
dies_like(sub { Innards::SV::FLAGS() }, qr/^Usage: Innards::SV::FLAGS\(sv\)/, "the usage message");
dies_like(sub { Innards::SV::FLAGS("x") }, qr/^sv is not a reference/, "not a reference");
dies_like(sub { Innards::AV::ARRAYelt(obj(\@array)) }, qr/^Usage: Innards::AV::ARRAYelt\(av, idx\)/, "two arguments");
dies_like(sub { Innards::BM::TABLE(obj(\$s)) }, qr/^sv is not a compiled search key/, "TABLE of a plain string");
is(obj(\$s)->PVBM, "text", "PVBM of a plain string is the string alone");
dies_like(sub { Innards::MAGIC::TYPE(bless \(my $z = 0), "Innards::MAGIC") }, qr/^mg is a null record/, "a null record");

# ---- The fields of the other kinds.
my $lv = \substr($lv_target, 1, 2);
my $lvo = obj($lv);
is(join(",", $lvo->TARGOFF, $lvo->TARGLEN, $lvo->TYPE, $lvo->TARG->PV), "1,2,x,abc", "an lvalue's target and span");
my $rx_body = obj($rx);
is($rx_body->REGEX, Innards::address($$rx), "REGEX is the pattern's address");
format FOUR_LINES =
@<<
$s
@>>
$s
.
is(obj(*FOUR_LINES{FORMAT})->LINES, 0, "a format not yet used has no lines left");

# A compiled search key: the constant of an index call is prepared once, at compile time.
my @found;
my $find_needle = sub { index($_[0], "needle") };
Innards::walkoptree(Innards::svref_2object($find_needle)->ROOT, "collect_const");
sub Innards::OP::collect_const { push @found, $_[0]->sv if $_[0]->name eq "const" }
my ($key) = @found;
is($key->PV, "needle", "the search key's text");
ok($key->FLAGS & 0x40000000, "the key carries the valid flag");
my %skip = map { $_ => 6 } 0 .. 255;
my $rev = reverse "needle";
for my $i (0 .. 5) { my $c = ord(substr($rev, $i, 1)); $skip{$c} = $i if $skip{$c} == 6; }
is(join(",", unpack("C*", Innards::BM::TABLE($key))), join(",", map { $skip{$_} } 0 .. 255),
   "the skip table: each byte's distance from the end to its last place");
is($key->PVBM, "needle\0" . Innards::BM::TABLE($key), "PVBM is the key, its NUL and the table");
is(ord(substr("needle", Innards::BM::PREVIOUS($key), 1)), Innards::BM::RARE($key), "RARE is the byte at PREVIOUS");
is(Innards::BM::USEFUL($key), 100, "a fresh key's usefulness");

# ---- Records that are not values: magic, hints nodes and hash entries.
my @env_mg = obj(\$ENV{PATH})->MAGIC;
is(join(",", map { $_->TYPE . $_->LENGTH . $_->PTR } @env_mg), "e4PATH", "an environment element: its key as PTR");
{
    package Tie::Hash::One;
    sub TIEHASH { bless {}, shift }
    sub FETCH { 1 }
}
tie my %tied_hash, "Tie::Hash::One";
my $elem = \$tied_hash{"the key"};
my ($elem_mg) = obj($elem)->MAGIC;
is($elem_mg->TYPE . $elem_mg->LENGTH, "p-2", "a tied element's magic holds its key as a value");
is($elem_mg->PTR->PV, "the key", "PTR of a key value is that value's object");
my ($tmg) = obj(\@tied)->MAGIC;
my $copied = bless \(my $c = $$tmg), "Innards::MAGIC";
dies_like(sub { $copied->TYPE }, qr/^mg holds no live magic record's address/,
          "an object not made by the module, holding a real record's address");
dies_like(sub { bless(\(my $f = 12345), "Innards::MAGIC")->FLAGS }, qr/^mg holds no live magic record's address/,
          "a forged magic object");
untie @tied;
dies_like(sub { $tmg->TYPE }, qr/^mg holds no live magic record's address/, "the record of an untied array");
for my $addr (12345, 8, Innards::address($i)) {
    dies_like(sub { bless(\(my $f = $addr), "Innards::HE")->VAL }, qr/^he holds no hash entry's address/,
              "a forged entry holding $addr");
}
dies_like(sub { Innards::HE::HASH(bless \(my $z = 0), "Innards::HE") }, qr/^he is a null record/, "a null entry");
done();
