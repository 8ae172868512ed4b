# One call site in a loop while classes change around it: a change anywhere is seen by every call site's next
# call, whether it touches the class called on, an ancestor two levels up, an ancestor's parents, the universal
# class, or only an unrelated class; a class name and objects of two classes share the site.
do "./fixtures/cases.tn" or die "fixtures: $@ $!";
no warnings 'redefine';

sub call_m { my $inv = shift; my $r = eval { $inv->m }; defined $r ? $r : "died: " . ($@ =~ /^(.*?) at /)[0] }

# Two classes in turn while an unrelated class changes at every step.
sub TwoA::m { "a" }
sub TwoB::m { "b" }
my @got;
for my $i (1 .. 4) {
    push @got, call_m(bless {}, $i % 2 ? "TwoA" : "TwoB");
    eval qq{sub Unrelated::m$i { $i }};
}
case("two classes while another changes", "@got", "a b a b");

# An ancestor two levels up redefined mid-loop.
@Gp_P::ISA = ("Gp_R");
@Gp_C::ISA = ("Gp_P");
sub Gp_R::m { "root" }
@got = ();
for my $i (1 .. 3) {
    push @got, call_m(bless {}, "Gp_C");
    *Gp_R::m = sub { "root again" } if $i == 1;
    eval 'sub Gp_P::m { "parent" }' if $i == 2;
}
case("an ancestor two levels up, then one level up", "@got", "root root again parent");

# A parent's own parents changed.
sub PIsa_X::m { "x" }
sub PIsa_Y::m { "y" }
@PIsa_P::ISA = ("PIsa_X");
@PIsa_C::ISA = ("PIsa_P");
@got = ();
for my $i (1 .. 3) {
    push @got, call_m(bless {}, "PIsa_C");
    @PIsa_P::ISA = ("PIsa_Y") if $i == 1;
    @PIsa_P::ISA = () if $i == 2;
}
case("a parent's \@ISA changed", "@got", "x y died: Can't locate object method \"m\" via package \"PIsa_C\"");

# The universal class gains a method that an inherited one hides, then one nothing hides.
sub UHid_P::m { "parent" }
@UHid_C::ISA = ("UHid_P");
@got = ();
for my $i (1 .. 3) {
    push @got, call_m(bless {}, "UHid_C"), call_m("UHid_None");
    eval 'sub UNIVERSAL::m { "universal" }' if $i == 1;
    eval 'delete $UNIVERSAL::{m}' if $i == 2;
}
case("a universal method, hidden and not",
     join("|", @got),
     join("|", "parent", "died: Can't locate object method \"m\" via package \"UHid_None\" (perhaps you forgot to load \"UHid_None\"?)",
          "parent", "universal", "parent", "died: Can't locate object method \"m\" via package \"UHid_None\" (perhaps you forgot to load \"UHid_None\"?)"));

# A constant class name, redefined mid-loop, through one call site.
sub ConstName::m { "first" }
@got = ();
for my $i (1 .. 3) {
    push @got, ConstName->m;
    *ConstName::m = sub { "second" } if $i == 1;
}
case("a constant class name", "@got", "first second second");

# A method that redefines itself and its class's parents while it runs.
sub Self_P::m { "parent" }
sub SelfM::m { @SelfM::ISA = ("Self_P"); delete $SelfM::{m}; "own" }
@got = ();
push @got, call_m(bless {}, "SelfM") for 1 .. 2;
case("a method that removes itself", "@got", "own parent");

run_cases();
