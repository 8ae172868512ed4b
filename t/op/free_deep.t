# Releasing nested structures: chains a million levels deep go at scope exit without exhausting the native
# stack, and destructors run in the order of a nested release: a parent's before its children's, each child
# with all it holds before the next one, what a destructor drops at once.
use Testkit;
plan(10);

package Link;
our $count = 0;
sub DESTROY { $Link::count++ }

package Node;
our $log = "";
sub DESTROY {
    my $s = $_[0];
    $log .= $s->{name} . "(" . (defined $s->{kids}[0] ? $s->{kids}[0]{name} : "-") . ") ";
    if ($s->{drop}) { $log .= "in "; undef $s->{drop}; $log .= "out " }
}

package main;
my $deep = 1000000;
my @kinds = (
    [ "array",     sub { [ $_[0] ] } ],
    [ "hash",      sub { { a => $_[0] } } ],
    [ "scalar",    sub { my $x = $_[0]; \$x } ],
    [ "blessed",   sub { bless [ $_[0] ], "Link" } ],
    [ "code",      sub { my $x = $_[0]; sub { $x } } ],
);
for my $kind (@kinds) {
    my $made = 0;
    {
        my $r;
        for my $i (1 .. $deep) { $r = $kind->[1]->($r); }
        $made = 1 if ref $r;
    }
    ok($made, "a chain of $kind->[0] references $deep deep goes at scope exit");
}
ok($Link::count == $deep, "every object of a blessed chain is destroyed");

sub node { my ($name, @kids) = @_; bless { name => $name, kids => [@kids] }, "Node" }
{
    my $tree = node("root", node("a", node("a1"), node("a2", node("a2x"))), node("b", node("b1")),
                    [ node("c") ], \ node("d"));
    my $list = [ node("e1"), node("e2", node("e2a")), node("e3") ];
}
ok($Node::log eq "root(a) d(-) c(-) b(b1) b1(-) a(a1) a2(a2x) a2x(-) a1(-) e3(-) e2(e2a) e2a(-) e1(-) ",
   "destructors run parent first, the last element's subtree before the one in front of it");

$Node::log = "";
{
    my $outer = node("outer", node("child"));
    $outer->{drop} = node("dropped", node("grandchild"));
    # the temporaries of the statement above go here, so that only $outer holds what it dropped
    $outer->{name} = "outer";
}
ok($Node::log eq "outer(child) in dropped(grandchild) grandchild(-) out child(-) ",
   "what a destructor drops is destroyed before its next statement");

# Deeper than native destruction nests: the order stays that of a nested release.
for my $leaf_first (1, 0) {
    $Node::log = "";
    {
        my $chain;
        for my $j (0 .. 999) {
            my $i = 999 - $j;
            my $leaf = node("l$i");
            $chain = $leaf_first ? node("n$i", $leaf, $chain) : node("n$i", $chain, $leaf);
        }
    }
    my ($expect, $leaves) = ("", "");
    for my $i (0 .. 999) {
        if ($leaf_first) {
            $expect .= "n$i(l$i) ";
            $leaves = "l$i(-) " . $leaves;
        } else {
            $expect .= "n$i(" . ($i < 999 ? "n" . ($i + 1) : "-") . ") l$i(-) ";
        }
    }
    ok($Node::log eq $expect . $leaves, "a chain 1000 objects deep, each with a leaf "
       . ($leaf_first ? "in front of" : "behind") . " the next link, goes in the nested order");
}
done();
