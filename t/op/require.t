# require and do FILE: the search of @INC, %INC, the file's value, failures and what they leave in %INC,
# names that are not module names, the compiled-module preference, and do FILE's own rules
unshift @INC, "../lib/fixtures";
$fixtures = "../lib/fixtures";

sub inc_list { return join(" ", @INC) }
sub located { return defined $_[0] ? $_[0] : "undef" }

# a good module, loaded once however often it is required
$first = require Good;
$second = require Good;
$loads_after_second = $Good::loads;
$good_path = $INC{"Good.tmd"};

# do FILE loads again every time and gives the file's value
$do_once = do "$fixtures/Good.tmd";
$do_twice = do "$fixtures/Good.tmd";
$loads_after_do = $Good::loads;
$do_value = do "$fixtures/Value.tmd";
$do_missing = do "$fixtures/NoSuchFile.tmd";
$do_missing_errno = $! + 0;
$do_syntax = do "$fixtures/Syntax.tmd";
$do_syntax_error = $@;
$do_syntax_inc = $INC{"$fixtures/Syntax.tmd"};

# do FILE of a file that dies, while compiling: the die ends the do, not the compile
BEGIN {
    $main::begin_do = do "../lib/fixtures/DiesHalf.tmd";
    $main::begin_do_error = $@;
    $main::begin_do_inc = $INC{"../lib/fixtures/DiesHalf.tmd"};
}

# failures, and what each leaves in %INC
$line_missing = __LINE__; eval { require Missing::Module; };
$missing_error = $@;
$line_false = __LINE__; eval { require FalseValue; };
$false_error = $@;
$false_in_inc = exists $INC{"FalseValue.tmd"} ? "kept" : "deleted";
$FalseValue::ran = 0;
eval { require FalseValue; };
$false_again_ran = $FalseValue::ran;
$line_syntax = __LINE__; eval { require Syntax; };
$syntax_error = $@;
$syntax_inc = exists $INC{"Syntax.tmd"} ? located($INC{"Syntax.tmd"}) : "no entry";
$line_reload = __LINE__; eval { require Syntax; };
$reload_error = $@;
$line_dies = __LINE__; eval { require DiesHalf; };
$dies_error = $@;
$dies_inc = exists $INC{"DiesHalf.tmd"} ? located($INC{"DiesHalf.tmd"}) : "no entry";
$line_null = __LINE__; eval { require ""; };
$null_error = $@;
$line_h = __LINE__; eval { require "sys/nosuch.h"; };
$h_error = $@;
$line_th = __LINE__; eval { require "sys/nosuch.th"; };
$th_error = $@;

# names that are not module names: a NUL byte names nothing, ./ and ../ are not looked for in @INC
$line_nul = __LINE__; eval { require "Good.tmd\0.tmd"; };
$nul_error = $@;
$line_dot = __LINE__; eval { require "./Good.tmd"; };
$dot_error = $@;
$dotdot = require "../lib/fixtures/Nested/../Value.tmd";

# a module that requires itself while it compiles; a file that loads itself again without end
require Recurse;
do "$fixtures/Deep.tmd";

# the compiled form is read in place of the source; a directory in its place makes the load fail
require Pref;
$line_dir = __LINE__; eval { require DirTmc; };
$dir_error = $@;

# the file's own scope
{
    package Requirer;
    BEGIN { $^H |= 2; }
    my $lexical = "outer";
    require Nested::Inner;
    $main::after_package = __PACKAGE__;
    $main::after_lexical = $lexical;
}

@cases = (
    ["require gives the file's true value", $first, 1],
    ["a second require is true without loading again", "$second $loads_after_second", "1 1"],
    ["%INC holds the path the file came from", $good_path, "$fixtures/Good.tmd"],
    ["do FILE loads again each time", "$do_once $do_twice $loads_after_do", "1 1 3"],
    ["do FILE gives the file's last value", $do_value, 8],
    ["do FILE of a missing file is undef", located($do_missing), "undef"],
    ["do FILE of a missing file leaves the reason in \$!", $do_missing_errno, 2],
    ["do FILE of a file that does not compile is undef", located($do_syntax), "undef"],
    ["its errors are in \$@", index($do_syntax_error, "syntax error at $fixtures/Syntax.tmd line 3, at EOF\n") >= 0 ? 1 : $do_syntax_error, 1],
    ["its %INC entry keeps the path", $do_syntax_inc, "$fixtures/Syntax.tmd"],
    ["do FILE of a file that dies is undef with the message in \$@",
        located($begin_do) . "|$begin_do_error", "undef|half way\n"],
    ["and its %INC entry keeps the path", $begin_do_inc, "../lib/fixtures/DiesHalf.tmd"],
    ["a missing module",
        $missing_error, "Can't locate Missing/Module.tmd in \@INC (\@INC contains: " . inc_list() . ") at require.t line $line_missing.\n"],
    ["a file that ends false", $false_error, "FalseValue.tmd did not return a true value at require.t line $line_false.\n"],
    ["a file that ends false leaves no %INC entry", $false_in_inc, "deleted"],
    ["so it is loaded again by the next require", $false_again_ran, 1],
    ["a file that does not compile",
        index($syntax_error, "Compilation failed in require at require.t line $line_syntax.\n") > 0 ? 1 : $syntax_error, 1],
    ["its errors come first", index($syntax_error, "syntax error at $fixtures/Syntax.tmd line 3, at EOF\n") > 0 ? 1 : $syntax_error, 1],
    ["it is marked failed in %INC", $syntax_inc, "undef"],
    ["requiring it again", $reload_error, "Attempt to reload Syntax.tmd aborted.\nCompilation failed in require at require.t line $line_reload.\n"],
    ["a file that dies half way", $dies_error, "half way\nCompilation failed in require at require.t line $line_dies.\n"],
    ["it ran up to the die", "$DiesHalf::started " . located($DiesHalf::finished), "1 undef"],
    ["it is marked failed in %INC", $dies_inc, "undef"],
    ["an empty name", $null_error, "Null filename used at require.t line $line_null.\n"],
    ["a .h name gets a hint",
        $h_error, "Can't locate sys/nosuch.h in \@INC (change .h to .th maybe?) (\@INC contains: " . inc_list() . ") at require.t line $line_h.\n"],
    ["a .th name gets a hint",
        $th_error, "Can't locate sys/nosuch.th in \@INC (did you run hdrconv?) (\@INC contains: " . inc_list() . ") at require.t line $line_th.\n"],
    ["a name with a NUL byte is looked for nowhere", $nul_error, "Can't locate Good.tmd\0.tmd at require.t line $line_nul.\n"],
    ["and opens nothing", $Good::loads, 3],
    ["a ./ name is not looked for in \@INC",
        $dot_error, "Can't locate ./Good.tmd in \@INC (\@INC contains: " . inc_list() . ") at require.t line $line_dot.\n"],
    ["a ../ name is opened as it stands", $dotdot, 8],
    ["a require of itself while compiling is true at once", "$Recurse::inner $Recurse::loads", "1 1"],
    ["loading without end stops with a message",
        $deep_error =~ /^Deep recursion: more than \d+ nested calls from native code into scripts at / ? 1 : $deep_error, 1],
    ["the compiled form is preferred", $Pref::from, "compiled"],
    ["the source is still what %INC names", $INC{"Pref.tmd"}, "$fixtures/Pref.tmd"],
    ["a directory in the compiled form's place",
        $dir_error, "Can't locate DirTmc.tmd in \@INC (\@INC contains: " . inc_list() . ") at require.t line $line_dir.\n"],
    ["the file starts without the requirer's hints", $Nested::Inner::strict_refs, 0],
    ["its package does not leak", $after_package, "Requirer"],
    ["its lexicals do not leak", "$after_lexical " . Nested::Inner::lexical(), "outer inner"],
);

require CaseTable;
CaseTable::run(@cases);
