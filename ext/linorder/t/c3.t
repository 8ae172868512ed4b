# The C3 order of a table of hierarchies against python3's own method resolution order (which is C3),
# computed here for the same classes: diamonds, the classic inconsistent ones, and generated lattices of
# 50 classes. Then the functions that inspect and switch orders.
use Testkit;
use linorder;

# [name, [class, parents...], ...]: the classes of each hierarchy, every parent before its heirs.
my @tables = (
    ["single", [A1 => ()], [B1 => 'A1']],
    ["diamond", [A2 => ()], [B2 => 'A2'], [C2 => 'A2'], [D2 => 'B2', 'C2']],
    ["wide diamond", [A3 => ()], [B3 => 'A3'], [C3 => 'A3'], [E3 => 'A3'], [D3 => 'B3', 'C3', 'E3']],
    ["double diamond", [O4 => ()], [A4 => 'O4'], [B4 => 'O4'], [C4 => 'A4', 'B4'], [D4 => 'B4', 'A4'],
        [X4 => 'C4'], [Y4 => 'O4', 'A4']],
    ["the textbook lattice", [O5 => ()], [F5 => 'O5'], [E5 => 'O5'], [D5 => 'O5'], [C5 => 'D5', 'F5'],
        [B5 => 'D5', 'E5'], [A5 => 'B5', 'C5']],
    ["the second textbook lattice", [O6 => ()], [F6 => 'O6'], [E6 => 'O6'], [D6 => 'O6'], [C6 => 'D6', 'F6'],
        [B6 => 'E6', 'D6'], [A6 => 'B6', 'C6']],
    ["a parent before its ancestor", [Animal => ()], [Dog => 'Animal'], [Pet => 'Animal', 'Dog']],
    ["crossed orders", [X7 => ()], [Y7 => ()], [A7 => 'X7', 'Y7'], [B7 => 'Y7', 'X7'], [Z7 => 'A7', 'B7']],
    ["crossed below a root", [O8 => ()], [X8 => 'O8'], [Y8 => 'O8'], [A8 => 'X8', 'Y8'], [B8 => 'Y8', 'X8'],
        [Z8 => 'A8', 'B8']],
);

# Generated lattices: 50 classes each, every class with up to three earlier parents.
my $seed = 20261228;
sub rnd { $seed = ($seed * 1103515245 + 12345) % 2147483648; return $seed % $_[0] }
for my $g (1 .. 6) {
    my @classes;
    for my $i (0 .. 49) {
        my %parents;
        my $count = $i ? 1 + rnd(3) : 0;
        $parents{rnd($i)} = 1 for 1 .. $count;
        # most lattices list the nearer parents first, which C3 can mostly order; the last two mix them up
        my @p = $g <= 4 ? sort { $b <=> $a } keys %parents
                        : sort { ($a * 7 % 11) <=> ($b * 7 % 11) || $a <=> $b } keys %parents;
        @p = map { "G${g}_$_" } @p;
        push @classes, ["G${g}_$i", @p];
    }
    push @tables, ["lattice $g", @classes];
}

# python3's order of every class, or "inconsistent", as "class: order" lines.
my $py = "import sys\n";
for my $t (@tables) {
    my ($name, @classes) = @$t;
    $py .= "made = {}\nbad = set()\n";
    for my $c (@classes) {
        my ($class, @parents) = @$c;
        my $bases = join("", map { "made['$_'], " } @parents);
        my $cond = @parents ? join(" or ", map { "'$_' in bad" } @parents) : "False";
        $py .= "if $cond:\n    bad.add('$class'); print('$class: inconsistent')\nelse:\n"
             . "    try:\n        made['$class'] = type('$class', ($bases), {})\n"
             . "        print('$class: ' + ' '.join(k.__name__ for k in made['$class'].__mro__[:-1]))\n"
             . "    except TypeError:\n        bad.add('$class'); print('$class: inconsistent')\n";
    }
}
my $pyfile = "/tmp/linorder_c3_$$.py";
open(my $fh, ">", $pyfile) or die "$pyfile: $!";
print $fh $py;
close $fh;
my %want = map { /^(\S+): (.*)$/ ? ($1, $2) : () } `python3 $pyfile`;
unlink $pyfile;
ok(scalar(keys %want) > 300, "python3 gave an order for every class");
my @ordered = grep { /^G/ && $want{$_} ne "inconsistent" && $want{$_} =~ / .* .* / } keys %want;
my @refused = grep { /^G/ && $want{$_} eq "inconsistent" } keys %want;
ok(@ordered > 100 && @refused > 10, "the lattices hold both long orders and inconsistent classes")
    or print "# ", scalar(@ordered), " ordered, ", scalar(@refused), " inconsistent\n";

for my $t (@tables) {
    my ($name, @classes) = @$t;
    @{"$_->[0]::ISA"} = @$_[1 .. $#$_] for @classes;
    my ($same, $total, @diff) = (0, 0);
    for my $c (@classes) {
        my $class = $c->[0];
        my $got = eval { join(" ", @{linorder::get_linear_isa($class, 'c3')}) };
        # an heir of an inconsistent class fails with its ancestor's merge
        $got = "inconsistent" if !defined $got && $@ =~ /^Inconsistent hierarchy during C3 merge of class '/;
        $got = "error: $@" unless defined $got;
        $total++;
        if ($got eq $want{$class}) { $same++ } else { push @diff, "$class: got $got, python3 $want{$class}" }
    }
    is($same, $total, "$name: every class's C3 order is python3's") or print map { "# $_\n" } @diff[0 .. ($#diff > 4 ? 4 : $#diff)];
}

# The exact messages of the classic inconsistent hierarchies.
my @inconsistent = (
    ['Pet', "Inconsistent hierarchy during C3 merge of class 'Pet':\n\tcurrent merge results [\n\t\tPet,\n\t]\n\tmerging failed on 'Animal'"],
    ['Z7', "Inconsistent hierarchy during C3 merge of class 'Z7':\n\tcurrent merge results [\n\t\tZ7,\n\t\tA7,\n\t\tB7,\n\t]\n\tmerging failed on 'Y7'"],
    ['Z8', "Inconsistent hierarchy during C3 merge of class 'Z8':\n\tcurrent merge results [\n\t\tZ8,\n\t\tA8,\n\t\tB8,\n\t]\n\tmerging failed on 'Y8'"],
);
for my $c (@inconsistent) {
    my ($class, $msg) = @$c;
    eval { linorder::get_linear_isa($class, 'c3') };
    like($@, qr/^\Q$msg\E at /, "the croak for $class");
}

# The inspecting and switching functions.
is(join(",", @{linorder::get_linear_isa('No::Such')}), "No::Such", "a missing class stands for itself");
is(linorder::get_linorder('No::Such'), "dfs", "and is dfs");
is(linorder::get_pkg_gen('No::Such'), 0, "with generation 0");
ok(linorder::get_pkg_gen('D2') >= 1, "an existing class's generation is at least 1");
@Lone::ISA = ('Ghost', 'A2');
is(join(" ", @{linorder::get_linear_isa('Lone', 'c3')}), "Lone Ghost A2", "a parent without a package keeps its place");
is(join(" ", @{linorder::get_linear_isa('D2')}), "D2 B2 A2 C2", "the default order is depth-first");
linorder::set_linorder('D2', 'c3');
is(linorder::get_linorder('D2'), "c3", "set_linorder switches the class");
is(join(" ", @{linorder::get_linear_isa('D2')}), "D2 B2 C2 A2", "and its own order is C3");
dies_like(sub { linorder::set_linorder('D2', 'nope') }, qr/^Invalid linorder name: 'nope'/, "an unknown order");
dies_like(sub { linorder::get_linear_isa('D2', 'nope') }, qr/^Invalid linorder name: 'nope'/, "an unknown order asked for");
{
    package Switched;
    use linorder 'c3';
}
is(linorder::get_linorder('Switched'), "c3", "use linorder 'c3' switches the package");
ok(linorder::is_universal('UNIVERSAL'), "UNIVERSAL is universal");
@UNIVERSAL::ISA = ('UniBase');
ok(linorder::is_universal('UniBase'), "so is a class UNIVERSAL inherits from");
@UNIVERSAL::ISA = ();
ok(!linorder::is_universal('A2'), "another class is not");
is(join(",", sort @{linorder::get_isarev('A2')}), "B2,C2,D2,Lone", "the classes that inherit from A2");
is(join(",", @{linorder::get_isarev('No::Such')}), "", "none inherit from a missing class");
my $gen = linorder::get_pkg_gen('B2');
eval 'sub B2::added { 1 }';
ok(linorder::get_pkg_gen('B2') > $gen, "defining a method raises the generation");
dies_like(sub { &linorder::get_linear_isa() }, qr/^Usage: linorder::get_linear_isa\(classname \[, type \]\)/, "usage");
{
    @Rec::A::ISA = ('Rec::B');
    dies_like(sub { @Rec::B::ISA = ('Rec::A'); linorder::get_linear_isa('Rec::A', 'c3') }, qr/^Recursive inheritance detected in package 'Rec::[AB]'/,
        "a cycle croaks");
    @Rec::A::ISA = ();
}

done();
