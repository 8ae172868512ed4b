# streamfiles.pl: the file helpers the compression modules' tests share: spew(name, bytes) writes a file,
# slurp(name) reads one back whole.
sub spew {
    my ($name, $data) = @_;
    open(my $fh, '>', $name) or die "$name: $!";
    binmode $fh;
    print $fh $data;
    close $fh or die "$name: $!";
}

sub slurp {
    my ($name) = @_;
    open(my $fh, '<', $name) or die "$name: $!";
    binmode $fh;
    local $/;
    my $d = <$fh>;
    close $fh;
    return defined $d ? $d : "";
}

1;
