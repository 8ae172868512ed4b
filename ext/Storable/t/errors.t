# Bad images and misuse: class names from an image are loaded as modules only when they are package names;
# counts and lengths larger than the image can hold make the retrieve give undef with a warning instead of
# sizing anything by them; malformed UTF-8 is refused; a string of 2 GiB or more croaks instead of being
# written with a cut length; handles without the stream a call needs fail; settings are read anew by every
# operation; an operation abandoned by a dying hook leaves nothing in use; contexts are not leaked.
use Testkit;
use Storable qw(freeze nfreeze thaw dclone store retrieve store_fd fd_retrieve);

my $dir = ($ENV{TMPDIR} || "/tmp") . "/storable_err_$$";
mkdir $dir or die;
mkdir "$dir/lib" or die;
mkdir "$dir/lib/lib" or die;
open(my $fh, ">", "$dir/evil.tmd") or die;
print $fh "\$main::evil_loaded = 1; 1;\n";
close $fh;
push @INC, "$dir/lib";
our $evil_loaded;

# A hook frame for a class with no thaw hook, and an overloaded reference, both naming a path that leads
# from a directory of @INC to $dir/evil.tmd.
my $path = "lib/../../evil";
my $hook_image = pack("C*", 5, 7, 0x13, 0x02, length $path) . $path . pack("C", 1) . "x";
dies_like(sub { thaw($hook_image) }, qr/^No STORABLE_thaw defined for objects of class \Q$path\E \(not a package name to require\)/,
          "a hook class that is a path is not loaded");
$path = "lib::..::..::evil";
my $ovl_image = pack("C*", 5, 7, 0x14, 0x11, length $path) . $path . pack("C*", 3, 0, 0, 0, 0);
dies_like(sub { thaw($ovl_image) }, qr/^Cannot restore overloading on HASH\(0x[0-9a-f]+\) \(package \Q$path\E\) \(not a package name to require\)/,
          "nor is an overloaded class that is a path");
ok(!$evil_loaded, "the file those paths name was never run");
for my $name ("Good::Name_2", "_x", "A::B::C") {
    ok(Storable::thaw(pack("C*", 5, 7, 0x11, length $name) . $name . pack("C N", 3, 0)), "bless into $name");
}

# Counts and lengths beyond the image.
my @too_big = (
    [pack("C C C N", 5, 7, 2, 0x7fffffff) . "abc", qr/array count 2147483647 is more than the 3 bytes left hold/, "an array of 2^31-1 elements in 7 bytes"],
    [pack("C C C N", 5, 7, 2, 0x80000000) . "abc", qr/negative array count/, "a negative array count"],
    [pack("C C C N", 5, 7, 3, 0x40000000), qr/hash count 1073741824 is more than/, "a hash count"],
    [pack("C C C N", 5, 7, 0x19, 0) . pack("N", 0x40000000), qr/hash count/, "a restricted hash count"],
    [pack("C C C N", 5, 7, 1, 0x7ffffff0) . "abc", qr/string length 2147483632 is more than/, "a long string's length"],
    [pack("C C C N", 5, 7, 0x18, 0xfffffff0), qr/negative string length/, "a negative UTF-8 string length"],
    [pack("C C C N C C N", 5, 7, 3, 1, 8, 0x80, 0x7fffffff), qr/key length 2147483647 is more than/, "a key length"],
    [pack("C C C C N", 5, 7, 0x11, 0x80, 0x7fffffff), qr/class name length 2147483647 is more than/, "a class name length"],
    [pack("C C C C C", 5, 7, 0x13, 0x82, 1) . "Z" . pack("C C a1 C N", 1, "x", 0x7f, 0x7fffffff), qr/hook list count|is more than/,
     "a hook's list count"],
    [pack("C C C C", 5, 7, 0x17, 2) . "\xff\xfe", qr/malformed UTF-8/, "a UTF-8 string that is not UTF-8"],
    [pack("C C C C N C C C N", 5, 7, 0x19, 0, 1, 8, 0x81, 1, 1) . "\xc3", qr/malformed UTF-8/, "a UTF-8 key that is not UTF-8"],
    [pack("C C C N C C C N", 5, 7, 2, 2, 8, 0x80, 0, 0), qr/a container where a scalar belongs/, "an array as its own element"],
);
for my $c (@too_big) {
    my ($image, $re, $what) = @$c;
    my $warned = "";
    local $SIG{__WARN__} = sub { $warned .= $_[0] };
    my $got = eval { thaw($image) };
    ok(!defined $got && $@ eq "", "$what: undef") or print "# died: $@";
    like($warned, $re, "$what: with a warning saying why");
}
{
    my $big = "x" x 100000;
    my $image = nfreeze([$big, [1 .. 1000], {map { $_ => 1 } 1 .. 500}]);
    my $bad = 0;
    local $SIG{__WARN__} = sub { };
    for (my $cut = 0; $cut < length $image; $cut += 1 + int($cut / 7)) {
        $bad++ if defined eval { thaw(substr($image, 0, $cut)) };
    }
    ok(!$bad, "every cut-short image gives undef");
    open($fh, ">", "$dir/short") or die;
    binmode $fh;
    print $fh "trn0", pack("C C C N", 5, 7, 2, 0x7fffffff), pack("C*", 8, 1) x 3;
    close $fh;
    my $t = time;
    ok(!defined retrieve("$dir/short"), "a file image claiming 2^31-1 elements ends at its end");
    ok(time - $t < 10, "without sizing anything by the count");
}

# Nesting deeper than the stack allows croaks instead of overflowing it, in both directions.
{
    dies_like(sub { thaw("\x05\x07" . ("\x04" x 2000000) . "\x05") }, qr/^Image nested too deeply to retrieve/,
              "an image of two million nested references");
    my $chain = {};
    my $p = $chain;
    for (1 .. 400000) { $p->{n} = {}; $p = $p->{n} }
    dies_like(sub { freeze($chain) }, qr/^Structure nested too deeply to store/, "a chain of 400 000 hashes");
    dies_like(sub { dclone($chain) }, qr/^Structure nested too deeply to store/, "and its deep copy");
    undef $p;
    undef $chain;
    $chain = [];
    $p = $chain;
    for (1 .. 5000) { $p->[0] = []; $p = $p->[0] }
    my $copy = thaw(freeze($chain));
    my $depth = 0;
    for (my $q = $copy; ref $q; $q = $q->[0]) { $depth++ }
    is($depth, 5001, "a chain of 5000 arrays goes through");
}

# Strings of 2 GiB or more cannot be written with a 4-byte length. Built only where memory allows.
{
    my $avail = 0;
    if (open(my $mi, "<", "/proc/meminfo")) {
        while (<$mi>) { $avail = $1 * 1024 if /^MemAvailable:\s+(\d+)/ }
        close $mi;
    }
    if ($avail > 12 * 2**30) {
        my $huge = "y" x 2**31;
        dies_like(sub { freeze([$huge]) }, qr/^Can't store a string of 2147483648 bytes: an image holds at most 2147483647/,
                  "a 2 GiB string croaks");
        undef $huge;
    } else {
        ok(1, "a 2 GiB string croaks (skipped: too little memory for one)");
    }
}

# Handles without the stream the call needs.
{
    my $warned = "";
    local $SIG{__WARN__} = sub { $warned .= $_[0] };
    open(my $in, "<", "/dev/null") or die;
    ok(!defined Storable::pstore($in, [1]), "pstore on a read-only handle gives undef");
    like($warned, qr/has no output stream/, "with a warning");
    $warned = "";
    open(my $closed, "<", "/dev/null") or die;
    close $closed;
    ok(!defined Storable::pretrieve($closed), "pretrieve on a closed handle gives undef");
    like($warned, qr/has no input stream/, "with a warning");
    open(my $out, ">", "$dir/out") or die;
    dies_like(sub { Storable::pretrieve($out) }, qr/^Magic number checking on storable file failed/,
              "one open for writing only reads nothing");
    close $out;
    ok(!defined store_fd([1], $in), "store_fd fails the same way");
    dies_like(sub { fd_retrieve(\*NEVER_OPENED) }, qr/^Bad filehandle: NEVER_OPENED/, "fd_retrieve on a handle never opened croaks");
    close $in;
}

# Settings are read anew by every operation.
{
    local $Storable::Deparse = 1;
    local $INC{"Innards/Deparse.tmd"} = 1;
    local $Innards::Deparse::VERSION = 1;
    local *Innards::Deparse::new = sub { bless {}, "Innards::Deparse" };
    local *Innards::Deparse::coderef2text = sub { "{ 1 }" };
    my $image = freeze(sub { 1 });
    local $Storable::forgive_me = 1;
    is(${thaw($image)}, "sub { 1 }", "with forgive_me, code without Eval comes back as its source");
    $Storable::forgive_me = 0;
    dies_like(sub { thaw($image) }, qr/^Can't eval/, "and the next retrieve sees forgive_me turned off");
    $Storable::Eval = 1;
    is(thaw($image)->(), 1, "and Eval turned on");
    $Storable::Eval = 0;
}
{
    my %h = (b => 1, a => 2, c => 3);
    my @orders;
    for my $canon (1, 0, 1) {
        local $Storable::canonical = $canon;
        push @orders, join "", freeze(\%h) =~ /\x01\x00\x00\x00([abc])/g;
    }
    is($orders[0] . $orders[2], "abcabc", "canonical is read by each store");
}

# An operation abandoned by a hook that dies.
package Dies;
sub STORABLE_freeze { die "freeze hook died\n" }
package DiesThaw;
sub STORABLE_freeze { return ("x") }
sub STORABLE_thaw { die "thaw hook died\n" }
package main;
{
    dies_like(sub { freeze([bless({}, "Dies")]) }, qr/^freeze hook died/, "a dying freeze hook's error passes through");
    is(Storable::is_storing(), 0, "and no store is left in use");
    my $image = freeze([bless({}, "DiesThaw")]);
    dies_like(sub { thaw($image) }, qr/^thaw hook died/, "a dying thaw hook's error passes through");
    is(Storable::is_retrieving(), 0, "and no retrieve is left in use");
    is(thaw(freeze([7]))->[0], 7, "later operations work");
}

# Contexts and their buffers are not leaked: by a fresh context, by dying hooks.
sub rss { open(my $s, "<", "/proc/self/status") or return 0; while (<$s>) { return $1 if /^VmRSS:\s+(\d+)/ } 0 }
# Under the address sanitizer freed memory stays in its quarantine, so the resident size says nothing there.
my $sanitized = do { open(my $m, "<", "/proc/self/maps"); local $/; my $maps = <$m>; $maps =~ /libasan|libclang_rt\.asan/ };
if ($sanitized) {
    ok(1, "a fresh context releases the old one and its buffer (skipped under the address sanitizer)");
    ok(1, "operations abandoned by dying hooks leak nothing (skipped under the address sanitizer)");
} else {
    my $big = ["z" x 1000000];
    freeze($big);
    my $before = rss();
    for (1 .. 40) {
        freeze($big);
        Storable::init_perinterp();
    }
    ok(rss() - $before < 20000, "a fresh context releases the old one and its buffer") or print "# grew by ", rss() - $before, " kB\n";
    $before = rss();
    for (1 .. 40) {
        eval { freeze([$big, bless({}, "Dies")]) };
    }
    ok(rss() - $before < 20000, "operations abandoned by dying hooks leak nothing") or print "# grew by ", rss() - $before, " kB\n";
}

unlink "$dir/evil.tmd", "$dir/short", "$dir/out";
rmdir "$dir/lib/lib";
rmdir "$dir/lib";
rmdir $dir;
done();
