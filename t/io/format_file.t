# write to files: a handle other than STDOUT chosen through select, its $~ and $^, page breaks by $= with
# $^L between pages, $% counting the pages, and the file's contents afterwards.
use Testkit;
plan(5);
sub slurp { my $f = shift; open(my $in, "<", $f) or die "read $f: $!"; local $/; my $s = <$in>; close $in; $s }

my $dir = "/tmp/tarn-io-format-$$";
mkdir($dir) or die "mkdir: $!";
our ($name, $qty);

format REPORT_TOP =
Page @<
$%
----
.
format REPORT =
@<<<<< @>>>
$name, $qty
.
format SUMMARY =
* @<<<<<
$name
.
open(REPORT, ">", "$dir/report") or die;
my $old = select(REPORT);
$= = 5;
for (1 .. 4) { ($name, $qty) = ("item$_", $_ * 10); write; }
$~ = "SUMMARY";
$name = "total";
write;
my ($page, $left) = ($%, $-);
select($old);
close REPORT;
is(slurp("$dir/report"),
   "Page 1\n----\nitem1    10\nitem2    20\nitem3    30\n"
   . "\fPage 2\n----\nitem4    40\n* total\n",
   "the selected handle's formats, a new page after \$= lines with a form feed before its top");
ok($page == 2 && $left == 1, "\$% and \$- of the selected handle count its pages and lines");
is(select(), "main::STDOUT", "select gives STDOUT back");

format ENTRY =
entry @<<<
$name
.
format ENTRY_TOP =
== top ==
.
open(my $fh, ">", "$dir/lexical") or die;
$old = select($fh);
$~ = "ENTRY";
$^ = "ENTRY_TOP";
$= = 3;
$^L = "-- next page --\n";
select($old);
for (qw(a b c)) { $name = $_; write $fh; }
close $fh;
is(slurp("$dir/lexical"), "== top ==\nentry a\nentry b\n-- next page --\n== top ==\nentry c\n",
   "write with a lexical handle uses the \$~, \$^, \$= and \$^L set while it was selected");
$^L = "\f";

open(OUT, ">", "$dir/default") or die;
format OUT =
@>>>>> right
$name
.
$name = "x";
write OUT;
close OUT;
is(slurp("$dir/default"), "     x right\n", "a handle's own format is the one of its name");

unlink("$dir/report", "$dir/lexical", "$dir/default");
rmdir($dir);
done();
