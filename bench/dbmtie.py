# dbmtie.py: stores COUNT keys in a database of python3's dbm module named, fetches them all back and prints
# a checksum, as dbmtie.tn does. Usage: python3 dbmtie.py MODULE DIR [COUNT]   (MODULE: gnu, ndbm, dumb)
import importlib, sys
module, directory = sys.argv[1], sys.argv[2]
count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000000
db = importlib.import_module("dbm." + module).open(directory + "/db", "n")
for i in range(1, count + 1):
    db[b"key%d" % i] = b"value%d" % i
total = 0
for i in range(1, count + 1):
    total += len(db[b"key%d" % i])
db.close()
print(total)
