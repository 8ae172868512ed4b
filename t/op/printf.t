# printf: the list formatted and written to the selected handle or to the one named
print "1..8\n";
my @cases = (
    ["ok %d - %s\n", [1, "printf to the selected handle"]],
    ['ok %2$d - %1$s' . "\n", ["explicit argument indexes", 2]],
    ["%s %d - %s%s", ["ok", 3, "a format with no newline", "\n"]],
    ["ok %s\n", ["4 - values after the last directive are left out", "ignored"]],
);
for my $c (@cases) {
    my ($fmt, $args) = @$c;
    printf $fmt, @$args;
}
printf STDOUT "ok %d - %s\n", 5, "printf to a named handle";
my $r = printf STDOUT "";
print $r ? "" : "not ", "ok 6 - printf returns true\n";
my @list = ("ok %d - %s\n", 7, "the format taken from a list");
printf @list;
my $fmt = "ok %d - %s\n";
printf {*STDOUT} $fmt, 8, "a handle in a block";
