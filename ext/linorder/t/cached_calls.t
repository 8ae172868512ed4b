# A call site in a loop over a diamond: switching the class's resolution order between its calls gives the
# method the new order finds, and switching back the old one; the class's parents changed under c3 too.
use Testkit;
use linorder;
plan(3);

sub Dia_A::m { "A" }
sub Dia_C::m { "C" }
@Dia_B::ISA = ("Dia_A");
@Dia_C::ISA = ("Dia_A");
@Dia_D::ISA = ("Dia_B", "Dia_C");
sub call_m { $_[0]->m }
my $d = bless {}, "Dia_D";
my @got;
for my $i (1 .. 4) {
    push @got, call_m($d);
    linorder::set_linorder("Dia_D", "c3") if $i == 1;
    linorder::set_linorder("Dia_D", "dfs") if $i == 3;
}
is("@got", "A C C A", "the order switched and back between calls");

linorder::set_linorder("Dia_D", "c3");
@got = (call_m($d));
@Dia_D::ISA = ("Dia_C", "Dia_B");
push @got, call_m($d);
*Dia_B::m = sub { "B" };
push @got, call_m($d);
is("@got", "C C C", "parents reordered, then a method in the later one");
@Dia_D::ISA = ("Dia_B", "Dia_C");
is(call_m($d), "B", "and the parents back");
