# Berkeleydbm's files against the library's own tools: hash, btree and record-number databases written
# through the tie (many keys stored, iterated, deleted and stored again, values of 0 to 4,000 bytes) and
# read by db5.3_dump, and databases that db5.3_load made read through the tie.
use Testkit;
use Fileconst;
use Berkeleydbm;

my $dir = "/tmp/tarn-berkeleydbm-$$";
mkdir $dir or die "mkdir $dir: $!";
END { system("rm", "-rf", $dir) if defined $dir }
plan(19);

my $seed = 11;
sub rnd { $seed = ($seed * 1103515245 + 12345) % 2147483648; return $seed % $_[0] }

# The pairs of a dump in the tool's byte form: hex lines after HEADER=END, keys and values taking turns
# (a record-number database lists its values alone).
sub dump_of {
    my ($file, $recno) = @_;
    system("db5.3_dump -f $dir/dump $file 2>$dir/dump.err") == 0 or return "db5.3_dump failed";
    open(my $in, "<", "$dir/dump") or return "no dump";
    my @lines;
    my $data = 0;
    while (my $line = <$in>) {
        chomp $line;
        if ($line eq "HEADER=END") { $data = 1; next }
        last if $line eq "DATA=END";
        push @lines, pack("H*", substr($line, 1)) if $data;
    }
    return \@lines if $recno;
    my %pairs = @lines;
    return \%pairs;
}
sub load_from {
    my ($file, $type, @items) = @_;
    open(my $out, ">", "$dir/load") or die;
    # The module's record databases renumber their records; the loaded one must say so too.
    print $out "VERSION=3\nformat=bytevalue\ntype=$type\n", ($type eq "recno" ? "renumber=1\n" : ""), "HEADER=END\n";
    print $out " ", unpack("H*", $_), "\n" for @items;
    print $out "DATA=END\n";
    close $out;
    return system("db5.3_load -f $dir/load $file 2>$dir/load.err") == 0;
}
sub digest {
    my ($h) = @_;
    return join(";", map { length($_) . ":" . unpack("%32C*", $_) . "=" . length($h->{$_}) . ":" . unpack("%32C*", $h->{$_}) } sort keys %$h);
}

# ---- hash and btree: many keys through the tie, then the dump
foreach my $kind (["hash", $DB_HASH], ["btree", $DB_BTREE]) {
    my ($type, $info) = @$kind;
    my $file = "$dir/$type.db";
    my %model;
    my $db = tie my %h, "Berkeleydbm", $file, O_RDWR | O_CREAT, 0640, $info;
    my $n = 2000;
    for my $i (1 .. $n) {
        my $k = "key$i" . ("\0" x ($i % 3));
        $model{$k} = $h{$k} = chr(48 + $i % 64) x rnd(4001);
    }
    my %seen;
    while (my ($k, $v) = each %h) { $seen{$k} = $v }
    is(digest(\%seen), digest(\%model), "$type: $n pairs iterated as stored");
    my @keys = sort keys %model;
    for (my $i = 0; $i < @keys; $i += 2) {
        delete $h{$keys[$i]};
        delete $model{$keys[$i]};
    }
    for (my $i = 0; $i < @keys; $i += 4) {
        $model{$keys[$i]} = $h{$keys[$i]} = "back" x rnd(1000);
    }
    is(scalar(keys %h), scalar(keys %model), "$type: deleted and stored again");
    undef $db;
    untie %h;
    is(digest(dump_of($file)), digest(\%model), "$type: db5.3_dump reads what the tie wrote");
    if ($type eq "btree") {
        my @dumped = sort keys %{ dump_of($file) };
        is(join(",", map { length } @dumped[0 .. 2]), join(",", map { length } (sort keys %model)[0 .. 2]), "btree: keys in order");
    }

    # and the other way: a database the tool loaded
    my %loaded = map { ("t$_" => "v" x rnd(4001)) } 1 .. 300;
    $loaded{""} = "empty key";
    $loaded{"empty value"} = "";
    ok(load_from("$dir/$type-loaded.db", $type, %loaded), "$type: db5.3_load made a database");
    $db = tie my %l, "Berkeleydbm", "$dir/$type-loaded.db", O_RDWR, 0, $info;
    is(digest(\%l), digest(\%loaded), "$type: the tie reads it all");
    $l{added} = "x";
    undef $db;
    untie %l;
    $loaded{added} = "x";
    is(digest(dump_of("$dir/$type-loaded.db")), digest(\%loaded), "$type: and the tool sees the tie's store");
}

# ---- record numbers: an array through the tie, then the dump; and a loaded one read
my $info = Berkeleydbm::RECNOINFO->new;
$info->{bfname} = "$dir/recno.db";
my $db = tie my @a, "Berkeleydbm", undef, O_RDWR | O_CREAT, 0640, $info;
my @model = map { "r$_" x rnd(400) } 1 .. 500;
push @a, @model;
splice(@model, 10, 5);
$db->del($_) for reverse 10 .. 14;
$a[3] = "changed";
$model[3] = "changed";
unshift @a, "first";
unshift @model, "first";
is(scalar(@a), scalar(@model), "recno: the array's length");
undef $db;
untie @a;
is(join("|", @{ dump_of("$dir/recno.db", 1) }), join("|", @model), "recno: db5.3_dump lists the records in order");
my @lines = map { "line $_" x rnd(30) } 1 .. 200;
ok(load_from("$dir/recno-loaded.db", "recno", @lines), "recno: db5.3_load made a database");
$info->{bfname} = "$dir/recno-loaded.db";
$db = tie @a, "Berkeleydbm", undef, O_RDWR, 0, $info;
ok($db, "recno: the loaded database ties");
is(join("|", @a), join("|", @lines), "recno: the tie reads its records");
is($a[-1], $lines[-1], "recno: index -1 is the last record");
undef $db;
untie @a;
done();
