# The layer "via": a class written in the language carries out the handle's operations, with the layers
# below reached through the handle argument; missing methods fall back; READ answers are clamped; FILL data
# is not held past its call.
use Testkit;
use warnings;

my $dir = "/tmp/tarn-via-$$";
mkdir($dir) or die "mkdir: $!";
my @w;
$SIG{__WARN__} = sub { push @w, $_[0] };

sub slurp { open(my $fh, "<", $_[0]) or die "$_[0]: $!"; local $/; my $t = <$fh>; close $fh; $t }
sub spew { open(my $fh, ">", $_[0]) or die "$_[0]: $!"; print $fh $_[1]; close $fh }

# Upper-cases what passes in either direction.
package Upcase;
sub PUSHED { my ($class, $mode, $fh) = @_; return bless { mode => $mode }, $class }
sub FILL { my ($self, $fh) = @_; my $l = <$fh>; return defined $l ? uc $l : undef }
sub WRITE { my ($self, $buf, $fh) = @_; print $fh uc $buf or return -1; return length $buf }
sub FLUSH { my ($self, $fh) = @_; return $fh ? 0 : -1 }

package main;

{
    open(my $o, ">:via(Upcase)", "$dir/up") or die "open: $!";
    ok(print($o "hello\n", "world\n"), "printing through the layer");
    ok(close($o), "close");
    is(slurp("$dir/up"), "HELLO\nWORLD\n", "what is written is upper-cased below");
    spew("$dir/low", "one\ntwo\nthree");
    open(my $i, "<:via(Upcase)", "$dir/low") or die "open: $!";
    is(scalar(<$i>), "ONE\n", "a line read through FILL");
    my @rest = <$i>;
    is_deeply(\@rest, ["TWO\n", "THREE"], "the rest, the last line without its newline");
    ok(eof($i), "then the end");
    my @layers = TarnIO::get_layers($i);
    is($layers[-1], "via", "the top layer is via");
}

# Which package: Methodlayer::Name before Name; the invocant is the package name used (or the argument).
package Methodlayer::Both; sub PUSHED { $main::pushed_by = "$_[0]"; 0 } sub FILL { undef }
package Both; sub PUSHED { $main::pushed_by = "plain"; 0 }
package Only; sub PUSHED { $main::pushed_by = "$_[0]"; 0 } sub FILL { $main::filled_by = "$_[0]"; undef }
package main;
{
    spew("$dir/f", "x");
    open(my $fh, "<:via(Both)", "$dir/f") or die "open: $!";
    is($main::pushed_by, "Methodlayer::Both", "Methodlayer::Both is used, with its full name as invocant");
    open($fh, "<:via(Only)", "$dir/f") or die "open: $!";
    is($main::pushed_by, "Only", "with only Only defined, Only is used");
    my $l = <$fh>;
    is($main::filled_by, "Only", "and every method gets that invocant");
}

# READ without FILL: a buffer and the count; an answer above the count, or above what the buffer holds,
# is clamped; a class with neither reads nothing.
package Reader;
sub PUSHED { bless {}, $_[0] }
sub READ { my ($self, undef, $len, $fh) = @_; $main::asked = $len; $_[1] = "r" x ($len + 50); return $len + 50 }
package Liar;
sub PUSHED { bless {}, $_[0] }
sub READ { $_[1] = "ab"; return 1000 }
package Mute;
sub PUSHED { bless {}, $_[0] }
package main;
{
    spew("$dir/f", "data");
    open(my $fh, "<:via(Reader)", "$dir/f") or die "open: $!";
    my $got = read($fh, my $b, 10);
    is($main::asked, 10, "READ is asked for the count");
    is($got, 10, "an answer beyond the count is clamped to it");
    is($b, "r" x 10, "and only that many bytes are taken");
    open($fh, "<:via(Liar)", "$dir/f") or die "open: $!";
    is(read($fh, $b, 10), 2, "an answer beyond what the buffer holds is clamped to that");
    is($b, "ab", "the bytes the buffer held");
    open($fh, "<:via(Mute)", "$dir/f") or die "open: $!";
    is(read($fh, $b, 10), 0, "a class with neither READ nor FILL reads nothing");
}

# FILL data is released with each call: a whole file read in one statement never keeps every piece alive.
package Counted;
my $live = 0;
my $most = 0;
sub new { $live++; $most = $live if $live > $most; bless { text => $_[1] }, $_[0] }
sub DESTROY { $live-- }
use overload '""' => sub { $_[0]{text} }, fallback => 1;
package Pieces;
sub PUSHED { bless {}, $_[0] }
sub FILL { my ($self, $fh) = @_; my $l = <$fh>; return defined $l ? Counted->new($l) : undef }
package main;
{
    spew("$dir/many", join("", map { "line $_\n" } 1 .. 500));
    open(my $fh, "<:via(Pieces)", "$dir/many") or die "open: $!";
    my $want = length(join("", map { "line $_\n" } 1 .. 500));
    my $all = do { local $/; <$fh> };
    is(length($all), $want, "the whole file arrives through readline");
    ok($most <= 2, "no more than one piece is alive at a time") or print "# at most $most alive\n";
    open($fh, "<:via(Pieces)", "$dir/many") or die "open: $!";
    $most = 0;
    is(read($fh, my $b, 100000), $want, "and through one read");
    ok($most <= 2, "still one piece at a time") or print "# at most $most alive\n";
}

# Fallbacks: binmode without BINMODE removes the layer; TELL truncates; no TELL gives -1; FILL giving an
# empty list ends the file.
package Teller;
sub PUSHED { bless {}, $_[0] }
sub TELL { 3.7 }
sub FILL { return }
package main;
{
    spew("$dir/f", "data");
    open(my $fh, "<:via(Teller)", "$dir/f") or die "open: $!";
    is(tell($fh), 3, "a TELL of 3.7 is position 3");
    ok(!defined(scalar(<$fh>)), "a FILL returning nothing ends the file");
    open($fh, "<:via(Mute)", "$dir/f") or die "open: $!";
    is(tell($fh), -1, "without TELL the position is -1");
    ok(binmode($fh), "binmode");
    my @layers = TarnIO::get_layers($fh);
    ok(!grep({ $_ eq "via" } @layers), "binmode without BINMODE removed the layer") or print "# @layers\n";
}

# The class opens by itself: OPEN's object becomes the invocant; no layer below means no handle argument.
package Opener;
sub PUSHED { bless {}, $_[0] }
sub OPEN { my ($self, $path, @rest) = @_; $main::open_args = scalar(@rest); return bless { path => $path, n => 0 }, "Opener" }
sub FILL { my ($self) = @_; $main::fill_args = scalar(@_); return $self->{n}++ < 2 ? "$self->{path}:$self->{n}\n" : undef }
package Refuser;
sub PUSHED { bless {}, $_[0] }
sub OPEN { return 0 }
package main;
{
    open(my $fh, "<:via(Opener)", "name") or die "open: $!";
    is($main::open_args, 0, "OPEN gets the file name and no handle: there is no layer below");
    is(scalar(<$fh>), "name:1\n", "the object OPEN returned is the invocant");
    is($main::fill_args, 1, "FILL gets no handle either");
    is(scalar(<$fh>), "name:2\n", "the second piece");
    ok(!open(my $no, "<:via(Refuser)", "name"), "an OPEN returning false makes the open fail");
}

# Failures of the push.
package NoPush;
sub FILL { undef }
package main;
{
    spew("$dir/f", "x");
    @w = ();
    ok(!open(my $fh, "<:via(NoSuchClassAnywhere)", "$dir/f"), "a class that does not exist");
    like(join("", @w), qr/Cannot find package 'NoSuchClassAnywhere'/, "is named in the warning");
    ok(!open($fh, "<:via(NoPush)", "$dir/f"), "a class without PUSHED cannot be pushed");
    ok(($! + 0) == 38, "ENOSYS") or print "# $!\n";
    @w = ();
    ok(!open($fh, "<:via", "$dir/f"), "no class at all");
    like(join("", @w), qr/No package specified/, "says so");
}

# UTF8: the class says whether the layers above see characters.
package Chars;
sub PUSHED { bless {}, $_[0] }
sub UTF8 { 1 }
sub FILL { my ($self, $fh) = @_; my $l = <$fh>; $l }
package main;
{
    spew("$dir/u", "\xe2\x98\xba\n");
    open(my $fh, "<:via(Chars)", "$dir/u") or die "open: $!";
    my $l = <$fh>;
    is(length($l), 2, "UTF8 true makes the layer's data characters");
    is(ord($l), 0x263a, "decoded as UTF-8");
}

# Over an in-memory handle, and duplicated: the copy pushes the class named by GETARG.
package Named;
sub PUSHED { bless {}, $_[0] }
sub FILL { my $l = readline($_[1]); defined $l ? uc $l : undef }
sub WRITE { my $fh = $_[2]; print $fh uc $_[1]; length $_[1] }
sub GETARG { "Named" }
package main;
{
    my $text = "one\ntwo\n";
    open(my $fh, "<:via(Named)", \$text) or die "open: $!";
    is(scalar(<$fh>), "ONE\n", "a string read through the class");
    open(my $dup, "<&", $fh) or die "dup: $!";
    is(scalar(<$dup>), "TWO\n", "a duplicate goes on through the same class");
    my $out = "";
    open(my $o, ">:via(Named)", \$out) or die "open: $!";
    print $o "hello\n";
    close $o;
    is($out, "HELLO\n", "and a string written through it");
}

# Without a layer below, the trace says there is no handle to pass.
{
    my $trace = "$dir/trace";
    my $prog = q{package Op; sub PUSHED { bless {}, $_[0] } sub OPEN { bless {}, "Op" } sub FILL { undef }
        package main; open(my $fh, "<:via(Op)", "x") or die "open: $!"; my $l = <$fh>;};
    local $ENV{TARNIO_DEBUG} = $trace;
    is(system($^X, (map { "-I$_" } @INC), "-e", $prog), 0, "a script whose class opens by itself");
    my $t = -e $trace ? do { open(my $fh, "<", $trace) or die; local $/; <$fh> } : "";
    like($t, qr/No next/, "writes \"No next\" to the trace");
}

unlink glob("$dir/*");
rmdir($dir);
done();
