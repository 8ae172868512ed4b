# Berkeleydbm's methods: the direct methods and their statuses, the array methods of a record database,
# the settings classes, the script callbacks and their recursion, and the constants.
use Testkit;
use Fileconst;
use Berkeleydbm;

my $dir = "/tmp/tarn-berkeleydbm-methods-$$";
mkdir $dir or die "mkdir $dir: $!";
END { system("rm", "-rf", $dir) if defined $dir }
plan(62);
sub dies { my ($code) = @_; return eval { $code->(); 1 } ? "" : $@ }

# ---- the version and the constants
like($Berkeleydbm::db_version, qr/^5\.3$/, "the library version");
like($Berkeleydbm::db_ver, qr/^5\.003\d{3}$/, "the library version in full");
is(join(",", map { defined $_ ? $_ : "undef" } Berkeleydbm::constant("R_SETCURSOR")), "undef,-100", "R_SETCURSOR");
is(join(",", map { defined $_ ? $_ : "undef" } Berkeleydbm::constant("R_RECNOSYNC")), "undef,0", "R_RECNOSYNC is a defined zero");
is(join(",", Berkeleydbm::constant("r_cursor")), "r_cursor is not a valid Berkeleydbm macro", "names are case-sensitive");
is(join(",", Berkeleydbm::constant("DB_TXN")), "Your vendor has not defined Berkeleydbm macro DB_TXN, used", "a name the library lacks");
is(join(",", Berkeleydbm::constant("R_FIRSTX")), "R_FIRSTX is not a valid Berkeleydbm macro", "a name too long");
is(join(",", Berkeleydbm::constant("")), " is not a valid Berkeleydbm macro", "the empty name");
like(dies(sub { Berkeleydbm::constant() }), qr/^Usage: Berkeleydbm::constant\(sv\) at /, "the usage");
ok(R_CURSOR() == 27 && R_FIRST() == 7 && R_NOOVERWRITE() == 20, "the R_ flags are this machine's library flags");

# ---- the hash methods
my $db = tie my %h, "Berkeleydbm", "$dir/h.db", O_RDWR | O_CREAT, 0640, $DB_HASH;
$h{one} = 1;
my $filtered = 0;
$db->filter_fetch_value(sub { $filtered++ });
is($h{missing}, undef, "FETCH of a missing key is undef");
is($filtered, 0, "without running the fetch filter");
$db->filter_fetch_value(undef);
is($db->EXISTS("missing"), 0, "EXISTS of a missing key is 0");
is($db->DELETE("missing"), -30988, "DELETE of a missing key is the library's not-found status");
is($db->del("missing"), 1, "del of it is 1");
my $value = "kept";
is($db->get("missing", $value), 1, "get of it is 1");
is($value, "kept", "and leaves the value argument");
is($db->get("one", $value), 0, "get of a present key is 0");
is($value, 1, "and fills the value argument");
is($db->put("one", "x", R_NOOVERWRITE), 1, "put with R_NOOVERWRITE of a present key is 1");
is($db->put("two", "x", R_NOOVERWRITE), 0, "of a new key 0");
ok($db->fd >= 0, "a database with a file has a descriptor");
is($db->sync, 0, "sync");
my $utf8 = "caf\x{e9}";
utf8::upgrade($utf8);
$h{$utf8} = $utf8;
my ($back) = grep { /^caf/ } keys %h;
ok($back eq "caf\xe9" && !utf8::is_utf8($back) && !utf8::is_utf8($h{$utf8}), "UTF-8 text comes back as its Latin-1 bytes");
like(dies(sub { Berkeleydbm::pop(bless({}, "Other")) }), qr/^pop: db is not of type Berkeleydbm at /, "an aliased method names itself alone");
like(dies(sub { Berkeleydbm::FETCH(bless({}, "Other"), 1) }), qr/^Berkeleydbm::FETCH: db is not of type Berkeleydbm at /, "a foreign object");
undef $db;
untie %h;
my $ro = tie my %r, "Berkeleydbm", "$dir/h.db", O_RDONLY, 0, $DB_HASH;
ok($ro->STORE("new", 1) != 0, "STORE on a read-only database returns the library's status");
undef $ro;
untie %r;
ok(!defined(tie(my %none, "Berkeleydbm", "$dir/none.db", O_RDONLY, 0, $DB_HASH)), "a missing file opened read-only is not tied");
ok(defined(tie(my %made, "Berkeleydbm", "$dir/made.db")) && -e "$dir/made.db", "with the default flags it is made");
untie %made;
$db = tie my %mem, "Berkeleydbm";
$mem{a} = 1;
is($db->fd, -1, "a database in memory has no descriptor");
undef $db;
untie %mem;

# ---- btree cursor methods
$db = tie my %t, "Berkeleydbm", "$dir/t.db", O_RDWR | O_CREAT, 0640, $DB_BTREE;
$t{$_} = uc $_ for qw(b d f);
my ($k, $v) = ("c", "");
is($db->seq($k, $v, R_CURSOR), 0, "seq with R_CURSOR finds the first key not below the one given");
is("$k=$v", "d=D", "and sets both arguments");
($k, $v) = ("", "");
$db->seq($k, $v, R_LAST);
is($db->seq($k, $v, R_NEXT), 1, "R_NEXT after the last key is 1");
$db->seq($k, $v, R_FIRST);
is($db->NEXTKEY("ignored"), "d", "NEXTKEY goes on from the cursor, not from its argument");
undef $db;
untie %t;

# ---- the array methods of a record database
$db = tie my @a, "Berkeleydbm", undef, O_RDWR | O_CREAT, 0640, $DB_RECNO;
is($db->length, 0, "an empty array has length 0");
is($db->push, -30988, "push of nothing onto an empty array is the not-found status");
is($db->pop, undef, "pop of an empty array is undef");
is($db->shift, undef, "shift too");
is($db->unshift("x", "y", "z"), 0, "unshift onto an empty array");
is(join(",", @a), "x,y,z", "stores its values, the first as record 1");
is($db->push, 0, "push of nothing onto a non-empty array is 0");
is($db->push("p", "q"), 0, "push of values");
is($db->unshift("u", "v"), 0, "unshift onto a non-empty array");
is(join(",", @a), "u,v,x,y,z,p,q", "puts the values ahead, in order");
is($a[-1], "q", "index -1 is the last element");
is($db->pop, "q", "pop gives the last");
is($db->shift, "u", "shift the first");
is(scalar(@a), 5, "the length follows");
my $idx = 1;
is($db->put($idx, "after", R_IAFTER), 0, "put with R_IAFTER");
is($idx, 2, "sets the key to the new record's index");
is(join(",", @a), "v,x,after,y,z,p", "the record went in after index 1");
$#a = 2;
is(join(",", @a), "v,x,after", "the size set shorter drops the last records");
like(dies(sub { $db->FETCH(-4) }), qr/^Modification of non-creatable array value attempted, subscript -4 at /, "an index before the first");
is($a[0], "v", "the object is usable afterwards");
undef $db;
untie @a;

# ---- the settings classes
like(dies(sub { tie my @x, "Berkeleydbm", undef, O_RDWR | O_CREAT, 0640, $DB_HASH }), qr/^Berkeleydbm can only tie an associative array to a DB_HASH database at /, "an array with hash settings");
like(dies(sub { tie my %x, "Berkeleydbm", undef, O_RDWR | O_CREAT, 0640, $DB_RECNO }), qr/^Berkeleydbm can only tie an array to a DB_RECNO database at /, "a hash with record settings");
@My::Info::ISA = ("Berkeleydbm::HASHINFO");
like(dies(sub { tie my %x, "Berkeleydbm", undef, O_RDWR | O_CREAT, 0640, My::Info->new }), qr/^type is not of type Berkeleydbm::HASHINFO, Berkeleydbm::BTREEINFO or Berkeleydbm::RECNOINFO at /, "a subclass is refused");
like(dies(sub { $DB_HASH->{nonsense} = 1 }), qr/Unknown element 'nonsense'/, "a settings object takes only its own names");
foreach my $bval (["10", "1", "the string 10 gives the byte of 1"], [10, "\n", "the number 10 gives a newline"]) {
    my $text = "$dir/bval.txt";
    open(my $fh, ">", $text) or die;
    print $fh "a1b1c\nd";
    close $fh;
    my $info = Berkeleydbm::RECNOINFO->new;
    $info->{bval} = $bval->[0];
    tie my @lines, "Berkeleydbm", $text, O_RDWR | O_CREAT, 0640, $info;
    my @want = split(/\Q$bval->[1]\E/, "a1b1c\nd");
    is(join("|", @lines), join("|", @want), "bval: $bval->[2]");
    untie @lines;
}

# ---- callbacks: a compare sub that reads its own tied hash is refused; the database still closes
my $bt = Berkeleydbm::BTREEINFO->new;
my %c;
$bt->{compare} = sub { my $x = $c{zz}; $_[0] cmp $_[1] };
$db = tie %c, "Berkeleydbm", "$dir/cmp.db", O_RDWR | O_CREAT, 0640, $bt;
like(dies(sub { $c{a} = 1; $c{b} = 2 }), qr/^Berkeleydbm btree_compare: recursion detected\n\z/, "a compare sub that uses its own hash");
undef $db;
untie %c;
my $dump = `db5.3_dump -p $dir/cmp.db`;
like($dump, qr/^ a\n 1\n/m, "the interrupted database was still closed, its pair on disk");
done();
