# use strict and no strict: symbolic references refused at run time with the exact message, each part
# on its own, and the lexical scope of each
BEGIN { unshift @INC, "fixtures"; }
sub deref_scalar { my $name = shift; return $$name }

$line_refs = __LINE__; eval { use strict 'refs'; my $name = "main::x"; my $v = $$name; };
$refs_error = $@;
$line_array = __LINE__; eval { use strict; my $name = "list"; my @v = @$name; };
$array_error = $@;
$line_hash = __LINE__; eval { use strict; my $name = "h"; my %v = %$name; };
$hash_error = $@;
$line_code = __LINE__; eval { use strict; my $name = "deref_scalar"; &$name("x"); };
$code_error = $@;
eval { use strict; no strict 'refs'; my $name = "main::y"; $$name = 5; };
$no_refs_error = $@;
$x = "symbolic";
eval { use strict 'vars'; my $name = "main::x"; $main::vars_only = $$name; };
$vars_only_error = $@;
{
    use strict;
}
$outside_value = deref_scalar("x");
$line_unknown = __LINE__; eval { strict->import("nothing") };
$unknown_error = $@;

# the hint bits each part sets, read at compile time
BEGIN { $main::hints_none = $^H & 0x602; }
use strict;
BEGIN { $main::hints_all = $^H & 0x602; }
no strict 'vars';
BEGIN { $main::hints_no_vars = $^H & 0x602; }
no strict;
BEGIN { $main::hints_after_no = $^H & 0x602; }

@cases = (
    ["a scalar through a name",
        $refs_error, "Can't use string (\"main::x\") as a SCALAR ref while \"strict refs\" in use at strict.t line $line_refs.\n"],
    ["an array through a name",
        $array_error, "Can't use string (\"list\") as an ARRAY ref while \"strict refs\" in use at strict.t line $line_array.\n"],
    ["a hash through a name",
        $hash_error, "Can't use string (\"h\") as a HASH ref while \"strict refs\" in use at strict.t line $line_hash.\n"],
    ["a sub through a name",
        $code_error, "Can't use string (\"deref_scalar\") as a subroutine ref while \"strict refs\" in use at strict.t line $line_code.\n"],
    ["no strict 'refs' allows it again", "$no_refs_error|$y", "|5"],
    ["strict 'vars' alone allows symbolic references", "$vars_only_error|$vars_only", "|symbolic"],
    ["strict ends with its block", $outside_value, "symbolic"],
    ["an unknown part", $unknown_error, "Unknown 'strict' tag(s) 'nothing' at strict.t line $line_unknown.\n"],
    ["no hints before", $hints_none, 0],
    ["use strict sets refs, subs and vars", $hints_all, 0x602],
    ["no strict 'vars' clears only vars", $hints_no_vars, 0x202],
    ["no strict clears them all", $hints_after_no, 0],
);

require CaseTable;
CaseTable::run(@cases);
