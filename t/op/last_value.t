# A loop left by `last` hands back no value: an empty list, or undef where one value is wanted. What the
# exit interrupted (the operands of `push @a, f()` where f runs `last`, the array among them) is never
# copied as the loop's value. So for each kind of loop, each place the exit comes from and each context the
# loop's value is taken in (a sub's last statement, a do block).
use Testkit;

no warnings;
sub leave { last; 5 }
our @l;
my %loops = (
    foreach_list => sub { for my $i (1, 2, 3) { push @l, leave() } },
    foreach_range => sub { for my $i (1 .. 3) { push @l, leave() } },
    foreach_array => sub { my @a = (1, 2); for my $i (@a) { unshift @l, 0, leave() } },
    while => sub { while (1) { push @l, 'x', leave() } },
    bare_block => sub { { push @l, leave() } },
    hash_assign => sub { my %h; for my $i (1 .. 3) { %h = (a => leave()) } },
    direct => sub { for my $i (1 .. 3) { push @l, last } },
    direct_if => sub { for my $i (1 .. 3) { push @l, $i; last if $i == 2 } },
    nested_block => sub { for my $i (1 .. 3) { if (my $x = $i) { push @l, last } } },
    in_do => sub { do { for my $i (1 .. 3) { push @l, leave() } } },
);
for my $what (sort keys %loops) {
    my $code = $loops{$what};
    my $l_before = $what eq 'direct_if' ? '1 2' : '';
    @l = ();
    my @r = eval { (9, $code->(), 8) };
    is("@r", '9 8', "$what: list context, the loop gives nothing") or print "# $@";
    is("@l", $l_before, "$what: nothing pushed");
    my $s = eval { $code->() };
    ok(!defined $s && $@ eq '', "$what: scalar context, undef") or print "# $@";
    eval { $code->(); 1 } or print "# $@";
    is($@, '', "$what: void context");
}

# the loop's normal end still hands back what its last statement left
my @normal = sub { my $n = 0; while ($n < 2) { $n++ } }->();
is(scalar(@normal), 1, 'a loop that ends by its condition still gives a value');

done();
