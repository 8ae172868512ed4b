# Taint checks around commands: tainted arguments and a tainted environment are refused under -T and warned
# about under -t; clean data runs.
use Testkit;
plan(6);

my $clean = '$ENV{PATH} = "/bin:/usr/bin"; delete @ENV{qw(IFS CDPATH ENV BASH_ENV)};';
my @cases = (
    ["-T", 'system("true")', "Insecure \$ENV{PATH} while running with -T switch at -e line 1.\n",
     "a command with the inherited PATH dies"],
    ["-T", "$clean system(\"echo\", \"clean\")", "clean\n", "a clean command with a clean environment runs"],
    ["-T", "$clean system(\"echo\", \$ENV{HOME})", "Insecure dependency in system while running with -T switch at -e line 1.\n",
     "an argument from the environment is refused"],
    ["-T", "$clean my \$c = \"echo \$ENV{HOME}\"; print `\$c`",
     "Insecure dependency in `` while running with -T switch at -e line 1.\n", "and so is a tainted command string"],
    ["-T", "$clean exec(\"echo\", \$ENV{HOME})", "Insecure dependency in exec while running with -T switch at -e line 1.\n",
     "exec refuses it too"],
    ["-t", "$clean system(\"echo\", \$ENV{HOME} ? \"ran\" : \"ran\")",
     "Insecure dependency in system while running with -t switch at -e line 1.\nran\n", "under -t it is a warning and the command runs"],
);
for my $case (@cases) {
    my ($switch, $code, $want, $what) = @$case;
    is(scalar(`$^X $switch -e '$code' 2>&1`), $want, $what);
}
done();
