# A reference given to open is never a file name: it opens through the layer of its kind, and while that
# layer is missing the open fails, saying which layer is missing, and makes no file.
use Testkit;

my $dir = "/tmp/tarn-io-open-ref-$$";
mkdir($dir) or die "mkdir: $!";
chdir($dir) or die "chdir: $!";
my @w;
$SIG{__WARN__} = sub { push @w, $_[0] };
my $buf = "text";
# what, the open (true when it succeeded), the layer it needs
my @cases = (
    ['">" of a scalar', sub { open(my $fh, ">", \$buf) }, 'scalar'],
    ['">>" of a scalar', sub { open(my $fh, ">>", \$buf) }, 'scalar'],
    ['"<" of a scalar', sub { open(my $fh, "<", \$buf) }, 'scalar'],
    ['"+<" of a scalar', sub { open(my $fh, "+<", \$buf) }, 'scalar'],
    ['">" of a scalar with a layer', sub { open(my $fh, ">:raw", \$buf) }, 'scalar'],
    ['a bareword handle', sub { open(REFOUT, ">", \$buf) }, 'scalar'],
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
    ok(!open(my $fh, ">", \$buf) && !@w, "no warning when the category is off");
}
my @made = glob("*");
ok(!@made, "no file was made") or print "# @made\n";
ok($buf eq "text", "the scalar is unchanged");

chdir("/");
unlink glob("$dir/*");
rmdir($dir);
done();
