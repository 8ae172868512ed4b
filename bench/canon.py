# canon.py: the normalization benchmark's python3 side: reads the UTF-8 text as one string and, for each job
# named (NFC NFD NFKC NFKD), normalizes it with unicodedata.normalize and prints "job checksum cpu-seconds",
# the checksum being the result's length in characters and in UTF-8 bytes.
import sys, time, unicodedata
with open(sys.argv[1], encoding='utf-8') as f:
    text = f.read()
for job in sys.argv[2:]:
    t0 = time.process_time()
    r = unicodedata.normalize(job, text)
    t = time.process_time() - t0
    print(job, "%d:%d" % (len(r), len(r.encode('utf-8'))), "%.3f" % t)
