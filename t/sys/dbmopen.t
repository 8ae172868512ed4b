# dbmopen ties a hash through the database class's constructor, with this machine's open flags, and
# retries read-only when a read-write tie fails.
use Testkit;
plan(6);

my $none = `$^X -e 'dbmopen(%h, "/tmp/tarn_no_dbm", 0644)' 2>&1`;
is($none, "No dbm on this machine at -e line 1.\n", "without a database class dbmopen dies");

my @calls;
package AnyDBM_File;
sub TIEHASH { my ($class, $file, $flags, $mode) = @_; push @calls, "$file $flags $mode";
              return $flags == 2 ? undef : bless { file => $file }, $class }
sub FETCH { "fetched $_[1]" }
package main;

my %db;
my $obj = dbmopen(%db, "some_file", 0644);
is(join("|", @calls), "some_file 66 420", "a non-zero mode asks for read-write and create");
is(ref($obj), "AnyDBM_File", "the constructor's object is the result");
is($db{key}, "fetched key", "and the hash is tied to it");
@calls = ();
my %ro;
dbmopen(%ro, "other", 0);
is(join("|", @calls), "other 2 0|other 0 0", "a mode of 0 asks for read-write, then retries read-only");
is(ref(tied(%ro)), "AnyDBM_File", "the read-only tie holds");
done();
