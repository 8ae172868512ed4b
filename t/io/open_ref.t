# A reference given to open is never a file name: it opens through the layer of its kind (a scalar's is the
# in-memory layer, loaded on first use), and while that layer is missing the open fails, saying which layer
# is missing, and makes no file.
use Testkit;

my $dir = "/tmp/tarn-io-open-ref-$$";
mkdir($dir) or die "mkdir: $!";
chdir($dir) or die "chdir: $!";
my @w;
$SIG{__WARN__} = sub { push @w, $_[0] };
my $buf = "text";
# what, the open (true when it succeeded), the layer it needs
my @scalar_cases = (
    ['">" of a scalar', sub { open(my $fh, ">", \$buf) }],
    ['">>" of a scalar', sub { open(my $fh, ">>", \$buf) }],
    ['"<" of a scalar', sub { open(my $fh, "<", \$buf) }],
    ['"+<" of a scalar', sub { open(my $fh, "+<", \$buf) }],
    ['">" of a scalar with a layer', sub { open(my $fh, ">:raw", \$buf) }],
    ['a bareword handle', sub { my $ok = open(REFOUT, ">", \$buf); close(REFOUT); $ok }],
);
for my $c (@scalar_cases) {
    my ($what, $code) = @$c;
    @w = ();
    $buf = "text";
    ok($code->(), "open $what opens the scalar");
    ok(!@w, "without a warning") or print "# got @w\n";
}
$buf = "text";
my @cases = (
    ['">" of an array', sub { open(my $fh, ">", [1, 2]) }, 'Array'],
    ['">" of a hash', sub { open(my $fh, ">", {}) }, 'Hash'],
    ['">" of a sub', sub { open(my $fh, ">", sub { 1 }) }, 'Code'],
);
for my $c (@cases) {
    my ($what, $code, $layer) = @$c;
    @w = ();
    my $ok = $code->();
    ok(!$ok, "open $what fails");
    ok(@w == 1 && index($w[0], "Unknown TarnIO layer \"$layer\"") == 0, "and says the layer \"$layer\" is missing")
        or print "# got @w\n";
}
@w = ();
ok(!sysopen(my $s, \$buf, 0x41) && "$!" eq "Invalid argument", "sysopen of a reference fails with EINVAL");
{
    no warnings 'layer';
    ok(!open(my $fh, ">", [1]) && !@w, "no warning when the category is off");
}
my @made = glob("*");
ok(!@made, "no file was made") or print "# @made\n";
ok($buf eq "text", "the scalar is unchanged");

chdir("/");
unlink glob("$dir/*");
rmdir($dir);
done();
