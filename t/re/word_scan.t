# Alternations of words as the first thing of a pattern: the scan for the leftmost place where one of them
# starts, over long subjects, with overlapping words, near misses, a failed attempt after a word, caseless
# words and a UTF-8 subject
do "./fixtures/table.tn" or die "fixtures: $@ $!";

my $pad = "x" x 50;
match_table(
    [sub { /(?:retry|rollback|lock)/ && got() }, "${pad}deadlock", "<lock>", "a word at the end of a long subject"],
    [sub { /(?:abcd|bc)/ && got() }, "xabcd", "<abcd>", "the word that starts first wins"],
    [sub { /(?:abcd|bc)/ && got() }, "xabce", "<bc>", "a longer word that fails leaves the shorter one inside it"],
    [sub { /(?:ab|abcd)/ && got() }, "abcd", "<ab>", "at one start the first alternative wins"],
    [sub { /(?:foo|bar)baz/ && got() }, "foo barbaz", "<barbaz>", "the scan goes on after an attempt fails"],
    [sub { /(?:gzip|shard)/ && got() }, ("a" x 100) . "shard", "<shard>", "past many bytes that start no word"],
    [sub { /(?:handshake|throttled)/ && got() }, "handshakhandshake", "<handshake>", "a near miss of a long word, then the word"],
    [sub { /(?:retry|rollback)/i && got() }, "xx ROLLBACK", "<ROLLBACK>", "caseless words"],
    [sub { /(?:caf\x{e9}|tea)/ && got() }, "\x{263a} tea", "<tea>", "a UTF-8 subject"],
    [sub { /(?:alpha|beta)/ && got() }, "alphbet", "no", "only near misses"],
    [sub { /(x)(?:ab|cd)(y)/ && got() }, "xabz xcdy", "<xcdy>(x)(y)", "groups around the words"],
);
{
    my $n = () = "lock locks blocked" =~ /lock|locks/g;
    is($n, 3, "every match of a /g count");
    my $text = join " ", map { ("retry", "miss", "shard")[$_ % 3] } 1 .. 300;
    $n = () = $text =~ /retry|shard|token/g;
    is($n, 200, "a long /g count over words and others");
}
done();
