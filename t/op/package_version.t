# package_version.t: the version a package statement declares, as a version object, and $^V.
use Testkit;
plan(23);
sub same_components {
    my ($v, @want) = @_;
    my $got = $v->{version};
    return 0 unless scalar(@$got) == scalar(@want);
    for my $i (0 .. $#want) {
        return 0 unless $got->[$i] == $want[$i];
    }
    return 1;
}

package Dec 1.02;
package Dotted v1.22.333;
package Small 0.001002;
package Long 1.234567;
package Big 12;
package Plain;
package main;

# the package's version, its text as written, whether it is dotted, its components
for my $case ([$Dec::VERSION, "1.02", 0, 1, 20],
              [$Dotted::VERSION, "v1.22.333", 1, 1, 22, 333],
              [$Small::VERSION, "0.001002", 0, 0, 1, 2],
              [$Long::VERSION, "1.234567", 0, 1, 234, 567],
              [$Big::VERSION, "12", 0, 12]) {
    my ($v, $text, $dotted, @components) = @$case;
    ok(ref($v) eq "version", "$text is a version object");
    ok($v->{original} eq $text, "$text keeps the text as written");
    ok(($v->{qv} ? 1 : 0) == $dotted, "$text is " . ($dotted ? "dotted" : "decimal"));
    ok(same_components($v, @components), "$text has its components");
}
ok(!defined $Plain::VERSION, "a package without a version declares none");
ok(ref($^V) eq "version", "\$^V is a version object");
ok($^V->{qv} && scalar(@{$^V->{version}}) == 3, "\$^V is dotted, with three parts");
done();
