# %! and the Errno module: names this system has, the value matching $!, read-only, the constants.
use Testkit;
plan(9);

$! = 2;
ok($!{ENOENT} == 2, '$!{ENOENT} is the number while $! holds it');
ok(exists $!{EACCES} && $!{EACCES} == 0, 'another name is 0');
ok(!exists $!{ENOSUCHERROR} && $!{ENOSUCHERROR} eq "", 'a name the system lacks does not exist');
$! = 13;
ok($!{EACCES} == 13 && !$!{ENOENT}, 'the hash follows $!');
ok(Errno::EACCES() == 13, 'each name is a constant sub');
my @keys = keys(%!);
ok(@keys > 50 && (grep { $_ eq 'EAGAIN' } @keys) == 1, 'keys lists each name once');
ok(Errno::EWOULDBLOCK() == Errno::EAGAIN(), 'an alias has the value of the name it stands for');
my $died = !eval { $!{ENOENT} = 1; 1 };
ok($died, 'stores are refused');
ok(index($@, "ERRNO hash is read only! at ") == 0, 'with the message at the caller');
done();
