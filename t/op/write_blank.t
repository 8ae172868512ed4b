# write with lines that ~ drops when they come out empty and lines that ~~ repeats: each printed line counts
# once and a dropped line not at all, so $- stays right and pages break where they should.
print "1..8\n";
my $t = 0;
sub t { my ($ok, $what, $detail) = @_; $t++; print(($ok ? "" : "not ") . "ok $t - $what\n");
        print "# $detail\n" if !$ok && defined $detail; }
my $file = "write_blank.tmp";
my ($n, $e, $long) = (0, "", "");
format OUT_TOP =
HEAD @<
$%
.
format OUT =
L @<<
$n
~ @<<
$e
.
format REPEAT =
R @<<
$n
~~^<<<<
$long
.
sub page_text { # writes of OUT or REPEAT; returns the file's text and the $- seen after each write
    my ($format, $page_len, @runs) = @_;
    open(OUT, '>', $file) or die "open: $!";
    my $old = select(OUT);
    ($=, $-, $~, $^L) = ($page_len, 0, $format, "=\n");
    my @left;
    for my $r (@runs) { ($n, $e, $long) = @$r; write OUT; push @left, $-; }
    select($old);
    close(OUT);
    open(my $in, '<', $file) or die "open: $!";
    local $/;
    my $text = <$in>;
    close($in);
    unlink($file);
    return ($text, "@left");
}

my ($text, $left) = page_text("OUT", 60, [1, ""]);
t($text eq "HEAD 1\nL 1\n", "one write with a dropped line prints the header", $text);
t($left eq "58", "the dropped line takes nothing off \$-", $left);

($text, $left) = page_text("OUT", 4, map { [$_, ""] } 1 .. 7);
t($text eq "HEAD 1\nL 1\nL 2\nL 3\n=\nHEAD 2\nL 4\nL 5\nL 6\n=\nHEAD 3\nL 7\n",
  "pages of three dropped-line writes each", $text);
t($left eq "2 1 0 2 1 0 2", "\$- after each write", $left);

($text, $left) = page_text("OUT", 4, [1, ""], [2, "x"], [3, ""], [4, "y"]);
t($text eq "HEAD 1\nL 1\nL 2\n  x\n=\nHEAD 2\nL 3\nL 4\n  y\n", "kept ~ lines count, dropped ones do not", $text);
t($left eq "2 0 2 0", "\$- with kept and dropped lines", $left);

($text, $left) = page_text("REPEAT", 5, [1, ""], [2, "", "aaa bbb"], [3, ""], [4, "", "cc"]);
t($text eq "HEAD 1\nR 1\nR 2\n  aaa\n  bbb\n=\nHEAD 2\nR 3\nR 4\n  cc\n", "~~ lines count once per printed line", $text);
t($left eq "3 0 3 1", "\$- with repeated and dropped lines", $left);
