# The named-capture hashes: loaded and tied when a script names %+ or %-, %+ asking for the first group
# of each name and %- for all of them; before any match they are empty and refuse changes
my @cases;
sub check { push @cases, [@_] }

my $one = tied(%+);
my $all = tied(%-);
check(ref($one) . " " . $$one, "Zir::Ered::ArodoVazevud 256", "%+ is tied to an object asking for one group per name");
check(ref($all) . " " . $$all, "Zir::Ered::ArodoVazevud 512", "%- is tied to an object asking for every group");
my $made = Zir::Ered::ArodoVazevud->TIEHASH;
my $made_all = Zir::Ered::ArodoVazevud->TIEHASH(all => 1);
check("$$made $$made_all", "256 512", "the constructor's two scopes");
check(defined($+{name}) ? 1 : 0, 0, "no group before a match");
my @names = keys(%-);
check(scalar(@names), 0, "no names before a match");
my $ok = eval { $+{name} = 1; 1 };
check($ok ? "stored" : index($@, "Modification of a read-only value attempted"), 0, "a store is refused");

print "1.." . @cases . "\n";
my $n = 0;
print $_->[0] eq $_->[1] ? "ok " . ++$n . " - $_->[2]\n" : "not ok " . ++$n . " - $_->[2]: got '$_->[0]', want '$_->[1]'\n" for @cases;
