# Source filters written in the language: by line and by block, objects and code references, chains of
# filters, filter_del, the end of input and the removal of a filter. Each case is a script of its own whose
# filters, installed in a BEGIN block, rewrite the rest of the script's text.
use Testkit;

my $tarn = $^X;
my $file = "/tmp/sourcefilter_$$.tn";

# [what, script, expected output]
my @cases = (
    ["a line filter object", <<'EOS', "bar is here\nbar again\n"],
BEGIN { package Sub; use Sourcefilter; sub filter { my $s = filter_read(); s/foo/bar/g if $s > 0; $s } filter_add(bless {}) }
print "foo is here\n";
print "foo again\n";
EOS
    ["a code reference", <<'EOS', "LOUD\nLOUD too\n"],
BEGIN { use Sourcefilter; filter_add(sub { my $s = filter_read(); s/loud/LOUD/g if $s > 0; $s }) }
print "loud\n";
print "loud too\n";
EOS
    ["a non-reference object is blessed into the caller's package", <<'EOS', "scalar:x\n"],
BEGIN { package Sc; use Sourcefilter; sub filter { my $self = shift; my $s = filter_read(); s/WHO/$$self/ if $s > 0; $s } filter_add("x") }
print "scalar:WHO\n";
EOS
    ["chained filters: the newest runs first", <<'EOS', "q3\n"],
BEGIN { package One; use Sourcefilter; sub filter { my $s = filter_read(); s/q1/q2/g if $s > 0; $s } filter_add(bless {}) }
BEGIN { package Two; use Sourcefilter; sub filter { my $s = filter_read(); s/q2/q3/g if $s > 0; $s } filter_add(bless {}) }
print "q1\n";
EOS
    ["blocks of 5 bytes from an older filter's pending text", <<'EOS', "5,5,2\n"],
BEGIN { package Old; use Sourcefilter; my $done; sub filter { return 0 if $done++; $_ = "print 1;\n#x\n"; 1 } filter_add(bless {}); package New; Sourcefilter->import; our @sizes; my $state; sub filter { return 0 if $state++; while (1) { $_ = ""; last if filter_read(5) <= 0; push @sizes, length $_ } $_ = "print join(',', \@New::sizes), qq{\\n};\n"; 1 } filter_add(bless {}) }
EOS
    ["text without a newline is joined with the next chunk", <<'EOS', "joined\n"],
BEGIN { package Split; use Sourcefilter; my @chunks = ('print "jo', 'ined\n"', ";\n"); sub filter { return 0 unless @chunks; $_ = shift @chunks; 1 } filter_add(bless {}) }
EOS
    ["an unterminated last line is still delivered", <<'EOS', "last\n"],
BEGIN { package Last; use Sourcefilter; my @chunks = ('print "last\n"'); sub filter { return 0 unless @chunks; $_ = shift @chunks; 1 } filter_add(bless {}) }
EOS
    ["a status of 0 drops the text it left in \$_", <<'EOS', "kept\n"],
BEGIN { package Zero; use Sourcefilter; my $n = 0; sub filter { $n++; $_ = $n == 1 ? "print qq{kept\\n};\n" : "print qq{dropped\\n};\n"; $n == 1 ? 1 : 0 } filter_add(bless {}) }
EOS
    ["filter_del: later lines pass through unchanged", <<'EOS', "X\nx\nx\n"],
BEGIN { package Once; use Sourcefilter; sub filter { my $s = filter_read(); if ($s > 0) { s/x/X/; filter_del() } $s } filter_add(bless {}) }
print "x\n";
print "x\n";
print "x\n";
EOS
    ["filter_del keeps the text already pending", <<'EOS', "A\nB\nc\n"],
BEGIN { package Pend; use Sourcefilter; my $first = 1; sub filter { if ($first) { $first = 0; $_ = "print qq{A\\n};\nprint qq{B\\n};\n"; filter_del(); return 1 } 0 } filter_add(bless {}) }
print "c\n";
EOS
    ["unimport removes the newest filter", <<'EOS', "yes\nno\n"],
BEGIN { package Un; use Sourcefilter; sub filter { my $s = filter_read(); s/no/yes/ if $s > 0; $s } filter_add(bless {}) }
print "no\n";
BEGIN { Sourcefilter::unimport() }
print "no\n";
EOS
    ["a negative status from the script code is an error for the lexer", <<'EOS', ""],
BEGIN { package Neg; use Sourcefilter; sub filter { -1 } filter_add(bless {}) }
print "never\n";
EOS
    ["the module name in the filter's messages", <<'EOS', "ok\n"],
BEGIN { package Named; use Sourcefilter; sub filter { my $s = filter_read(); $s } Sourcefilter::real_import(bless({}), "Some::Module", 0) }
print "ok\n";
EOS
);

for my $c (@cases) {
    my ($what, $script, $want) = @$c;
    open(my $fh, ">", $file) or die "$file: $!";
    print $fh $script;
    close $fh;
    my $out = `$tarn $file 2>&1`;
    is($out, $want, $what);
}
unlink $file;

done();
