# the constant machinery, through its test module: constants installed into a stash from tables of every
# kind of row, over names that already had a glob, a sub or a value; the names the headers lack, declared
# and recorded in the shared missing-names hash; and the name switch with its `constant` sub
use Testkit;
my (%fresh, @missing_shown);
BEGIN {
    unshift @INC, "fixtures";
    $TarnConstTest::TC_GLOBBED = "kept";
    @TarnConstTest::TC_GLOBBED = (1, 2);
    $TarnConstTest::{TC_VALUED} = 3;
    $TarnConstTest::TC_MISSING_GLOBBED = "kept too";
    eval 'sub TarnConstTest::TC_MISSING_SUB { 42 } 1' or die $@;
    $TarnConstTest::{TC_MISSING_EMPTY} = "";
    $TarnConstTest::{TC_MISSING_VALUED} = 5;
    require TarnConstTest;
    # What a fresh load leaves in the stash, before anything here asks for a glob.
    foreach my $name (qw(TC_IV TC_NV TC_UV TC_PV TC_YES EINTR)) {
        my $slot = \$TarnConstTest::{$name};
        $fresh{$name} = [ref($slot), ref($$slot), eval { ${$$slot} = 1; 1 } ? "writable" : $@];
    }
    $fresh{TC_MISSING} = [ref(\$TarnConstTest::{TC_MISSING}), $TarnConstTest::{TC_MISSING}];
}
require Errno;
my $readonly = qr/^Modification of a read-only value attempted at /;

# ---- installed constants
foreach my $name (qw(TC_IV TC_NV TC_UV TC_PV TC_YES EINTR)) {
    my ($kind, $referent, $store) = @{$fresh{$name}};
    ok($kind eq "REF" && $referent eq "SCALAR", "$name is a reference to a value in the stash");
    like($store, $readonly, "$name\'s value is read-only");
}
is_deeply($fresh{TC_MISSING}, ["SCALAR", ""], "a missing name is an empty string in the stash");
my @values = ([TC_IV => -5], [TC_NV => 2.5], [TC_UV => "18446744073709551615"], [TC_PV => "a string"],
    [TC_YES => 1], [EINTR => Errno::EINTR()], [TC_GLOBBED => 7], [TC_VALUED => 8]);
foreach my $case (@values) {
    my ($name, $want) = @$case;
    is(&{"TarnConstTest::$name"}(), $want, "$name is $want");
}
is(TarnConstTest::TC_NV + 0.25, 2.75, "a constant compiles as a constant sub");
is($TarnConstTest::TC_GLOBBED, "kept", "a name with a glob keeps its scalar");
is("@TarnConstTest::TC_GLOBBED", "1 2", "and its array");
ok(defined &TarnConstTest::TC_VALUED, "a name with a value becomes a real constant sub");

# ---- missing names
my $missing = $ExtUtils::Constant::ProxySubs::Missing{TarnConstTest};
is(join(" ", sort keys %$missing), "TC_MISSING TC_MISSING_EMPTY TC_MISSING_GLOBBED TC_MISSING_SUB TC_MISSING_VALUED TC_NO",
   "the missing hash holds the names the headers lack");
is(join(" ", map { $missing->{$_} } sort keys %$missing), "1 1 1 1 1 1", "each with a true value");
foreach my $name (sort keys %$missing) {
    ok(!defined &{"TarnConstTest::$name"} && exists &{"TarnConstTest::$name"}, "$name is declared without a body");
    dies_like(sub { &{"TarnConstTest::$name"}() },
              qr/^Your vendor has not defined TarnConstTest macro \Q$name\E, used$/, "$name croaks when called");
}
is(prototype("TarnConstTest::TC_MISSING"), "", "a missing name has an empty prototype");
is($TarnConstTest::TC_MISSING_GLOBBED, "kept too", "a missing name over a glob keeps the glob's scalar");

# ---- the installed form's constant
my $latin = "TC_\xe9";
my $upgraded = $latin;
utf8::upgrade($upgraded);
my $missing_utf8 = "TC_MISSING";
utf8::upgrade($missing_utf8);
my @answers = (["NOPE", "NOPE is not a valid TarnConstTest macro"],
    ["TC_IV", "TC_IV is not a valid TarnConstTest macro"],
    ["TC_MISSING", "Your vendor has not defined TarnConstTest macro TC_MISSING, used"],
    [$missing_utf8, "Your vendor has not defined TarnConstTest macro TC_MISSING, used"],
    [$latin, "$latin is not a valid TarnConstTest macro"], [$upgraded, "$latin is not a valid TarnConstTest macro"]);
foreach my $case (@answers) {
    my @got = TarnConstTest::constant($case->[0]);
    is_deeply(\@got, [$case->[1]], "constant('$case->[0]')" . (utf8::is_utf8($case->[0]) ? " (UTF-8)" : ""));
}
dies_like(sub { TarnConstTest::NOT_THERE() }, qr/^NOT_THERE is not a valid TarnConstTest macro$/,
          "an unknown name croaks through the autoloader");

# ---- the name switch
my $pagesize = `getconf PAGESIZE 2>/dev/null`;
chomp $pagesize;
my @known = ([EINTR => Errno::EINTR()], [ENOENT => Errno::ENOENT()], [EAGAIN => Errno::EAGAIN()],
    [EACCES => Errno::EACCES()], [ENOMEM => Errno::ENOMEM()], [ENOSPC => Errno::ENOSPC()],
    [EEXIST => Errno::EEXIST()], [SEEK_SET => 0], [SEEK_CUR => 1], [SEEK_END => 2], [TC_A => 10], [TC_B => 11],
    [TC_AB => 12], [TC_BA => 13], [TC_AA => 14], [TC_NEGATIVE => -2], [TC_FALLBACK => 99]);
push @known, [TC_PAGESIZE => $pagesize] if $pagesize =~ /^\d+$/;
foreach my $case (@known) {
    my @got = TarnConstTest::_constant($case->[0]);
    is_deeply(\@got, [undef, $case->[1]], "the switch answers $case->[0] with undef and $case->[1]");
}
foreach my $name ("TC_AC", "TC_AAA", "EINTX", "FINTR", "SEEK_SEX", "SEEK_SETX", "TC_", "", "GLOB_ER", "tc_a", "TC_A\0") {
    my @got = TarnConstTest::_constant($name);
    my $shown = $name;
    $shown =~ s/\0.*//s;
    is_deeply(\@got, ["$shown is not a valid TarnConstTest macro"], "the switch does not know '$shown'");
}
is_deeply([TarnConstTest::_constant("TC_NEVER_DEFINED_NAME")],
          ["Your vendor has not defined TarnConstTest macro TC_NEVER_DEFINED_NAME, used"],
          "a known name the headers lack");
foreach my $value (5, -7) {
    TarnConstTest::set_variable($value);
    is((TarnConstTest::_constant("TC_VARIABLE"))[1], $value, "a computed value is computed at each lookup ($value)");
}
my $count = () = TarnConstTest::_constant("TC_A");
is($count, 2, "a defined name gives two values");
my @twice = map { (TarnConstTest::_constant($_))[1] } qw(TC_A TC_B);
is("@twice", "10 11", "the target of one call is not the value of the next");

# ---- usage
foreach my $sub (qw(constant _constant)) {
    foreach my $args ([], ["a", "b"]) {
        dies_like(sub { &{"TarnConstTest::$sub"}(@$args) }, qr/^Usage: TarnConstTest::$sub\(sv\) at /,
                  "$sub with " . scalar(@$args) . " arguments");
    }
}

# ---- a shared hash entry that is not a hash stops the load at the first missing name
my $refused = `$^X -e "BEGIN { unshift \@INC, 'fixtures' } \\\$ExtUtils::Constant::ProxySubs::Missing{TarnConstTest} = \\\\1; eval { require TarnConstTest }; print \\\$@" 2>&1`;
like($refused, qr/^Couldn't add key 'TC_NO' to missing_hash at /, "a missing-names entry that is not a hash is refused");
done();
