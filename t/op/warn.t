# warn: messages with and without a newline, lists, the empty list with and without $@, and the
# __WARN__ handler.
use Testkit;
plan(16);

my $file = __FILE__;
my @caught;
$SIG{__WARN__} = sub { push @caught, $_[0] };

# ---- the message: each case warns at a known line; the handler receives what would be printed
my @cases = (
    [sub { warn "plain\n" },      "plain\n",                                 "a message ending in a newline is kept"],
    [sub { warn "where" },        "where at $file line " . __LINE__ . ".\n", "without a newline the place is added"],
    [sub { warn "a", "b", "\n" }, "ab\n",                                    "a list is joined without a separator"],
    [sub { warn 1, 2 },           "12 at $file line " . __LINE__ . ".\n",    "a joined list gets the place"],
    [sub { $@ = ""; warn },       "Warning: something's wrong at $file line " . __LINE__ . ".\n",
                                                                             "an empty list with an empty \$@"],
    [sub { $@ = ""; warn "" },    "Warning: something's wrong at $file line " . __LINE__ . ".\n",
                                                                             "an empty string with an empty \$@"],
);
for my $case (@cases) {
    my ($code, $want, $what) = @$case;
    @caught = ();
    $code->();
    is(join("|", @caught), $want, $what);
}

# ---- an empty warn after an eval caught something
eval { die "oops\n" };
@caught = ();
warn; my $line = __LINE__;
is($caught[0], "oops\n\t...caught at $file line $line.\n", "an empty warn warns \$@ marked as caught");
is($@, "oops\n\t...caught", "and \$@ itself now carries the mark");
eval { die "again" }; my $dline = __LINE__;
@caught = ();
warn;
is($caught[0], "again at $file line $dline.\n\t...caught at $file line " . (__LINE__ - 1) . ".\n",
   "a message that had its place gets the mark and the new place");

# ---- the result and the handler
my $r = warn "value\n";
is($r, 1, "warn yields true");
my $obj = bless {}, "Thing";
@caught = ();
warn $obj;
is(substr($caught[0], 0, 12), "Thing=HASH(0", "an object is warned as its string");
{
    local $SIG{__WARN__} = sub { die "handler died: $_[0]" };
    eval { warn "inner\n" };
    is($@, "handler died: inner\n", "a __WARN__ handler that dies ends the eval around the warn");
}
@caught = ();
warn "back\n";
is(join("", @caught), "back\n", "the handler is back after the local scope");
{
    my @nested;
    local $SIG{__WARN__} = sub { push @nested, "h:$_[0]"; warn "from handler\n" };
    warn "outer\n";
    is($nested[0], "h:outer\n", "the handler gets the message once, a warn inside it goes to standard error");
}

# ---- the die of a destructor while an eval's error is kept is warned, under warnings
package Bye; sub DESTROY { die "bye\n" } package main;
{
    local $^W = 1;
    @caught = ();
    eval { my $x = bless {}, "Bye"; die "main\n" };
    is(join("|", @caught), "\t(in cleanup) bye\n", "the appended part is warned");
    @caught = ();
    { my $y = bless {}, "Bye"; }
    is(scalar(@caught), 0, "a message already at the end of \$@ is neither appended nor warned again");
}
done();
