# "!=" with "~" right after it and a pattern behind warns "!=~ should be !~"; the negated binding "!~"
# itself and "!=" with a "~" that starts no pattern do not.
use warnings;
sub mx { 1 }
my @cases = (
    # code, whether it warns
    ['$x !~ /b/',       0, '!~ with //'],
    ['$x !~ m{b}',      0, '!~ with m{}'],
    ['$x !~ s/b/c/r',   0, '!~ with s///r'],
    ['$x !~ tr/a//',    0, '!~ with tr'],
    ['$x !~ /b/ ? 1 : 0', 0, '!~ in a condition'],
    ['$x !=~ /b/',      1, '!=~ with //'],
    ['$x !=~ m{b}',     1, '!=~ with m{}'],
    ['$x !=~  ?b?',     1, '!=~ with ?? after spaces'],
    ['$x !=~ y/a//',    1, '!=~ with y'],
    ['$x != ~1',        0, '!= with a complement'],
    ['$x !=~ 1',        0, '!=~ with no pattern'],
    ['$x !=~ mx',       0, '!=~ with a word'],
);
print "1.." . scalar(@cases) . "\n";
my $t = 0;
for my $c (@cases) {
    my ($code, $warns, $what) = @$c;
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    eval "my \$x = 1; local \$_ = q(abc); my \$r = $code; 1" or push @w, "died: $@";
    my $got = grep { index($_, "!=~ should be !~") == 0 } @w;
    my $ok = $got == $warns && @w == $got;
    $t++;
    print "not " unless $ok;
    print "ok $t - $what\n";
    print "# $_" for $ok ? () : @w;
}
