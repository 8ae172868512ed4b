# Class hooks: the frames STORABLE_freeze makes, sub-objects shared between hooks, declining, the cloning
# flag, STORABLE_attach, thaw hooks found after loading the class's module, tied objects with hooks, the
# hook errors, storing and retrieving from inside a hook, and code stored through the deparser.
use Testkit;
use Storable qw(freeze nfreeze thaw dclone);

sub hex_of { return unpack("H*", $_[0]) }

package Ten;
sub STORABLE_freeze { return ("0123456789") }
sub STORABLE_thaw { my ($self, $cloning, $frozen) = @_; $self->{got} = $frozen }
package WithKids;
sub STORABLE_freeze { my ($self) = @_; return ("s", $self->[0]) }
sub STORABLE_thaw { my ($self, $cloning, $frozen, @refs) = @_; @$self = @refs }
package main;

is(hex_of(nfreeze([bless({}, "Ten"), bless({}, "Ten")])),
   "0507" . "0200000002" . "04" . "13" . "02" . "03" . hex_of("Ten") . "0a" . hex_of("0123456789")
   . "04" . "13" . "22" . "00" . "0a" . hex_of("0123456789"),
   "a frozen string alone; the second object names its class by index");
my $sub = [1];
is(hex_of(nfreeze(bless([$sub], "WithKids"))),
   "0507" . "13" . "41" . "0200000001" . "0881" . "81" . "08" . hex_of("WithKids") . "01" . hex_of("s") . "01" . "00000001",
   "a sub-object not stored before goes first, then the frame with its tag");
{
    my $copy = thaw(nfreeze(bless([$sub], "WithKids")));
    is(ref $copy->[0], "ARRAY", "the thaw hook gets a reference to the sub-object");
    is($copy->[0][0], 1, "holding what was stored");
    my $two = thaw(freeze([bless([$sub], "WithKids"), bless([$sub], "WithKids")]));
    ok($two->[0][0] == $two->[1][0], "two hooks returning one sub-object share it after retrieval");
    is(thaw(freeze(bless({}, "Ten")))->{got}, "0123456789", "the thaw hook gets the frozen string");
}

package Counting;
our $calls = 0;
sub STORABLE_freeze { $calls++; return }
package Late;
our $n = 0;
sub STORABLE_freeze { return $n++ ? () : ("first") }
sub STORABLE_thaw { }
package main;
{
    my $copy = thaw(freeze([bless({a => 1}, "Counting"), bless({b => 2}, "Counting")]));
    is($Counting::calls, 1, "a declining hook is asked once per store");
    is(ref $copy->[1], "Counting", "and its objects are stored as plain blessed values");
    is($copy->[1]{b}, 2, "with their contents");
    dies_like(sub { freeze([bless({}, "Late"), bless({}, "Late")]) }, qr/^Too late to ignore hooks for storing class "Late"/,
              "declining after an earlier object was frozen croaks");
    $Late::n = 0;
    dies_like(sub { dclone([bless({}, "Late"), bless({}, "Late")]) }, qr/^Too late to ignore hooks for cloning class "Late"/,
              "saying cloning in a deep copy");
}

package Flags;
our @seen;
sub STORABLE_freeze { my ($self, $cloning) = @_; push @seen, "f$cloning"; return ("x") }
sub STORABLE_thaw { my ($self, $cloning) = @_; push @seen, "t$cloning" }
package main;
dclone(bless({}, "Flags"));
thaw(freeze(bless({}, "Flags")));
is("@Flags::seen", "f4 t4 f0 t0", "hooks get 4 as the cloning flag in dclone, 0 otherwise");

package Att;
sub STORABLE_freeze { my ($self) = @_; return ($self->{id}) }
sub STORABLE_attach { my ($class, $cloning, $frozen) = @_; return bless {id => $frozen, attached => 1}, $class }
sub STORABLE_thaw { die "thaw must not be called when attach is there" }
package AttRefs;
our @ISA = ("Att");
sub STORABLE_freeze { return ("x", [1]) }
package AttBad;
sub STORABLE_freeze { return ("x") }
sub STORABLE_attach { return "plain string" }
package main;
{
    my $copy = thaw(freeze(bless({id => 7}, "Att")));
    ok($copy->{attached} && $copy->{id} == 7, "STORABLE_attach is used in place of STORABLE_thaw");
    dies_like(sub { freeze(bless({}, "AttRefs")) }, qr/^Freeze cannot return references if AttRefs class is using STORABLE_attach/,
              "attach with references croaks at the store");
    dies_like(sub { thaw(freeze(bless({}, "AttBad"))) }, qr/^STORABLE_attach did not return a AttBad object/,
              "attach returning something else croaks");
    my $image = freeze(bless({}, "Ten"));
    $image =~ s/Ten/Att/;
    dies_like(sub { thaw(pack("C*", 5, 7, 0x13, 0x82) . pack("C a3 C a1 C C N", 3, "Att", 1, "x", 1, 0, 0)) },
              qr/^STORABLE_attach called with unexpected references/, "an image giving attach a list croaks");
}

package NotRef;
sub STORABLE_freeze { return ("x", 5) }
package ScalarRef;
sub STORABLE_freeze { return ("x") }
package main;
dies_like(sub { freeze(bless({}, "NotRef")) }, qr/^Item #1 returned by STORABLE_freeze for NotRef is not a reference/,
          "a sub-object that is no reference croaks");
dies_like(sub { my $r = \1; freeze(bless(\$r, "ScalarRef")) }, qr/^Unexpected object type \(0\) in store_hook\(\)/,
          "a blessed scalar holding a reference cannot be hooked");

# A class whose thaw hook is in its module, not loaded yet; and one that has none at all.
my $dir = ($ENV{TMPDIR} || "/tmp") . "/storable_hook_$$";
mkdir $dir or die;
open(my $fh, ">", "$dir/StoLater.tmd") or die;
print $fh "package StoLater; sub STORABLE_thaw { \$_[0]{loaded} = \$_[2] } 1;\n";
close $fh;
push @INC, $dir;
{
    my $image = nfreeze(bless({}, "Ten"));
    $image =~ s/\x03Ten/\x08StoLater/;
    my $copy = thaw($image);
    ok(ref $copy eq "StoLater" && $copy->{loaded} eq "0123456789", "the module named like the class is loaded for its thaw hook");
    $image =~ s/\x08StoLater/\x07NoThaw1/;
    dies_like(sub { thaw($image) }, qr/^Can't locate NoThaw1\.tmd/, "a class without a module fails loading it");
    *NoThaw2::placeholder = sub { };
    $INC{"NoThaw2.tmd"} = 1;
    $image =~ s/\x07NoThaw1/\x07NoThaw2/;
    dies_like(sub { thaw($image) }, qr/^No STORABLE_thaw defined for objects of class NoThaw2 \(even after a "require NoThaw2;"\)/,
              "and one whose module has no thaw hook croaks");
}
unlink "$dir/StoLater.tmd";
rmdir $dir;

# Tied objects with hooks.
package TiedHook;
sub TIEHASH { bless {}, shift }
sub FETCH { "fetched" }
package HookedTie;
sub STORABLE_freeze { return ("t") }
sub STORABLE_thaw { }
package main;
{
    my %h;
    my $obj = tie %h, "TiedHook";
    bless \%h, "HookedTie";
    my $image = nfreeze(\%h);
    is(substr(hex_of($image), 0, 10), "0507" . "13" . "03" . "06", "a tied hash with a hook: kind 3, tied kind 6");
    my $copy = thaw($image);
    is($copy->{any}, "fetched", "comes back tied to the stored tying object");
    is(ref $copy, "HookedTie", "and blessed");
}

{
    my $utf8 = "\x{e9}";
    utf8::upgrade($utf8);
    package Bytes;
    sub STORABLE_freeze { return ($_[0]{s}) }
    sub STORABLE_thaw { $_[0]{s} = $_[2] }
    package main;
    my $copy = thaw(freeze(bless({s => $utf8}, "Bytes")));
    ok($copy->{s} eq "\xc3\xa9" && !utf8::is_utf8($copy->{s}), "a UTF-8 frozen string comes back as its bytes");
    is(thaw(freeze(bless({s => ""}, "Bytes")))->{s}, "", "an empty one as an empty string");
}

# Storing and retrieving from inside hooks.
package Nested;
our ($storing, $retrieving, $inner);
sub STORABLE_freeze {
    $storing = Storable::is_storing() . Storable::is_retrieving();
    $inner = Storable::freeze([1, 2, 3]);
    return ("n");
}
sub STORABLE_thaw {
    my ($self) = @_;
    $retrieving = Storable::is_storing() . Storable::is_retrieving();
    $self->{inner} = Storable::thaw($inner);
}
package main;
{
    my $copy = thaw(freeze([bless({}, "Nested"), "after"]));
    is($Nested::storing, "10", "is_storing inside a freeze hook");
    is($Nested::retrieving, "01", "is_retrieving inside a thaw hook");
    is("@{$copy->[0]{inner}}", "1 2 3", "a store and a retrieve from inside hooks work on a nested context");
    is($copy->[1], "after", "and the outer operation goes on");
    is(Storable::is_storing() . Storable::is_retrieving(), "00", "outside any operation both are 0");
}

# Code through the deparser; the module here is a stand-in that knows one sub.
package Innards::Deparse;
$Innards::Deparse::VERSION = "1.00";
$INC{"Innards/Deparse.tmd"} = __FILE__;
sub new { bless {}, shift }
sub coderef2text { my ($self, $code) = @_; return $code->() eq "native" ? ";" : "{ 40 + " . $code->() . " }" }
package main;
{
    local $Storable::Deparse = 1;
    my $image = freeze([sub { 2 }]);
    like(hex_of($image), qr/1a0a0a${\ hex_of("{ 40 + 2 }")}$/, "code is STO_CODE and its text as STO_SCALAR");
    dies_like(sub { thaw($image) }, qr/^Can't eval, please set \$Storable::Eval to a true value/, "reading it needs Eval");
    {
        local $Storable::Eval = 1;
        is(thaw($image)->[0]->(), 42, "with Eval the text is compiled back");
    }
    {
        local $Storable::Eval = sub { my $src = shift; return eval "die qq{no\\n}; $src" };
        dies_like(sub { thaw($image) }, qr/^code sub \{ 40 \+ 2 \} caused an error: no/, "an Eval callback that dies");
    }
    {
        local $Storable::Eval = sub { 5 };
        dies_like(sub { thaw($image) }, qr/^code sub \{ 40 \+ 2 \} did not evaluate to a subroutine reference/, "one that gives no sub");
    }
    {
        local $Storable::forgive_me = 1;
        is(${thaw($image)->[0]}, "sub { 40 + 2 }", "without Eval but with forgive_me the source comes back");
    }
    dies_like(sub { freeze([sub { "native" }]) }, qr/^The result of Innards::Deparse::coderef2text was empty/,
              "a sub the deparser cannot show croaks");
}
done();
