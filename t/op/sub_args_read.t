# A sub that reads its arguments only as `$_[N]` values (N a constant, negative ones counting from the end),
# `$_[N]{KEY}`, `$_[N]` passed to a sub or the count of @_ goes without @_, each read taking the argument the
# call kept (past those its leading shifts took). Everything a script can see must be as when @_ is made: each body below
# is compiled as it stands and behind a leading statement that names @_ (so that every call makes it), and
# the two must agree for every kind of argument and every way of calling: the values, the warnings, the
# fetches and stores of tied arguments, the calls of overloaded ones, what the caller's variables hold after.
use Testkit;
use warnings;

package Counted;
sub TIESCALAR { my ($class, $v) = @_; return bless { v => $v }, $class }
sub FETCH { my $self = shift; push @main::log, "fetch $self->{v}"; return $self->{v} }
sub STORE { my ($self, $v) = @_; push @main::log, "store " . (defined $v ? $v : 'u'); $self->{v} = $v }
package CountedArray;
sub TIEARRAY { my ($class, @v) = @_; return bless [@v], $class }
sub FETCH { my ($self, $i) = @_; push @main::log, "afetch $i"; return $self->[$i] }
sub STORE { my ($self, $i, $v) = @_; push @main::log, "astore $i"; $self->[$i] = $v }
sub FETCHSIZE { scalar @{$_[0]} }
sub STORESIZE { $#{$_[0]} = $_[1] - 1 }
sub EXISTS { exists $_[0]->[$_[1]] }
package Shown;
use overload '""' => sub { push @main::log, "str $_[0]{v}"; "<$_[0]{v}>" },
    '+' => sub { push @main::log, "add $_[0]{v}"; 100 + $_[1] }, fallback => 1;
sub new { my ($class, $v) = @_; return bless { v => $v }, $class }
package main;

our (@log, $Never, $G, @Ga, %Gh);

sub show { join ",", map { defined $_ ? (ref $_ ? ref $_ : $_) : 'u' } @_ }
sub args_seen {
    package DB;
    our @args;
    my @c = caller(1);
    return join "/", map { defined $_ ? $_ : 'u' } @DB::args;
}
sub plus_one { my ($v) = @_; return (defined $v ? $v : 0) + 1 }
sub set_arg { $_[0] = "set"; return 1 }
sub both_args { return show(@_) }
our $Recurse;
our $Die;

# The bodies. Those above the line only read their arguments as values or pass them on; those below it
# reach @_ in other ways, so both forms make it, and they must agree as well.
my @bodies = (
    ['the first', '$_[0]'],
    ['three of them', 'show($_[0] . "", $_[1], $_[2])'],
    ['past the end', 'defined $_[5] ? "d" : "u"'],
    ['joined', '"$_[0]|$_[1]"'],
    ['twice', '$_[0] . $_[0]'],
    ['a sum with a lexical', 'my $k = 10; $k + $_[0]'],
    ['a sum added to a lexical', 'my $t = 1; my $k = 10; $t += $k + $_[0]; $t -= $k - $_[1]; $t'],
    ['a difference and a product', 'my $k = 10; my $d = $k - $_[1]; my $p = $k * $_[0]; "$d $p"'],
    ['a closed-over sum', 'our $Outer; my $k = 3; my $c = sub { $k + $_[0] }; $c->(4) . " " . ($k + $_[0])'],
    ['a hash element', 'ref $_[0] eq "HASH" ? $_[0]{n} : "no hash"'],
    ['a hash element written', 'ref $_[0] eq "HASH" ? ($_[0]{n} = "set") : "no hash"'],
    ['a hash element of the second', 'ref $_[1] eq "HASH" ? $_[1]{n} : "no hash"'],
    ['an element vivified', 'my $v = $_[1]{n}; show($v, ref $_[1])'],
    ['in a loop', 'my $t = ""; for my $i (1 .. 2) { $t .= $_[0] . "." } $t'],
    ['in a block and an eval', 'my $t; { my $in = 1; $t = eval { $_[0] . $in } } $t'],
    ['in a sort block', 'join ",", sort { $a cmp $b } map { defined $_ ? "$_" : "u" } ($_[1], $_[0])'],
    ['in a sort block that reads $_[0]', 'join ",", sort { ($_[0] // 0) <=> 0 or $a <=> $b } 3, 1, 2'],
    ['in a map', 'join ",", map { defined $_ ? "$_" : "u" } $_[0], $_[1]'],
    ['aliased by map', 'my @r = map { \$_ } $_[0]; ${$r[0]} = "via map" if @r && !ref ${$r[0]} && !tied ${$r[0]}; "done"'],
    ['in a substitution', 'my $s = "ab"; $s =~ s/b/defined $_[0] ? "$_[0]" : "u"/e; $s'],
    ['a nested call', 'plus_one($_[0] // 0) . " " . plus_one(($_[1] // 0) + 1)'],
    ['a call with its own empty list', 'show(args_seen(), $_[0])'],
    ['caller in package DB sees them', 'args_seen() . "|" . ($_[0] // "u")'],
    ['recursion', 'local $Recurse = $Recurse + 1; $Recurse < 3 ? $_[0] . "(" . $Self->($Recurse, $_[0]) . ")" : "$_[0]:$_[1]"'],
    ['a die', 'die "died with " . ($_[0] // "u") . "\n" if $Die; $_[0]'],
    ['wantarray', '(wantarray ? "list " : "scalar ") . ($_[0] // "u")'],
    ['a string', 'lc($_[0] // "") . uc($_[1] // "")'],
    ['numeric', '($_[0] // 0) + 0.5'],
    ['match on it', 'my $s = $_[0] // ""; $s =~ /(.)/ ? $1 : "none"'],
    ['passed on', 'plus_one($_[0])'],
    ['passed to a callee that writes it', 'set_arg($_[0]) . " " . show($_[0])'],
    ['past the end passed to a callee that writes it', 'set_arg($_[3]) . " " . show($_[3])'],
    ['passed twice and read', 'show(plus_one($_[1]), $_[1], both_args($_[1], $_[0]))'],
    # After leading shifts the call binds, `$_[N]` counts from the first argument not shifted.
    ['a shift, then the first left', 'my $s = shift; ($s // "u") . "|" . ($_[0] // "u") . "|" . ($_[1] // "u")'],
    ['two shifts, then the rest passed on', 'my $s = shift; my $t = shift; show($s, $t, $_[0], $_[1])'],
    ['a shift, then a hash element', 'my $s = shift; ref $_[0] eq "HASH" ? $_[0]{n} : "no hash"'],
    ['a shift, then a sum with a lexical', 'my $s = shift; my $k = 10; my $t = 1; $t += $k + $_[0]; $k - $_[0] . " $t"'],
    ['a shift, then passed to a callee that writes it', 'my $s = shift; plus_one($_[0]) . set_arg($_[1]) . show($_[1])'],
    ['a shift, then caller in package DB', 'my $s = shift; args_seen() . "|" . ($_[0] // "u")'],
    ['a shift, then undefined in a string', 'my $s = shift; my $v = "a" . $_[0] . $_[1]; $v'],
    ['a shift and a list binding', 'my $s = shift; my ($p) = @_; show($s, $p, $_[0], $_[1], scalar(@_))'],
    # Negative indexes count from the end; the count of @_ in scalar context.
    ['negative indexes read', '($_[-1] // "u") . ":" . ($_[-2] // "u") . ":" . ($_[-3] // "u")'],
    ['negative and large indexes undefined in a string', 'my $v = "a" . $_[-1] . $_[-4] . $_[300]; $v'],
    ['a shift, then negative indexes', 'my $s = shift; ($_[-1] // "u") . ":" . ($_[-2] // "u") . ":" . ref(\$_[-1])'],
    ['the count', 'scalar(@_) . " " . ($_[0] // "u")'],
    ['the count in a condition and a comparison', 'my $n = @_; (@_ ? "some" : "none") . (@_ > 1 ? " many" : " few") . " $n"'],
    ['two shifts, then the count', 'my $s = shift; my $t = shift; scalar(@_) . (@_ ? "t" : "f") . (@_ == 1 ? "one" : "")'],
    # Below the line: bodies reaching @_ another way.
    ['assigned', '$_[0] = "written"; "w"'],
    ['localised', 'local $_[0] = "localised"; $_[0]'],
    ['referenced', 'my $r = \$_[0]; $$r = "via ref" unless tied $_[0]; "r"'],
    ['aliased by foreach', 'for ($_[0]) { $_ = "via for" unless ref $_ || tied $_ } "f"'],
    ['negative index', 'show($_[-1], $_[-3])'],
    ['a shift, then written', 'my $s = shift; $_[0] = "written"; show($s, @_)'],
    ['a shift, then the list', 'my $s = shift; show($s, @_)'],
    ['&name;', 'show(&show, $_[0])'],
    ['a string eval', 'eval q{ $_[0] }'],
);

# The ways arguments are given: each sets up the caller's variables, calls the code with them and says what
# the variables hold afterwards.
my @kinds = (
    ['constants', sub { my $c = shift; $c->(2, 3.5, "c") }],
    ['strings', sub { my $c = shift; my @v = ("a", "2b", "c"); $c->(@v) }],
    ['none', sub { my $c = shift; $c->() }],
    ['fewer', sub { my $c = shift; my $v = "only"; $c->($v) }],
    ['undef', sub { my $c = shift; $c->(undef, undef) }],
    ['lexicals', sub { my $c = shift; my ($x, $y) = ("lx", 7); my $r = $c->($x, $y); "$r ; " . show($x, $y) }],
    ['globals', sub { my $c = shift; local ($G, @Ga) = ("g", "e0", "e1"); my $r = $c->($G, $Ga[1]); "$r ; " . show($G, @Ga) }],
    ['a hash ref', sub { my $c = shift; my $h = { n => "nv" }; my $r = $c->($h, { n => "second" }); "$r ; $h->{n}" }],
    ['an undefined lexical to vivify', sub { my $c = shift; my ($u, $v); my $r = $c->($u, $v); "$r ; " . show($u, $v) }],
    ['tied', sub {
        my $c = shift;
        tie my $t, 'Counted', 'tv';
        tie my $s, 'Counted', 5;
        local @log;
        my $r = $c->($t, $s);
        my $l = join ";", @log;
        untie $t; untie $s;
        "$r ; $l";
    }],
    ['a capture', sub { my $c = shift; "xyz" =~ /(y)(z)/; $c->($1, $2) }],
    ['overloaded', sub {
        my $c = shift;
        local @log;
        my $o = Shown->new("ov");
        my $r = $c->($o, Shown->new(2));
        "$r ; " . join(";", @log);
    }],
    ['elements of an array', sub { my $c = shift; my @a = ("p", "q"); my $r = $c->(@a); "$r ; " . show(@a) }],
    ['a hash element not there yet', sub { my $c = shift; my %h; my $r = $c->($h{a}, $h{b}, 3); "$r ; " . join(",", sort keys %h) }],
    ['tied array elements', sub {
        my $c = shift;
        tie my @t, 'CountedArray', "e0", "e1";
        local @log;
        my $r = $c->($t[0], $t[1], $t[2]);
        my $l = join ";", @log;
        untie @t;
        "$r ; $l";
    }],
    ['a die inside', sub { my $c = shift; local $Die = 1; my $r = eval { $c->(7) }; (defined $r ? $r : "u") . " ; $@" }],
);

# The ways of calling: with its own list, by name through a glob, with `&name;` from a sub that has the
# arguments, through goto, from inside a sort block, as a method.
our $Self;
my @ways = (
    ['directly', sub { my ($code, $kind) = @_; local $Self = $code; $kind->($code) }],
    ['by name', sub {
        my ($code, $kind) = @_;
        no warnings 'redefine';
        *main::named_form = $code;
        local $Self = $code;
        $kind->(sub { named_form(@_) });
    }],
    ['&name; from a caller', sub {
        my ($code, $kind) = @_;
        no warnings 'redefine';
        *main::amp_form = $code;
        local $Self = $code;
        $kind->(sub { &amp_form });
    }],
    ['goto', sub { my ($code, $kind) = @_; local $Self = $code; $kind->(sub { goto &$code }) }],
    ['in a sort block', sub {
        my ($code, $kind) = @_;
        local $Self = $code;
        $kind->(sub { my @a = \(@_); my $r; my @s = sort { $r //= $code->(map { $$_ } @a); 0 } 1, 2; $r });
    }],
    ['twice', sub { my ($code, $kind) = @_; local $Self = $code; $kind->($code); $kind->($code) }],
    ['from a caller whose own @_ differs', sub {
        my ($code, $kind) = @_;
        local $Self = $code;
        $kind->(sub { my @given = @_; my $in = sub { my $n = scalar(@_); $code->(@given) }; $in->("other", 99, 98) });
    }],
);

plan(scalar(@bodies) * scalar(@ways) + 10);

sub tidy { my $v = shift; $v = 'undef' unless defined $v; $v =~ s/\(eval \d+\)/(eval)/g; $v =~ s/0x[0-9a-f]+|\d{9,}/ADDR/gi; return $v }

# Runs one body's form under every kind of argument, the warnings caught: one line of text for each kind.
sub outcome {
    my ($code, $way) = @_;
    my @lines;
    for my $k (@kinds) {
        my ($name, $kind) = @$k;
        my @warned;
        local $SIG{__WARN__} = sub { push @warned, tidy($_[0]) };
        my $r = eval { $way->($code, $kind) };
        push @lines, "$name: " . tidy($r) . " " . tidy($@) . " [" . join("", @warned) . "]";
    }
    return @lines;
}

for my $entry (@bodies) {
    my ($what, $body) = @$entry;
    my $kept = eval "sub { $body }" or die "$what: $@";
    my $made = eval "sub { my \@c = \@_ if \$Never; $body }" or die "$what: $@";
    for my $w (@ways) {
        my ($how, $way) = @$w;
        my @k = outcome($kept, $way);
        my @m = outcome($made, $way);
        my @diff = grep { $k[$_] ne $m[$_] } 0 .. $#k;
        ok(!@diff, "$what, $how: the same as with \@_ made")
            or print map { "#   kept: $k[$_]\n#   made: $m[$_]\n" } @diff;
    }
}

# A read of a kept argument is the caller's value itself: written through map's alias, the caller sees it.
{
    my $alias = sub { my @r = map { \$_ } $_[0], $_[1]; ${$r[0]} = "changed"; scalar @r };
    my ($x, $y) = ("x", "y");
    is($alias->($x, $y) . " $x $y", "2 changed y", "an argument read as a value is the caller's variable");
    my $same = sub { my @r = map { \$_ } $_[0]; $r[0] };
    my $v = 1;
    ok($same->($v) == \$v, "the argument read is the caller's own value, not a copy");
}

# A tied argument is fetched once for each read, as with @_ made.
{
    tie my $t, 'Counted', 'tv';
    local @log;
    my $twice = sub { $_[0] . $_[0] };
    is($twice->($t), "tvtv", "a tied argument read twice");
    is(join(";", @log), "fetch tv;fetch tv", "a tied argument is fetched once for each read");
    untie $t;
}

# caller() in package DB from a sub the body calls sees the arguments of the call, which made no @_.
{
    my $seen = sub { args_seen() . "|" . $_[1] };
    is($seen->("a", "b", undef), "a/b/u|b", "caller in package DB reports the arguments of a call without \@_");
}

# A sub whose `$_[0]` read is marked, called from a `&name;` caller whose own call kept its arguments: the
# body sees the caller's arguments.
{
    sub inner_read { "$_[0]-" . ($_[1] // "u") }
    sub outer_amp { my $x = $_[0]; &inner_read }
    is(outer_amp("o", "p"), "o-p", "a `&name;` call of a marked sub sees the arguments of its caller's call");
}

# Sort subs: one with a ($$) prototype gets its two values as its arguments; one without sees the @_ of
# the sub that sorts, which here made none. Each is compared with the same sub with @_ made.
{
    sub by_proto ($$) { $_[0] <=> $_[1] }
    sub by_proto_made ($$) { my @c = @_ if $Never; $_[0] <=> $_[1] }
    is(join(",", sort by_proto 3, 1, 2), join(",", sort by_proto_made 3, 1, 2), "a prototyped sort sub reads its two values");
    is(join(",", sort by_proto 3, 1, 2), "1,2,3", "a prototyped sort sub sorts");
    sub by_outer { ($_[0] // 0) * ($a <=> $b) }
    sub by_outer_made { my @c = @_ if $Never; ($_[0] // 0) * ($a <=> $b) }
    sub sorts_kept { join ",", ($_[1] ? sort by_outer_made 3, 1, 2 : sort by_outer 3, 1, 2) }
    sub sorts_made { my @c = @_ if $Never; join ",", ($_[1] ? sort by_outer_made 3, 1, 2 : sort by_outer 3, 1, 2) }
    my @seen = map { my $c = $_; map { $c->(-1, $_) . "/" . $c->(1, $_) } 0, 1 } \&sorts_kept, \&sorts_made;
    is(join(" ", @seen), join(" ", ("3,2,1/1,2,3") x 4), "a sort sub without a prototype reads the arguments of the sub that sorts");
}

# Native callers with arguments of their own: a destructor and a tie method reading `$_[0]{KEY}`, and a
# tie method reading `$_[1]`.
package ReadsSelf;
sub new { my ($class, $n) = @_; return bless { n => $n }, $class }
sub DESTROY { push @main::log, "destroy $_[0]{n}" }
sub TIESCALAR { my ($class, $n) = @_; return bless { n => $n }, $class }
sub FETCH { "fetched $_[0]{n}" }
sub STORE { $_[0]{n} = $_[1] }
package main;
{
    local @log;
    { my $o = ReadsSelf->new("d1"); }
    tie my $t, 'ReadsSelf', "t1";
    my $first = $t;
    $t = "t2";
    is(join(";", @log) . " | $first | $t", "destroy d1 | fetched t1 | fetched t2",
       "a destructor and tie methods read their arguments without \@_");
}
