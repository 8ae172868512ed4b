# package_version.t: the version a package statement declares, as a version object, and $^V.
print "1..16\n";

package Dec 1.02;
package Dotted v1.22.333;
package Small 0.001002;
package Big 12;
package Plain;
package main;

print "not " unless ref($Dec::VERSION) eq "version"; print "ok 1 - a decimal version is a version object\n";
print "not " unless $Dec::VERSION->{original} eq "1.02"; print "ok 2 - it keeps the text as written\n";
print "not " unless scalar(@{$Dec::VERSION->{version}}) == 2; print "ok 3 - 1.02 has two components\n";
print "not " unless $Dec::VERSION->{version}[1] == 20; print "ok 4 - the fraction is read in groups of three\n";
print "not " if defined $Dec::VERSION->{qv}; print "ok 5 - a decimal version is not dotted\n";

print "not " unless ref($Dotted::VERSION) eq "version"; print "ok 6 - a dotted version is a version object\n";
print "not " unless $Dotted::VERSION->{original} eq "v1.22.333"; print "ok 7 - it keeps the text as written\n";
print "not " unless $Dotted::VERSION->{version}[2] == 333; print "ok 8 - each part is a component\n";
print "not " unless $Dotted::VERSION->{qv} == 1; print "ok 9 - and it is marked dotted\n";

print "not " unless scalar(@{$Small::VERSION->{version}}) == 3; print "ok 10 - 0.001002 has three components\n";
print "not " unless $Small::VERSION->{version}[1] == 1 && $Small::VERSION->{version}[2] == 2; print "ok 11 - 0, 1 and 2\n";

print "not " unless $Big::VERSION->{original} eq "12"; print "ok 12 - an integer version\n";
print "not " unless scalar(@{$Big::VERSION->{version}}) == 1; print "ok 13 - has one component\n";

print "not " if defined $Plain::VERSION; print "ok 14 - a package without a version declares none\n";

print "not " unless ref($^V) eq "version"; print "ok 15 - \$^V is a version object\n";
print "not " unless $^V->{qv} == 1 && scalar(@{$^V->{version}}) == 3; print "ok 16 - a dotted one of three parts\n";
