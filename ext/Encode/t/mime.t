# The MIME names of the encodings, through each object's mime_name, against independent names for the same
# sets: the C library's character maps (a map's <code_set_name> and its "% alias" lines) for the sets built
# from one map alone, else python3's codecs (the MIME name and the set's own name must find the same codec).
use Testkit;
use Encode;

my $dir = __FILE__;
$dir =~ s{[^/]*$}{};
my $charmaps = '/usr/share/i18n/charmaps';

# which map each table encoding is built from, when it is built from one map alone
my %charmap;
foreach my $encs (glob("${dir}../../*/*.encs")) {
    open my $fh, '<', $encs or die "$encs: $!";
    while (<$fh>) {
        next if /^\s*(#|$)/;
        my ($name, $source) = split ' ';
        $charmap{$name} = $1 if $source =~ /^charmap:([^+]+)$/;
    }
}
ok(scalar(keys %charmap) > 50, 'the table list is read (' . scalar(keys %charmap) . ' sets from one map)');

sub map_names {
    my $map = shift;
    my $file = "$charmaps/$map.gz";
    return () unless -f $file;
    open my $fh, '-|', 'gzip', '-dc', $file or die "gzip: $!";
    my @names;
    while (<$fh>) {
        push @names, uc $1 if /^<code_set_name>\s+(\S+)/ || /^% alias\s+(\S+)/;
        last if /^CHARMAP/;
    }
    close $fh;
    return @names;
}

my @names = Encode::encodings(':all');
my (%mime, @python);
foreach my $name (@names) {
    my $m = find_encoding($name)->mime_name;
    next unless defined $m;
    $mime{$name} = $m;
    my @known = $charmap{$name} ? map_names($charmap{$name}) : ();
    if (grep { $_ eq uc $m } @known) {
        $mime{$name} = 'map';
    } else {
        # the strict UTF-8 codec is python3's utf-8 too
        push @python, [$name, $m, $charmap{$name} || ($name eq 'utf-8-strict' ? 'utf-8' : $name)];
    }
}
# one python3 run answers for the rest: "same" when both names find the same codec
my $python = -x '/usr/bin/python3' ? '/usr/bin/python3' : 'python3';
my $pairs = join ' ', map { "$_->[1]=$_->[2]" } @python;
my @answers = split ' ', `$python -c '
import codecs, sys
for pair in sys.argv[1:]:
    a, b = pair.split("=")
    try:
        print("same" if codecs.lookup(a).name == codecs.lookup(b).name else "differ")
    except LookupError:
        print("unknown")
' $pairs`;
is(scalar(@answers), scalar(@python), 'python3 answers for every name the maps do not hold');
my (@differ, @unknown);
foreach my $i (0 .. $#python) {
    my ($name, $m) = @{$python[$i]};
    push @differ, "$name=$m" if $answers[$i] eq 'differ';
    push @unknown, "$name=$m" if $answers[$i] eq 'unknown';
}
is("@differ", '', 'no MIME name names another set');
# names neither oracle knows, all of them in IANA's registry: the Adobe font sets, UCS-2 by its ISO name
# and code page 858 by IBM's five-digit number (the map and python3 know it as CP858)
is(join(' ', sort @unknown), 'AdobeStandardEncoding=Adobe-Standard-Encoding AdobeSymbol=Adobe-Symbol-Encoding '
    . 'UCS-2BE=ISO-10646-UCS-2 cp858=IBM00858', 'the names neither oracle knows');

# the names themselves, as MIME writes them, and the sets without one
my @cases = (['ascii', 'US-ASCII'], ['iso-8859-1', 'ISO-8859-1'], ['iso-8859-15', 'ISO-8859-15'],
    ['cp1252', 'windows-1252'], ['cp437', 'IBM437'], ['cp37', 'IBM037'], ['shiftjis', 'Shift_JIS'],
    ['cp932', 'Windows-31J'], ['euc-jp', 'EUC-JP'], ['euc-cn', 'GB2312'], ['cp936', 'GBK'], ['big5-eten', 'Big5'],
    ['koi8-r', 'KOI8-R'], ['MacRoman', 'macintosh'], ['utf8', 'UTF-8'], ['utf-8-strict', 'UTF-8'],
    ['UTF-16LE', 'UTF-16LE'], ['UTF-32', 'UTF-32'], ['iso-8859-11', undef], ['jis0208-raw', undef],
    ['ksc5601-raw', undef], ['null', undef], ['ascii-ctrl', undef], ['MacJapanese', undef], ['cp949', undef],
    ['UCS-2LE', undef]);
foreach my $c (@cases) {
    my ($name, $want) = @$c;
    is(find_encoding($name)->mime_name, $want, "$name: " . (defined $want ? $want : 'none'));
}
require Encode::MIME::Name;
is(Encode::MIME::Name::get_mime_name('SHIFTJIS'), 'Shift_JIS', 'a name in another case');
is(Encode::MIME::Name::get_mime_name('no-such-set'), undef, 'an unknown name has none');
is(Encode::MIME::Name::get_mime_name(undef), undef, 'nor has undef');
done();
