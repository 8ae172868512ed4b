# Exporter: default and requested imports, tags, negations, sigils, the import errors, export_fail,
# export_to_level and modules that import Exporter's import
BEGIN { unshift @INC, "fixtures" }
my @cases;
sub check { push @cases, [@_] }

package Plain;
use Exporting;
main::check(greet(), "greet", "a default sub");
main::check($greeting, "hello", "a default scalar");
main::check(defined &shout ? 1 : 0, 0, "an optional name is not taken by default");

package Asked;
use Exporting qw(shout @words %table *glob_thing);
main::check(shout(), "SHOUT", "a requested sub");
main::check("@words", "a b c", "a requested array");
main::check($table{k}, "v", "a requested hash");
main::check("$glob_thing " . glob_thing(), "in the glob glob sub", "a requested glob brings all its parts");
main::check(defined &greet ? 1 : 0, 0, "naming imports leaves the defaults out");

package Tagged;
use Exporting qw(:loud :data);
main::check(shout() . greet() . scalar(@words), "SHOUTgreet3", "tags bring their lists");

package Negated;
use Exporting qw(!greet);
main::check((defined &greet ? 1 : 0) . $greeting, "0hello", "a leading negation starts from the defaults");

package DefaultPlus;
our $greeting;
use Exporting qw(:DEFAULT &shout !$greeting);
main::check(greet() . shout() . (defined $greeting ? 1 : 0), "greetSHOUT0", ":DEFAULT with more and less");

package Direct;
use ImportsExporter qw(direct);
main::check(direct(), "direct", "a module that imports Exporter's import");

package Wrapped;
use Wrapping qw(wrapped bonus);
main::check(wrapped() . bonus(), "wrappedbonus", "export_to_level from a module's own import");
main::check($Wrapping::imported_by, "Wrapped", "and the module's import saw its caller");

package main;
my @warnings;
$SIG{__WARN__} = sub { push @warnings, $_[0] };
my $line = __LINE__ + 1;
my $ok = eval { Exporting->import(qw(nosuch greet other)); 1 };
check($ok ? 1 : 0, 0, "an unknown name fails the import");
check(join("", @warnings), "\"nosuch\" is not exported by the Exporting module\n\"other\" is not exported by the Exporting module\n",
      "each unknown name is reported");
check($@, "Can't continue after import errors at exporter.t line $line.\n", "the error names the importing line");

@warnings = ();
$ok = eval { Exporting->import("whisper"); 1 };
check(($ok ? 1 : 0) . join("", @warnings), "0\"whisper\" is not implemented by the Exporting module on this architecture\n",
      "a name that export_fail refuses");
$Exporting::quiet_ok = 1;
$ok = eval { package Allowed; Exporting->import("whisper"); 1 };
check(($ok ? Allowed::whisper() : $@), "whisper", "a name that export_fail lets through");

@warnings = ();
$ok = eval { require FailsQuietly; FailsQuietly->import("risky"); 1 };
check(($ok ? 1 : 0) . join("", @warnings), "0\"risky\" is not implemented by the FailsQuietly module on this architecture\n",
      "a module without export_fail of its own refuses its \@EXPORT_FAIL names");
$ok = eval { Exporting->import(":nosuchtag"); 1 };
check(($ok ? "" : substr($@, 0, 50)), "Tag \"nosuchtag\" is not defined in %Exporting::EXPO", "an unknown tag");
$SIG{__WARN__} = "DEFAULT";

print "1.." . @cases . "\n";
my $n = 0;
print $_->[0] eq $_->[1] ? "ok " . ++$n . " - $_->[2]\n" : "not ok " . ++$n . " - $_->[2]: got '$_->[0]', want '$_->[1]'\n" for @cases;
