# write: a handle's format printed through STDOUT, the top-of-page format and $%, page breaks by $= and $-,
# $~ and $^ naming other formats. The formats themselves print this test's "ok" lines.
my ($num, $what) = (0, "");
my $page_lines;
format STDOUT_TOP =
-- page @<
$%
.
format STDOUT =
ok @<< - @<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<
$num, $what
.
format TWO_LINES =
ok @<< - @<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<
$num, $what
-- second line of @<<<
$num
.
format LONG =
ok @<< - a long body, first line
$num
ok @<< - second line
$num + 1
ok @<< - third line, on the next page
$num + 2
ok @<< - fourth line
$num + 3
.
format OTHER_TOP =
-- other header, page @<
$%
.
sub t { my ($ok, $desc) = @_; $num++; print(($ok ? "ok" : "not ok") . " $num - $desc\n"); }
sub w { $num++; $what = shift; write; }

w("the first write runs the top format");
t($% == 1, "the page number is 1 after the first write");
t($- == 60 - 1 - 1, "lines left count the header and the body");
w("a second write stays on the page");
t($% == 1 && $- == 60 - 1 - 2, "still page 1, one line fewer left");
$- = 0;
w("with no lines left a new page begins");
t($% == 2, "setting \$- to 0 forced page 2");
$= = 4;
$- = 0;
w("a page of four lines");
t($% == 3 && $- == 4 - 1 - 1, "a new page of \$= lines");
$~ = "TWO_LINES";
w("a format named by \$~");
t($% == 3 && $- == 0, "two lines fill what is left of the page");
$~ = "STDOUT";
$^ = "OTHER_TOP";
$- = 0;
w("a header named by \$^");
t($% == 4, "page 4 under the other header");
$~ = "LONG";
$^ = "STDOUT_TOP";
$= = 3;
$- = 0;
$num++;
write;
$num += 3;
t($% == 6 && $- == 0, "a body longer than a page is printed in page-sized pieces");
$~ = "NOPE";
my $ok = eval { write; 1 };
t(!$ok && index($@, 'Undefined format "NOPE" called') == 0, "an undefined format dies");
$~ = "STDOUT";
print "1..$num\n";
