# use warnings and no warnings: categories on and off in their lexical scope, fatal warnings, unknown
# categories, warnings::register and the functions modules warn through
BEGIN { unshift @INC, "fixtures"; }
@warned = ();
$SIG{__WARN__} = sub { push @warned, $_[0] };
sub warned { my $w = join("", @warned); @warned = (); return $w }

{ my $x = "abc" + 1; }
$default_off = warned();
$line_on = __LINE__; { use warnings; my $x = "abc" + 1; }
$on = warned();
{ use warnings; no warnings 'numeric'; my $x = "abc" + 1; }
$category_off = warned();
{ use warnings; no warnings; my $x = "abc" + 1; }
$all_off = warned();
$line_numeric = __LINE__; { use warnings 'numeric'; my $x = "abc" + 1; my $s = substr("ab", 5); }
$only_numeric = warned();
$line_substr = __LINE__; { use warnings; { no warnings 'numeric'; } my $s = substr("ab", 5); }
$scoped = warned();
$line_fatal = __LINE__; eval { use warnings FATAL => 'numeric'; my $x = "abc" + 1; $not_reached = 1; };
$fatal = $@ . "|" . warned();
$line_all_fatal = __LINE__; eval { use warnings FATAL => 'all'; my $s = substr("ab", 5); };
$all_fatal = $@;
eval { use warnings FATAL => 'all', NONFATAL => 'numeric'; my $x = "abc" + 1; $nonfatal_ran = 1; };
$nonfatal = $@ . "|" . (warned() ne "" ? "warned" : "silent") . "|" . $nonfatal_ran;
$line_unknown = __LINE__; eval { warnings->import("nothing") };
$unknown = $@;

# the bits the compiler reads
BEGIN { $main::bits_off = ${^WARNING_BITS}; }
use warnings;
BEGIN { $main::bits_on = ${^WARNING_BITS}; }
no warnings;
BEGIN { $main::bits_none = ${^WARNING_BITS}; }

# a module's own category
BEGIN { require WarnMod; }
$line_mod = __LINE__; { use warnings; WarnMod::old(); WarnMod::own(); $mod_enabled = WarnMod::enabled(); }
$mod_on = warned();
{ use warnings; no warnings 'WarnMod'; WarnMod::own(); $mod_disabled = WarnMod::enabled(); }
$mod_off = warned();
{ WarnMod::old(); WarnMod::own(); }
$mod_default = warned();
$line_mod_fatal = __LINE__; eval { use warnings FATAL => 'deprecated'; WarnMod::old(); };
$mod_fatal = $@;

@cases = (
    ["no warning without the pragma", $default_off, ""],
    ["use warnings turns them on", $on, "Argument \"abc\" isn't numeric in addition (+) at warnings.t line $line_on.\n"],
    ["no warnings CATEGORY turns one off", $category_off, ""],
    ["no warnings turns all off", $all_off, ""],
    ["use warnings CATEGORY turns only that one on",
        $only_numeric, "Argument \"abc\" isn't numeric in addition (+) at warnings.t line $line_numeric.\n"],
    ["no warnings ends with its block", $scoped, "substr outside of string at warnings.t line $line_substr.\n"],
    ["a fatal category dies", $fatal, "Argument \"abc\" isn't numeric in addition (+) at warnings.t line $line_fatal.\n|"],
    ["FATAL => 'all' makes every category fatal", $all_fatal, "substr outside of string at warnings.t line $line_all_fatal.\n"],
    ["NONFATAL takes a category back", $nonfatal, "|warned|1"],
    ["an unknown category", $unknown, "Unknown warnings category 'nothing' at warnings.t line $line_unknown.\n"],
    ["the bits start empty", length($main::bits_off) == 12 && $main::bits_off eq "\0" x 12 ? 1 : 0, 1],
    ["use warnings sets every category's bit", $main::bits_on eq "\x55" x 12 ? 1 : 0, 1],
    ["no warnings clears them", $main::bits_none eq "\0" x 12 ? 1 : 0, 1],
    ["a module warns in its caller's terms",
        $mod_on, "old is deprecated at warnings.t line $line_mod.\nown warning at warnings.t line $line_mod.\n"],
    ["warnings::enabled sees the caller's category", $mod_enabled ? 1 : 0, 1],
    ["the module's category can be turned off", $mod_off . "|" . ($mod_disabled ? 1 : 0), "|0"],
    ["without warnings in the caller the module is silent", $mod_default, ""],
    ["a fatal category in the caller makes the module's warning die",
        $mod_fatal, "old is deprecated at warnings.t line $line_mod_fatal.\n"],
);

require CaseTable;
CaseTable::run(@cases);
