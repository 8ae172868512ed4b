# The profile file of `tarn -d:Subprofiler` for a known script: its header, its records parsed back into
# exact call counts and nesting (recursion, a die through three levels, goto &sub, AUTOLOAD, a forked
# child that writes nothing), its totals, the buffering modes, and the refusals.
use Testkit;

chomp(my $cwd = `pwd`);
my $tarn = $^X =~ m{^/} ? $^X : "$cwd/$^X";
my $dir = "/tmp/subprofiler_$$";
mkdir $dir or die "$dir: $!";
my $out = "$dir/tmon.out";

sub write_file {
    my ($name, $text) = @_;
    open(my $fh, ">", $name) or die "$name: $!";
    print $fh $text;
    close $fh;
}

sub slurp {
    my ($name) = @_;
    open(my $fh, "<", $name) or return undef;
    local $/;
    return scalar <$fh>;
}

write_file("$dir/known.tn", <<'EOS');
sub fact { my $n = shift; $n <= 1 ? 1 : $n * fact($n - 1) }
sub c { die "deep\n" } sub b { c() } sub a { b() }
sub target { "t" } sub jumper { goto &target }
package Auto; our $AUTOLOAD; sub AUTOLOAD { return "auto" } sub DESTROY {}
package main;
print fact(4), "\n";
eval { a() }; print $@;
print jumper(), "\n";
print Auto::missing(), "\n";
my $pid = fork;
if (!$pid) { fact(3); c() if 0; exit 0 }
waitpid($pid, 0);
fact(1);
print "done\n";
EOS

# Runs the script under the profiler; the program's output and the profile.
sub profile {
    my ($buffer) = @_;
    unlink $out;
    my $env = "TARN_SUBPROFILER_OUT_FILE_NAME=$out" . (defined $buffer ? " TARN_SUBPROFILER_BUFFER=$buffer" : "");
    my $stdout = `cd $dir && env $env $tarn -d:Subprofiler $dir/known.tn 2>&1`;
    return ($stdout, slurp($out));
}

# The records: names by identifier, the events in order, and the time lines.
sub parse {
    my ($text) = @_;
    my ($head, $body) = split /^PART2\n/m, $text, 2;
    my (%name, @events, $times, @order);
    for my $line (split /\n/, $body) {
        if ($line =~ /^& ([0-9a-f]+) (\S+) (\S+)$/) { $name{$1} = "$2::$3"; push @order, $1 }
        elsif ($line =~ /^([-+*\/]) ([0-9a-f]+)$/) { push @events, [$1, $name{$2} // "?$2"] }
        elsif ($line =~ /^@ \d+ \d+ \d+$/) { $times++ }
        elsif ($line =~ /^[-+] & Subprofiler::write$/) { push @events, [$1, "write"] }
        else { push @events, ["bad", $line] }
    }
    return ($head, \%name, \@events, \@order);
}

# The nesting the events describe, as text: "+" opens a level, "-" closes it, "/" leaves one by a die,
# "*" a goto into another sub at the same level.
sub nesting {
    my ($events) = @_;
    my (@stack, @bad, %count);
    for my $e (@$events) {
        my ($op, $sub) = @$e;
        next if $sub eq "write";
        $count{"$op$sub"}++;
        if ($op eq "+") { push @stack, $sub }
        elsif ($op eq "-" || $op eq "/") { my $top = pop @stack; push @bad, "$op$sub closes $top" if !defined $top || $top ne $sub }
        elsif ($op eq "*") { push @bad, "goto from nothing" unless @stack; }
        else { push @bad, "$op $sub" }
    }
    push @bad, "left open: @stack" if @stack;
    return (\%count, \@bad);
}

my ($stdout, $prof) = profile();
is($stdout, "24\ndeep\nt\nauto\ndone\n", "the script runs as it would unprofiled");
ok(defined $prof, "the profile file is written");
my ($head, $name, $events, $order) = parse($prof);

my @head = split /\n/, $head, -1;
is($head[0], "#fOrTyTwO", "the magic line");
like($head[1], qr/^\$hz=\d+;$/, "the clock ticks per second");
is($head[2], "\$XS_VERSION='Subprofiler 20080331.00';", "the version line");
is($head[3], "# All values are given in HZ", "the units line");
like($head[4], qr/^\$over_utime=-?\d+; \$over_stime=-?\d+; \$over_rtime=-?\d+;$/, "the calibration's overhead");
is($head[5], "\$over_tests=10000;", "the number of calibration calls");
like($head[6], qr/^\$rrun_utime=-?\d+; \$rrun_stime=-?\d+; \$rrun_rtime=-?\d+;$/, "the run totals in the reserved line");
like($head[7], qr/^\$total_marks=\d+ +$/, "the total marks, padded with the reserved spaces");
is(length($head[6]) + 1 + length($head[7]), 240, "the reserved line keeps its 240 characters");
is($head[8], "", "an empty line before PART2");

is($order->[0], "2", "the first identifier in the file is 2");
is(join(",", map { $name->{$_} } @$order), "main::fact,main::a,main::b,main::c,main::jumper,main::target,Auto::AUTOLOAD",
    "each sub is named once, before its first event");
my ($count, $bad) = nesting($events);
is("@$bad", "", "the events nest");
my @want = (
    ["+main::fact", 5], ["-main::fact", 5],   # fact(4) recurses four times; fact(1) once; the child's fact(3) is not written
    ["+main::a", 1], ["+main::b", 1], ["+main::c", 1],
    ["/main::c", 1], ["/main::b", 1], ["/main::a", 1],   # the die leaves three levels
    ["+main::jumper", 1], ["*main::target", 1], ["-main::jumper", 1],
    ["+Auto::AUTOLOAD", 1], ["-Auto::AUTOLOAD", 1],
);
for my $w (@want) {
    is($count->{$w->[0]} // 0, $w->[1], "$w->[0] $w->[1] times");
}
ok(!grep({ /END/ } values %$name), "the profiler's own END is not recorded");
my ($marks) = $head[7] =~ /=(\d+)/;
is($marks, scalar(grep { $_->[1] ne "write" } @$events), "the total marks count the events written");

# Unbuffered: every line at once, no write blocks; the same events.
my ($stdout0, $prof0) = profile(0);
my (undef, $name0, $events0) = parse($prof0);
ok(!grep({ $_->[1] eq "write" } @$events0), "unbuffered, no write block");
is(join(" ", map { "$_->[0]$_->[1]" } @$events0), join(" ", map { "$_->[0]$_->[1]" } grep { $_->[1] ne "write" } @$events),
    "unbuffered, the same events");
# A negative limit writes the buffer after every event.
my (undef, $profn) = profile(-1);
my (undef, undef, $eventsn) = parse($profn);
is(join(" ", map { "$_->[0]$_->[1]" } grep { $_->[1] ne "write" } @$eventsn),
   join(" ", map { "$_->[0]$_->[1]" } grep { $_->[1] ne "write" } @$events), "a negative limit, the same events");

# Refusals.
is(scalar(`$tarn -e 'use Subprofiler; 1' 2>&1`), "Subprofiler: run tarn with -d to use Subprofiler.\nCompilation failed in require at -e line 1.\nBEGIN failed--compilation aborted at -e line 1.\n",
    "not under -d");
like(scalar(`cd $dir && env TARN_SUBPROFILER_OUT_FILE_NAME=$dir/no/such/dir $tarn -d:Subprofiler -e 1 2>&1`),
    qr/^Subprofiler: unable to write '\Q$dir\E\/no\/such\/dir', errno = \d+\n/, "a file that cannot be written");
# Without its calibration sub the module refuses to start, and opens nothing.
mkdir "$dir/Devel";
write_file("$dir/Devel/Bare.tmd", "package Devel::Bare; require ZuveDuzeva; ZuveDuzeva::load('Subprofiler', '20080331.00'); 1;\n");
unlink $out;
like(scalar(`cd $dir && env TARN_SUBPROFILER_OUT_FILE_NAME=$out $tarn -I$dir -d:Bare -e 1 2>&1`),
    qr/^Subprofiler: the calibration sub Subprofiler::NONESUCH_noxs is not defined\.\n/, "no calibration sub: a clean croak");
ok(!-e $out, "and no file");
# $DB::sub holding an integer that is no sub's address is refused, not followed.
write_file("$dir/bogus.tn", 'sub f { 1 } f(); { package DB; local $DB::sub = 12345; eval { DB::goto() }; print $@ } print "alive\n";' . "\n");
is(scalar(`cd $dir && env TARN_SUBPROFILER_OUT_FILE_NAME=$out $tarn -d:Subprofiler $dir/bogus.tn 2>&1`),
    "Subprofiler: don't know what subroutine to profile at $dir/bogus.tn line 1.\nalive\n", "a bogus sub address croaks");

system("rm -rf $dir");
done();
