# Fileconst: every constant against python3's value for this machine, the read-only proxy constants of a
# fresh load, the names this machine lacks, the module's constant sub, and what `use Fileconst` exports
use Testkit;
my ($fresh_kind, $fresh_value, $fresh_store);
BEGIN {
    require Fileconst;
    my $slot = \$Fileconst::{SEEK_END};
    ($fresh_kind, $fresh_value) = (ref($slot), ${$$slot});
    $fresh_store = eval { ${$$slot} = 3; 1 } ? "stored" : $@;
}
use Fileconst;
package Importer;
use Fileconst qw(:flock SEEK_END);
package main;

my @names = qw(FD_CLOEXEC F_ALLOCSP F_COMPAT F_DUP2FD F_DUPFD F_FREESP F_FREESP64 F_GETFD F_GETFL F_GETLK
    F_GETLK64 F_GETOWN F_NODNY F_RDACC F_RDDNY F_RDLCK F_RWACC F_RWDNY F_SETFD F_SETFL F_SETLK F_SETLK64 F_SETLKW
    F_SETLKW64 F_SETOWN F_SHARE F_UNLCK F_UNSHARE F_WRACC F_WRDNY F_WRLCK O_ACCMODE O_APPEND O_BINARY O_CREAT
    O_DSYNC O_EXCL O_LARGEFILE O_NDELAY O_NOCTTY O_NONBLOCK O_RDONLY O_RDWR O_RSYNC O_SYNC O_TEXT O_TRUNC O_WRONLY
    S_ENFMT S_IEXEC S_IFBLK S_IFCHR S_IFDIR S_IFIFO S_IFLNK S_IFREG S_IFSOCK S_IREAD S_IRGRP S_IROTH S_IRUSR
    S_IRWXG S_IRWXO S_IRWXU S_ISGID S_ISUID S_ISVTX S_IWGRP S_IWOTH S_IWRITE S_IWUSR S_IXGRP S_IXOTH S_IXUSR
    SEEK_SET SEEK_CUR SEEK_END _S_IFMT LOCK_SH LOCK_EX LOCK_NB LOCK_UN DN_ACCESS DN_MODIFY DN_CREATE DN_DELETE
    DN_RENAME DN_ATTRIB DN_MULTISHOT FAPPEND FASYNC FCREAT FDEFER FDSYNC FEXCL FLARGEFILE FNDELAY FNONBLOCK FRSYNC
    FSYNC FTRUNC F_ALLOCSP64 F_EXLCK F_FSYNC F_FSYNC64 F_GETLEASE F_GETSIG F_NOTIFY F_POSIX F_SETLEASE F_SETSIG
    F_SHLCK LOCK_MAND LOCK_READ LOCK_WRITE LOCK_RW O_ALIAS O_ASYNC O_DEFER O_DIRECT O_DIRECTORY O_EXLOCK
    O_IGNORE_CTTY O_NOATIME O_NOFOLLOW O_NOINHERIT O_NOLINK O_NOTRANS O_RANDOM O_RAW O_RSRC O_SEQUENTIAL O_SHLOCK
    O_TEMPORARY S_IFWHT S_ISTXT);
my $missing = $ExtUtils::Constant::ProxySubs::Missing{Fileconst};

# ---- the fresh load
is($fresh_kind, "REF", "a fresh stash entry is a reference");
is($fresh_value, 2, "to SEEK_END's value");
like($fresh_store, qr/^Modification of a read-only value attempted at /, "which is read-only");
is($Fileconst::VERSION, "1.06", "the version");

# ---- every name is a constant or missing, never both
is(scalar(@names), 136, "the module knows 136 names");
my %listed = map { $_ => 1 } @names;
is(join(" ", grep { !$listed{$_} } sort keys %$missing), "", "the missing hash holds only known names");
my (%value, @both);
foreach my $name (@names) {
    my $defined = defined &{"Fileconst::$name"};
    push @both, $name if $defined == exists $missing->{$name};
    $value{$name} = &{"Fileconst::$name"}() if $defined;
}
is("@both", "", "each name is either defined or missing");

# ---- the values against python3's; os and fcntl give a name only where the headers define it, so a name
# they have must be defined here too; stat fills in names the headers lack
my %oracle;
my $python = q{
import sys
mods = []
for m in ("os", "fcntl", "stat"):
    try:
        mods.append((m, __import__(m)))
    except ImportError:
        pass
for n in sys.argv[1:]:
    for m, mod in mods:
        v = getattr(mod, n, None)
        if isinstance(v, int):
            print(n, m, v)
            break
    if n == "_S_IFMT":
        print(n, "stat", dict(mods)["stat"].S_IFMT(0o177777))
};
foreach my $line (`python3 -c '$python' @names 2>/dev/null`) {
    my ($name, $module, $v) = split " ", $line;
    $oracle{$name} = [$module, $v];
}
if (%oracle) {
    foreach my $name (@names) {
        my $known = $oracle{$name};
        if (defined $value{$name}) {
            next unless $known;
            is($value{$name}, $known->[1], "$name is python3's $known->[0].$name");
        } elsif ($known && $known->[0] ne "stat") {
            ok(0, "$name is missing here but python3's $known->[0] has it");
        } else {
            ok(exists $missing->{$name}, "$name is missing on this machine");
        }
    }
} else {
    ok(1, "# skip python3 is not available to compare the values");
}

# ---- values the module gives where the headers have none, and the usual ones
is_deeply([map { $value{$_} } qw(O_BINARY O_TEXT SEEK_SET SEEK_CUR SEEK_END LOCK_SH LOCK_EX LOCK_NB LOCK_UN FD_CLOEXEC _S_IFMT)],
          [0, 0, 0, 1, 2, 1, 2, 4, 8, 1, 61440], "the open modes, seek origins, lock operations and file-type mask");

# ---- names this machine lacks
my @lacking = sort keys %$missing;
ok(scalar(@lacking), "this machine lacks some names (" . scalar(@lacking) . ")");
foreach my $name (@lacking) {
    my $line = __LINE__ + 1;
    my $died = eval { &{"Fileconst::$name"}(); 1 } ? "" : $@;
    is($died, "Your vendor has not defined Fileconst macro $name, used at fileconst.t line $line.\n",
       "$name croaks where it is used");
}
is(prototype("Fileconst::$lacking[0]"), "", "a missing name has an empty prototype");

# ---- the module's constant sub
my $upgraded = "O_NO_SUCH\x{e9}";
my $bytes = "O_NO_SUCH\xe9";
my $lacking_utf8 = $lacking[0];
utf8::upgrade($lacking_utf8);
my @answers = (["O_NO_SUCH", "O_NO_SUCH is not a valid Fileconst macro"],
    [$bytes, "$bytes is not a valid Fileconst macro"], [$upgraded, "$bytes is not a valid Fileconst macro"],
    [$lacking[0], "Your vendor has not defined Fileconst macro $lacking[0], used"],
    [$lacking_utf8, "Your vendor has not defined Fileconst macro $lacking[0], used"]);
foreach my $case (@answers) {
    is_deeply([Fileconst::constant($case->[0])], [$case->[1]], "constant answers '$case->[0]'");
}
my $line = __LINE__ + 1;
my $died = eval { Fileconst::O_NO_SUCH(); 1 } ? "" : $@;
is($died, "O_NO_SUCH is not a valid Fileconst macro at fileconst.t line $line.\n", "an unknown name croaks");
foreach my $args ([], [1, 2]) {
    dies_like(sub { Fileconst::constant(@$args) }, qr/^Usage: Fileconst::constant\(sv\) at /,
              "constant with " . scalar(@$args) . " arguments");
}

# ---- exports
is(O_CREAT, $value{O_CREAT}, "the open flags are exported by default");
is(F_GETFD, $value{F_GETFD}, "and the descriptor commands");
ok(!defined &main::SEEK_SET, "the seek origins are not");
is(Importer::LOCK_EX() . " " . Importer::SEEK_END(), "2 2", "a tag and a name on request");
ok(!defined &Importer::O_CREAT, "asking for some leaves out the default ones");
my $warned = "";
{
    local $SIG{__WARN__} = sub { $warned .= $_[0] };
    dies_like(sub { eval "package Other; use Fileconst qw(NOT_EXPORTED); 1" or die $@ },
              qr/^Can't continue after import errors/, "a name the module does not export stops the use");
}
like($warned, qr/^"NOT_EXPORTED" is not exported by the Fileconst module/, "naming it");
done();
