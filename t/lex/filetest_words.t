# A file-test letter after "-" and before "=>" is the string of the minus and the letter, not a file test.
print "1..32\n";

my @letters = qw(r w x o R W X O e z s f d l p S u g k b c t T B M A C);
my @pairs = (-r => 1, -w => 2, -x => 3, -o => 4, -R => 5, -W => 6, -X => 7, -O => 8, -e => 9, -z => 10,
             -s => 11, -f => 12, -d => 13, -l => 14, -p => 15, -S => 16, -u => 17, -g => 18, -k => 19,
             -b => 20, -c => 21, -t => 22, -T => 23, -B => 24, -M => 25, -A => 26, -C => 27);
my $n = 0;
for my $i (0 .. 26) {
    $n++;
    my $key = $pairs[2 * $i];
    print $key eq "-$letters[$i]" && $pairs[2 * $i + 1] == $i + 1 ? "ok $n" : "not ok $n",
        " - -$letters[$i] before => is a string\n";
}

my @spaced = (-e=>1, -x	=> 2, -d  =>3);
$n++;
print $spaced[0] eq "-e" && $spaced[2] eq "-x" && $spaced[4] eq "-d" && @spaced == 6 ? "ok $n" : "not ok $n",
    " - with or without spaces and tabs before =>\n";

my %h = (-e => 'exists', -x => 'runs');
$n++;
print $h{-e} eq 'exists' ? "ok $n" : "not ok $n", " - a hash built with -e => is found by the key -e\n";
$n++;
print $h{'-x'} eq 'runs' ? "ok $n" : "not ok $n", " - and by the string '-x'\n";

my @after = (1, -e => 2);
$n++;
print @after == 3 && $after[1] eq "-e" && $after[2] == 2 ? "ok $n" : "not ok $n", " - after other items in a list\n";

my @word = (-ex => 1);
$n++;
print $word[0] eq "-ex" ? "ok $n" : "not ok $n", " - a longer word after the minus is a word as before\n";
