# The Greet module from its own build: both halves load with use, and each answers.
use Greet;
print "1..3\n";
print Greet::hello("world") eq "hello, world" ? "" : "not ", "ok 1 - the native sub answers\n";
print Greet::sum(1, 2, 39) == 42 ? "" : "not ", "ok 2 - it reads every argument\n";
print Greet::greet_all("a", "b") eq "hello, a; hello, b" ? "" : "not ", "ok 3 - the script half calls the native one\n";
