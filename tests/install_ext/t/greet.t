# The Greet module from its own build: both halves load with use, and each answers; the shared test helper
# comes with the installed package.
use Greet;
use Testkit;
is(Greet::hello("world"), "hello, world", "the native sub answers");
is(Greet::sum(1, 2, 39), 42, "it reads every argument");
is(Greet::greet_all("a", "b"), "hello, a; hello, b", "the script half calls the native one");
dies_like(sub { Greet::hello() }, qr/^Usage: Greet::hello\(name\)/, "a wrong call is refused by name");
done();
