# require and use of a version, and use of a module with a version and an import list
BEGIN { unshift @INC, "../lib/fixtures"; }

$line_below = __LINE__; $below = require 5.006;
$line_decimal = __LINE__; eval { require 5.10; };
$decimal = $@;
$line_six = __LINE__; eval { require 5.600; };
$six_hundred = $@;
$line_major = __LINE__; eval { require 6; };
$major = $@;
$line_dotted = __LINE__; eval { require v5.14.0; };
$dotted = $@;
$dotted_below = require v5.6.1;

# use VERSION turns on the feature bundle, and strict from 5.11 on
{
    use 5.010;
    BEGIN { $main::say_510 = $^H{feature_say}; $main::strict_510 = $^H & 0x602; }
}
{
    use 5.012;
    BEGIN { $main::say_512 = $^H{feature_say}; $main::strict_512 = $^H & 0x602; }
}
{
    use 5.006;
    BEGIN { $main::say_506 = defined $^H{feature_say} ? 1 : 0; }
}
# at run time a version sets nothing
sub runtime_version { require 5.012; }
runtime_version();
BEGIN { $main::say_outside = defined $^H{feature_say} ? 1 : 0; }

# a module's version and its import list
use Versioned 1.2 qw(first second);
@imported = @Versioned::imported;
$line_too_new = __LINE__; eval { Versioned->VERSION(2) };
$too_new = $@;

@cases = (
    ["an older version passes and is true", $below, 1],
    ["a two-part decimal above it gets a hint",
        $decimal, "Tarn v5.100.0 required (did you mean v5.10.0?)--this is only v5.12.3, stopped at require_version.t line $line_decimal.\n"],
    ["the hint divides 600 and more by 100",
        $six_hundred, "Tarn v5.600.0 required (did you mean v5.6.0?)--this is only v5.12.3, stopped at require_version.t line $line_six.\n"],
    ["a first part above 5 gets none",
        $major, "Tarn v6.0.0 required--this is only v5.12.3, stopped at require_version.t line $line_major.\n"],
    ["a v-string above it",
        $dotted, "Tarn v5.14.0 required--this is only v5.12.3, stopped at require_version.t line $line_dotted.\n"],
    ["a v-string below it passes", $dotted_below, 1],
    ["use 5.010 loads its feature bundle", $main::say_510, 1],
    ["but not strict", $main::strict_510, 0],
    ["use 5.012 turns strict on", "$main::say_512 $main::strict_512", "1 " . 0x602],
    ["use 5.006 loads no bundle", $main::say_506, 0],
    ["the bundle ends with its block", $main::say_outside, 0],
    ["use with a version and a list imports the list", "@imported", "first second"],
    ["a module version too new",
        $too_new, "Versioned version 2 required--this is only version 1.5 at require_version.t line $line_too_new.\n"],
);

require CaseTable;
CaseTable::run(@cases);
