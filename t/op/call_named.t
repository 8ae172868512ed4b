# Named calls `f(...)`: the glob's sub slot is read at every call, so a call in a loop follows whatever the slot
# holds at the time: a redefinition, undef &f, local *f, a glob assignment, a stub defined later, AUTOLOAD,
# native code, a sub that redefines itself, and the debugger's sub around each call.
do "./fixtures/cases.tn" or die "fixtures: $@ $!";

sub died { my $code = shift; eval { $code->(); 1 } ? "lived" : ($@ =~ /^(.*?) at /)[0] }

no warnings 'redefine';
sub f { "one" }
my @got;
for my $i (1 .. 4) {
    push @got, f($i);
    *f = sub { "two" } if $i == 1;
    eval 'sub f { "three" }' if $i == 2;
}
case("redefinition mid-loop", "@got", "one two three three");

sub g { "g:@_" }
@got = ();
for my $i (1 .. 2) {
    push @got, g($i);
    {
        local *g = sub { "local:@_" };
        push @got, g($i);
    }
    push @got, g($i);
}
case("local *g inside the loop and its end", "@got", "g:1 local:1 g:1 g:2 local:2 g:2");

sub gone { "here" }
@got = ();
for my $i (1 .. 3) {
    push @got, died(sub { push @got, gone() });
    undef &gone if $i == 1;
    *gone = sub { "back" } if $i == 2;
}
case("undef &f, then a new sub", "@got", "here lived Undefined subroutine &main::gone called back lived");

sub later;
@got = ();
for my $i (1 .. 2) {
    push @got, died(sub { push @got, later($i) });
    eval 'sub later { "later:@_" }';
}
case("a stub, then its definition", "@got", "Undefined subroutine &main::later called later:2 lived");

{
    package Auto;
    our $AUTOLOAD;
    sub AUTOLOAD { my $n = $AUTOLOAD; $n =~ s/.*:://; return "auto $n @_" }
    sub run {
        my @r;
        for my $i (1 .. 3) {
            push @r, missing($i);
            *missing = sub { "defined @_" } if $i == 2;
        }
        return "@r";
    }
}
case("AUTOLOAD until the sub exists", Auto::run(), "auto missing 1 auto missing 2 defined 3");

@got = ();
for my $i (1 .. 3) {
    push @got, join ",", nat($i ? "\x{100}" : "a");
    *nat = \&utf8::is_utf8 if $i == 1;
    *nat = sub { "compiled" } if $i == 2;
}
sub nat { "first" }
case("a native sub in the slot", "@got", "first 1 compiled");

my $calls = 0;
sub selfmade { $calls++; *selfmade = sub { "made " . $calls }; "orig" }
@got = ();
push @got, selfmade() for 1 .. 3;
case("a sub that replaces itself", "@got", "orig made 1 made 1");

sub ctx { wantarray ? "list" : defined(wantarray) ? "scalar" : "void" }
my $void;
sub vctx { $void = ctx() . "/" . (wantarray ? "list" : defined(wantarray) ? "scalar" : "void") }
my @l = ctx();
my $s = ctx();
vctx();
case("the call's context", "$l[0] $s $void", "list scalar scalar/void");

sub args { scalar(@_) . ":" . join ",", @_ }
case("no arguments, several, a list", join(" ", args(), args(1, 2), args((3) x 3)), "0: 2:1,2 3:3,3,3");
sub amper { &args }
case("&f; passes the caller's \@_", amper(7, 8), "2:7,8");
sub rec { my $n = shift; $n ? $n + rec($n - 1) : 0 }
case("recursion", rec(50), 1275);
sub dies { die "no" }
case("a call's die is caught", died(sub { dies(1) }), "no");

# The debugger's sub runs around each named call compiled while it is on.
my $file = "/tmp/call_named_$$.tn";
open(my $fh, ">", $file) or die "$file: $!";
print $fh <<'CODE';
BEGIN { $^P = 0x01 }
package DB; our @seen; sub DB {} sub sub { push @seen, ref $DB::sub ? "anon" : $DB::sub; &$DB::sub }
package main;
sub h { "h@_" } my @r; push @r, h($_) for 1 .. 2; *h = sub { "new@_" }; push @r, h(3);
print "@r|@DB::seen\n";
CODE
close $fh;
my $out = `$^X $file`;
unlink $file;
case("the debugger's sub around each call", $out, "h1 h2 new3|main::h main::h anon\n");

run_cases();
