# The warnings pragma's core half (its masks, import and unimport) must leave exactly what the module's
# own code does: the masks are checked against the definitions they come from, and each word list of use
# and no warnings against the module's import and unimport, from several starting masks.
use Testkit;
use warnings;

my @categories = qw(
    all closure deprecated exiting glob io closed exec layer newline pipe unopened misc numeric once
    overflow pack portable recursion redefine regexp severe debugging inplace internal memory signal
    substr syntax ambiguous bareword digit parentheses precedence printf prototype qw reserved semicolon
    taint threads uninitialized unpack untie utf8 void precision illegal_prototype
);
my %groups = (
    io     => [qw(closed exec layer newline pipe unopened)],
    severe => [qw(debugging inplace internal memory)],
    syntax => [qw(ambiguous bareword digit illegal_prototype parentheses precedence printf prototype qw
                  reserved semicolon)],
);
my (%offsets, %bits, %dead);
my $last = 0;
for my $name (@categories) {
    $offsets{$name} = $last;
    vec($bits{$name} = "\0" x 12, $last, 1) = 1;
    vec($dead{$name} = "\0" x 12, $last + 1, 1) = 1;
    $last += 2;
}
for my $group (keys %groups) {
    for my $member (@{ $groups{$group} }) {
        $bits{$group} |= $bits{$member};
        $dead{$group} |= $dead{$member};
    }
}
$bits{all} = "\x55" x 12;
$dead{all} = "\xaa" x 12;
sub shown { my $h = shift; join(",", map { "$_=" . unpack("H*", $h->{$_}) } sort keys %$h) }
is(shown(\%warnings::Bits), shown(\%bits), "the enabling masks");
is(shown(\%warnings::DeadBits), shown(\%dead), "the fatal masks");
is(join(",", map { "$_=$warnings::Offsets{$_}" } sort keys %warnings::Offsets),
   join(",", map { "$_=$offsets{$_}" } sort keys %offsets), "the offsets");
is("$warnings::LAST_BIT $warnings::BYTES", "$last 12", "the last bit and the mask length");
is(join(",", keys %warnings::Bits), join(",", keys %bits), "the categories in the order they were made");

# Each word list from each starting mask, by the core half and by the module's own code.
my @lists = ([], ['all'], ['void'], ['io'], ['FATAL'], ['FATAL', 'all'], ['FATAL', 'void', 'NONFATAL', 'once'],
             ['NONFATAL', 'all'], ['syntax', 'FATAL', 'severe'], ['NONFATAL', 'void'], ['uninitialized', 'numeric'],
             ['FATAL', 'NONFATAL'], ['closed', 'closed']);
my @starts = (undef, "", "\0" x 12, "\x55" x 12, "\xff" x 12, "\x01", "\x03" . "\0" x 11, "\x10\x00\x40",
              "\x55" x 13, $bits{void} | $dead{void}, "\x01" . "\0" x 11 . "\xff");
my @wrong;
for my $start (@starts) {
    for my $list (@lists) {
        for my $how (['import', '_import_words'], ['unimport', '_unimport_words']) {
            my @got;
            for my $sub (@$how) {
                no strict 'refs';
                no warnings 'uninitialized';
                local ${^WARNING_BITS} = $start;
                my $died = eval { &{"warnings::$sub"}('warnings', @$list); 1 } ? '' : " died: $@";
                push @got, unpack("H*", ${^WARNING_BITS}) . $died;
            }
            push @wrong, "$how->[0] (@$list) from " . (defined $start ? unpack("H*", $start) : 'undef')
                . ": $got[0], want $got[1]" if $got[0] ne $got[1];
        }
    }
}
is(join("\n", @wrong), "", "import and unimport set what the module's code sets");

# What is left to the module's code, and its messages.
my $file = __FILE__;
eval "use warnings 'bogus'; 1";
like($@, qr/^Unknown warnings category 'bogus' at \(eval \d+\) line 1\.\nBEGIN failed/, "an unknown word is refused at its use line");
eval "no warnings 'void', 'bogus2'; 1";
like($@, qr/^Unknown warnings category 'bogus2' at \(eval \d+\) line 1\./, "and in a no warnings list");
{
    local ${^WARNING_BITS} = 7;   # a number: the string operators of the module's code decide
    warnings->import('void');
    my $number = ${^WARNING_BITS};
    ${^WARNING_BITS} = 7;
    warnings::_import_words('warnings', 'void');
    is(unpack("H*", $number), unpack("H*", ${^WARNING_BITS}), "a mask that is a number goes to the module's code");
}
ok(defined &warnings::enabled && defined &warnings::import, "the functions are defined");
is(warnings::bits('void'), $bits{void}, "bits of a category");
eval "package Registered; use warnings::register; 1" or die $@;
ok(exists $warnings::Offsets{Registered}, "a registered category has its offset");
is($warnings::Offsets{Registered}, $last, "past the interpreter's categories");
done();
