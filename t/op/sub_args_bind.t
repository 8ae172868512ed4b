# A sub whose first statements are `my $x = shift;` or `my (...) = @_;` gets its arguments straight into
# those lexicals, and the lexicals its body introduces before anything else is saved in its scope are
# held by the call's record instead of save entries. Everything a script can see must be as when the
# statements run one by one with an entry for each lexical: each body below is compiled three times, once
# as it stands, once behind a leading `my $unbound;` that keeps the statements from being bound, and once
# behind a leading `local $Unlisted;`, after which every lexical takes a save entry, and the three must
# agree for every argument list.
use Testkit;

our @log;
package Noted;
sub new { my ($class, $name) = @_; return bless { name => $name }, $class }
sub DESTROY { push @main::log, "destroy $_[0]{name} g=" . (defined $main::G ? $main::G : 'undef') }
package TiedNoted;
sub TIESCALAR { my ($class, $name) = @_; return Noted->new("tie $name") }
sub FETCH { return $_[0]{name} }
sub STORE { }
package Counted;
sub TIESCALAR { my ($class, $v) = @_; return bless { v => $v, fetches => 0 }, $class }
sub FETCH { my $self = shift; $self->{fetches}++; return $self->{v} }
sub STORE { my ($self, $v) = @_; $self->{v} = $v }
package main;
our ($G, $Unlisted);

sub show { join ",", map { defined $_ ? $_ : 'u' } @_ }

# The bodies: what they give back must not depend on whether their leading statements were bound.
my @bodies = (
    ['one shift', 'my $x = shift; return show($x, scalar(@_), @_)'],
    ['two shifts', 'my $x = shift; my $y = shift; return show($x, $y, "|", @_)'],
    ['list', 'my ($x, $y) = @_; return show($x, $y, "|", @_)'],
    ['one-element list', 'my ($x) = @_; return show($x, scalar(@_))'],
    ['shift then list', 'my $self = shift; my ($a, $b) = @_; return show($self, $a, $b, "|", @_)'],
    ['three shifts', 'my $a = shift; my $b = shift; my $c = shift; return show($a, $b, $c, "|", @_)'],
    ['copies, not aliases', 'my ($x, $y) = @_; $x .= "!"; $y = 9; return show($x, $y, @_)'],
    ['shift copies', 'my $x = shift; $x++; return show($x, @_)'],
    ['@_ still aliases', 'my ($x) = @_; $_[0] = "set"; return show($x, @_)'],
    ['after shift $_[0] is the next', 'my $x = shift; $_[0] = "next"; return show($x, @_)'],
    ['shift again in the body', 'my $x = shift; my $y = 1; my $z = shift; return show($x, $y, $z, @_)'],
    ['caller sees the arguments', 'my $x = shift; return show($x, "|", args_seen())'],
    ['caller sees the whole list', 'my ($x, $y) = @_; return show($x, $y, "|", args_seen())'],
    ['&name; passes @_', 'my $x = shift; return show($x, "|", &inner_args)'],
    ['&name; after a list', 'my ($x, $y) = @_; return show($x, $y, "|", &inner_args)'],
    ['goto &sub', 'my $x = shift; goto &inner_args'],
    ['string eval sees both', 'my ($x, $y) = @_; return eval q{show($x, $y, "|", @_)}'],
    ['closure sees the lexical', 'my $x = shift; my $f = sub { "in $x" }; return $f->()'],
    ['wantarray', 'my $x = shift; return (wantarray ? "list" : "scalar") . " $x"'],
    ['references kept', 'my ($x, $y) = @_; return show(ref($x), ref($y), ref($x) ? scalar(@$x) : "-")'],
    ['the lexical is fresh', 'my $x = shift; my $was = defined $x ? "d" : "u"; return show($was, $x)'],
    ['local after binding', 'my $x = shift; local $G = "in"; return show($x, $G)'],
    ['die after binding', 'my $x = shift; die "died with $x\n" if $x eq "die"; return $x'],
    # Bodies that cannot reach @_ past the binding: the call makes none, and what they see is the same.
    ['nothing reads @_ after a shift', 'my $x = shift; return show($x)'],
    ['nothing reads @_ after a list', 'my ($x, $y) = @_; return show($x, $y)'],
    ['caller in DB after two shifts', 'my $x = shift; my $y = shift; return show($x, $y, "|", args_seen())'],
    ['caller in DB from the body', 'my $x = shift; package DB; my @c = caller(0); return main::show($x, "|", @DB::args)'],
    ['a call with an empty list', 'my $x = shift; return show($x, "|", inner_args())'],
    ['a call with its own list', 'my ($x, $y) = @_; return show($x, "|", inner_args($y, $x))'],
    ['a sort sub reads @_', 'my $x = shift; local @Seen; my @s = sort by_args 2, 1; return show($x, "|", @Seen)'],
    ['a sort sub by reference', 'my ($x) = @_; local @Seen; my $c = \&by_args; my @s = sort $c 2, 1; return show($x, "|", @Seen)'],
    ['@_ by its name at run time', 'my $x = shift; no strict "refs"; my $n = "_"; return show($x, "|", @{$n})'],
    ['@_ through a glob reference', 'my $x = shift; my $g = \*_; return show($x, "|", @{*$g})'],
    ['the glob\'s array slot', 'my $x = shift; my $g = \*_; return show($x, "|", @{*{$g}{ARRAY}})'],
    ['&name; in a closure', 'my $x = shift; my $c = sub { &inner_args }; return show($x, "|", $c->(5))'],
    ['shift in a closure', 'my $x = shift; my $c = sub { my $y = shift; "$x $y" }; return $c->(6)'],
    ['a closure reading $_[0]', 'my $x = shift; my $c = sub { $_[0] }; return show($x, "|", $c->(7))'],
    ['do FILE', 'my $x = shift; return show($x, "|", do $ArgsFile)'],
    ['goto LABEL', 'my $x = shift; goto THERE; return "skipped"; THERE: return show($x)'],
    ['a format', 'my $x = shift; open my $fh, ">", $FormatFile or die; my $old = select $fh; $~ = "ARGS"; write; select $old; close $fh; open $fh, "<", $FormatFile or die; my $line = <$fh>; chomp $line; return show($x, "|", $line)'],
    ['$_ and a foreach', 'my $x = shift; my $t = ""; for (1, 2) { $t .= $_ } local $_ = "u"; return show($x, $t, $_)'],
    ['a pattern with code', 'my $x = shift; my $n = 0; "ab" =~ /a(?{ $n = scalar(@_) })b/; return show($x, $n)'],
    ['working lexicals', 'my ($x, $y) = @_; my $s = ($x // 0) . "+" . ($y // 0); my $t = "[$s]"; return $t'],
    ['working lexicals start undefined', 'my $x = shift; my $s; my @l; my %h; return show($s, scalar(@l), scalar(%h) ? 1 : 0, $x)'],
    ['a lexical returned in list context', 'my $x = shift; my @l = (1, $x, @_); my %h = (k => $x); return (@l, %h)'],
    ['a reference to a lexical returned', 'my $x = shift; my $s = "s" . ($x // "u"); my $r = \$s; return $$r'],
    ['a lexical under a modifier', 'my $x = shift; my $s = "set" if defined $x; my $t = 1; return show($s, $t)'],
    ['a lexical in a condition', 'my $x = shift; defined $x and my $s = "d$x"; my $t = 2; return show($s, $t)'],
    ['a lexical in a string eval', 'my $x = shift; my $a = 1; my $r = eval q{my $e = "e"; $e . $a}; return show($r, $x)'],
    ['a lexical in a loop', 'my $x = shift; my $t = 0; for my $i (1 .. 3) { my $l = $i; $t += $l } return show($t, $x)'],
    ['many lexicals', 'my $x = shift; my ($a, $b, $c, $d, $e, $f, $g, $h, $i, $j, $k) = (1 .. 11); my $l = $k + 1; return show($a, $k, $l, $x)'],
    ['a lexical after a local', 'my $x = shift; my $a = "a"; local $G = "g"; my $b = "b"; return show($a, $b, $G, $x)'],
    ['nine bound', 'my ($a, $b, $c, $d, $e, $f, $g, $h, $i) = @_; my $k = "k"; return show($a, $b, $i, $k, scalar(@_))'],
    ['ten bound', 'my ($a, $b, $c, $d, $e, $f, $g, $h, $i, $j) = @_; my $k = "k"; return show($a, $b, $j, $k, scalar(@_))'],
    ['shifts and a list past the record', 'my $a = shift; my $b = shift; my ($c, $d, $e, $f, $g, $h, $i, $j) = @_; return show($a, $b, $c, $j)'],
    # Two or more leading shifts, each lexical bound wherever it lies in the pad.
    ['two shifts, nothing reads @_', 'my $x = shift; my $y = shift; return show($x, $y)'],
    ['two shifts then a list', 'my $x = shift; my $y = shift; my ($z, $w) = @_; return show($x, $y, $z, $w, "|", @_)'],
    ['two shifts, @_ read later', 'my $x = shift; my $y = shift; my $t = "$x"; return show($t, $y, scalar(@_), $_[0])'],
    ['two shifts, a third in the body', 'my $x = shift; my $y = shift; my $t = 1; my $z = shift; return show($x, $y, $z, "|", @_)'],
    ['two shifts, copies', 'my $x = shift; my $y = shift; $x .= "!"; $y = 9; return show($x, $y, @_)'],
    ['two shifts, the caller in DB', 'my $x = shift; my $y = shift; package DB; my @c = caller(0); return main::show($x, $y, "|", @DB::args)'],
    ['two shifts, &name; passes the rest', 'my $x = shift; my $y = shift; return show($x, $y, "|", &inner_args)'],
    ['two shifts, a closure over both', 'my $x = shift; my $y = shift; my $f = sub { show($x, $y) }; return $f->()'],
    ['two shifts, a die', 'my $x = shift; my $y = shift; die "died with $x\n" if $x eq "die"; return show($x, $y)'],
);
our @Seen;
sub by_args { push @Seen, scalar(@_) . ":" . join("/", map { defined $_ ? $_ : 'u' } @_); $a <=> $b }
our $ArgsFile = "/tmp/sub_args_bind.$$.pl";
{
    open my $fh, ">", $ArgsFile or die "$ArgsFile: $!";
    print $fh 'join "/", scalar(@_), map { defined $_ ? $_ : "u" } @_;', "\n";
    close $fh;
}
our $FormatFile = "/tmp/sub_args_bind.$$.out";
END { unlink grep { defined } $ArgsFile, $FormatFile }
format ARGS =
@<<<<<<<<<<<<<<<<<<<
join "/", map { defined $_ ? $_ : 'u' } @_
.

sub args_seen {
    package DB;
    my @c = caller(1);
    return join "/", map { defined $_ ? $_ : 'u' } @DB::args;
}
sub inner_args { my ($p) = @_; return show("inner", $p, scalar(@_), @_) }

my @arglists = ([], [1], [1, 2], [1, 2, 3, 4], [undef, 'b'], ['die'], [[1, 2], {}], ['x', undef, 'z'],
                 [Noted->new("arg"), 2], [3, Noted->new("second"), \&show], [\*STDOUT, 2.5, \"text"]);

# The order in which a sub's end lets go of its top-level lexicals, bound or not, against the locals it
# made between them, by every way out: each body is compiled as it stands and behind a leading
# `my $unbound;`, and both must log what the last column says.
my @exits = (
    ['two lexicals after the binding', 'my ($o) = @_; my $a = Noted->new("a"); my $b = Noted->new("b"); return 1',
     'destroy b g=out;destroy a g=out'],
    ['a local before a lexical', 'my $o = shift; local $G = "in"; my $a = Noted->new("a"); return 1',
     'destroy a g=in'],
    ['a local between two lexicals',
     'my $o = shift; my $a = Noted->new("a"); local $G = "in"; my $b = Noted->new("b"); return 1',
     'destroy b g=in;destroy a g=out'],
    ['a die after the lexicals', 'my $o = shift; my $a = Noted->new("a"); local $G = "in"; die "out\n"',
     'destroy a g=out'],
    ['a closure keeps one', 'my $o = shift; my $a = Noted->new("a"); my $b = Noted->new("b"); $Keep = sub { $a }; 1',
     'destroy b g=out'],
    ['a reference keeps one', 'my $o = shift; my $a = Noted->new("a"); $KeepRef = \$a; my $b = Noted->new("b"); 1',
     'destroy b g=out'],
    ['an early return before a lexical', 'my $o = shift; my $a = Noted->new("a"); return 1 if $o; my $b = Noted->new("b"); 2',
     'destroy a g=out'],
    ['the bound lexical last', 'my ($o) = @_; undef $_[0]; my $a = Noted->new("a"); return 1',
     'destroy a g=out;destroy o g=out'],
    ['a nested block first', 'my $o = shift; { my $in = Noted->new("in"); } my $a = Noted->new("a"); return 1',
     'destroy in g=out;destroy a g=out'],
    ['three lexicals, the last first',
     'my $o = shift; my $a = Noted->new("a"); my $b = Noted->new("b"); my $c = Noted->new("c"); return 1',
     'destroy c g=out;destroy b g=out;destroy a g=out'],
    ['a last value', 'my $o = shift; my $a = Noted->new("a"); my $b = Noted->new("b"); 1',
     'destroy b g=out;destroy a g=out'],
    ['an array and a hash', 'my $o = shift; my @l = (Noted->new("l")); my %h = (k => Noted->new("h")); my $s = Noted->new("s"); 1',
     'destroy s g=out;destroy h g=out;destroy l g=out'],
    ['a local after two lexicals',
     'my $o = shift; my $a = Noted->new("a"); my $b = Noted->new("b"); local $G = "in"; my $c = Noted->new("c"); 1',
     'destroy c g=in;destroy b g=out;destroy a g=out'],
    ['a local in a nested block', 'my $o = shift; my $a = Noted->new("a"); { local $G = "in"; } my $b = Noted->new("b"); 1',
     'destroy b g=out;destroy a g=out'],
    ['more lexicals than the record holds',
     'my $o = shift; my @n = map { Noted->new($_) } "a" .. "c"; my ($d, $e, $f, $g, $h, $i, $j, $k, $l, $m) = map { Noted->new($_) } "d" .. "m"; 1',
     join(";", map { "destroy $_ g=out" } reverse "a" .. "m")],
    ['a lexical under a modifier', 'my $o = shift; my $a = Noted->new("a") if $o; my $b = Noted->new("b"); 1',
     'destroy b g=out;destroy a g=out'],
    ['a lexical in a condition', 'my $o = shift; $o and my $a = Noted->new("a"); my $b = Noted->new("b"); 1',
     'destroy b g=out;destroy a g=out'],
    ['a string eval\'s lexical', 'my $o = shift; my $a = Noted->new("a"); eval q{my $e = Noted->new("e"); 1}; push @log, "mid"; 1',
     'destroy e g=out;mid;destroy a g=out'],
    ['a loop\'s lexical', 'my $o = shift; my $a = Noted->new("a"); for my $i (1, 2) { my $l = Noted->new("l$i") } push @log, "mid"; 1',
     'destroy l1 g=out;destroy l2 g=out;mid;destroy a g=out'],
    ['a tied lexical', 'my $o = shift; tie my $t, "TiedNoted", "t"; my $b = Noted->new("b"); 1',
     'destroy b g=out;destroy tie t g=out'],
    ['a die through a local', 'my $o = shift; my $a = Noted->new("a"); local $G = "in"; my $b = Noted->new("b"); die "out\n"',
     'destroy b g=in;destroy a g=out'],
    ['goto &sub', 'my $o = shift; my $a = Noted->new("a"); my $b = Noted->new("b"); goto &after_goto',
     'destroy b g=out;destroy a g=out;target'],
);

plan(4 * scalar(@bodies) + 15 + 13 + 3 * scalar(@exits) + 13 + 7);

# The forms each body is compiled in: as it stands, unbound, and with a save entry before its lexicals.
my @forms = ('', 'my $unbound; ', 'local $Unlisted; ');

sub tidy { my $v = shift; $v = 'undef' unless defined $v; $v =~ s/\(eval \d+\)/(eval)/g; return $v }

for my $b (@bodies) {
    my ($what, $body) = @$b;
    my @code = map { my $c = eval "sub { $_$body }" or die $@; $c } @forms;
    my ($same, $first) = (1, '');
    for my $args (@arglists) {
        my @seen;
        for my $c (@code) {
            my @a = @$args;
            my $r = eval { scalar $c->(@a) };
            push @seen, tidy($r) . " " . tidy($@) . " (" . show(@a) . ")";
        }
        if (grep { $_ ne $seen[0] } @seen) {
            $first ||= "[" . show(@$args) . "]: " . join(" against ", map { "'$_'" } @seen);
            $same = 0;
        }
    }
    ok($same, "$what: the same results") or print "# $first\n";
    # In list context, and called again at once (the lexicals must start undefined each time).
    my @list = map { my $c = $_; my @l = eval { $c->(7, 8, 9) }; show(@l) . " " . tidy($@) } @code;
    is(join(" | ", @list), join(" | ", ($list[0]) x @list), "$what: the same in list context");
    my @again = map { my $c = $_; tidy(eval { scalar $c->() }) } @code;
    is(join(" | ", @again), join(" | ", ($again[0]) x @again), "$what: a call without arguments after one with them");
    # Through a named sub, as the usual calls are made.
    no strict 'refs';
    no warnings 'redefine';
    my @named;
    for my $c (@code) {
        *{"main::named_form"} = $c;
        push @named, tidy(eval { scalar named_form('n', 'm') });
    }
    is(join(" | ", @named), join(" | ", ($named[0]) x @named), "$what: called by name");
}

# A caller's variable passed in: the bound lexical is a copy, @_ is still an alias.
{
    sub bump_copy { my $x = shift; $x++; return $x }
    sub set_alias { my ($x) = @_; $_[0] = "written"; return $x }
    my $v = 5;
    is(bump_copy($v) . " $v", "6 5", "the bound lexical is a copy of the caller's variable");
    is(set_alias($v) . " $v", "5 written", "assigning to \$_[0] writes the caller's variable");
}

# A tied argument is fetched as the statements fetch it, once.
{
    tie my $t, 'Counted', 'tv';
    sub take_one { my $x = shift; return $x }
    sub take_list { my ($x, $y) = @_; return "$x $y" }
    is(take_one($t), 'tv', "a tied argument's value is bound");
    is(tied($t)->{fetches}, 1, "a tied argument is fetched once by a shift");
    tied($t)->{fetches} = 0;
    is(take_list($t, 'y'), 'tv y', "a tied argument in a list binding");
    is(tied($t)->{fetches}, 1, "a tied argument is fetched once by the list");
}

# Get magic on any argument, and magic on any bound lexical, leave the statements to run: the values, the
# fetches and the stores are as the statements make them, bound or not.
package Logged;
sub TIESCALAR { my ($class, $v) = @_; return bless { v => $v, log => [] }, $class }
sub FETCH { my $self = shift; push @{$self->{log}}, "fetch"; return $self->{v} }
sub STORE { my ($self, $v) = @_; push @{$self->{log}}, "store " . (defined $v ? $v : 'u'); $self->{v} = $v }
package main;
{
    my @magic = (
        ['two shifts, the second tied', 'my $x = shift; my $y = shift; return show($x, $y)', [0, 1]],
        ['two shifts, the first tied', 'my $x = shift; my $y = shift; return show($x, $y)', [1, 0]],
        ['one shift, a tied argument after it', 'my $x = shift; return show($x)', [0, 1]],
        ['one shift, a tied argument after it, @_ read', 'my $x = shift; return show($x, @_)', [0, 1]],
        ['a list, the last tied', 'my ($x, $y) = @_; return show($x, $y)', [0, 1]],
        ['three shifts, fewer arguments, one tied', 'my $x = shift; my $y = shift; my $z = shift; return show($x, $y, $z)', [1]],
    );
    for my $m (@magic) {
        my ($what, $body, $tied) = @$m;
        my @seen;
        for my $form (@forms) {
            my $code = eval "sub { $form$body }" or die $@;
            my @args = map { $_ } ('a', 'b', 'c')[0 .. $#$tied];
            my @objs;
            for my $i (0 .. $#$tied) {
                next unless $tied->[$i];
                push @objs, tie $args[$i], 'Logged', "t$i";
            }
            my $r = $code->(@args);
            push @seen, "$r " . join(",", map { @{$_->{log}} } @objs);
            untie $_ for @args;
        }
        is(join(" | ", @seen), join(" | ", ($seen[0]) x @seen), "$what: the same values and fetches");
    }
    # A bound lexical tied before the sub first runs, through a named sub compiled inside it; the next
    # call finds a fresh one.
    no warnings;
    my @tied_lex;
    for my $form (@forms) {
        my $name = "tied_lex_" . scalar(@tied_lex);
        eval "sub $name { $form" . 'my $x = shift; my $y = shift; return show($x, $y) . " " . (tied($y) ? join(",", @{tied($y)->{log}}) : "untied");'
            . " sub ${name}_tie { tie \$y, 'Logged', 'ty' } } 1" or die $@;
        no strict 'refs';
        &{"${name}_tie"}();
        push @tied_lex, &{$name}('p', 'q') . "; " . &{$name}('r', 's');
    }
    is(join(" | ", @tied_lex), join(" | ", ("p,q store q,fetch,fetch; r,s untied") x @tied_lex),
       "a tied second lexical takes the store as the statement makes it");
}

# A closure over a bound lexical keeps its own value across calls of the sub that made it.
{
    sub make_counter { my $start = shift; return sub { return $start++ } }
    my $c1 = make_counter(10);
    my $c2 = make_counter(20);
    $c1->() for 1 .. 3;
    my $c3 = make_counter(30);
    is(join(",", $c1->(), $c2->(), $c3->(), $c1->()), "13,20,30,14", "closures over a bound lexical keep their own values");
    sub ref_to { my ($x) = @_; return \$x }
    my $r1 = ref_to("a");
    my $r2 = ref_to("b");
    is("$$r1 $$r2", "a b", "a reference to a bound lexical keeps its value after the call");
}

# Recursion: each level has its own lexicals.
{
    sub down { my ($n, $acc) = @_; return $acc if $n == 0; my $r = down($n - 1, $acc . $n); return "$n<$r>" }
    is(down(3, ""), "3<2<1<321>>>", "recursive calls keep their own bound lexicals");
    sub fibr { my $n = shift; return $n < 2 ? $n : fibr($n - 1) + fibr($n - 2) }
    is(fibr(15), 610, "a recursive shift binding");
}

# When a bound lexical lets go of its value: at the sub's end, the last first, after what the body saved.
{
    @log = ();
    sub hold_two { my ($p, $q) = @_; undef $_[0]; undef $_[1]; push @log, "body"; return 1 }
    my ($a, $b) = (Noted->new("p"), Noted->new("q"));
    hold_two($a, $b);
    push @log, "after";
    is(join(";", @log), "body;destroy q g=undef;destroy p g=undef;after", "bound lexicals are released at the end, the last first");

    @log = ();
    $G = "out";
    sub hold_local { my ($o) = @_; undef $_[0]; local $G = "in"; return 1 }
    my $c = Noted->new("o");
    hold_local($c);
    is(join(";", @log), "destroy o g=out", "a bound lexical is released after the body's local is undone");

    @log = ();
    sub hold_die { my ($o) = @_; undef $_[0]; die "out\n" }
    my $d = Noted->new("d");
    eval { hold_die($d) };
    push @log, "caught";
    is(join(";", @log), "destroy d g=out;caught", "a die out of the sub releases the bound lexical");

    @log = ();
    sub hold_goto { my ($o) = @_; undef $_[0]; goto &after_goto }
    sub after_goto { push @log, "target"; return 1 }
    my $e = Noted->new("e");
    hold_goto($e);
    is(join(";", @log), "destroy e g=out;target", "goto &sub releases the bound lexical before the target runs");

    # A bound or loop lexical holding a reference to what the caller still holds lets go of its count.
    @log = ();
    sub take_ref { my $o = shift; return ref $o }
    {
        my $r = Noted->new("r");
        take_ref($r) for 1 .. 3;
        for my $i (1 .. 3) { my $copy = $r; }
        push @log, "held";
    }
    push @log, "left";
    is(join(";", @log), "held;destroy r g=out;left", "a lexical's reference to a shared value is released at its end");
    $G = undef;
}

# Subs entered by native code, each binding its arguments and then reading nothing of @_ but through a sort
# sub without a prototype (which sees the current @_): each is given its own @_, made when the sort asks.
# Beside them, subs that read @_ themselves, called from a sub that made no @_.
{
    package ArgsTie;
    sub TIESCALAR { my ($class) = @_; return bless {}, $class }
    sub FETCH { my ($self) = @_; local @main::Seen; my @s = sort main::by_count 2, 1; return "fetch @main::Seen" }
    sub STORE { my ($self, $v) = @_; local @main::Seen; my @s = sort main::by_count 2, 1; $main::Stored = "store $v @main::Seen" }
    package ArgsTieRaw;
    sub TIESCALAR { my ($class) = @_; return bless {}, $class }
    sub FETCH { return "fetch " . scalar(@_) . " " . ref($_[0]) }
    sub STORE { $main::Stored = "store " . scalar(@_) . " $_[1]" }
    package ArgsOv;
    use overload '+' => sub { my ($l, $r, $swap) = @_; local @main::Seen; my @s = sort main::by_count 2, 1; return "plus @main::Seen" },
        '-' => sub { return "minus " . scalar(@_) . " $_[1]" };
    sub new { my ($class) = @_; return bless {}, $class }
    sub DESTROY { my ($self) = @_; local @main::Seen; my @s = sort main::by_count 2, 1; push @main::log, "destroy @main::Seen" }
    package ArgsOvRaw;
    sub new { return bless {}, $_[0] }
    sub DESTROY { push @main::log, "destroy " . scalar(@_) . " " . ref($_[0]) }
    package main;
}
sub by_count { push @Seen, scalar(@_); $a <=> $b }
our $Stored;
{
    sub read_tied { my ($t) = @_; return $$t }
    sub write_tied { my $t = shift; my $v = shift; $$t = $v; return 1 }
    sub add_to { my $o = shift; return $o + 5 }
    sub minus_from { my $o = shift; return $o - 5 }
    sub drop_it { my $o = shift; undef $o; return 1 }
    tie my $t, 'ArgsTie';
    is(read_tied(\$t, 'x'), 'fetch 1', q{a tie method's sort sub sees the method's @_});
    write_tied(\$t, 'v', 'w');
    is($Stored, 'store v 2', q{a STORE's sort sub sees its @_});
    tie my $r, 'ArgsTieRaw';
    is(read_tied(\$r, 'x'), 'fetch 1 ArgsTieRaw', q{a FETCH reading @_ gets its own, from a sub that made none});
    write_tied(\$r, 'v', 'w');
    is($Stored, 'store 2 v', q{a STORE reading @_ gets its own});
    my $o = ArgsOv->new;
    is(add_to($o, 'extra'), 'plus 3', "an overload handler's sort sub sees all three of its arguments");
    is(minus_from($o, 'extra'), 'minus 3 5', q{an overload handler reading @_ gets its own});
    @log = ();
    drop_it(ArgsOv->new, 'extra');
    is(join(";", @log), 'destroy 1', q{DESTROY's sort sub sees its @_});
    @log = ();
    drop_it(ArgsOvRaw->new, 'extra');
    is(join(";", @log), 'destroy 1 ArgsOvRaw', q{DESTROY reading @_ gets the object alone});
    sub sort_named { my $x = shift; local @Seen; my @s = sort by_args 3, 1, 2; return join ";", @Seen }
    is(sort_named('a', 'b', 'c'), join(";", ('2:b/c') x 3), q{a named sort sub sees the sub's @_ at every comparison});
    local *ArgsAlias = *_;
    sub via_alias { my $x = shift; return join ",", $x, @ArgsAlias }
    is(via_alias(1, 2, 3), '1,2,3', q{another name of the glob of @_ reads the call's @_});
}
# Another name for the glob of @_ made while calls that made no @_ are running: each of them reads its own
# through the name afterwards, as a caller's @_ comes back when the call that aliased it ends.
{
    local (*Later, *Later2);
    sub alias_it { *Later = *_; return 1 }
    sub alias_deeper { my ($p, $q) = @_; alias_it(); return show($p, $q, "|", @Later) }
    sub alias_mid { my $x = shift; my $r = alias_deeper($x, 'd'); return show($x, "|", @Later, "|", $r) }
    is(alias_mid(1, 2, 3), '1,|,2,3,|,1,d,|,1,d', 'an alias made two calls down reads each call\'s own @_');
    sub alias_copy { my $x = shift; my $g = *_; *Later2 = $g; return show($x, "|", @Later2, "|", $Later2[0]) }
    is(alias_copy(4, 5), '4,|,5,|,5', 'an alias made through a copy of the glob');
    sub local_glob { my $x = shift; local *_ = [8, 9]; return show($x, "|", &inner_args) }
    is(local_glob(1, 2), '1,|,inner,8,2,8,9', 'a localised glob of @_ is what &name; passes');
}

# The lexicals a call's record holds: a closure made over one keeps it, the next call gets a fresh one;
# each level of a recursion has its own; a die through the levels releases each, the innermost first;
# a sort sub's lexicals go after each comparison; an exit releases them before the program ends.
{
    sub make_listed { my $start = shift; my $n = $start * 2; my @seen = ($n); return sub { push @seen, $n++; "@seen" } }
    my $c1 = make_listed(5);
    my $c2 = make_listed(50);
    $c1->() for 1 .. 2;
    is(join(",", $c1->(), $c2->(), make_listed(7)->()), "10 10 11 12,100 100,14 14",
       "closures over a held lexical keep their own across calls");
    sub ref_listed { my $v = shift; my $s = "<$v>"; return \$s }
    my @refs = map { ref_listed($_) } 1 .. 3;
    is(join(",", map { $$_ } @refs), "<1>,<2>,<3>", "a reference to a held lexical keeps its value after the call");

    sub deep_sum { my $n = shift; my $here = $n * 10; my $rest = $n ? deep_sum($n - 1) : ""; return "$here.$rest" }
    is(deep_sum(3), "30.20.10.0.", "each level of a recursion has its own held lexicals");

    @log = ();
    $G = "out";
    sub deep_noted {
        my $d = shift;
        my $x = Noted->new("x$d");
        die "bottom\n" unless $d;
        deep_noted($d - 1);
        push @log, "not reached";
    }
    eval { deep_noted(2) };
    push @log, "caught $@";
    is(join(";", @log), "destroy x0 g=out;destroy x1 g=out;destroy x2 g=out;caught bottom\n",
       "a die through the levels releases each level's held lexicals, the innermost first");

    @log = ();
    sub deep_local { my $d = shift; my $x = Noted->new("x$d"); local $G = "in$d"; my $y = Noted->new("y$d"); deep_local($d - 1) if $d; 1 }
    deep_local(1);
    is(join(";", @log), "destroy y0 g=in0;destroy x0 g=in1;destroy y1 g=in1;destroy x1 g=out",
       "each level releases its lexicals against its own local");

    @log = ();
    sub by_number { push @log, "new"; my $t = Noted->new("t"); push @log, "cmp"; return $a <=> $b }
    my @sorted = sort by_number 3, 1, 2;
    push @log, "sorted";
    like(join(";", @log), qr/^(?:new;cmp;destroy t g=out;)+sorted$/, "a sort sub's lexical goes after each comparison");
    is("@sorted", "1 2 3", "and the sort is right");

    @log = ();
    for my $i (1) {
        my @s = eval { sort { my $t = Noted->new("t$a"); push @log, "cmp"; next } 2, 1 };
        push @log, "after";
    }
    like(join(";", @log), qr/^cmp;destroy t\d g=out;after$/, "a sort block left by next releases its lexical");

    # As many bound lexicals as a call's record holds, and one more (bound by the statements then): the
    # lexicals after them and the bound ones go in the same order.
    for my $n (9, 10) {
        my @names = map { "p$_" } 1 .. $n;
        my $code = eval 'sub { my (' . join(", ", map { "\$$_" } @names) . ') = @_; undef $_ for @_; '
            . 'my $x = Noted->new("x"); my $y = Noted->new("y"); 1 }' or die $@;
        @log = ();
        $code->(map { Noted->new($_) } @names);
        push @log, "after";
        is(join(";", @log), join(";", map({ "destroy $_ g=out" } "y", "x", reverse @names), "after"),
           "$n lexicals bound to the arguments are released last, the last first");
    }

    @log = ();
    sub last_out { my $o = shift; my $a = Noted->new("a"); no warnings; last; }
    for my $i (1) { last_out(1); push @log, "not reached" }
    push @log, "after";
    is(join(";", @log), "destroy a g=out;after", "a sub left by last releases its held lexical");
    $G = undef;

    # Run as programs of their own: an exit from the sub, and one from a destructor its end runs (the
    # lexicals not yet released are released once, by the exit).
    my $head = <<'CODE';
package Noted;
sub new { my ($class, $name) = @_; return bless { name => $name }, $class }
sub DESTROY { print "destroy $_[0]{name}\n"; exit 4 if $_[0]{name} eq "exit" }
package main;
END { print "end\n" }
CODE
    my @programs = (
        ['an exit releases the held lexicals, then the END blocks run',
         'sub leave { my $o = shift; my $a = Noted->new("a"); local $main::G = 1; my $b = Noted->new("b"); exit 3 } leave(1);',
         "destroy b\ndestroy a\nend\n", 3],
        ['an exit from a destructor the end runs releases the rest once',
         'sub leave { my $o = shift; my $a = Noted->new("a"); my $x = Noted->new("exit"); my $c = Noted->new("c"); 1 } leave(1); print "not reached\n";',
         "destroy c\ndestroy exit\ndestroy a\nend\n", 4],
    );
    for my $p (@programs) {
        my ($what, $code, $want, $want_status) = @$p;
        my $file = "/tmp/sub_args_bind_$$.tn";
        open my $fh, '>', $file or die "$file: $!";
        print $fh $head, $code, "\n";
        close $fh;
        my $out = `$^X $file`;
        my $status = $? >> 8;
        unlink $file;
        is("${out}status $status", "${want}status $want_status", $what);
    }
}

# The order in which a sub's end lets go of its top-level lexicals, bound or not (tested at the end).
our ($Keep, $KeepRef);
{
    for my $x (@exits) {
        my ($what, $body, $want) = @$x;
        for my $form (@forms) {
            my $code = eval "sub { $form$body }" or die $@;
            ($Keep, $KeepRef) = ();
            $G = "out";
            @log = ();
            my $arg = Noted->new("o");
            eval { $code->($arg) };
            push @log, "after";
            my $got = join ";", @log;
            ($Keep, $KeepRef, $arg) = ();
            is($got, "$want;after", "$what" . ($form =~ /local/ ? ", with save entries" : $form ? ", unbound" : ""));
        }
    }
    $G = undef;
}
done();
