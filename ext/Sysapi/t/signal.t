# Sysapi's signal sets and sigaction, sigprocmask, sigpending and sigsuspend with real signals sent to
# this process: handlers installed and swapped, old actions read back, the mask put back after every call
use Testkit;
use Sysapi qw(sigaction sigprocmask sigpending sigsuspend SIGUSR1 SIGUSR2 SIGINT SIGTERM SIGHUP SIG_BLOCK
    SIG_UNBLOCK SIG_SETMASK SA_RESTART EINVAL EINTR);

package Derived::SigSet;
@Derived::SigSet::ISA = ('Sysapi::SigSet');
package main;

# The current mask as a sorted list of the signals 1 to 64 in it.
sub mask_now {
    my $old = Sysapi::SigSet->new;
    sigprocmask(SIG_BLOCK, undef, $old);
    return join(",", grep { $old->ismember($_) } 1 .. 64);
}

# ---- signal sets
my $set = Sysapi::SigSet->new(SIGUSR1, SIGTERM);
is(ref($set), "Sysapi::SigSet", "new makes a Sysapi::SigSet");
is(join("", map { $set->ismember($_) } SIGUSR1, SIGTERM, SIGUSR2), "110", "new adds the signals given");
is($set->addset(SIGUSR2), "0 but true", "addset gives 0 but true");
is($set->ismember(SIGUSR2), 1, "ismember after addset");
is($set->delset(SIGUSR1), "0 but true", "delset");
is($set->ismember(SIGUSR1), 0, "ismember after delset");
$! = 0;
is($set->addset(9999), undef, "addset of an invalid number is undef");
is($! + 0, EINVAL, "with \$! set");
is($set->ismember(9999), -1, "ismember of an invalid number is -1");
$set->fillset;
is(join("", map { $set->ismember($_) } 1, 2, 15, 64), "1111", "fillset");
$set->emptyset;
is(join("", map { $set->ismember($_) } 1, 2, 15, 64), "0000", "emptyset");
is(ref(Sysapi::SigSet::new()), "Sysapi::SigSet", "new called as a plain function");
my $derived = Derived::SigSet->new(SIGHUP);
is(ref($derived), "Sysapi::SigSet", "new through a derived class still makes a Sysapi::SigSet");
bless $derived, "Derived::SigSet";
is($derived->addset(SIGINT), "0 but true", "addset accepts a derived class");
dies_like(sub { sigprocmask(SIG_BLOCK, $derived) }, qr/^sigset is not of type Sysapi::SigSet at /,
          "sigprocmask refuses a derived class");
dies_like(sub { sigprocmask(SIG_BLOCK, undef, $derived) }, qr/^oldsigset is not of type Sysapi::SigSet at /,
          "and as the old set");
dies_like(sub { Sysapi::SigSet::addset("plain", 1) }, qr/^Sysapi::SigSet::addset: sigset is not of type Sysapi::SigSet at /,
          "addset refuses a non-object");
dies_like(sub { sigsuspend([]) }, qr/^Sysapi::sigsuspend: signal_mask is not of type Sysapi::SigSet at /,
          "sigsuspend names its argument");
dies_like(sub { Sysapi::SigSet::DESTROY(1) }, qr/^Sysapi::SigSet::DESTROY: sigset is not a reference at /,
          "DESTROY wants a reference");
dies_like(sub { Sysapi::SigSet::addset($set) }, qr/^Usage: Sysapi::SigSet::addset\(sigset, sig\) at /, "usage of addset");

# ---- sigprocmask and sigpending with a real signal
my $before = mask_now();
my $got = 0;
$SIG{USR1} = sub { $got++ };
is(sigprocmask(SIG_BLOCK, Sysapi::SigSet->new(SIGUSR1)), "0 but true", "sigprocmask blocks SIGUSR1");
kill USR1 => $$;
is($got, 0, "a blocked signal waits");
my $pending = Sysapi::SigSet->new;
is(sigpending($pending), "0 but true", "sigpending");
is($pending->ismember(SIGUSR1), 1, "SIGUSR1 is pending");
my $old = Sysapi::SigSet->new;
sigprocmask(SIG_UNBLOCK, Sysapi::SigSet->new(SIGUSR1), $old);
my $spin = 0;
$spin++ while !$got && $spin < 1000;
is($got, 1, "unblocked, the handler runs");
is($old->ismember(SIGUSR1), 1, "the old mask held SIGUSR1");
is(mask_now(), $before, "the mask is as it was");
is(sigprocmask(9999, Sysapi::SigSet->new), undef, "sigprocmask with a bad how is undef");
is($! + 0, EINVAL, "with \$! set");

# ---- sigaction
my @calls;
my $action = Sysapi::SigAction->new(sub { push @calls, "new:$_[0]" }, Sysapi::SigSet->new(SIGUSR2), SA_RESTART);
$action->safe(1);
my $oldaction = {};
is(sigaction(SIGUSR1, $action, $oldaction), "0 but true", "sigaction installs a handler");
is(ref($SIG{USR1}), "CODE", "%SIG holds the new handler");
is(ref($oldaction->{HANDLER}), "CODE", "the old action's handler is the one %SIG had");
is(ref($oldaction->{MASK}), "Sysapi::SigSet", "the old action has a mask");
is($oldaction->{RUZE}, 1, "the old handler was the deferred one");
kill USR1 => $$;
$spin = 0;
$spin++ while !@calls && $spin < 1000;
is("@calls", "new:USR1", "the new handler runs for a real signal");
my $query = {};
is(sigaction(SIGUSR1, undef, $query), "0 but true", "sigaction only reads with no action");
is($query->{MASK}->ismember(SIGUSR2), 1, "the installed mask reads back");
ok($query->{FLAGS} & SA_RESTART, "the installed flags read back");
is($query->{RUZE}, 1, "RUZE reads back");
is(mask_now(), $before, "sigaction leaves the mask as it was");

# swap: the old action is recorded before the new one is installed
my $swapped = {};
sigaction("SIGUSR1", Sysapi::SigAction->new("IGNORE"), $swapped);
is(ref($swapped->{HANDLER}), "CODE", "a swap hands back the handler it replaced");
is($SIG{USR1}, "IGNORE", "HANDLER IGNORE sets %SIG");
kill USR1 => $$;
is("@calls", "new:USR1", "an ignored signal runs nothing");
my $after = {};
sigaction("USR1", undef, $after);
is($after->{HANDLER}, "IGNORE", "the old action of an ignored signal says IGNORE");
sigaction(SIGUSR1, Sysapi::SigAction->new("DEFAULT"));
my $dflt = {};
delete $SIG{USR2};
sigaction(SIGUSR2, undef, $dflt);
is($dflt->{HANDLER}, "DEFAULT", "an empty %SIG entry reads as DEFAULT");
is($dflt->{RUZE}, 0, "no deferred handler there");

# an action without RUZE installs the immediate handler
my @now;
sigaction(SIGUSR2, Sysapi::SigAction->new(sub { push @now, $_[0] }));
my $immediate = {};
sigaction(SIGUSR2, undef, $immediate);
is($immediate->{RUZE}, 0, "without RUZE the immediate handler is installed");
kill USR2 => $$;
is("@now", "USR2", "and it runs for a real signal");

# the three ways of naming a signal
foreach my $name (SIGINT, "INT", "SIGINT") {
    my $o = {};
    sigaction($name, undef, $o);
    ok(exists $o->{FLAGS}, "sigaction addresses SIGINT as '$name'");
}
my @warnings;
local $SIG{__WARN__} = sub { push @warnings, $_[0] };
is(sigaction("NOSUCH", undef, {}), undef, "an unknown name is undef");
is(scalar(@warnings), 0, "without signal warnings nothing is said");
{
    use warnings;
    is(sigaction("SIGNOSUCH", undef, {}), undef, "an unknown name under warnings");
    like($warnings[0], qr/^No such signal: SIGSIGNOSUCH at /, "warns with the name as given");
}
@warnings = ();
is(sigaction(65, Sysapi::SigAction->new("IGNORE")), undef, "a signal past NSIG is undef");
like($warnings[0], qr/^No such signal: 65 at /, "and warns");
ok(!exists $SIG{NUM65}, "without touching %SIG");
dies_like(sub { sigaction(-1, undef) }, qr/^Negative signals are not allowed at /, "negative signals");
dies_like(sub { sigaction(SIGUSR1, {HANDLER => "DEFAULT"}) }, qr/^action is not of type Sysapi::SigAction at /,
          "an action must be a Sysapi::SigAction");
dies_like(sub { sigaction(SIGUSR1, bless({}, "Sysapi::SigAction")) }, qr/^Can't supply an action without a HANDLER at /,
          "an action needs a HANDLER");
is(mask_now(), $before, "the mask comes back after a croak inside sigaction");
dies_like(sub { sigaction(SIGUSR1, undef, []) }, qr/^Sysapi::sigaction: oldaction is not a hash reference at /,
          "the old action must be a hash");
dies_like(sub { sigaction(SIGUSR1) }, qr/^Usage: Sysapi::sigaction\(sig, optaction, oldaction = 0\) at /, "usage");
is(sigaction(SIGUSR1, undef), undef, "neither an action nor an old action gives undef");

# ---- sigsuspend: wait with a mask until a signal from a child arrives
my $arrived = 0;
$SIG{HUP} = sub { $arrived++ };
sigprocmask(SIG_BLOCK, Sysapi::SigSet->new(SIGHUP));
my $parent = $$;
my $pid = fork;
if (defined $pid && $pid == 0) {
    select(undef, undef, undef, 0.1);
    kill HUP => $parent;
    Sysapi::_exit(0);
}
$! = 0;
my $r = sigsuspend(Sysapi::SigSet->new);
my $errno = $! + 0;
waitpid($pid, 0);
$spin = 0;
$spin++ while !$arrived && $spin < 1000;
is($r, undef, "sigsuspend returns undef once a signal is caught");
is($errno, EINTR, "with EINTR in \$!");
is($arrived, 1, "the handler ran");
ok(Sysapi::SigSet->new->ismember(SIGHUP) == 0 && mask_now() =~ /\b1\b/, "the blocking mask is back after sigsuspend");
sigprocmask(SIG_SETMASK, Sysapi::SigSet->new);

done();
