# the dynamic loader: its primitives, the script half finding a module's shared object under @INC, the
# boot functions' version check, and binding at once under TARN_DL_NONLAZY
BEGIN { unshift @INC, "fixtures"; }
require ZuveDuzeva;
sub located { return defined $_[0] ? $_[0] : "undef" }

# the one-call form finds auto/TarnLoadTest/TarnLoadTest.so and calls its boot function
$booted = ZuveDuzeva::load("TarnLoadTest");
$sum = TarnLoadTest::add(2, 3);
$object = $ZuveDuzeva::dl_shared_objects[-1];
$object_tail = substr($object, length($object) - length("/auto/TarnLoadTest/TarnLoadTest.so"));

# the boot function checks its version: the bootstrap parameter, else $XS_VERSION, else $VERSION
$line_var = __LINE__; eval { $TarnLoadTest::VERSION = "0.01"; TarnLoadTest::bootstrap("TarnLoadTest"); };
$var_mismatch = $@;
$line_xs = __LINE__; eval { $TarnLoadTest::XS_VERSION = "0.03"; TarnLoadTest::bootstrap("TarnLoadTest"); };
$xs_mismatch = $@;
$line_param = __LINE__; eval { TarnLoadTest::bootstrap("TarnLoadTest", "0.04"); };
$param_mismatch = $@;
$param_match = eval { TarnLoadTest::bootstrap("TarnLoadTest", "0.02") };
$TarnLoadTest::VERSION = $TarnLoadTest::XS_VERSION = undef;
$no_version = eval { TarnLoadTest::bootstrap("TarnLoadTest") };
$line_zd = __LINE__; eval { local $ZuveDuzeva::VERSION = "1.09"; ZuveDuzeva::boot_ZuveDuzeva("ZuveDuzeva"); };
$zd_mismatch = $@;
$zd_param = eval { local $ZuveDuzeva::VERSION = "1.09"; ZuveDuzeva::boot_ZuveDuzeva("ZuveDuzeva", "1.10") };

# the primitives
$line_missing = __LINE__; $missing = ZuveDuzeva::dl_load_file("/nowhere/libnothing.so");
$missing_error = ZuveDuzeva::dl_error();
$libref = $ZuveDuzeva::dl_librefs[-1];
$line_sym = __LINE__; $no_symbol = ZuveDuzeva::dl_find_symbol($libref, "no_such_symbol");
$no_symbol_error = ZuveDuzeva::dl_error();
$boot_symbol = ZuveDuzeva::dl_find_symbol($libref, "boot_TarnLoadTest");
@undefined = ZuveDuzeva::dl_undef_symbols();
$line_usage = __LINE__; eval { ZuveDuzeva::dl_load_file() };
$usage = $@;
$unloaded = ZuveDuzeva::dl_unload_file(ZuveDuzeva::dl_load_file($object));
$line_not_found = __LINE__; eval { ZuveDuzeva::load("No::Such::Module") };
$not_found = $@;

# a refusal is placed at the statement that loaded the module, never inside the loader: the require, else
# the call of the loader
$line_load = __LINE__; eval { local $TarnLoadTest::VERSION = "0.01"; ZuveDuzeva::load("TarnLoadTest") };
$load_mismatch = $@;
$line_require = __LINE__; eval { require TarnLoadBadApi };
$api_refused = $@;
$api_reached = defined &TarnLoadBadApi::reached ? 1 : 0;

# a function reference nothing resolves: an error at open time only when binding at once
$ENV{TARN_DL_NONLAZY} = 1;
ZuveDuzeva::boot_ZuveDuzeva("ZuveDuzeva");
$lazy_path = substr($object, 0, length($object) - length("TarnLoadTest/TarnLoadTest.so")) . "TarnLoadLazy/TarnLoadLazy.so";
$nonlazy = ZuveDuzeva::dl_load_file($lazy_path);
$nonlazy_error = ZuveDuzeva::dl_error();
# an object's symbols serve objects opened later only when it was opened with flags 1
$auto = substr($lazy_path, 0, length($lazy_path) - length("TarnLoadLazy/TarnLoadLazy.so"));
$user_alone = ZuveDuzeva::dl_load_file("${auto}TarnLoadUser/TarnLoadUser.so");
ZuveDuzeva::dl_load_file("${auto}TarnLoadProvider/TarnLoadProvider.so");
$user_after_local = ZuveDuzeva::dl_load_file("${auto}TarnLoadUser/TarnLoadUser.so");
ZuveDuzeva::dl_load_file("${auto}TarnLoadProvider/TarnLoadProvider.so", 1);
$user_after_global = ZuveDuzeva::dl_load_file("${auto}TarnLoadUser/TarnLoadUser.so");
delete $ENV{TARN_DL_NONLAZY};
ZuveDuzeva::boot_ZuveDuzeva("ZuveDuzeva");
$lazy = ZuveDuzeva::dl_load_file($lazy_path);

@cases = (
    ["the loader boots the module", "$booted $sum", "1 5"],
    ["it found the object under \@INC", $object_tail, "/auto/TarnLoadTest/TarnLoadTest.so"],
    ["a mismatched \$VERSION",
        $var_mismatch, "TarnLoadTest object version 0.02 does not match \$TarnLoadTest::VERSION 0.01 at loader.t line $line_var.\n"],
    ["\$XS_VERSION comes before \$VERSION",
        $xs_mismatch, "TarnLoadTest object version 0.02 does not match \$TarnLoadTest::XS_VERSION 0.03 at loader.t line $line_xs.\n"],
    ["the bootstrap parameter comes before both",
        $param_mismatch, "TarnLoadTest object version 0.02 does not match bootstrap parameter 0.04 at loader.t line $line_param.\n"],
    ["a matching bootstrap parameter passes whatever the variables hold", $param_match, 1],
    ["no version at all is not checked", $no_version, 1],
    ["the loader's own boot checks its version",
        $zd_mismatch, "ZuveDuzeva object version 1.10 does not match \$ZuveDuzeva::VERSION 1.09 at loader.t line $line_zd.\n"],
    ["and passes with the right bootstrap parameter", $zd_param, 1],
    ["a mismatch through the loader is placed at the call of the loader",
        $load_mismatch, "TarnLoadTest object version 0.02 does not match \$TarnLoadTest::VERSION 0.01 at loader.t line $line_load.\n"],
    ["a module built for another interface is refused at its require",
        $api_refused, "TarnLoadBadApi object was built for interface version 999 (value head 24, IV 8, NV 8 bytes), but this program has interface version 1 (value head 24, IV 8, NV 8 bytes) at loader.t line $line_require.\nCompilation failed in require at loader.t line $line_require.\n"],
    ["before it registers anything", $api_reached, 0],
    ["a missing object gives undef", located($missing), "undef"],
    ["with the linker's text and the place of the call",
        $missing_error, "/nowhere/libnothing.so: cannot open shared object file: No such file or directory at loader.t line $line_missing.\n"],
    ["a missing symbol gives undef", located($no_symbol), "undef"],
    ["with the linker's text and the place",
        index($no_symbol_error, "undefined symbol: no_such_symbol at loader.t line $line_sym.\n") > 0 ? 1 : $no_symbol_error, 1],
    ["a symbol that is there", $boot_symbol ? 1 : 0, 1],
    ["no undefined symbols are listed", scalar(@undefined), 0],
    ["a wrong argument count", $usage, "Usage: ZuveDuzeva::dl_load_file(filename, flags=0) at loader.t line $line_usage.\n"],
    ["an object is closed", $unloaded, 1],
    ["a module with no object",
        index($not_found, "Can't locate loadable object for module No::Such::Module in \@INC (\@INC contains: ") == 0
            && index($not_found, ") at loader.t line $line_not_found.\n") > 0 ? 1 : $not_found, 1],
    ["binding at once refuses an unresolved function", located($nonlazy), "undef"],
    ["naming it", index($nonlazy_error, "undefined symbol: tarn_loadtest_nowhere") > 0 ? 1 : $nonlazy_error, 1],
    ["binding on first call opens it", $lazy ? 1 : 0, 1],
    ["an object that needs another's symbol", located($user_alone), "undef"],
    ["still fails after the other opened with local symbols", located($user_after_local), "undef"],
    ["opens once the other is opened with flags 1", $user_after_global ? 1 : 0, 1],
);

require CaseTable;
CaseTable::run(@cases);
