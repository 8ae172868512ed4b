# split assigned to a lexical array (`my @f = split ...`, `@lex = split ...`) stores its fields into the array
# itself: each case is compared with the same split whose fields go through a list assignment, in list,
# scalar and void context, and the array's lifetime, ties and warnings are checked
use Testkit;

sub show { join "|", map { defined $_ ? "<$_>" : "U" } @_ }

tie my $tied_subject, 'Subject', "t,i,e,d";

my @table = (
    # [pattern, subject, limit]
    ['/,/', "a,b,c"],
    ['/,/', "d,,e,,"],
    ['/,/', ""],
    ['/,/', ",x,,y"],
    ['/,/', "a,b,,,", -1],
    ['/,/', "a,b,c,d", 2],
    ['/,/', "a,b,,", 10],
    ['","', "1,2,3"],
    ['/(,)/', "p,q,r", 3],
    ['/(,)|(;)/', "p,q;r"],
    ['//', "xyz"],
    ['" "', "  lead and  trail  "],
    ['/ /', " a  b "],
    ['/^/', "l1\nl2\nl3\n"],
    ['/\d+/', "a12b3c"],
    ['/x*/', "axxb"],
    ['/(?=b)/', "abab"],
    ['/,/', "\x{e9},\x{100},z"],
    ['/\x{100}/', "a\x{100}b\x{100}"],
    ['/b/i', "aBcbd"],
    ['/,/', '$tied_subject'],
);

my $case = 0;
for my $row (@table) {
    my ($pat, $subject, $limit) = @$row;
    $case++;
    my $lim = defined $limit ? ", $limit" : "";
    my $subj = $subject =~ /^\$/ ? $subject : "\$_[0]";
    # the first form takes the lexical target; the second's fields pass through a list assignment
    my $code = "sub { my \@f = split $pat, $subj$lim; my \@g = ((), split $pat, $subj$lim);"
             . " my \$nf = (my \@h = split $pat, $subj$lim); my \$ng = (my \@k = ((), split $pat, $subj$lim));"
             . " my \@lf = (my \@m = split $pat, $subj$lim); my \@lg = (my \@n = ((), split $pat, $subj$lim));"
             . " my \@p = ('old', 'values', 'here'); \@p = split $pat, $subj$lim;"
             . " [[\@f], [\@g], [\$nf, \$ng], [\@lf, '/', \@m], [\@lg, '/', \@n], [\@p]] }";
    my $sub = eval $code or die "$code: $@";
    my $r = $sub->($subject);
    is(show(@{$r->[0]}), show(@{$r->[1]}), "case $case: split $pat into a new lexical, list of fields");
    is($r->[2][0], $r->[2][1], "case $case: the count in scalar context");
    is(show(@{$r->[3]}), show(@{$r->[4]}), "case $case: the assignment's value in list context");
    is(show(@{$r->[5]}), show(@{$r->[1]}), "case $case: an existing lexical array is replaced");
}

# A new array each time round a loop: references and closures taken in one pass keep that pass's fields.
my (@refs, @subs);
for my $line ("a,b", "c,d,e", "f") {
    my @f = split /,/, $line;
    push @refs, \@f;
    push @subs, sub { "@f" };
}
is(join(";", map { "@$_" } @refs), "a b;c d e;f", "each pass's array is its own");
is(join(";", map { $_->() } @subs), "a b;c d e;f", "closures keep their pass's array");

# Recursion: each level has its own array.
sub nest {
    my ($s, $depth) = @_;
    my @f = split /,/, $s;
    my $inner = $depth ? nest(join(",", map { "$_$depth" } @f), $depth - 1) : "";
    return "@f" . ($inner ne "" ? " / $inner" : "");
}
is(nest("x,y", 2), "x y / x2 y2 / x21 y21", "recursive calls keep their own arrays");

# The right side naming the target array reads it before the array changes.
my @self = ("u,v", "w");
@self = split /,/, $self[0];
is(show(@self), "<u>|<v>", "a target named on the right side");
my @again = ("1,2,3");
@again = split /,/, "$again[0],4";
is(show(@again), "<1>|<2>|<3>|<4>", "a target interpolated on the right side");

# A die while the fields are made leaves the scope as ever: the array introduced is cleared.
my $died = eval { my @f = split /(?{ die "in the pattern\n" })/, "a,b"; 1 };
is($died, undef, "a die inside the split's pattern propagates");
is($@, "in the pattern\n", "with its message");

# A tied lexical array is assigned as a list assignment assigns it: CLEAR, then STORE of each field.
my @log;
tie my @tied, 'Logged', \@log;
@tied = split /,/, "t1,t2";
is(join(" ", @log), "CLEAR STORE(0,t1) STORE(1,t2)", "a tied lexical array takes CLEAR and STORE");
is(show(@tied), "<t1>|<t2>", "and holds the fields");
@log = ();
my $n = (@tied = split /,/, "x,y,z,,");
is($n, 3, "the count of a tied array's assignment");
my @l = (@tied = split /,/, "p,q");
is(show(@l), "<p>|<q>", "the list a tied array's assignment gives");

# Warnings: no "Useless use" for the assignment in void context, as before; a lone split still warns.
{
    my @warned;
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    eval 'use warnings; my @f = split /,/, "a,b"; 1' or die $@;
    is(scalar(@warned), 0, "no warning for a split assigned to a new lexical in void context");
    eval 'use warnings; my @f; @f = split /,/, "a,b"; 1' or die $@;
    is(scalar(@warned), 0, "nor for one assigned to a lexical declared before");
    eval 'use warnings; split /,/, "a,b"; 1' or die $@;
    like($warned[0] // "", qr/^Useless use of split in void context/, "a split alone in void context warns");
}

done();

package Subject;
sub TIESCALAR { my ($class, $v) = @_; bless \$v, $class }
sub FETCH { ${$_[0]} }

package Logged;
sub TIEARRAY { my ($class, $log) = @_; bless { log => $log, a => [] }, $class }
sub FETCH { $_[0]{a}[$_[1]] }
sub STORE { push @{$_[0]{log}}, "STORE($_[1],$_[2])"; $_[0]{a}[$_[1]] = $_[2] }
sub FETCHSIZE { scalar @{$_[0]{a}} }
sub STORESIZE { $#{$_[0]{a}} = $_[1] - 1 }
sub CLEAR { push @{$_[0]{log}}, "CLEAR"; @{$_[0]{a}} = () }
sub PUSH { my $s = shift; push @{$s->{log}}, "PUSH"; push @{$s->{a}}, @_ }
sub EXTEND {}
