# Keys that many hashes share: each key's text is kept once, with a count, whatever its length, form or
# history. Keys of every length from empty to well past the short ones, as bytes, UTF-8 and Latin-1 text
# given as UTF-8, stored in several hashes, deleted from some, reinserted, outliving the hash they came
# from as key values, and in hashes that grow and empty again: every hash keeps exactly its own keys and
# values, and a hash's order does not depend on what other hashes hold.
do "./fixtures/cases.tn" or die "fixtures: $@ $!";

my @forms = (
    ["bytes", sub { "b" x $_[0] }],
    ["UTF-8", sub { "\x{263a}" x $_[0] }],
    ["Latin-1 given as UTF-8", sub { my $k = "\xe9" x $_[0]; utf8::upgrade($k); $k }],
);

# Every length from 0 to 80, a few keys of each.
my @keys;
for my $form (@forms) {
    for my $len (0 .. 80) {
        push @keys, $form->[1]->($len) . $_ for $len ? ("", "x", "yz") : ("", "0");
    }
}
my %uniq;
@keys = grep { !$uniq{$_}++ } @keys;
my $joined = join "\0", sort @keys;

my (%a, %b, %c);
for my $i (0 .. $#keys) {
    $a{$keys[$i]} = $i;
    $b{$keys[$i]} = -$i;
}
case("every key stored", join("\0", sort keys %a), $joined);
case("the same keys in a second hash", join("\0", sort keys %b), $joined);

# Deleting from one hash leaves the other's keys and values alone.
delete $a{$keys[$_]} for grep { $_ % 2 } 0 .. $#keys;
my $bad = grep { $b{$keys[$_]} != -$_ } 0 .. $#keys;
case("the second hash's values after deletes in the first", $bad, 0);
case("the first hash kept the even keys",
     join("\0", sort keys %a), join("\0", sort map { $keys[$_] } grep { !($_ % 2) } 0 .. $#keys));

# Reinserted keys take their new values; the kept ones theirs.
$a{$keys[$_]} = "again $_" for grep { $_ % 2 } 0 .. $#keys;
$bad = grep { $a{$keys[$_]} ne ($_ % 2 ? "again $_" : $_) } 0 .. $#keys;
case("values after delete and reinsert", $bad, 0);

# Key values outlive their hash: the texts stay while other keys of the same lengths come and go.
my @held = keys %b;
undef %b;
for my $round (1 .. 3) {
    my %churn;
    $churn{"$_-$round"} = $_ for @keys;
    delete $churn{"$_-$round"} for @keys;
}
%a = ();
case("key values after their hashes were emptied", join("\0", sort @held), $joined);
my $n = 0;
$c{$_} = $n++ for @held;
case("key values stored as keys again", join("\0", sort keys %c), $joined);

# A hash's order is its own: the same steps give the same order whether or not the keys were shared.
my @order_keys = map { "k$_" } 1 .. 2000;
my (%first, %second);
$first{$_} = 1 for @order_keys;
my %holder;
$holder{$_} = 1 for @order_keys;
$second{$_} = 1 for @order_keys;
case("the same order with the keys held elsewhere", join(",", keys %first), join(",", keys %second));
undef %holder;
delete @first{@order_keys[0 .. 999]};
delete @second{@order_keys[0 .. 999]};
$first{$_} = 2 for @order_keys[0 .. 499];
$second{$_} = 2 for @order_keys[0 .. 499];
case("the same order after deletes and reinserts", join(",", keys %first), join(",", keys %second));
my @each;
while (my ($k, $v) = each %first) { push @each, "$k=$v" }
case("each walks what keys gives", join(",", map { s/=.*//r } @each), join(",", keys %first));

# Growth and emptying: a hash of many new keys, emptied key by key, then filled again.
my %big;
$big{"g$_"} = $_ for 1 .. 30000;
case("grown: the count", scalar(keys %big), 30000);
my $sum = 0;
$sum += $big{"g$_"} for 1 .. 30000;
case("grown: every value", $sum, 30000 * 30001 / 2);
delete $big{"g$_"} for 1 .. 30000;
case("emptied: no keys", scalar(keys %big), 0);
case("emptied: false", %big ? "true" : "false", "false");
$big{"g$_"} = -$_ for 1 .. 30000;
$sum = 0;
$sum += $big{"g$_"} for 1 .. 30000;
case("filled again: every value", $sum, -30000 * 30001 / 2);
case("filled again: a deleted key stays absent", exists $big{"g0"} ? "present" : "absent", "absent");

# Many hashes holding one key; all but one go.
my @many = map { { shared => $_ } } 1 .. 500;
splice @many, 0, 499;
case("the last of many hashes holding one key", join(",", %{ $many[0] }), "shared,500");

run_cases();
