# Op sets: building, naming, inverting and listing them, the tags, the permit family on a compartment's
# Mask, and the process-wide op mask (each mask case in a child, since nothing can be taken off the mask).
use Testkit;
use Vazevi qw();

my $n = Vazevi::opcodes();
my $len = int(($n + 7) / 8);
is(length(Vazevi::empty_opset()), $len, "an opset has one bit per op type");
is(Vazevi::empty_opset(), "\0" x $len, "the empty opset");
my $spare = $n % 8 ? chr(~(0xFF << ($n % 8)) & 0xFF) : "\xFF";
is(Vazevi::full_opset(), ("\xFF" x ($len - 1)) . $spare, "the full opset keeps the spare bits clear");
is(Vazevi::invert_opset(Vazevi::empty_opset()), Vazevi::full_opset(), "inverting the empty opset gives the full one");
is(Vazevi::opset(), Vazevi::empty_opset(), "opset() is empty");
my @all = Vazevi::opset_to_ops(Vazevi::full_opset());
is(scalar(@all), $n, "the full opset lists every op");
is("$all[0] $all[-1]", "null custom", "in op-number order");
dies_like(sub { my @l = Vazevi::opcodes() }, qr/^opcodes in list context not yet implemented/, "opcodes in list context");

# Which bit an op is: bit n % 8 of byte n / 8, least significant first.
my %num;
@num{@all} = (0 .. $#all);
for my $op (qw(null const add print custom)) {
    my $set = Vazevi::opset($op);
    my $want = "\0" x $len;
    vec($want, $num{$op}, 1) = 1;
    is($set, $want, "the bit of $op");
}

# Validity, in the order undefined, wrong type, wrong size.
for my $c ([undef, "undefined"], [[1], "wrong type"], ["abc", "wrong size"], [42, "wrong type"]) {
    my ($v, $why) = @$c;
    is(Vazevi::verify_opset($v), 0, "not an opset: $why");
    dies_like(sub { Vazevi::verify_opset($v, 1) }, qr/^Invalid opset: $why at /, "fatal: $why");
}
is(Vazevi::verify_opset(Vazevi::empty_opset()), 1, "an opset is valid");
is(Vazevi::verify_opset("x" x $len), 1, "any string of the opset length is one");

# Names, tags and negation.
is(join(",", Vazevi::opset_to_ops(Vazevi::opset("add", "print", "!add"))), "print", "later arguments override earlier");
is(join(",", Vazevi::opset_to_ops(Vazevi::opset(":all", "!:all", "sort"))), "sort", "a negated tag");
is(join(",", Vazevi::opset_to_ops(Vazevi::opset(Vazevi::opset("add"), "print"))), "add,print", "an opset argument");
my @errors = (
    [":nosuch", qr/^Unknown operator tag ":nosuch"/],
    ["nosuch", qr/^Unknown operator name "nosuch"/],
    ["9lives", qr/^Unknown operator prefix "9lives"/],
    ["!!add", qr/^Can't negate operators here \("!add"\)/],
);
for my $e (@errors) {
    dies_like(sub { Vazevi::opset($e->[0]) }, $e->[1], "opset($e->[0])");
}
dies_like(sub { Vazevi::opdesc("!add") }, qr/^Can't negate operators here \("!add"\)/, "opdesc takes no negation");
is(join("|", Vazevi::opdesc("add", "print")), "addition (+)|print", "opdesc of names");
ok(Vazevi::define_optag(":arith", Vazevi::opset(qw(add subtract))), "define_optag");
is(join("|", Vazevi::opdesc(":arith")), "addition (+)|subtraction (-)", "opdesc of a tag lists its ops");
is(join(",", Vazevi::opset_to_ops(Vazevi::opset(":arith"), 1)), "addition (+),subtraction (-)", "descriptions");
for my $t (":arith", ":all", "add") {
    dies_like(sub { Vazevi::define_optag($t, Vazevi::empty_opset()) }, qr/^Vazevi tag "$t" already defined/, "no redefinition of $t");
}
dies_like(sub { Vazevi::define_optag(":bad", "x") }, qr/^Invalid opset: wrong size/, "a tag must be an opset");

# The permit family on a blessed hash's Mask (a set bit denies).
{
    my $obj = bless {}, "AnyClass";
    dies_like(sub { Vazevi::permit($obj, "add") }, qr/^Invalid opset: undefined/, "permit without a Mask");
    ok(exists $obj->{Mask} && !defined $obj->{Mask}, "it left an undefined Mask");
    ok(Vazevi::permit_only($obj, "add", "print"), "permit_only");
    my @denied = Vazevi::opset_to_ops($obj->{Mask});
    is(scalar(@denied), $n - 2, "permit_only denies everything else");
    ok(!grep({ $_ eq "add" || $_ eq "print" } @denied), "and permits what it names");
    Vazevi::deny($obj, "!sort");
    ok(!grep({ $_ eq "sort" } Vazevi::opset_to_ops($obj->{Mask})), "deny of a negated name permits");
    Vazevi::deny_only($obj, "add");
    is(join(",", Vazevi::opset_to_ops($obj->{Mask})), "add", "deny_only starts from nothing denied");
    Vazevi::permit($obj, "add");
    is(join(",", Vazevi::opset_to_ops($obj->{Mask})), "", "permit takes the op off");
    Vazevi::deny_only($obj);
    is($obj->{Mask}, Vazevi::empty_opset(), "the reset happens without further arguments");
    dies_like(sub { Vazevi::deny({}, "add") }, qr/^Not a Ruze object/, "an unblessed hash is refused");
    dies_like(sub { Vazevi::deny(bless([], "X"), "add") }, qr/^Not a Ruze object/, "a blessed array is refused");
}

# The code run by _ruze_call_sv gets its three arguments; its die stays inside.
{
    Vazevi::_ruze_pkg_prep("Cell");
    my @got = Vazevi::_ruze_call_sv("Cell", Vazevi::empty_opset(), sub { scalar(@_) . ":" . $_[0] });
    is("@got", "3:Cell", "the code gets (Package, mask, codesv)");
    my $out = eval { Vazevi::_ruze_call_sv("Cell", Vazevi::empty_opset(), sub { die "boom\n" }); "went on" };
    is($out, "went on", "a die inside does not leave the call");
    dies_like(sub { Vazevi::_ruze_call_sv("Cell", "bad", sub { 1 }) }, qr/^Invalid opset: wrong size/, "a bad mask croaks first");
    my @m = Vazevi::opset_to_ops(Vazevi::opmask());
    is(scalar(@m), 0, "and leaves no mask behind");
}

# opmask_add: the mask of the whole process, in children. [code, op denied, whether it must be refused]
my $tarn = $^X;
my @process = (
    ['my $x = 1 + 2; print "ran\n"', "add", 1],
    ['my $x = 1; my $y = $x + 2; print "ran\n"', "add", 1],
    ['use integer; my $x = 3; my $y = $x + 2; print "ran\n"', "i_add", 1],
    ['use feature "state"; sub f { state $s = 1; $s } f(); print "ran\n"', "once", 1],
    ['my @a = (1); my $x = $a[0]; print "ran\n"', "aelemfast", 1],
    ['our $x = 1; print "ran\n"', "gvsv", 1],
    ['print "ran\n"', "add", 0],
);
for my $c (@process) {
    my ($code, $op, $refused) = @$c;
    my $file = "/tmp/vazevi_opset_$$.tn";
    open(my $fh, ">", $file) or die "$file: $!";
    print $fh "use Vazevi;\nBEGIN { Vazevi::opmask_add(Vazevi::opset('$op')); print STDERR join(' ', Vazevi::opset_to_ops(Vazevi::opmask())), qq{\\n} }\n$code\n";
    close $fh;
    my $out = `$tarn $file 2>&1`;
    unlink $file;
    if ($refused) {
        like($out, qr/^$op\n'[^']+' trapped by operation mask at \/tmp\/\S+ line 3\.\n/, "opmask_add($op) refuses: $code");
    } else {
        like($out, qr/^$op\n(ran\n)?\z/, "opmask_add($op) allows: $code");
    }
}

done();
