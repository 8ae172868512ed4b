# Word boundaries \b and \B on byte and UTF-8 text
do "./fixtures/table.tn" or die "fixtures: $@ $!";

my $cafe = "caf\x{e9} bar";
utf8::upgrade($cafe);
my $cafe_bytes = "caf\x{e9} bar";
my $greek = "\x{3b1}\x{3b2} \x{3b3}";
match_table(
    [sub { /\ba/ && got() }, "ab", "<a>", "\\b at the start of the subject"],
    [sub { /b\b/ && got() }, "ab", "<b>", "\\b at the end of the subject"],
    [sub { /a\Bb/ && got() }, "ab", "<ab>", "\\B between two letters"],
    [sub { /a\bb/ && got() }, "ab", "no", "no \\b between two letters"],
    [sub { /\Ba/ && got() }, "ab", "no", "no \\B at the start before a letter"],
    [sub { /\B-/ && got() }, "-x", "<->", "\\B at the start before a non-word character"],
    [sub { /\bb/ && got() }, "a b", "<b>", "\\b after a space"],
    [sub { /\b_/ && got() }, "-_", "<_>", "the underscore is a word character"],
    [sub { /\b\d/ && got() }, "a1 2", "<2>", "digits are word characters"],
    [sub { join "|", /\b\w+\b/g }, $cafe, "caf\x{e9}|bar", "a UTF-8 letter is a word character"],
    [sub { /f\b/ && got() }, $cafe, "no", "no boundary before a UTF-8 letter"],
    [sub { /\x{e9}\b/ && got() }, $cafe, "<\x{e9}>", "a boundary after a UTF-8 letter"],
    [sub { join "|", /\b\w+/g }, $greek, "\x{3b1}\x{3b2}|\x{3b3}", "Greek words"],
    [sub { /\x{3b1}\B\x{3b2}/ && got() }, $greek, "<\x{3b1}\x{3b2}>", "\\B between two Greek letters"],
    [sub { /\B\x{3b3}/ && got() }, $greek, "no", "a Greek word start is a boundary"],
    [sub { /f\b/ && got() }, $cafe_bytes, "<f>", "a byte 0xE9 is not a word character"],
    [sub { join "|", /\b\w+\b/g }, $cafe_bytes, "caf|bar", "byte words stop at 0xE9"],
);
done();
