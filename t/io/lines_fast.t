# Reading lines with `while (<$fh>)` and readline: every kind of separator, lines longer than the buffer and
# across its boundaries, $. and eof() after each, and the values and handles that read the general way.
use warnings;
use Testkit;
plan(42);
sub put { my ($f, $s) = @_; open(my $out, ">", $f) or die "write $f: $!"; print $out $s; close $out or die; }

my $dir = "/tmp/tarn-io-lines-$$";
mkdir($dir) or die "mkdir: $!";
my $f = "$dir/data";

# Lines of every length from 0 to 300 bytes and some longer than the buffer, so that lines begin and end
# on both sides of every buffer boundary; the last one has no newline.
my @lines = map { ("a" .. "z")[$_ % 26] x ($_ % 301) . "\n" } 0 .. 700;
splice(@lines, 100, 0, ("L" x 10000) . "\n", ("M" x 4095) . "\n", ("N" x 4096) . "\n", ("O" x 8191) . "\n");
push @lines, "the last line";
my $text = join("", @lines);
put($f, $text);

# The loop, then $. and eof, for each way of writing it.
{
    open(my $in, "<", $f) or die;
    my (@got, @dots);
    while (<$in>) {
        push @got, $_;
        push @dots, $.;
    }
    ok(@got == @lines && join("", @got) eq $text, "while (<\$in>) reads every line whole");
    ok(!grep({ $dots[$_] != $_ + 1 } 0 .. $#dots), "\$. counts each line");
    ok(eof($in) && $. == @lines, "eof and \$. after the loop");
    ok(!defined($_), "\$_ is undefined after the loop");
    close $in;
    open($in, "<", $f) or die;
    my @refs;
    while (my $l = <$in>) { push @refs, \$l }
    ok(@refs == @lines && !grep({ ${$refs[$_]} ne $lines[$_] } 0 .. $#refs), "while (my \$l = <\$in>) gives each line its own variable");
    close $in;
    open($in, "<", $f) or die;
    my $joined = "";
    while (defined(my $l = <$in>)) { $joined .= $l }
    ok($joined eq $text && $. == @lines, "while (defined(my \$l = <\$in>)) reads every line");
    close $in;
    open($in, "<", $f) or die;
    my $count = 0;
    $count++ while <$in>;
    ok($count == @lines && $. == @lines, "the statement-modifier form counts every line");
    close $in;
    open($in, "<", $f) or die;
    my ($c, $long) = (0, 0);
    while (<$in>) {
        $c++;
        next if length($_) < 4000;
        $long++;
        last if $long == 3;
    }
    ok($c == 103 && $long == 3 && $. == 103 && <$in> eq $lines[103], "next and last inside the loop");
    close $in;
}

# Each separator in turn, with chomp, eof and $.
{
    my $para = "one\ntwo\n\n\n\nthree\n\nfour";
    my $multi = "a--b----c--";
    my @cases = (
        [undef, $text, [$text], [$text]],
        ["", $para, ["one\ntwo\n\n", "three\n\n", "four"], ["one\ntwo", "three", "four"]],
        ["--", $multi, ["a--", "b--", "--", "c--"], ["a", "b", "", "c"]],
        [\3, "abcdefgh", ["abc", "def", "gh"], ["abc", "def", "gh"]],
        [\5000, $text, [map { substr($text, $_ * 5000, 5000) } 0 .. int((length($text) - 1) / 5000)], undef],
        ["\n", "x\ny", ["x\n", "y"], ["x", "y"]],
        ["e", "onetwothree", ["one", "twothre", "e"], ["on", "twothr", ""]],
    );
    for my $c (@cases) {
        my ($rs, $data, $want, $chomped) = @$c;
        my $name = !defined($rs) ? "undef" : ref($rs) ? "\\$$rs" : "\"" . join("", map { $_ eq "\n" ? "\\n" : $_ } split //, $rs) . "\"";
        put($f, $data);
        open(my $in, "<", $f) or die;
        local $/ = $rs;
        my (@got, @chomped, @dots, @eofs);
        while (<$in>) {
            push @got, $_;
            push @dots, $.;
            push @eofs, eof($in) ? 1 : 0;
            chomp(my $copy = $_);
            push @chomped, $copy;
        }
        ok(join("|", @got) eq join("|", @$want), "\$/ = $name: the records");
        ok(!defined($chomped) || join("|", @chomped) eq join("|", @$chomped), "\$/ = $name: chomp");
        ok(join(",", @dots) eq join(",", 1 .. @$want) && join(",", @eofs) eq join(",", (0) x (@$want - 1), 1),
           "\$/ = $name: \$. and eof after each");
        close $in;
    }
    put($f, $text);
}

# $/ changed while the loop runs.
{
    open(my $in, "<", $f) or die;
    my $first = <$in>;
    my @got;
    while (<$in>) {
        push @got, $_;
        $/ = \7 if @got == 2;
        last if @got == 4;
    }
    $/ = "\n";
    my $at = length($lines[0] . $lines[1] . $lines[2]);
    ok($got[0] eq $lines[1] && $got[1] eq $lines[2] && $got[2] eq substr($text, $at, 7) && $got[3] eq substr($text, $at + 7, 7),
       "a separator changed in the loop applies from the next line");
    close $in;
}

# Values of $_ that are read into the general way.
{
    open(my $in, "<", $f) or die;
    my $skip = <$in>;
    $_ = 42;
    while (<$in>) { last }
    ok($_ eq $lines[1] && !ref($_), "while (<\$in>) over a number");
    $_ = [1];
    while (<$in>) { last }
    ok(!ref($_) && $_ eq $lines[2], "while (<\$in>) over a reference");
    $_ = "\x{100}" x 500;
    while (<$in>) { last }
    ok($_ eq $lines[3] && !utf8::is_utf8($_), "while (<\$in>) over a character string gives bytes");
    my $ro_err;
    for (1) {
        eval { while (<$in>) { last } };
        $ro_err = $@;
    }
    ok($ro_err =~ /^Modification of a read-only value attempted/, "a read-only \$_ is not written");
    close $in;
}
{
    package Recorder;
    my @stored;
    sub TIESCALAR { my $x; bless \$x, shift }
    sub FETCH { ${$_[0]} }
    sub STORE { push @stored, $_[1]; ${$_[0]} = $_[1] }
    sub stored { @stored }
    package main;
    open(my $in, "<", $f) or die;
    tie $_, "Recorder";
    my $c = 0;
    while (<$in>) { last if ++$c == 3 }
    untie $_;
    my @s = Recorder::stored();
    ok(@s == 3 && $s[0] eq $lines[0] && $s[2] eq $lines[2], "a tied \$_ stores each line");
    close $in;
}

# Handles that read the general way.
{
    package LineSource;
    sub TIEHANDLE { my ($class, @l) = @_; bless [@l], $class }
    sub READLINE { shift @{$_[0]} }
    package main;
    tie *TIED, "LineSource", "p\n", "q\n";
    my @got;
    while (<TIED>) { push @got, $_ }
    untie *TIED;
    ok("@got" eq "p\n q\n", "a tied handle gives its READLINE lines");
}
{
    package Counter;
    use overload '<>' => sub { my $s = shift; $s->{n} < 3 ? "item " . $s->{n}++ : undef }, fallback => 1;
    package main;
    my $it = bless { n => 0 }, "Counter";
    my @got;
    while (<$it>) { push @got, $_ }
    ok("@got" eq "item 0 item 1 item 2", "an object overloading <> gives its items");
}
{
    my $utf8 = "$dir/utf8";
    my @u = map { chr(0x400 + $_) x ($_ % 50) . "\n" } 0 .. 300;
    open(my $out, ">:utf8", $utf8) or die;
    print $out @u;
    close $out;
    open(my $in, "<:utf8", $utf8) or die;
    my @got;
    while (<$in>) { push @got, $_ }
    ok(join("", @got) eq join("", @u) && @got == @u, ":utf8 lines are characters");
    close $in;
    my $crlf = "$dir/crlf";
    put($crlf, join("", map { s/\n/\r\n/r } @lines));
    open($in, "<:crlf", $crlf) or die;
    @got = ();
    while (<$in>) { push @got, $_ }
    ok(join("", @got) eq $text && $. == @lines, ":crlf lines end in LF");
    close $in;
}
{
    open(my $p, "-|", $^X, "-e", 'print "line $_\n" for 1 .. 5000') or die "pipe: $!";
    my ($c, $good) = (0, 1);
    while (<$p>) {
        $c++;
        $good = 0 unless $_ eq "line $c\n";
    }
    close $p;
    ok($good && $c == 5000, "lines from a pipe");
}
{
    open(my $in, "<", $f) or die;
    my @warn;
    local $SIG{__WARN__} = sub { push @warn, $_[0] };
    my $c = 0;
    while (<$in>) {
        close $in if ++$c == 2;
    }
    ok($c == 2 && @warn == 1 && $warn[0] =~ /^readline\(\) on closed filehandle \$in/, "a handle closed in the loop warns and ends it");
}
{
    # ARGV: the lines of two files in turn, $. running on, eof at the end of each.
    my ($fa, $fb) = ("$dir/a", "$dir/b");
    put($fa, "a1\na2\n");
    put($fb, "b1\nb2");
    local @ARGV = ($fa, $fb);
    my @got;
    while (<>) { push @got, "$.:" . (eof(ARGV) ? "e" : "") . $_ }
    ok(join("|", @got) eq "1:a1\n|2:ea2\n|3:b1\n|4:eb2", "<> reads the files in turn");
}

unlink glob("$dir/*");
rmdir $dir;
done();
