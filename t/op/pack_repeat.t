# pack and unpack with the same template many times: every call gives what the first gave, messages come on
# every call, a template that dies does so each time, a pack inside a pack of the same template, and many
# different templates.
use warnings;
use Testkit;
plan(9);
sub hex_of { join("", map { sprintf("%02x", ord(substr($_[0], $_, 1))) } 0 .. length($_[0]) - 1) }

my @seen;
for my $i (1 .. 3) {
    push @seen, hex_of(pack("N n C a4 s< x2 Z3", 258, 772, 65, "ab", 513, "xyz"));
}
ok($seen[0] eq "000001020304416162000001020000787900" && $seen[1] eq $seen[0] && $seen[2] eq $seen[0],
   "a plain template packs the same on every call");
my @back = map { join(",", unpack("N n C a4 v x2 Z3", pack("N n C a4 v x2 Z3", 258, 772, 65, "ab", 513, "xyz"))) } 1 .. 3;
ok($back[0] eq "258,772,65,ab\0\0,513,xy" && $back[2] eq $back[0], "and unpacks the same");
my @one = map { scalar(unpack("n N", "\0\5\0\0\0\6")) } 1 .. 3;
ok("@one" eq "5 5 5", "unpack in scalar context stops after the first value each time");

my @warned;
{
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    for (1 .. 3) { my $x = pack("s<<", 1); }
    for (1 .. 2) { my $x = pack("N,n", 1, 2); }
}
ok(scalar(grep { /^Duplicate modifier '<' after 's' in pack/ } @warned) == 3, "a repeated modifier warns on every call");
ok(scalar(grep { /^Invalid type ',' in pack/ } @warned) == 2, "a comma warns on every call");

my @died;
for (1 .. 3) {
    eval { my $x = pack("N C99999999999", 1) };
    push @died, $@ =~ /^pack\/unpack repeat count overflow/ ? 1 : 0;
}
ok("@died" eq "1 1 1", "a template that dies half way dies on every call");

{
    package Repacks;
    sub TIESCALAR { bless [] }
    sub FETCH { main::hex_of(pack("V v", 7, 8)) eq "070000000800" ? 9 : 0 }
}
tie my $tied, "Repacks";
my $outer = pack("V v", $tied, 10);
ok(hex_of($outer) eq "090000000a00", "a pack of the same template inside an argument's FETCH");
ok(hex_of(pack("V v", 1, 2)) eq "010000000200", "and the template afterwards");

my $all = 1;
for my $len (1 .. 150) {
    my $packed = pack("a$len n", "z", 1);
    $all = 0 unless length($packed) == $len + 2 && substr($packed, -2) eq "\0\1";
}
$all = 0 unless hex_of(pack("N n C a4 s< x2 Z3", 258, 772, 65, "ab", 513, "xyz")) eq $seen[0];
ok($all, "150 different templates, then the first one again");
done();
