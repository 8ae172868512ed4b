# The default output handle: select with one argument or none, what it gives back, and what follows
# the selected handle (print without a handle, $|).
use strict;
use Testkit;
plan(14);
sub slurp { my $f = shift; open(my $in, "<", $f) or die "read $f: $!"; local $/; my $s = <$in>; close $in; $s }

my $dir = "/tmp/tarn-io-defout-$$";
mkdir($dir) or die "mkdir: $!";

is(select(), "main::STDOUT", "STDOUT is selected at start, named with its package");
is(select(STDERR), "main::STDOUT", "select gives back the handle it replaces");
is(select(), "main::STDERR", "and the new one is selected");
select(STDOUT);

# the no-argument form leaves the stack as it found it, so a later select still takes effect
open(FILE, ">", "$dir/bare") or die;
my $now = select();
my $was = select(FILE);
print "to the bareword handle\n";
select($now);
close FILE;
is($was, "main::STDOUT", "select with a bareword handle after select()");
is(slurp("$dir/bare"), "to the bareword handle\n", "print without a handle writes to the selected one");

open(my $fh, ">", "$dir/lexical") or die;
is(select($fh), "main::STDOUT", "select with a lexical handle");
my $back = select(STDOUT);
ok(ref($back) eq "GLOB" && *$back eq *$fh, "a handle its package does not hold comes back as a glob reference");
select($back);
print "through the reference\n";
select(STDOUT);
close $fh;
is(slurp("$dir/lexical"), "through the reference\n", "the reference selects the handle again");

{
    my $name = "main::STDERR";
    is(select($name), "main::STDOUT", "a handle named by a string, strict references or not");
    is(select(STDOUT), "main::STDERR", "selects the handle of that name");
}

# $| belongs to the selected handle
open(my $log, ">", "$dir/flush") or die;
my $old = select($log);
$| = 1;
print "unbuffered";
select($old);
is(-s "$dir/flush", 10, "with \$| set on the selected handle a print reaches the file at once");
is($| + 0, 0, "STDOUT keeps its own \$|");
select($log);
is($| + 0, 1, "selecting the handle again shows its \$|");
select(STDOUT);
close $log;

open(Gone::FH, ">", "$dir/gone") or die;
select(Gone::FH);
delete $main::{"Gone::"};
ok(!defined(select(STDOUT)), "a handle whose package is gone gives undef");

unlink("$dir/bare", "$dir/lexical", "$dir/flush", "$dir/gone");
rmdir($dir);
done();
