# glob and <PATTERN>: names in list and scalar context, braces, ~, several patterns, patterns that match
# nothing, no shell ever seeing a pattern, objects overloading <>, glob subs that override the operator,
# tainted names, and the built-in operator that a program keeps when the globbing module has no csh_glob
# (its taint check, overloaded <>, and a pattern's quotes never reaching the shell).
use Testkit;
plan(23);

my $dir = "/tmp/tarn-io-glob-$$";
mkdir($dir) or die "mkdir: $!";
for my $name ("a.c", "b.c", "x.h", "q;x") {
    open(my $out, ">", "$dir/$name") or die "create $name: $!";
    close $out;
}
my $tarn = $^X =~ m{^/} ? $^X : "$ENV{PWD}/$^X";
chdir($dir) or die "chdir: $!";

my $p = "*.c";
my @cases = (
    [join(" ", glob("*.c")), "a.c b.c", "glob gives the matching names, sorted"],
    [join(" ", <*.c>), "a.c b.c", "so does <PATTERN>"],
    [join(" ", <${p}>), "a.c b.c", "<PATTERN> interpolates"],
    [join(" ", glob("$dir/*.h")), "$dir/x.h", "a pattern with a directory gives paths"],
    [join(" ", glob("{b,a}.c")), "b.c a.c", "braces expand in the order written"],
    [join(" ", glob("  *.h a.c ")), "x.h a.c", "white space separates patterns, each expanded on its own"],
    [join(" ", glob("*.zz")), "", "a wildcard that matches nothing gives no names"],
    [join(" ", glob("none.c")), "none.c", "a name without wildcards comes back as itself"],
    [join(" ", glob("q;x*")), "q;x", "shell characters in a name are only characters"],
);
is($_->[0], $_->[1], $_->[2]) for @cases;

{
    local $ENV{HOME} = $dir;
    is(join(" ", glob("~/*.h")), "$dir/x.h", "~ is the home directory");
}
{
    local $_ = "*.h";
    is(join(" ", glob), "x.h", "glob without a pattern globs \$_");
}

for my $round (1, 2) {
    my @seen;
    while (my $name = glob("*.c")) {
        push @seen, $name;
    }
    is("@seen", "a.c b.c", "scalar context gives one name a call, then ends (round $round)");
}
my $first = glob("*.h");
my $second = glob("*.h");
ok($first eq "x.h" && $second eq "x.h", "two glob ops iterate apart: each gives the first name");

glob('$(touch made-by-shell) `touch made-by-backticks`');
ok(!-e "made-by-shell" && !-e "made-by-backticks", "no shell runs a pattern");

{
    package Overloaded;
    use overload "<>" => sub { "iterated " . ${$_[0]} }, '""' => sub { "a.c" };
}
my $obj = bless \(my $x = "object"), "Overloaded";
is(scalar(glob($obj)), "a.c", "the globbing module globs an object overloading <> by its string");
{
    package Stringy;
    use overload '""' => sub { "b.c" };
}
is(join(" ", glob(bless {}, "Stringy")), "b.c", "an object without <> is globbed by its string");

my $out = `$tarn -e 'BEGIN { *CORE::GLOBAL::glob = sub { "mine(\$_[0])" } } print glob("*.c"), <x*>'`;
is($out, "mine(*.c)mine(x*)", "an imported CORE::GLOBAL::glob is called in place of the operator");

$out = `$tarn -T -e 'my \@names = glob("*.c"); print "\@names ", (eval { kill 0, \$\$ . substr(\$names[0], 0, 0); 1 } ? "clean" : "tainted"), "\n"' 2>&1`;
is($out, "a.c b.c tainted\n", "under taint checks the names are tainted");

# The built-in operator: the module counts as loaded and defines no csh_glob.
my $builtin = q{BEGIN { $INC{"Wildpath.tmd"} = 1 }};
$out = `$tarn -T -e '$builtin my \@names = glob("*.c"); print "listed\n"' 2>&1`;
ok(index($out, "Insecure dependency in glob while running with -T switch") == 0,
    "the built-in glob fails under taint checks");
$out = `$tarn -e '$builtin package O; use overload "<>" => sub { "iterated" }; package main; print scalar(glob(bless {}, "O"))'`;
is($out, "iterated", "the built-in glob gives the result of an object overloading <>");
open(my $prog, ">", "quote.tn") or die "quote.tn: $!";
print $prog "$builtin print glob(q{x'; touch made-by-quote; '});\n";
close $prog;
$out = `$tarn quote.tn 2>&1`;
ok(!-e "made-by-quote" && !-e "; touch made-by-quote; ", "a quote in a pattern does not end the shell's quoting");
is(join(" ", Wildpath::bsd_glob("*.c")), "a.c b.c", "the operator loaded the globbing module");

chdir("/");
unlink(map { "$dir/$_" } "a.c", "b.c", "x.h", "q;x", "quote.tn");
rmdir($dir);
done();
