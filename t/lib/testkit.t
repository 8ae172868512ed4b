# The shared test helper: what each check prints when it passes and when it fails, its return values, the
# plan printed by done() or checked by it, and the refusal of a name it does not export.
print "1..12\n";
my $n = 0;
sub check { my ($got, $want, $what) = @_; $n++; print $got eq $want ? "ok $n - $what\n" : "not ok $n - $what\n# got:\n$got\n# want:\n$want\n" }

# Runs a script that uses the helper from this directory; its standard output, then its standard error,
# then its status.
my $file = "/tmp/tarn_testkit_$$.tn";
sub run {
    my ($code) = @_;
    open(my $out, ">", $file) or die "write $file: $!";
    print $out "use Testkit;\n$code\n";
    close $out;
    my $got = `$^X -I. $file 2>$file.err`;
    my $status = $? >> 8;
    open(my $in, "<", "$file.err") or die "read $file.err: $!";
    local $/;
    my $err = <$in>;
    close $in;
    unlink "$file.err";
    return $got . $err . "status $status\n";
}

check(run('ok(1, "one"); ok(0, "two"); ok(1); print ok(1, "r") . "|" . ok(0, "r") . "|\n"; done();'),
      "ok 1 - one\nnot ok 2 - two\nok 3\nok 4 - r\nnot ok 5 - r\n1||\n1..5\nstatus 0\n",
      "ok numbers the checks, marks a failure, leaves out a missing name and returns the result");
check(run('is("a", "a", "same"); is("a", "b", "differs"); is(undef, undef, "both undef"); is(undef, "", "undef and empty"); is(0, "0.0", "numbers as strings"); done();'),
      "ok 1 - same\nnot ok 2 - differs\n# got 'a', want 'b'\nok 3 - both undef\nnot ok 4 - undef and empty\n# got undef, want ''\nnot ok 5 - numbers as strings\n# got '0', want '0.0'\n1..5\nstatus 0\n",
      "is compares strings, undef only with undef, and says what it got");
check(run('like("abc", qr/b/, "matches"); like("abc", qr/^b/, "does not"); like(undef, qr/x/, "undef"); done();'),
      "ok 1 - matches\nnot ok 2 - does not\n# got 'abc', which does not match (?-xism:^b)\nnot ok 3 - undef\n# got undef, which does not match (?-xism:x)\n1..3\nstatus 0\n",
      "like matches a pattern, and an undefined value never");
my $deep = run('is_deeply([1, {a => [2, 3]}], [1, {a => [2, 3]}], "same"); is_deeply([1, {a => [2, 4]}], [1, {a => [2, 3]}], "inner element"); is_deeply({a => 1}, {b => 1}, "keys"); is_deeply([1], [1, 2], "length"); is_deeply([\"x"], [\"y"], "through a scalar ref"); is_deeply([[]], [{}], "kinds"); is_deeply(undef, undef, "undef"); done();');
$deep =~ s/\(0x[0-9a-f]+\)/(ADDR)/g;
check($deep,
      "ok 1 - same\nnot ok 2 - inner element\n# \$got[1]{a}[1]: got '4', want '3'\nnot ok 3 - keys\n# \$got: got keys a, want keys b\nnot ok 4 - length\n# \$got: got 1 elements, want 2 elements\nnot ok 5 - through a scalar ref\n# \${\$got[0]}: got 'x', want 'y'\nnot ok 6 - kinds\n# \$got[0]: got 'ARRAY(ADDR)', want 'HASH(ADDR)'\nok 7 - undef\n1..7\nstatus 0\n",
      "is_deeply walks arrays, hashes and scalar references and names the first difference");
check(run('dies_like(sub { die "bad thing\n" }, qr/^bad/, "dies"); dies_like(sub { die "other\n" }, qr/^bad/, "wrong message"); dies_like(sub { 1 }, qr/x/, "lives"); done();'),
      "ok 1 - dies\nnot ok 2 - wrong message\n# got 'other\n', which does not match (?-xism:^bad)\nnot ok 3 - lives\n# it did not die\n1..3\nstatus 0\n",
      "dies_like wants a death with a matching message");
check(run('plan(2); ok(1, "a"); ok(1, "b"); done();'), "1..2\nok 1 - a\nok 2 - b\nstatus 0\n",
      "plan prints the plan first, and done then prints nothing more");
check(run('plan(3); ok(1, "a"); done();'), "1..3\nok 1 - a\nTestkit: planned 3 tests, ran 1\nstatus 255\n",
      "done dies when the count differs from the plan");
check(run('plan(1); plan(1);'), "1..1\nTestkit: a second plan\nstatus 255\n", "a second plan is refused");
check(run('ok(1, "no plan, no done");'), "ok 1 - no plan, no done\nstatus 0\n", "without done no plan is printed");
unlink $file;

# Only the names asked for are imported, and an unknown one is refused.
open(my $out, ">", $file) or die "write $file: $!";
print $out 'use Testkit qw(ok done); print defined(&is) ? "is\n" : "no is\n"; ok(1, "x"); done();', "\n";
close $out;
check(scalar(`$^X -I. $file 2>&1`), "no is\nok 1 - x\n1..1\n", "an import list imports those names alone");
open($out, ">", $file) or die "write $file: $!";
print $out 'use Testkit qw(ok nosuch);', "\n";
close $out;
my $refused = `$^X -I. $file 2>&1`;
check(substr($refused, 0, 28), "Testkit does not export nosu", "a name it does not have is refused");
check(($? >> 8) . "", "255", "and the script stops");
unlink $file;
