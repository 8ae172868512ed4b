# The script half: store, nstore, lock_store, lock_nstore, retrieve, lock_retrieve, store_fd, nstore_fd,
# fd_retrieve and their errors; what `use Storable` exports; images read back after the settings changed;
# elements of tied aggregates.
use Testkit;
use Storable;
use Storable qw(nstore lock_store lock_nstore lock_retrieve store_fd nstore_fd fd_retrieve retrieve_fd freeze
    nfreeze thaw dclone);

my $dir = ($ENV{TMPDIR} || "/tmp") . "/storable_files_$$";
mkdir $dir or die;
my $data = {list => [1 .. 5], text => "caf\x{e9} \x{263a}", nested => {deep => [[["x"]]]}};

for my $c ([\&store, 0, "store"], [\&nstore, 1, "nstore"], [\&lock_store, 0, "lock_store"], [\&lock_nstore, 1, "lock_nstore"]) {
    my ($writer, $net, $name) = @$c;
    ok($writer->($data, "$dir/f"), "$name returns true");
    my $back = $name =~ /lock/ ? lock_retrieve("$dir/f") : retrieve("$dir/f");
    is_deeply($back, $data, "$name, then retrieve, gives the structure back");
    is(Storable::last_op_in_netorder(), $net, "$name writes " . ($net ? "network" : "native") . " order");
}

dies_like(sub { store($data, "$dir/no/such/dir/f") }, qr/^can't create \Q$dir\E\/no\/such\/dir\/f: /, "store into a missing directory croaks");
dies_like(sub { retrieve("$dir/missing") }, qr/^can't open \Q$dir\E\/missing: /, "retrieve of a missing file croaks");
dies_like(sub { store("not a ref", "$dir/f") }, qr/^Not a reference/, "store of a non-reference croaks");
dies_like(sub { freeze("not a ref") }, qr/^Not a reference/, "as does freeze");
dies_like(sub { dclone("not a ref") }, qr/^Not a reference/, "and dclone");
{
    package Fails;
    sub STORABLE_freeze { die "no\n" }
    package main;
    dies_like(sub { store([bless {}, "Fails"], "$dir/g") }, qr/^no/, "a store that dies croaks");
    ok(!-e "$dir/g", "and leaves no file behind");
}

{
    open(my $out, ">", "$dir/fd") or die;
    binmode $out;
    ok(store_fd([1, 2], $out), "store_fd");
    ok(nstore_fd({a => 1}, $out), "nstore_fd after it on the same handle");
    close $out;
    open(my $in, "<", "$dir/fd") or die;
    binmode $in;
    is_deeply(fd_retrieve($in), [1, 2], "fd_retrieve reads the first image");
    is_deeply(retrieve_fd($in), {a => 1}, "and retrieve_fd the next");
    ok(eof($in), "leaving the handle at the end");
    close $in;
}

ok(defined &main::store && defined &main::retrieve, "use Storable exports store and retrieve");
ok(!defined &Other::freeze, "and nothing more by default");

# Images read back after the settings changed.
{
    my @images;
    {
        local $Storable::canonical = 1;
        push @images, [freeze($data), "written in canonical order"];
    }
    push @images, [nfreeze($data), "written in network order"];
    {
        local $Storable::forgive_me = 1;
        local $SIG{__WARN__} = sub { };
        push @images, [freeze([$data, \*STDERR]), "written forgiving a glob"];
    }
    for my $setting ([canonical => 1], [canonical => 0], [forgive_me => 1], [accept_future_minor => 0], [Eval => 1]) {
        no strict 'refs';
        local ${"Storable::$setting->[0]"} = $setting->[1];
        for my $img (@images) {
            my $back = thaw($img->[0]);
            $back = $back->[0] if ref $back eq "ARRAY";
            is_deeply($back, $data, "an image $img->[1], read with $setting->[0] = $setting->[1]");
        }
    }
}

# Elements of tied aggregates.
package TH;
sub TIEHASH { bless {h => {k => "fetched"}}, shift }
sub FETCH { $_[0]{h}{$_[1]} }
sub STORE { $_[0]{h}{$_[1]} = $_[2] }
package TA;
sub TIEARRAY { bless {a => ["zero", "one"]}, shift }
sub FETCH { $_[0]{a}[$_[1]] }
sub FETCHSIZE { scalar @{$_[0]{a}} }
package main;
{
    tie my %h, "TH";
    tie my @a, "TA";
    my $image = nfreeze([\$h{k}, \$a[1]]);
    like(unpack("H*", $image), qr/^05070200000002041504110254480300000001/, "a reference to a tied hash element is STO_TIED_KEY");
    my $back = thaw($image);
    is(${$back->[0]}, "fetched", "and reads through the tying object");
    like(unpack("H*", $image), qr/0416041102544103.*00000001$/, "one to a tied array element STO_TIED_IDX with its index");
    is(${$back->[1]}, "one", "and reads its element");
    is(dclone(\$h{k}) && ${dclone(\$h{k})}, "fetched", "dclone of a tied element");
}

unlink "$dir/f", "$dir/fd";
rmdir $dir;
done();
