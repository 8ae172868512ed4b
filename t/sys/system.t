# system, exec, backticks, fork and the waits: commands with and without the shell, exit statuses in $?,
# the failure of an exec, and the statuses of forked children.
use Testkit;
plan(36);

my $file = __FILE__;
my @caught;
$SIG{__WARN__} = sub { push @caught, $_[0] };
my $dir = "/tmp/tarn_system_$$";
system("rm -rf $dir; mkdir $dir");

# ---- system: the result and $? for each way a command ends
my @cases = (
    [sub { system("true") },                       0,    "a plain command that succeeds"],
    [sub { system("sh -c 'exit 3'") },             768,  "exit code 3 is 768"],
    [sub { system("sh", "-c", "exit 5") },         1280, "an argument list gives its exit code too"],
    [sub { system("sh", "-c", 'kill -9 $$') },     9,    "a child killed by a signal gives the signal"],
    [sub { system("   ") },                        65280, "a command of only spaces ends the child with 255"],
    [sub { system { "sh" } "named", "-c", 'test "$0" = named' }, 0, "the indirect form names the program"],
    [sub { system("exit 4") },                     -1,   "a word split command runs no shell builtin"],
    [sub { system("exec sh -c 'exit 6'") },        1536, "a command beginning with exec goes to the shell"],
);
for my $case (@cases) {
    my ($code, $want, $what) = @$case;
    my $got = $code->();
    is("$got $?", "$want $want", $what);
}

# ---- a program that is not there
{
    use warnings;
    my $r = system("tarn_no_such_program_zz", "x");
    is("$r $?", "-1 -1", "system of a missing program gives -1 and \$? -1");
    ok($! + 0 == 2, "and \$! is the exec's error number");
    my $child_warning = `$^X -we 'system("tarn_no_such_program_zz")' 2>&1`;
    is($child_warning, "Can't exec \"tarn_no_such_program_zz\": No such file or directory at -e line 1.\n",
       "the child's exec failure warns in the exec category");
    @caught = ();
    my $e = exec("tarn_no_such_program_zz"); my $line = __LINE__;
    ok(!$e, "exec of a missing program returns false and the script goes on");
    is($caught[0], "Can't exec \"tarn_no_such_program_zz\": No such file or directory at $file line $line.\n",
       "exec warns the same way");
    @caught = ();
    { no warnings 'exec'; system("tarn_no_such_program_zz"); }
    is(scalar(@caught), 0, "without the exec category there is no warning");
}

# ---- backticks
is(scalar(`echo one; echo two`), "one\ntwo\n", "backticks in scalar context give the whole output");
my @lines = `printf 'a\\nb\\nc\\n'`;
is(join("|", @lines), "a\n|b\n|c\n", "in list context one value per line, each with its line feed");
my $out = `sh -c 'echo x; exit 4'`;
is("$out $?", "x\n 1024", "the exit status of the command is in \$?");
{
    no warnings;
    my $none = `tarn_no_such_program_zz`;
    ok(!defined $none && $? == -1, "a command that cannot run gives undef and \$? -1");
    my @none = `tarn_no_such_program_zz`;
    is(scalar(@none), 0, "and the empty list in list context");
}
`true`;
is($?, 0, "backticks in void context still wait for the command");
is(scalar `TARN_T_VAR=5 sh -c 'echo \$TARN_T_VAR'`, "5\n", "an environment assignment goes to the shell");
system("printf '#!/bin/sh\\necho err >&2\\n' > $dir/err; chmod +x $dir/err");
is(scalar `$dir/err 2>&1`, "err\n", "a trailing 2>&1 is done without a shell");
system("printf 'echo no first line\\n' > $dir/plain; chmod +x $dir/plain");
is(scalar `$dir/plain`, "no first line\n", "a script without #! is run by the shell");
my $csh = system("test -x /bin/csh") == 0;
if ($csh) {
    is(scalar `//bin/csh -c 'echo hi'`, "hi\n", "csh's own form runs csh directly");
} else {
    no warnings;
    my $r = `//bin/csh -c 'echo hi'`;
    ok($? != 0 && !defined($r) || $r eq "", "without csh installed its form is not taken as a shortcut");
}

# ---- fork and the waits
my $parent = $$;
my $pid = fork();
if ($pid == 0) { exit(($$ != $parent && getppid() == $parent) ? 7 : 1) }
ok($pid > 0, "fork gives the child's process id to the parent");
is(waitpid($pid, 0), $pid, "waitpid returns the child it waited for");
is($?, 7 << 8, "the child saw its own \$\$ and its parent's id, and its exit code is in \$?");
$pid = fork();
if ($pid == 0) { exec("sh", "-c", "exit 6") }
is(wait(), $pid, "wait returns the child");
is($?, 1536, "a child that replaced itself with exec ends with that program's status");
is(wait(), -1, "wait without children gives -1");
is($?, -1, "and sets \$? to -1");
is(waitpid(0, 0), -1, "waitpid of process 0 gives -1 without waiting");
$pid = fork();
if ($pid == 0) { exec("sleep", "1") }
is(waitpid($pid, 1), 0, "waitpid with WNOHANG gives 0 while the child runs");
is(waitpid($pid, 0), $pid, "and waits for it without the flag");
ok(getpgrp() > 0, "getpgrp gives the process group");

# ---- syscall's argument count
eval { syscall(1, 2, 3, 4, 5, 6, 7, 8, 9) };
like_start($@, "Too many args to syscall", "syscall with more than 8 operands dies before calling");
sub like_start { my ($got, $want, $what) = @_; ok(index($got, $want) == 0, $what); }

system("rm -rf $dir");
done();
