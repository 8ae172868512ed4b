# Round trips of a generated corpus of random structures (shared values and cycles, blessed values, class
# hooks, weak references, tied values, restricted hashes, UTF-8 keys and strings) through freeze/thaw in
# both byte orders, store/retrieve and nstore/retrieve through files, and dclone: each copy has the
# original's canonical text. Every image is also decoded by python3 (decode_image.py, which reads the
# bytes with struct alone), which must find the same structure.
use Testkit;
use Storable qw(freeze nfreeze thaw dclone store nstore retrieve);
use StorableCanon;

my $count = $ENV{STORABLE_CORPUS} || 1000;
my $dir = ($ENV{TMPDIR} || "/tmp") . "/storable_rt_$$";
mkdir $dir or die "mkdir $dir: $!";
my $images = "$dir/images.bin";
open(my $img, ">", $images) or die;
binmode $img;

my (@want, %bad);
my $file = "$dir/one.img";
for my $i (1 .. $count) {
    StorableCanon::srand_det($i);
    my $orig = StorableCanon::gen(5 + StorableCanon::rnd(40), {hooks => 1});
    my $want = StorableCanon::canon($orig);
    push @want, $want, $want;
    my $native = freeze($orig);
    my $net = nfreeze($orig);
    print $img pack("N", length $native), $native, pack("N", length $net), $net;
    my %copies = (thaw => thaw($native), nthaw => thaw($net), dclone => dclone($orig));
    if ($i % 10 == 0) {
        store($orig, $file) or die "store: $!";
        $copies{retrieve} = retrieve($file);
        nstore($orig, $file) or die "nstore: $!";
        $copies{nretrieve} = retrieve($file);
    }
    for my $how (sort keys %copies) {
        my $got = StorableCanon::canon($copies{$how});
        if ($got ne $want) {
            $bad{$how}++;
            print "# $how of structure $i differs:\n#  want $want\n#  got  $got\n" if $bad{$how} <= 2;
        }
    }
}
close $img;
for my $how (qw(thaw nthaw dclone retrieve nretrieve)) {
    ok(!$bad{$how}, "$how gives back every structure of the corpus") or print "# $bad{$how} differ\n";
}

my @py = `python3 decode_image.py $images 2>&1`;
chomp @py;
is(scalar @py, 2 * $count, "python3 decoded every image");
my $pybad = 0;
for my $j (0 .. $#want) {
    next if defined $py[$j] && $py[$j] eq $want[$j];
    print "# image $j: python3 reads\n#  $py[$j]\n# want\n#  $want[$j]\n" if ++$pybad <= 2;
}
ok(!$pybad, "python3 finds the same structures in the native and the network images");

unlink $images, $file unless $ENV{STORABLE_KEEP};
rmdir $dir;
done();
