# The tracing engine of matchkit behaves as the built-in one: each pattern test script, run again with
# `use matchkit 'debug'` in force, prints the same results, whether the trace word is 0 or has every bit set
# (what the traces print is left aside here).
my @scripts = qw(anchors.t backrefs.t boundaries.t capture_vars.t class_compile.t classes.t code_blocks.t fold.t
                 global.t kept_groups.t lookaround.t postponed_captures.t property_load.t quantifiers.t recursion.t
                 runtime.t runtime_taint.t smartmatch.t split.t start_class.t study.t subst.t subst_ampersand.t
                 subst_taint.t subst_utf8.t utf8_offsets.t utf8_subject.t verbs.t word_scan.t xmod.t);
# The copy goes to the build tree's scratch directory when the suite names one (a copy left in the source tree
# by a run that died partway would be taken for a test), and is not named *.t either way.
my $scratch = defined $ENV{TARN_TEST_SCRATCH} && -d $ENV{TARN_TEST_SCRATCH} ? $ENV{TARN_TEST_SCRATCH} : "/tmp";
my $copy = "$scratch/traced_engine_$$.tmp";

sub slurp {
    my $name = shift;
    open(my $fh, '<', $name) or die "cannot read $name: $!";
    local $/;
    my $text = <$fh>;
    close($fh);
    return $text;
}

# The standard output of a script, run as it is or under the tracing engine with a trace word.
sub run_script {
    my ($name, $flags) = @_;
    my $run = $name;
    if (defined $flags) {
        open(my $fh, '>', $copy) or die "cannot write $copy: $!";
        print $fh "use matchkit 'debug'; BEGIN { \${^MATCHKIT_DEBUG_FLAGS} = $flags }\n# line 1 \"$name\"\n",
            slurp($name);
        close($fh);
        $run = $copy;
    }
    my $out = `$^X -I../lib $run 2>/dev/null`;
    unlink $copy;
    return $out;
}

print "1.." . 2 * scalar(@scripts) . "\n";
my $n = 0;
foreach my $name (@scripts) {
    my $plain = run_script($name);
    foreach my $flags ('0', '0xFFFFFFFF') {
        my $traced = run_script($name, $flags);
        $n++;
        my $ok = $plain ne "" && $traced eq $plain;
        print(($ok ? "ok" : "not ok") . " $n - $name under the tracing engine with trace word $flags\n");
    }
}
