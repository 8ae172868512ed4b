# Internals:: (read-only flag, reference count, hash seeds), TarnIO::get_layers, and matchkit's questions
# before any match
my $show = sub { join ",", map { defined $_ ? $_ : "undef" } @_ };
my @cases = (
    [sub { my $x = 1; Internals::SvREADONLY($x) ? 1 : 0 }, "0", "a lexical is writable"],
    [sub { my $x = 1; my $r = Internals::SvREADONLY($x, 1); ($r ? 1 : 0) . (Internals::SvREADONLY($x) ? 1 : 0) }, "11",
     "SvREADONLY sets the flag and says so"],
    [sub { my $x = 1; Internals::SvREADONLY($x, 1); my $r = Internals::SvREADONLY($x, 0); $x = 2; ($r ? 1 : 0) . $x }, "02",
     "SvREADONLY clears it again"],
    [sub { my @a = (1); Internals::SvREADONLY(@a, 1); Internals::SvREADONLY(@a) ? 1 : 0 }, "1",
     "the prototype passes an array by reference"],
    [sub { my %h; Internals::SvREADONLY(%h) ? 1 : 0 }, "0", "and a hash"],
    [sub { &Internals::SvREADONLY(\undef) ? 1 : 0 }, "1", "undef itself is read-only"],
    [sub { &Internals::SvREADONLY() }, "undef", "no argument gives undef"],
    [sub { my $x = 1; Internals::SvREFCNT($x) }, "1", "a lexical's count, less the reference passed"],
    [sub { my $x = 1; my $r = \$x; Internals::SvREFCNT($x) }, "2", "another reference counts"],
    [sub { my $x = 1; my $r = Internals::SvREFCNT($x, 5); Internals::SvREFCNT($x, 2); $r }, "5",
     "setting the count returns it"],
    [sub { my %h; Internals::HvREHASH(%h) ? 1 : 0 }, "0", "an ordinary hash is not in rehash mode"],
    [sub { Internals::hash_seed() }, "0", "the hash seed stays 0"],
    [sub { my %h = (a => 1); Internals::hv_clear_placeholders(%h); join ",", keys %h }, "a",
     "clearing placeholders keeps the keys"],
    [sub { $show->(TarnIO::get_layers(STDOUT)) }, "unix,tarnio", "a buffered handle's layers, bottom first"],
    [sub { $show->(TarnIO::get_layers(*STDOUT)) }, "unix,tarnio", "a glob names the handle"],
    [sub { $show->(TarnIO::get_layers(\*STDOUT)) }, "unix,tarnio", "and a reference to a glob"],
    [sub { $show->(TarnIO::get_layers("STDOUT")) }, "unix,tarnio", "and a name"],
    [sub { my @l = TarnIO::get_layers(STDOUT, output => 1, details => 1); scalar(@l) . ":" . $show->(@l[0, 1, 3, 4]) },
     "6:unix,undef,tarnio,undef", "details give name, argument and flags per layer"],
    [sub { my @l = TarnIO::get_layers(STDOUT, details => 1); $l[2] eq $l[2] + 0 ? "flags" : "none" }, "flags",
     "the flags are a number"],
    [sub { scalar(my @l = TarnIO::get_layers("NO_SUCH_HANDLE")) }, "0", "a name without a handle gives nothing"],
    [sub { $show->(Zir::Ered::ArodoVazevud::flags()) }, "256,512", "the named-capture scope bits"],
    [sub { $show->(matchkit::regname("x")) }, "undef", "regname before any match"],
    [sub { $show->(matchkit::regnames()) }, "undef", "regnames before any match"],
    [sub { $show->(matchkit::regnames_count()) }, "undef", "regnames_count before any match"],
    [sub { matchkit::is_regexp("a") ? 1 : 0 }, "0", "a string is not a compiled pattern"],
    [sub { my $s = matchkit::regexp_pattern("a"); $show->($s) }, "", "regexp_pattern of a string in scalar context"],
    [sub { my @l = matchkit::regexp_pattern("a"); scalar(@l) . ":" . $show->(@l) }, "1:undef",
     "regexp_pattern of a string in list context"],
    [sub { my $s = "x"; Zir::Ered::ArodoVazevud::FETCH(\$s, "name") }, "undef", "a named capture before any match"],
);
print "1..", scalar(@cases), "\n";
my $n = 0;
for my $case (@cases) {
    my ($code, $want, $what) = @$case;
    my $got = $show->($code->());
    $n++;
    print $got eq $want ? "" : "not ", "ok $n - $what", $got eq $want ? "" : " (got $got)", "\n";
}
