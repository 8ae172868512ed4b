# Method calls on a constant class name: a call site that has run before gives what a call site running for the
# first time gives, across packages made and deleted, @ISA changes, methods defined later, AUTOLOAD, can,
# SUPER:: and a class name that is also a filehandle.
use Testkit;
local $SIG{__WARN__} = sub { };

# One call site per class name, made once and run again each time; a fresh site is compiled for every look.
my %site;
sub site_for {
    my ($class, $method) = @_;
    my $code = "sub { my \$r = eval { $class->$method }; defined \$r ? \$r : 'died: ' . ((\$@ =~ /^(.*?) at /)[0]) }";
    return $site{"$class $method"} ||= eval $code || die $@;
}
sub fresh {
    my ($class, $method) = @_;
    my $code = "sub { my \$r = eval { $class->$method }; defined \$r ? \$r : 'died: ' . ((\$@ =~ /^(.*?) at /)[0]) }";
    return (eval $code || die $@)->();
}
sub look {
    my ($what, $class, $want, $method) = @_;
    $method ||= "m";
    my $site = site_for($class, $method);
    my ($got, $again, $new) = ($site->(), $site->(), fresh($class, $method));
    ok(index($got, $want) == 0 && $again eq $got && $new eq $got, "$what ($got)");
}

my @cases = (
    # [what, set-up, class name, result before, the change, result after]
    ["a package made later", '', 'Later', "died: Can't locate object method \"m\" via package \"Later\"",
        'sub Later::m { "later" }', "later"],
    ["a package deleted", 'sub Gone::m { "gone" }', 'Gone', "gone",
        'delete $main::{"Gone::"}', "died: Can't locate object method \"m\" via package \"Gone\""],
    ["a package deleted and made again", 'sub Again::m { "first" } delete $main::{"Again::"}', 'Again', "died",
        'sub Again::m { "second" }', "second"],
    ["a nested package deleted", 'sub Outer::Inner::m { "inner" }', 'Outer::Inner', "inner",
        'delete $Outer::{"Inner::"}', "died: Can't locate object method \"m\" via package \"Outer::Inner\""],
    ["a package emptied", 'sub Emptied::m { "full" }', 'Emptied', "full",
        'undef %Emptied::', "died"],
    ["a name given with main::", 'sub Qual::m { "qualified" }', 'main::Qual', "qualified",
        'delete $main::{"Qual::"}', "died: Can't locate object method \"m\" via package \"main::Qual\""],
    ["a name given with a trailing ::", 'sub Trail::m { "trailing" }', 'Trail::', "trailing",
        'sub Trail::m { "redefined" }', "redefined"],
    ["a quoted name", 'sub Quoted::m { "quoted" }', '"Quoted"', "quoted",
        '*Quoted::m = sub { "assigned" }', "assigned"],
    ["\@ISA changed", 'sub Mom::m { "mom" } sub Dad::m { "dad" } @Kid::ISA = ("Mom")', 'Kid', "mom",
        '@Kid::ISA = ("Dad")', "dad"],
    ["a parent's package deleted", 'sub Lost::m { "lost" } @Orphan::ISA = ("Lost")', 'Orphan', "lost",
        'delete $main::{"Lost::"}', "died"],
    ["a method defined later in the class", 'sub Base::m { "base" } @Late::ISA = ("Base")', 'Late', "base",
        'sub Late::m { "own" }', "own"],
    ["AUTOLOAD, then a real method", 'sub Auto::AUTOLOAD { "auto $Auto::AUTOLOAD" }', 'Auto',
        "auto Auto::m", 'sub Auto::m { "real" }', "real"],
    ["AUTOLOAD added later", 'sub NoAuto::other { 1 }', 'NoAuto', "died",
        'sub NoAuto::AUTOLOAD { "auto $NoAuto::AUTOLOAD" }', "auto NoAuto::m"],
    ["SUPER:: through \@ISA changed", 'sub P1::m { "p1" } sub P2::m { "p2" } @Sup::ISA = ("P1");'
        . ' package Sup; sub m { my $c = shift; "sup+" . $c->SUPER::m() }', 'Sup', "sup+p1",
        '@Sup::ISA = ("P2")', "sup+p2"],
    ["a universal method added", '', 'Plain', "died", 'sub UNIVERSAL::m { "universal" }', "universal"],
);

for my $c (@cases) {
    my ($what, $setup, $class, $before, $change, $after) = @$c;
    eval $setup;
    die $@ if $@;
    look("$what: before", $class, $before);
    eval $change;
    die $@ if $@;
    look("$what: after", $class, $after);
}
delete $UNIVERSAL::{m};

# can on a class name, before and after the method changes.
sub Can::m { "can one" }
my $can_site = sub { my $c = Can->can("m"); $c ? $c->() : "none" };
my @can = ($can_site->());
*Can::m = sub { "can two" };
push @can, $can_site->();
delete $Can::{m};
push @can, $can_site->();
ok("@can" eq "can one can two none", "can on a class name (@can)");

# A class name that becomes a filehandle: the handle's class answers from then on.
sub Handle::m { "class" }
look("a class name before it names a handle", "Handle", "class");
eval q{open Handle, "<", $0 or die "open: $!"; 1} or die $@;
look("and once it names an open handle", "Handle", "died: Can't locate object method \"m\" via package \"IO::File\"");
eval q{close Handle};
look("and after the handle is closed", "Handle", "died: Can't locate object method \"m\" via package \"IO::File\"");

# Objects and class names through one call site.
sub Mixed::m { "mixed " . (ref($_[0]) ? "object" : "name") }
my $mixed = sub { $_[0]->m };
my @mixed = map { $mixed->($_) } ("Mixed", bless({}, "Mixed"), "Mixed");
ok("@mixed" eq "mixed name mixed object mixed name", "objects and names through one site (@mixed)");

# A class freed and made again while a call site holds it.
for my $round (1 .. 3) {
    eval qq{sub Remade::m { "round $round" }};
    look("a class made again, round $round", "Remade", "round $round");
    undef %Remade::;
    delete $main::{"Remade::"};
}

done();
