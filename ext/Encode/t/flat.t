# Long strings through the sets' flat tables against the same characters converted one at a time (short
# strings, which take the page walk): whole characters, unmapped code points and bytes, stray bytes
# between characters, runs of ASCII, under each CHECK mode and a fallback sub, both ways.
use Testkit;
use Encode;

my @sets = ('shiftjis', 'cp932', 'euc-jp', 'euc-kr', 'cp949', 'big5-eten', 'cp936', 'jis0208-raw',
    'iso-8859-1', 'cp1252', 'koi8-r', 'cp37', 'ascii', 'MacJapanese');
my $seed = 4242;
sub rnd { $seed = ($seed * 1103515245 + 12345) % 2147483648; return $seed >> 8 }

my @checks = (0, Encode::FB_TARNQQ(), Encode::FB_HTMLCREF(), Encode::FB_XMLCREF(), Encode::FB_QUIET(),
    Encode::FB_QUIET() | Encode::LEAVE_SRC());
# the conversion of a list of pieces one by one as the whole would go: each piece alone, stopping at the
# first that does not convert when the CHECK returns on a fault
sub by_pieces {
    my ($obj, $dir, $check, @pieces) = @_;
    my $out = '';
    foreach my $i (0 .. $#pieces) {
        my $p = $pieces[$i];
        my $r = $obj->$dir($p, $check);
        my $left = $pieces[$i];
        $obj->$dir($left, Encode::RETURN_ON_ERR()) if !ref $check && ($check & Encode::RETURN_ON_ERR());
        if (!ref $check && ($check & Encode::RETURN_ON_ERR()) && length $left) {
            return ($out . $r, join '', @pieces[$i .. $#pieces]);
        }
        $out .= $r;
    }
    return ($out, '');
}

foreach my $name (@sets) {
    my $obj = find_encoding($name);
    # the set's characters: every byte and a sample of pairs that decode whole and back to themselves
    my (@chars, @stray, %lead, @after);
    my @tries = ((map { chr } 0 .. 255),
        map { chr(0x81 + rnd() % 126) . chr(0x21 + rnd() % 222), chr(0x21 + rnd() % 94) . chr(0x21 + rnd() % 94) }
            1 .. 2000);
    foreach my $b (@tries) {
        my $c = $obj->decode(my $t = $b, Encode::FB_QUIET());
        next unless length $c == 1 && $t eq '' && $obj->encode(my $u = $c, Encode::FB_QUIET()) eq $b;
        push @chars, $c;
        push @after, [$b, $c] if @after < 60 && (length $b > 1 || rnd() % 4 == 0);
        $lead{substr $b, 0, 1} = 1 if length $b > 1;
    }
    # bytes that are no character alone and start none: the walk substitutes them one at a time
    foreach my $b (map { chr } 0x80 .. 0xff, 0x00 .. 0x7f) {
        next if $lead{$b};
        my $t = $b;
        my $alone = $obj->decode($t, Encode::FB_QUIET());
        next unless $alone eq '' && @stray < 6;
        # nor with any of the sampled characters after it
        push @stray, $b unless grep { $obj->decode($b . $_->[0]) ne "\x{FFFD}" . $_->[1] } @after;
    }
    my @foreign = ("\x{263A}", "\x{E9}", "\x{1F600}", "\x{FFFD}", "\x{4E02}");
    my $chars = scalar @chars;
    ok($chars >= 60, "$name: $chars characters sampled, " . scalar(@stray) . " stray bytes");
    my (@bad_dec, @bad_enc);
    foreach my $round (1 .. 12) {
        my (@cpieces, @bpieces);
        my $n = 40 + rnd() % 200;
        foreach (1 .. $n) {
            my $r = rnd() % 20;
            if ($r == 0 && @stray) {
                push @bpieces, $stray[rnd() % @stray];
            } elsif ($r == 1) {
                push @cpieces, $foreign[rnd() % @foreign];
            } elsif ($r < 5) {
                my $run = join '', map { chr(0x61 + rnd() % 26) } 1 .. (1 + rnd() % 12);
                push @cpieces, $run;
                push @bpieces, $obj->encode(my $u = $run);
            } else {
                my $c = $chars[rnd() % @chars];
                push @cpieces, $c;
                push @bpieces, $obj->encode(my $u = $c);
            }
        }
        foreach my $check (@checks, sub { sprintf '<%X>', $_[0] }) {
            my $c = ref $check ? 'sub' : $check;
            my ($want, $rest) = by_pieces($obj, 'decode', $check, @bpieces);
            my $src = join '', @bpieces;
            my $got = $obj->decode($src, $check);
            push @bad_dec, "round $round check $c" unless $got eq $want
                && (ref $check || !$check || ($check & Encode::LEAVE_SRC()) ? 1 : $src eq $rest);
            ($want, $rest) = by_pieces($obj, 'encode', $check, @cpieces);
            $src = join '', @cpieces;
            $got = $obj->encode($src, $check);
            push @bad_enc, "round $round check $c" unless $got eq $want
                && (ref $check || !$check || ($check & Encode::LEAVE_SRC()) ? 1 : $src eq $rest);
        }
    }
    is("@bad_dec", '', "$name: long decodes agree with the pieces'");
    is("@bad_enc", '', "$name: long encodes agree with the pieces'");
}
done();
