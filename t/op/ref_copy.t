# A reference copied into a scalar, over every earlier content of the scalar (never set, an integer, an
# integer since undefined, an unsigned integer, a float, a string, another reference, a weak reference, a
# read-only value, a tied scalar) and every way a copy is made (assignment, a sub's `my $x = shift` and
# `my ($x) = @_`, a list assignment, a stored hash element, a returned value, lexical or weak reference):
# the copy refers to the same thing, holds one count of it and gives it back when it goes, holds a strong
# reference, and carries the flags a copy made the same way into a scalar never set carries, whatever it
# held before.
use Testkit;
use Innards;
use Scalar::Util qw(weaken isweak refaddr);

{
    package Counted;
    our $stores = 0;
    sub TIESCALAR { my ($class, $v) = @_; bless \$v, $class }
    sub FETCH { ${$_[0]} }
    sub STORE { $stores++; ${$_[0]} = $_[1] }
}

sub refcnt { Innards::svref_2object($_[0])->REFCNT }
# Every flag but the body's type, which a copy does not choose.
sub flags { Innards::svref_2object(\$_[0])->FLAGS & ~0xff }

my $old_target = [0];
my @befores = (
    ['never set', sub { }],
    ['an integer', sub { $_[0] = 42 }],
    ['an integer since undefined', sub { $_[0] = 42; undef $_[0] }],
    ['an integer read as text', sub { $_[0] = 42; my $t = "$_[0]" }],
    ['an unsigned integer', sub { $_[0] = 18446744073709551615 }],
    ['a float', sub { $_[0] = 1.5 }],
    ['a string', sub { $_[0] = "text" }],
    ['another reference', sub { $_[0] = $old_target }],
    ['a weak reference', sub { $_[0] = $old_target; weaken($_[0]) }],
    ['a copy of the same reference', sub { $_[0] = $_[1] }],
);

# The ways of copying $SRC into a lexical that $before prepared; each calls $check with the copy's reference
# while the copy lives. In a sub, the lexical was prepared by an earlier call that left the earlier content
# in it for the sub's end to clear.
our $SRC;
# The way of copying the result of the sub $f.
sub returned_by {
    my ($f) = @_;
    return sub {
        my ($before, $check) = @_;
        my $d;
        $before->($d, $SRC);
        $d = $f->();
        $check->(\$d);
    };
}
my @ways = (
    ['an assignment', sub { my ($before, $check) = @_; my $d; $before->($d, $SRC); $d = $SRC; $check->(\$d) }],
    ['a shift', sub {
        my ($before, $check) = @_;
        my $f = sub { my $d = shift; $_[0]->(\$d) if $_[0] };
        {
            my $prior;
            $before->($prior, $SRC);
            $f->($prior);
        }
        $f->($SRC, $check);
    }],
    ['a list of arguments', sub {
        my ($before, $check) = @_;
        my $f = sub { my ($d, $c) = @_; $c->(\$d) if $c };
        {
            my $prior;
            $before->($prior, $SRC);
            $f->($prior);
        }
        $f->($SRC, $check);
    }],
    ['a list assignment', sub { my ($before, $check) = @_; my ($d, $e); $before->($d, $SRC); ($d, $e) = ($SRC, 1); $check->(\$d) }],
    ['a hash element', sub { my ($before, $check) = @_; my %h = (k => undef); $before->($h{k}, $SRC); $h{k} = $SRC; $check->(\$h{k}) }],
    ['a returned value', returned_by(sub { return $SRC })],
    ['a returned lexical', returned_by(sub { my $r = $SRC; $r })],
    ['a returned weak reference', returned_by(sub { my $w = $SRC; weaken($w); return $w })],
);

my @targets = (['an array', [1, 2]], ['a hash', { a => 1 }], ['code', sub { 7 }], ['an object', bless({}, 'Thing')],
    ['a scalar', \"x"]);

plan(@ways * @befores * @targets + 4);
for my $way (@ways) {
    for my $before (@befores) {
        for my $t (@targets) {
            local $SRC = $t->[1];
            my @bad;
            my $count = refcnt($SRC);
            # the flags of a copy made the same way into a scalar never set
            my $ref_flags;
            $way->[1]->($befores[0][1], sub { $ref_flags = flags(${ $_[0] }) });
            my $checked = 0;
            $way->[1]->($before->[1], sub {
                my ($dref) = @_;
                $checked++;
                push @bad, 'not the same referent' unless ref $$dref && refaddr($$dref) == refaddr($SRC);
                push @bad, 'counts ' . (refcnt($SRC) - $count) . ' more, not one' unless refcnt($SRC) == $count + 1;
                push @bad, sprintf('flags %x, not %x', flags($$dref), $ref_flags) unless flags($$dref) == $ref_flags;
                push @bad, 'weak' if isweak($$dref);
                push @bad, 'numifies to another address' unless $$dref + 0 == refaddr($SRC);
                push @bad, 'stringifies otherwise' unless "$$dref" eq "$SRC";
            });
            push @bad, 'not checked' unless $checked == 1;
            push @bad, 'the count is not given back' unless refcnt($SRC) == $count;
            is("@bad", '', "$way->[0] into $before->[0]: $t->[0]");
        }
    }
}
is(refcnt($old_target), 1, 'the references held before were let go');

# A read-only scalar refuses the copy; a tied one stores it through its class.
{
    my $src = [1];
    dies_like(sub { my $ro; Internals::SvREADONLY($ro, 1); $ro = $src }, qr/^Modification of a read-only value/,
        'a read-only scalar');
    our $tied;
    tie $tied, 'Counted', 0;
    $tied = $src;
    is($Counted::stores . ' ' . (refaddr(tied($tied)->FETCH) == refaddr($src) ? 'same' : 'other'), '1 same',
        'a tied scalar stores the reference');
    untie $tied;
    # the copy of a weak reference is strong: the referent outlives its last strong holder
    my $strong = [5];
    my $weak = $strong;
    weaken($weak);
    my $copy = $weak;
    undef $strong;
    is(ref $copy && $copy->[0], 5, 'a copy of a weak reference keeps its referent');
}
done();
