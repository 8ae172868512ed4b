# A method whose glob is deleted from its class's symbol table is gone for every call site, including one
# that found it before: the call then finds what the class inherits (or fails as a call of a missing method
# does), whether the method was defined, a stub left by undef, or a constant, and whether the glob is freed
# or still held elsewhere; a call through a class name, an object in a lexical and an object in an
# expression each look again. Deleting a glob without a sub, or
# one of another class, leaves a site's method as it was.
use strict;
use warnings;
no warnings 'redefine', 'once';
use Testkit;

package Base;
sub new { bless {}, shift }
sub m { "Base::m" }
sub k { "Base::k" }
package Kid;
our @ISA = ('Base');
package Other;
sub m { "Other::m" }
package main;

my $obj = Kid->new;
sub by_name { return Kid->m }
sub by_lexical { return $obj->m }
sub by_expr { return (Kid->new)->m }
my @sites = ([class_name => \&by_name], [lexical => \&by_lexical], [expression => \&by_expr]);

my @kinds = (
    [defined => sub { eval 'sub Kid::m { "Kid::m" } 1' or die $@ }, "Kid::m"],
    [stub => sub { eval 'sub Kid::m { "Kid::m" } 1' or die $@; no strict 'refs'; undef &{"Kid::m"} }, undef],
    [constant => sub { eval 'no warnings; use constant m_const => 1; *Kid::m = \&m_const; 1' or die $@ }, 1],
);
# the glob freed with the delete, or still held elsewhere (by a reference, or by code that names it)
my @holds = ([freed => sub { undef }], [held => sub { no strict 'refs'; \*{"Kid::m"} }],
             [named => sub { \*Kid::m }]);
for my $kind (@kinds) {
    my ($what, $make, $before) = @$kind;
    for my $site (@sites) {
        my ($where, $call) = @$site;
        for my $hold (@holds) {
            my ($how, $holder) = @$hold;
            $make->();
            my $held = $holder->();
            my $got = eval { $call->() } // "died";
            is($got, $before // "died", "$what, $where, $how: the class's own method before");
            delete $Kid::{m};
            is(eval { $call->() } // "died: $@", "Base::m", "$what, $where, $how: the inherited one once deleted");
            is(eval { $call->() } // "died: $@", "Base::m", "$what, $where, $how: and again");
        }
    }
}

# deleting what holds no method, or another class's method, changes nothing a site found
is(by_lexical(), "Base::m", "before unrelated deletes");
$Kid::plain = 1;
delete $Kid::{plain};
delete $Other::{m};
is(by_lexical(), "Base::m", "a glob without a sub, and another class's sub, leave the site's method");
# and the base's own method deleted leaves nothing to find
delete $Base::{m};
like(eval { by_lexical() } // $@, qr/^Can't locate object method "m" via package "Kid"/, "the base's deleted too");
is(Kid->k, "Base::k", "the other methods stay");

done();
