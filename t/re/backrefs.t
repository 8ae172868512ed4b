# Backreferences: numbered, relative and named, to unset and empty groups
do "./fixtures/table.tn" or die "fixtures: $@ $!";

match_table(
    [sub { /(a)\1/ && got() }, "xaa", "<aa>(a)", "\\1"],
    [sub { /(a)\g1/ && got() }, "xaa", "<aa>(a)", "\\g1"],
    [sub { /(a)\g{1}/ && got() }, "xaa", "<aa>(a)", "\\g{1}"],
    [sub { /(a)(b)\g{-1}/ && got() }, "abb", "<abb>(a)(b)", "\\g{-1} is the group just before"],
    [sub { /(a)(b)\g{-2}/ && got() }, "aba", "<aba>(a)(b)", "\\g{-2} is the group before that"],
    [sub { /(a)(b)\g-2/ && got() }, "aba", "<aba>(a)(b)", "\\g-2 without braces"],
    [sub { /(?<n>b)\k<n>/ && got() }, "abb", "<bb>(b)", "\\k<n>"],
    [sub { /(?<n>b)\k'n'/ && got() }, "abb", "<bb>(b)", "\\k'n'"],
    [sub { /(?<n>b)\k{n}/ && got() }, "abb", "<bb>(b)", "\\k{n}"],
    [sub { /(?'n'b)\g{n}/ && got() }, "abb", "<bb>(b)", "\\g{n} after (?'n'...)"],
    [sub { /(?P<n>b)(?P=n)/ && got() }, "abb", "<bb>(b)", "(?P=n) after (?P<n>...)"],
    [sub { /(?:(?<n>a)|(?<n>b))\k<n>/ && got() }, "bb", "<bb>(u)(b)", "a name on two groups refers to the one that matched"],
    [sub { /(?:(?<n>a)|(?<n>b))\k<n>/ && got() }, "ba", "no", "and not to the one left unset"],
    [sub { /(a)?\1b/ && got() }, "b", "no", "a reference to an unset group fails"],
    [sub { /(a?)\1b/ && got() }, "b", "<b>()", "a reference to an empty group matches nothing"],
    [sub { /(a)|\1b/ && got() }, "b", "no", "a reference to a group of another alternative"],
    [sub { /(\w+)\s+\1/ && got() }, "the the end", "<the the>(the)", "a repeated word"],
    [sub { /(\w)(\w)\2\1/ && got() }, "xabbay", "<abba>(a)(b)", "two references in reverse"],
    [sub { /(a+)b\1/ && got() }, "aaabaa", "<aabaa>(aa)", "the group gives back so that its reference fits"],
    [sub { /(a)(?:\1)+/ && got() }, "aaaa", "<aaaa>(a)", "a repeated reference"],
    [sub { /((a)\2)+/ && got() }, "aaaab", "<aaaa>(aa)(a)", "a reference inside a repeated group"],
    [sub { /(\x{100})\1/ && got() }, "\x{100}\x{100}", "<\x{100}\x{100}>(\x{100})", "a reference in a UTF-8 subject"],
    [sub { /(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\10/ && got() }, "abcdefghijj", "<abcdefghijj>(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "\\10 with ten groups"],
);
done();
