# Taint checks around commands and the files they write: tainted arguments, a tainted environment and
# tainted names of files written are refused under -T and warned about under -t; clean data runs.
use Testkit;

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
# Tainted data must not name a file that is written, in any mode; every message names the switch.
my $insecure = "while running with -T switch at -e line 1.\n";
for my $open ('open(my $f, ">", $name)', 'open(my $f, ">>", $name)', 'open(F, ">$name")', 'open(F, ">> $name")',
              'open(my $f, "+<", $name)', 'open(F, "+>$name")') {
    push @cases, ["-T", "my \$name = \"/nonexistent/\$ENV{HOME}\"; $open; print qq(opened\n)",
                  "Insecure dependency in open $insecure", "$open of a tainted name dies"];
}
push @cases,
    ["-T", 'open(my $f, "<", "/nonexistent/$ENV{HOME}") or print qq(read refused by the system\n)',
     "read refused by the system\n", "a read open of a tainted name is left to the system"],
    ["-t", 'open(my $f, ">", "/nonexistent/$ENV{HOME}") or print qq(open failed\n)',
     "Insecure dependency in open while running with -t switch at -e line 1.\nopen failed\n",
     "under -t a tainted write open is a warning"],
    ["-T", 'sysopen(my $f, "/nonexistent/$ENV{HOME}", 1)', "Insecure dependency in sysopen $insecure",
     "sysopen for writing names the switch"],
    ["-T", 'truncate("/nonexistent/$ENV{HOME}", 0)', "Insecure dependency in truncate $insecure",
     "truncate names the switch"],
    ["-T", 'chmod(0644, "/nonexistent/$ENV{HOME}")', "Insecure dependency in chmod $insecure",
     "chmod names the switch"],
    ["-T", 'unlink("/nonexistent/$ENV{HOME}")', "Insecure dependency in unlink $insecure",
     "unlink names the switch"];
for my $case (@cases) {
    my ($switch, $code, $want, $what) = @$case;
    is(scalar(`$^X $switch -e '$code' 2>&1`), $want, $what);
}
done();
