# Compatprobe's call tests: calling subs by value, by name, by argument strings and as methods, evaluating
# source text, loading a module as a use would, calling an op's function directly, categorised warnings,
# and croaks from native code.
use Testkit;
use Compatprobe;

sub echo { return @_ }
sub last_of { return $_[-1] }
sub Maker::new { return "made:" . join(",", @_) }

is(join(",", Compatprobe::eval_sv("3 + 4", 2)), "7,1", "eval_sv in scalar context");
is(join(",", Compatprobe::eval_sv("3 + 4", 4)), "0", "eval_sv discarding");
is(join(",", Compatprobe::eval_sv("(1, 2, 3)", 3)), "1,2,3,3", "eval_sv in list context");
is(Compatprobe::eval_pv("6 * 7", 0), 42, "eval_pv");
{
    my $got = Compatprobe::eval_pv("die qq{bad\\n}", 0);
    ok(!defined $got, "eval_pv of a dying source returns undef");
    is($@, "bad\n", "and leaves the error in \$@");
    my $lived = eval { Compatprobe::eval_pv("die qq{worse\\n}", 1); 1 };
    ok(!$lived, "eval_pv with croak_on_error croaks");
    is($@, "worse\n", "with the eval's error");
}
foreach my $case (["call_sv", \&echo], ["call_pv", "main::echo"], ["call_sv", "echo"]) {
    my ($name, $callee) = @$case;
    my $f = \&{"Compatprobe::$name"};
    is(join(",", $f->($callee, 3, 1, 2, 3)), "1,2,3,3", "$name in list context with three arguments");
    is(join(",", $f->($callee, 3)), "0", "$name with no arguments");
    is(join(",", $f->(\&last_of, 2, 7, 8, 9)), "9,1", "$name in scalar context") if $name ne "call_pv";
}
is(join(",", Compatprobe::call_pv("main::last_of", 2, 7, 8, 9)), "9,1", "call_pv in scalar context");
{
    my @padded = (5, 6, Compatprobe::call_pv("main::echo", 3, "a", "b"), 7);
    is(join(",", @padded), "5,6,a,b,2,7", "call_pv among other values");
}
is(join(",", Compatprobe::call_argv("main::echo", 3, "x", "y")), "x,y,2", "call_argv");
is(join(",", Compatprobe::call_argv("main::echo", 3, 1 .. 6)), "1,2,3,4,5,6,6", "call_argv with six arguments");
{
    my @got = Compatprobe::call_argv("main::echo", 3, 1 .. 7);
    is(scalar(@got), 1, "call_argv with seven arguments calls nothing");
    ok(!defined $got[0], "and returns undef");
}
is(join(",", Compatprobe::call_method("new", 2, "Maker", 1)), "made:Maker,1,1", "call_method");
is(join(",", Compatprobe::call_sv_G_METHOD("new", 2, "Maker", 2)), "made:Maker,2,1", "call_sv_G_METHOD");
dies_like(sub { Compatprobe::call_sv(\&echo) }, qr/^Usage: Compatprobe::call_sv\(sv, flags, \.\.\.\)/,
          "call_sv with one argument");

{
    ok(!exists $INC{"Errno.tmd"}, "Errno is not loaded yet");
    Compatprobe::load_module(0, "Errno", undef);
    ok(exists $INC{"Errno.tmd"}, "load_module loads it");
    ok(defined &Errno::ENOENT, "and its subs are there");
    dies_like(sub { Compatprobe::load_module(0, "Errno", 999) }, qr/version 999 required/,
              "load_module with a version the module does not have croaks");
}

is(Compatprobe::Tarn_ppaddr_t("FOO"), "foo", "the lc op's function");
is(Compatprobe::TL_ppaddr("foo"), "FOO", "the uc op's function");
{
    my $keep = "MiXeD";
    is(Compatprobe::Tarn_ppaddr_t($keep), "mixed", "on a copy");
    is($keep, "MiXeD", "the argument stays");
}

my @warnings;
$SIG{__WARN__} = sub { push @warnings, $_[0] };
{
    no warnings;
    @warnings = ();
    Compatprobe::ckWARN();
    is(scalar(@warnings), 0, "ckWARN with the category off warns nothing");
    Compatprobe::warner();
    Compatprobe::Tarn_warner();
    Compatprobe::Tarn_warner_nocontext();
    is(scalar(@warnings), 3, "the three warners warn whatever the setting");
    like($warnings[0], qr/^warner bar:42 at /, "warner's message");
    like($warnings[1], qr/^Tarn_warner bar:42 at /, "Tarn_warner's message");
    like($warnings[2], qr/^Tarn_warner_nocontext bar:42 at /, "Tarn_warner_nocontext's message");
}
{
    use warnings "misc";
    @warnings = ();
    Compatprobe::ckWARN();
    is(scalar(@warnings), 1, "ckWARN with the category on warns");
    like($warnings[0], qr/^ckWARN bar:42 at .* line \d+\.$/, "with the location");
}
{
    use warnings FATAL => "misc";
    foreach my $name (qw(warner Tarn_warner Tarn_warner_nocontext ckWARN)) {
        dies_like(sub { &{"Compatprobe::$name"}() }, qr/^\Q$name\E bar:42 at /, "$name dies under a fatal category");
    }
}
delete $SIG{__WARN__};
is(Compatprobe::no_THX_arg(41), 42, "no_THX_arg");
dies_like(sub { Compatprobe::with_THX_arg("oops\n") }, qr/^oops\n\z/, "with_THX_arg with a newline");
dies_like(sub { Compatprobe::with_THX_arg("oops") }, qr/^oops at .* line \d+\.$/, "with_THX_arg adds the location");
done();
