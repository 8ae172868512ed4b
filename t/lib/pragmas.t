# the small pragmas: vars, integer, bytes, utf8, lib, constant and feature's single features
BEGIN { unshift @INC, "fixtures"; }
use strict;
use vars qw($declared @declared_list %declared_hash);
use vars qw($Other::qualified);
$declared = 1;
@declared_list = (2, 3);
%declared_hash = (four => 4);
$Other::qualified = 5;
my $line_bad_var = __LINE__; eval { vars->import('$not-a-name') };
my $bad_var = $@;

my ($int_div, $int_neg, $float_div);
{ use integer; $int_div = 7 / 2; $int_neg = -7 / 2; }
$float_div = 7 / 2;

my $wide = "\x{263a}";
my ($byte_len, $char_len);
{ use bytes; $byte_len = length $wide; }
$char_len = length $wide;
my $bytes_fn = bytes::length($wide);

my ($utf8_hint, $no_utf8_hint);
BEGIN { $main::utf8_before = $^H & 0x800000; }
use utf8;
BEGIN { $main::utf8_on = $^H & 0x800000; }
no utf8;
BEGIN { $main::utf8_off = $^H & 0x800000; }

# @INC as each compile-time step leaves it
use lib "/nowhere/first", "/nowhere/second";
BEGIN { $main::lib_front = "$INC[0] $INC[1]"; }
BEGIN { lib->import("/nowhere/first"); }
BEGIN { $main::lib_count = grep { $_ eq "/nowhere/first" } @INC; }
BEGIN { lib->unimport("/nowhere/second"); }
BEGIN { $main::lib_removed = grep { $_ eq "/nowhere/second" } @INC; }

use constant PI => 3.5;
use constant { ONE => 1, TWO => 2 };
use constant LIST => (4, 5, 6);
use constant NOTHING => ();
my @list = LIST;
my @nothing = NOTHING;
my $line_bad_const = __LINE__; eval { constant->import("2bad" => 1) };
my $bad_const = $@;
my $line_under = __LINE__; eval { constant->import("__X" => 1) };
my $under_const = $@;

my $said;
{
    use feature 'say';
    BEGIN { $main::say_hint = $^H{feature_say}; }
}
BEGIN { $main::say_after = defined $^H{feature_say} ? 1 : 0; }
my $line_no_feature = __LINE__; eval { feature->import() };
my $no_feature = $@;

my @cases = (
    ["use vars declares a scalar", $declared, 1],
    ["an array", "@declared_list", "2 3"],
    ["a hash", $declared_hash{four}, 4],
    ["a qualified name", $Other::qualified, 5],
    ["a bad name", $bad_var, "'\$not-a-name' is not a valid variable name at pragmas.t line $line_bad_var.\n"],
    ["use integer divides in integers", "$int_div $int_neg", "3 -3"],
    ["integer ends with its block", $float_div, 3.5],
    ["use bytes counts bytes", "$byte_len $char_len", "3 1"],
    ["bytes::length counts bytes anywhere", $bytes_fn, 3],
    ["use utf8 sets its hint, no utf8 clears it",
        "$main::utf8_before $main::utf8_on $main::utf8_off", "0 " . 0x800000 . " 0"],
    ["use lib puts directories in front, in order", $main::lib_front, "/nowhere/first /nowhere/second"],
    ["each directory once", $main::lib_count, 1],
    ["no lib takes a directory out", $main::lib_removed, 0],
    ["a constant", PI + 1, 4.5],
    ["constants from a hash", ONE + TWO, 3],
    ["a list constant", scalar(@list) . " $list[2]", "3 6"],
    ["an empty constant", scalar(@nothing), 0],
    ["a name that starts with a digit", $bad_const, "Constant name '2bad' is invalid at pragmas.t line $line_bad_const.\n"],
    ["a name that starts with two underscores",
        $under_const, "Constant name '__X' begins with '__' at pragmas.t line $line_under.\n"],
    ["use feature sets its key in %^H", $main::say_hint, 1],
    ["the feature ends with its block", $main::say_after, 0],
    ["use feature without features", $no_feature, "No features specified at pragmas.t line $line_no_feature.\n"],
);

require CaseTable;
CaseTable::run(@cases);
