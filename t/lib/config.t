# The configuration module: %Config exported by default, with this build's values
use Config;
use Config qw(config_sh);
my @cases;
sub check { push @cases, [@_] }

check($Config{version}, "5.12.3", "the version");
check($Config{archname}, "x86_64-linux", "the platform name the program reports");
check($Config{ivsize}, 8, "integers are 64 bits");
check($Config{path_sep}, ":", "the search-path separator");
check(length($Config{cc}) > 0 ? 1 : 0, 1, "the compiler is named");
check(index($Config{ccflags}, "-std=c++") >= 0 ? 1 : 0, 1, "the compiler flags hold the language level");
check(defined $Config{no_such_setting} ? 1 : 0, 0, "an unknown name is undefined");
my $ok = eval { $Config{osname} = "changed"; 1 };
check($ok ? "stored" : index($@, "%Config::Config is read-only at config.t line "), 0, "a change is refused");
$ok = eval { delete $Config{osname}; 1 };
check(($ok ? "deleted" : "refused") . " " . $Config{osname}, "refused linux", "and so is a deletion");
my @names = keys %Config;
check(scalar(@names) > 30 ? 1 : 0, 1, "the names can be listed");
# The words of a space-separated list.
sub words { my ($text) = @_; my @w; while (length $text) { my $at = index($text, " "); $at = length $text if $at < 0; push @w, substr($text, 0, $at); $text = substr($text, $at + 1) } @w }
my @sig_names = words($Config{sig_name});
my @sig_nums = words($Config{sig_num});
check(scalar(@sig_names) . " " . scalar(@sig_nums), scalar(@sig_names) . " " . scalar(@sig_names), "a number for every signal name");
my %sig_number;
@sig_number{@sig_names} = @sig_nums;
check("$sig_names[0] $sig_number{HUP} $sig_number{KILL} $sig_number{TERM}", "ZERO 1 9 15", "signal names by number");
my @primary = grep { $sig_nums[$_] == $_ } 1 .. $#sig_names;
check(scalar(grep { !exists $SIG{ $sig_names[$_] } } @primary), 0, "every signal's own name is a key of %SIG");
my $sh = config_sh();
check(index($sh, "osname='$Config{osname}'\n") >= 0 ? 1 : 0, 1, "config_sh lists every value");
check(index(Config::myconfig(), "archname=$Config{archname}") >= 0 ? 1 : 0, 1, "myconfig summarises the platform");

print "1.." . @cases . "\n";
my $n = 0;
print $_->[0] eq $_->[1] ? "ok " . ++$n . " - $_->[2]\n" : "not ok " . ++$n . " - $_->[2]: got '$_->[0]', want '$_->[1]'\n" for @cases;
