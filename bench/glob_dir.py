# glob_dir: the names of a directory's .dat files through glob.glob, sorted; prints their count and the
# first and last name.
import glob, sys
d = sys.argv[1]
names = sorted(glob.glob(d + "/*.dat"))
print(len(names), names[0][len(d) + 1:], names[-1][len(d) + 1:])
