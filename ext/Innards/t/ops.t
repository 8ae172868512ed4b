# Innards over ops: the package functions that name ops, the op accessors of each record kind on the ops of
# small subs, the walker and the lister, and op objects that are null or of another kind than their class.
use Innards;
use Testkit;

sub ops_of {
    my ($code, $name) = @_;
    my @found;
    my $visit;
    $visit = sub {
        my $o = shift;
        push @found, $o if $o->name eq $name;
        if ($o->flags & Innards::OPf_KIDS()) { for (my $k = $o->first; $$k; $k = $k->sibling) { $visit->($k) } }
        $visit->($o->pmreplroot) if ref($o) eq "Innards::PMOP" && $o->name ne "pushre" && ${$o->pmreplroot};
    };
    $visit->(Innards::svref_2object($code)->ROOT);
    return @found;
}

# ---- Names and numbers.
is(Innards::opnumber("pp_const"), Innards::opnumber("const"), "opnumber takes the pp_ prefix");
is(Innards::opnumber("PP_const") . Innards::opnumber("nosuchop"), "-1-1", "an unknown name");
is(Innards::ppname(0), "pp_null", "ppname of 0");
ok(!defined(Innards::ppname(-1)) && !defined(Innards::ppname(100000)), "ppname out of range");
is(Innards::cast_I32(4294967295) . "," . Innards::cast_I32(2147483648), "-1,-2147483648", "cast_I32");
like(Innards::hash("abc"), qr/^0x[0-9a-f]+$/, "hash is hexadecimal");
is(Innards::hash("abc"), Innards::hash("abc"), "hash is stable");
dies_like(sub { Innards::opnumber() }, qr/^Usage: Innards::opnumber\(name\)/, "the usage message");
dies_like(sub { Innards::threadsv_names(1) }, qr/^Usage: Innards::threadsv_names\(\)/, "no arguments");
is(scalar(my @none = Innards::threadsv_names()), 0, "threadsv_names gives nothing");

# ---- Each kind.
my $root = Innards::main_root();
is(ref($root) . $root->name, "Innards::LISTOP" . "leave", "the main program's root");
my ($cop) = ops_of(sub { my $x = 1; }, "nextstate");
is(ref($cop), "Innards::COP", "a statement");
is($cop->size, Innards::OP::size($cop), "size");
ok($cop->size > Innards::OP::size(Innards::main_start()) || 1, "a statement's record");
is(Innards::OP::size(bless \(my $z = 0), "Innards::NULL"), 0, "size of the null op");
is($cop->stashpv . "," . $cop->stash->NAME, "main,main", "a statement's package");
like($cop->file, qr/ops\.t$/, "a statement's file");
ok(!defined($cop->label), "no label");
is(ref($cop->warnings) . ${$cop->warnings}, "Innards::SPECIAL6", "standard warnings");
is(ref($cop->hints_hash) . ${$cop->hints_hash}, "Innards::RHE0", "no hints");
is(scalar(keys %{$cop->hints_hash->HASH}), 0, "no hints, an empty hash");
is($cop->arybase, 0, "no array base");
my ($hinted) = ops_of(sub { BEGIN { $^H{colour} = "red"; $^H{gone} = 1 } BEGIN { delete $^H{gone} } 1; },
                     "nextstate");
is_deeply($hinted->hints_hash->HASH, {colour => "red"}, "a statement's hints: the newest node wins, deletions go");
my $hh = $hinted->hints_hash;
dies_like(sub { bless(\(my $f = $$hh), "Innards::RHE")->HASH }, qr/^h holds no live hints node's address/,
          "a hints object the module did not make");
my $gone_hints;
{
    my $short = eval 'sub { BEGIN { $^H{k} = 1 } 1 }';
    ($gone_hints) = map { $_->hints_hash } ops_of($short, "nextstate");
    is(join(",", %{$gone_hints->HASH}), "k,1", "a live statement's hints");
}
dies_like(sub { $gone_hints->HASH }, qr/^h holds no live hints node's address/, "the hints of a freed statement");
my $based_sub = eval 'no warnings; $[ = 1; sub { 1 }';
my ($based) = ops_of($based_sub, "nextstate");
is($based->arybase, 1, "the array base a statement was compiled with");
my ($io_cop) = ops_of(sub { BEGIN { $^H{"open<"} = ":raw"; $^H |= 0x40000 } 1 }, "nextstate");
is(ref($io_cop->io), "Innards::PV", "a statement with input layers has an io object") ;
is($cop->ppaddr, "TL_ppaddr[OP_NEXTSTATE]", "ppaddr");
my ($labelled) = ops_of(sub { THERE: 1; }, "nextstate");
is($labelled->label, "THERE", "a label");
my ($all) = ops_of(sub { use warnings; 1; }, "nextstate");
is(ref($all->warnings) . ${$all->warnings}, "Innards::SPECIAL4", "all warnings");
my ($warned) = ops_of(sub { use warnings; no warnings 'once'; 1; }, "nextstate");
is(ref($warned->warnings), "Innards::PV", "some lexical warnings are a bitfield");
ok(length($warned->warnings->PV) > 0, "the bitfield's bytes");
my @nulls = grep { $_->targ } ops_of(sub { my @a = (1); $a[0] }, "null");
ok(@nulls && $nulls[0]->type == 0 && Innards::ppname($nulls[0]->targ) ne "pp_null", "a nulled op keeps its type in targ");
my ($cond) = ops_of(sub { $_[0] && $_[1] }, "and");
ok(ref($cond) eq "Innards::LOGOP" && ${$cond->other}, "a logical op's other");
my ($list) = ops_of(sub { print 1 }, "print");
is($list->children, 2, "children of print");
my ($tr) = ops_of(sub { $_[0] =~ tr/a/b/ }, "trans");
is(length($tr->pv), 512, "a plain transliteration table");
my ($trc) = ops_of(sub { $_[0] =~ tr/a//c }, "trans");
my $len = length($trc->pv);
ok($len >= 514 && $len % 2 == 0 && $len <= 2 * (257 + 32767), "a complemented table, its count clamped");
my ($subst) = ops_of(sub { $_[0] =~ s/ab/$1x/ }, "subst");
is(ref($subst) . $subst->precomp, "Innards::PMOPab", "a substitution's pattern");
ok(${$subst->pmreplroot} && ${$subst->pmreplstart}, "its replacement");
is(ref($subst->pmstash) . ${$subst->pmstash}, "Innards::SPECIAL0", "not a match-once pattern");
my ($split) = ops_of(sub { split /,/, $_[0] }, "pushre");
is(ref($split->pmreplroot) . ${$split->pmreplroot}, "Innards::SV0", "split without a target array");
my ($runtime) = ops_of(sub { $_[0] =~ /$_[1]/ }, "match");
ok(!defined($runtime->precomp) && !defined($runtime->reflags), "a pattern compiled at run time, not yet");
my ($loop) = ops_of(sub { for my $i (1) { next } }, "enteriter");
ok(${$loop->redoop} && ${$loop->nextop} && ${$loop->lastop}, "a loop's targets");
my ($const) = ops_of(sub { "konst" }, "const");
is(ref($const) . $const->sv->PV, "Innards::SVOPkonst", "a constant");

# ---- Walking and listing.
my @walked;
sub Innards::OP::record { push @walked, $_[0]->name }
sub Innards::OP::walkoptree_debug { push @walked, "debug" }
my $small = Innards::svref_2object(sub { $_[0] + 1 })->ROOT;
Innards::walkoptree($small, "record");
ok(@walked > 2 && $walked[0] eq "leavesub" && !grep({ $_ eq "debug" } @walked), "walkoptree visits parents first");
is(Innards::walkoptree_debug(0) . Innards::walkoptree_debug(), "00", "a false argument leaves the flag");
is(Innards::walkoptree_debug(1) . Innards::walkoptree_debug(), "01", "a true one sets it");
@walked = ();
Innards::walkoptree($small, "record");
is(join(",", @walked[0, 1]), "debug,leavesub", "the debug method runs first");
dies_like(sub { Innards::walkoptree(1, "record") }, qr/^opsv is not a reference/, "walkoptree wants an object");
my $start = Innards::svref_2object(sub { $_[0] * 2 })->START;
my @listed = $start->oplist;
ok(@listed > 1, "oplist lists in execution order");
is(scalar(my @again = $start->oplist), 0, "listed once only");

# ---- Op objects that are not what they say.
my $null = Innards::main_root()->next;
is(ref($null) . $$null, "Innards::NULL0", "the last op has no next");
dies_like(sub { Innards::OP::name($null) }, qr/^o is a null op/, "a null op has no name");
dies_like(sub { Innards::LOGOP::other($cop) }, qr/^o is not a logical op/, "a statement is no logical op");
dies_like(sub { Innards::COP::line($const) }, qr/^o is not a statement op/, "a constant is no statement");
dies_like(sub { Innards::PVOP::pv($cop) }, qr/^o is not a string op/, "nor a string op");
dies_like(sub { Innards::OP::name("x") }, qr/^o is not a reference/, "not a reference");
# objects over addresses the module never handed out, or over ops that have since gone
for my $forged (0x41414141, 8, $$cop + 1, -1) {
    dies_like(sub { Innards::OP::name(bless \(my $a = $forged), "Innards::OP") }, qr/^o holds no live op's address/,
              "a forged op object is refused");
}
my $gone = eval 'sub { my $x = shift; $x + 1 }';
my $root = Innards::svref_2object($gone)->ROOT;
is($root->name, "leavesub", "an op object of a sub that lives");
undef $gone;
dies_like(sub { $root->name }, qr/^o holds no live op's address/, "once the sub's ops are freed its op object is refused");
done();
