# The start-class scan and the simple repeats over a byte subject: each character type and a plain class as
# the first node or repeated, runs of class bytes tried at their first byte only when the pattern begins with
# a repeat, and bytes above 127, which no type matches outside a locale
do "./fixtures/table.tn" or die "fixtures: $@ $!";

my $long = ("ab-" x 30) . "12ms";
match_table(
    [sub { /\d+ms/ && got() }, "12x345ms", "<345ms>", "a digit run that fails is passed over whole"],
    [sub { /\d+ms/ && got() }, $long, "<12ms>", "a digit run far into the subject"],
    [sub { /\d+ms/ && got() }, "12 34 56", "no", "digit runs none of which matches"],
    [sub { /\d\d-\d/ && got() }, "1-22-3", "<22-3>", "each digit is a start when the pattern does not begin with a repeat"],
    [sub { /\D+1/ && got() }, "22ab1", "<ab1>", "a run of non-digits"],
    [sub { /\w+@/ && got() }, "a b_c9\@d", "<b_c9\@>", "a word run after a failed one"],
    [sub { /\W+x/ && got() }, "a-+ !x", "<-+ !x>", "a run of non-word bytes"],
    [sub { /\s+y/ && got() }, "a \tb\n\r\fy", "<\n\r\fy>", "white space runs: tab, newline, return, form feed"],
    [sub { /\S+z/ && got() }, "ab \x0bz", "<\x0bz>", "a vertical tab is not white space"],
    [sub { /\w/ && got() }, "caf\xe9", "<c>", "the first word byte"],
    [sub { /\w+$/ && got() }, "caf\xe9", "no", "a byte above 127 is no word byte"],
    [sub { /\W/ && got() }, "caf\xe9", "<\xe9>", "a byte above 127 is a non-word byte"],
    [sub { /[aeiou]+n/ && got() }, "xaxeeioun", "<eeioun>", "a class run after a failed one"],
    [sub { /[^a-y]z/ && got() }, "azbz\xffz", "<\xffz>", "a negated class matches a byte above 127"],
    [sub { /[0-9a-f]{4}$/ && got() }, "0xbeefcafe!", "no", "a counted class before the end"],
    [sub { /[0-9a-f]{4}!$/ && got() }, "0xbeefcafe!", "<cafe!>", "a counted class of bytes"],
    [sub { /x\d+/ && got() }, "x1x234y", "<x1>", "a digit repeat stops at the first other byte"],
    [sub { /x\D+/ && got() }, "x1xab2", "<xab>", "a non-digit repeat"],
    [sub { /-\w{2,3}/ && got() }, "-a-bcde", "<-bcd>", "a counted word repeat stops at its maximum"],
    [sub { /:\s*$/ && got() }, "a: \t", "<: \t>", "a white-space repeat up to the end"],
    [sub { /=\S*/ && got() }, "k=v\x0bw x", "<=v\x0bw>", "a non-space repeat takes the vertical tab"],
    [sub { /q\W*/ && got() }, "q\xe9\xe8!a", "<q\xe9\xe8!>", "a non-word repeat takes bytes above 127"],
);
done();
