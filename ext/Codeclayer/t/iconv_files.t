# :encoding() over files of 10 MB with the real encodings, against iconv(1) converting the same bytes: a text
# of ASCII, kana and kanji in lines of every length (so that lines and characters fall across buffer ends),
# read from UTF-16LE and Shift_JIS and written back to both. The text has no backslash or tilde: this machine's
# Shift_JIS character map gives bytes 0x5C and 0x7E as YEN SIGN and OVERLINE, which the table follows both
# ways, while iconv reads them so but also writes the ASCII backslash and tilde to them.
use Testkit;

my $scratch = defined $ENV{TARN_TEST_SCRATCH} && -d $ENV{TARN_TEST_SCRATCH} ? $ENV{TARN_TEST_SCRATCH} : "/tmp";
my $base = "$scratch/iconv_files_$$";
my $made = system("python3", "-c", <<'PY', "$base.u8") == 0;
import random, sys
random.seed(7)
pool = [chr(c) for c in range(0x20, 0x7f) if c not in (0x5C, 0x7E)] + [chr(c) for c in range(0x3041, 0x3094)]
pool += [chr(c) for c in range(0x4e00, 0x9fa0) if len(chr(c).encode("shift_jis", "ignore")) == 2][:1500]
pool += [chr(c) for c in range(0xff61, 0xffa0)]
out = open(sys.argv[1], "w", encoding="utf-8", newline="\n")
size = 0
while size < 10 * 2**20:
    line = "".join(random.choice(pool) for _ in range(random.randint(0, 200))) + "\n"
    out.write(line)
    size += len(line.encode("utf-16-le"))
PY
ok($made, "python3 wrote the text");
for my $to ("UTF-16LE", "SHIFT_JIS") {
    system("iconv -f UTF-8 -t $to '$base.u8' > '$base.$to'") == 0 or die "iconv to $to failed";
}

sub slurp {
    my ($name, $layer) = @_;
    open(my $fh, "<$layer", $name) or die "cannot read $name: $!";
    local $/;
    my $text = <$fh>;
    close($fh);
    return $text;
}
my $want = slurp("$base.u8", ":encoding(UTF-8)");
ok(length($want) > 4 * 2**20, "the text has " . length($want) . " characters");

for my $enc ("UTF-16LE", "SHIFT_JIS") {
    my $iconv_bytes = slurp("$base.$enc", ":raw");
    # Whole, then line by line: a line read stops wherever a buffer of the layer below ends.
    my $text = slurp("$base.$enc", ":encoding($enc)");
    ok($text eq $want, "reading $enc gives the text iconv converted");
    open(my $in, "<:encoding($enc)", "$base.$enc") or die;
    my ($lines, $same) = (0, 1);
    my @want_lines = split /^/, $want;
    while (my $line = <$in>) { $same = 0 if $line ne $want_lines[$lines++] }
    close($in);
    ok($same && $lines == @want_lines, "$enc read line by line: $lines lines, each as iconv has it");
    open(my $out, ">:encoding($enc)", "$base.out") or die;
    print $out $_ for @want_lines;
    close($out) or die "close: $!";
    ok(slurp("$base.out", ":raw") eq $iconv_bytes, "writing $enc gives iconv's bytes");
}
unlink "$base.u8", "$base.UTF-16LE", "$base.SHIFT_JIS", "$base.out";
done();
