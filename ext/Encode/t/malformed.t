# Malformed input through every registered encoding under every CHECK mode, both ways: the only deaths
# are the ones a CHECK asks for (or the wide codecs' own refusals), a trimming CHECK leaves a suffix of the
# source, and what is returned is what the source's converted part decodes to.
use Testkit;
use Encode;

my @names = grep { defined find_encoding($_) } Encode::encodings(':all');
ok(scalar(@names) >= 100, 'every encoding loads (' . scalar(@names) . ')');

my $seed = 12345;
sub rnd { $seed = ($seed * 1103515245 + 12345) % 2147483648; return $seed >> 8 }
sub bytes_of { my $n = shift; return join '', map { chr(rnd() % 256) } 1 .. $n }

# the sources: random bytes of several lengths, lead bytes at the end, every byte alone
my @sources = ((map { bytes_of($_) } 1, 2, 3, 5, 8, 13, 64), "A\x8F", "A\x8F\xA1", "\xE3\x81", "\xD8\x3D",
    "\xFF\xFE\x00", "\x00\x00\xFE", join('', map { chr } 0 .. 255));
my @checks = (0, 1, 2, 4, 6, 8, 0x108, 0x208, 0x408, 0x804, 0xC, sub { '?' });

my (@bad, $runs);
my $warned = 0;
local $SIG{__WARN__} = sub { $warned++ };
foreach my $name (@names) {
    my $obj = find_encoding($name);
    my $wide = ref $obj eq 'Widecodec';
    foreach my $check (@checks) {
        my $c = ref $check ? 0x108 : $check;
        my $trims = $c && !($c & 8) && !ref $check;
        foreach my $source (@sources) {
            $runs++;
            my $src = $source;
            my $got = eval { $obj->decode($src, $check) };
            if (!defined $got) {
                my $why = $@;
                push @bad, "decode $name check $c died: $why"
                    unless ($c & 1) || ($wide && ($c || $why =~ /BOM/));
                next;
            }
            push @bad, "decode $name check $c: the rest is not a suffix of the source"
                if $trims && substr($source, length($source) - length($src)) ne $src;
            # stopping at the first fault, the part converted is whole characters, which decode alone the same
            if ($trims && ($c & 4)) {
                my $done = substr($source, 0, length($source) - length($src));
                my $again = $obj->decode($done, $check);
                push @bad, "decode $name check $c: the result is not the converted part's"
                    if $again ne $got || length $done;
            }
            # the same bytes as characters, most of them malformed as the interpreter's UTF-8
            my $chars = $source;
            Encode::_utf8_on($chars);
            my $esrc = $chars;
            my $out = eval { $obj->encode($esrc, $check) };
            if (!defined $out) {
                my $why = $@;
                push @bad, "encode $name check $c died: $why" unless ($c & 1) || ($wide && ($c & 9));
            }
        }
    }
}
ok($runs > 10000, "$runs conversions run");
ok(!@bad, 'no conversion died unasked or left a wrong source') or print map { "#   $_\n" } @bad[0 .. ($#bad > 20 ? 20 : $#bad)];
ok($warned > 0, 'WARN_ON_ERR warned');
done();
