# Carp: croak and carp report the caller's line, confess and cluck the whole chain of calls with their
# arguments; trust through @ISA and @CARP_NOT, verbose mode, CarpLevel and exception objects
use Carp;
use Carp qw(cluck longmess shortmess);
my @cases;
sub check { push @cases, [@_] }

package Library;
use Carp;
sub fail { croak "bad input" } $main::fail_line = __LINE__;
sub fail_deep { helper(@_) }
sub helper { croak "deep in the library" }
sub complain { carp "be careful" }
sub explain { confess "full story" } $main::explain_line = __LINE__;
sub object { croak { code => 42 } }
package Library::Sub;
our @ISA = ('Library');
sub relay { Library::fail() }
package Friend;
our @CARP_NOT = ('Library');
sub relay { Library::fail() }
package Stranger;
sub relay { Library::fail() } $main::stranger_line = __LINE__;
package main;

my @warnings;
$SIG{__WARN__} = sub { push @warnings, $_[0] };

my $line = __LINE__ + 1;
eval { Library::fail() };
check($@, "bad input at carp.t line $line.\n", "croak names the caller's line");
$line = __LINE__ + 1;
eval { Library::fail_deep() };
check($@, "deep in the library at carp.t line $line.\n", "calls inside the package are passed over");
$line = __LINE__ + 1;
Library::complain();
check(shift(@warnings), "be careful at carp.t line $line.\n", "carp warns with the caller's line");

$line = __LINE__ + 1;
eval { Library::Sub::relay() };
check($@, "bad input at carp.t line $line.\n", "a subclass is trusted: its call is passed over");
$line = __LINE__ + 1;
eval { Friend::relay() };
check($@, "bad input at carp.t line $line.\n", "a package naming the library in \@CARP_NOT is passed over");
eval { Stranger::relay() };
check($@, "bad input at carp.t line $main::stranger_line.\n", "an unrelated package's call is the one reported");

sub outer { Library::explain(@_) } my $outer_line = __LINE__;
$line = __LINE__ + 1;
eval { outer(1, "two", undef, "it's", -2.5) };
check($@, "full story at carp.t line $main::explain_line.\n"
    . "\tLibrary::explain(1, 'two', undef, 'it\\'s', -2.5) called at carp.t line $outer_line\n"
    . "\tmain::outer(1, 'two', undef, 'it\\'s', -2.5) called at carp.t line $line\n"
    . "\teval {...} called at carp.t line $line\n", "confess gives every call with its arguments");

sub many { cluck "many" } my $many_line = __LINE__;
$line = __LINE__ + 1;
many(1 .. 10, "x" x 80);
my $many = shift @warnings;
my ($first, $second) = (substr($many, 0, index($many, "\n") + 1), substr($many, index($many, "\n") + 1));
check($first, "many at carp.t line $many_line.\n", "cluck starts where it was called");
check($second, "\tmain::many(1, 2, 3, 4, 5, 6, 7, 8, ...) called at carp.t line $line\n", "and shows at most eight arguments");
sub long_arg { cluck "long" }
long_arg("y" x 80);
my $long = shift @warnings;
check(substr($long, index($long, "(") + 1, 66), "'" . ("y" x 61) . "...'", "a long argument is cut to its first characters");

eval { Library::object() };
check(ref($@) . " " . $@->{code}, "HASH 42", "a reference alone passes through croak untouched");

{
    local $Carp::Verbose = 1;
    $line = __LINE__ + 1;
    eval { Library::fail() };
    check(substr($@, 0, index($@, "\n") + 1), "bad input at carp.t line $main::fail_line.\n",
          "in verbose mode croak tells where it was called");
    check(index($@, "\tLibrary::fail() called at carp.t line $line\n") > 0 ? 1 : 0, 1, "and the chain of calls");
}

sub skipper { local $Carp::CarpLevel = 1; Stranger::relay() } my $skipper_line = __LINE__;
$line = __LINE__ + 1;
eval { skipper() };
check($@, "bad input at carp.t line $skipper_line.\n", "CarpLevel passes over further frames");

check(shortmess("short"), "short at carp.t line " . __LINE__ . ".\n", "shortmess at the top level");
my $mess = sub { longmess("long") }->();
check(substr($mess, 0, 4), "long", "longmess returns its text");

$line = __LINE__ + 1;
eval { croak "top level" };
check(substr($@, 0, index($@, "\n") + 1), "top level at carp.t line $line.\n", "croak outside any sub names its own line");
check(scalar(@warnings), 0, "no warning was left over");

print "1.." . @cases . "\n";
my $n = 0;
print $_->[0] eq $_->[1] ? "ok " . ++$n . " - $_->[2]\n" : "not ok " . ++$n . " - $_->[2]: got '$_->[0]', want '$_->[1]'\n" for @cases;
