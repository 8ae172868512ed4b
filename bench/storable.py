# storable: the work of storable.tn with pickle (highest protocol): dumps and loads stand for freeze/thaw and
# nfreeze/thaw (pickle has one byte order), a loads(dumps()) for dclone; each step five times in a row per
# round, best round; CPU seconds of one run of each step.
import pickle
import sys
import time


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    data = [{"id": i, "name": "item%d" % i, "score": i * 0.5, "tags": [i % 7, "t"]} for i in range(1, 100001)]
    best = {}
    now = time.process_time
    reps = 5
    for _ in range(rounds):
        t0 = now()
        for _ in range(reps):
            img = pickle.dumps(data, pickle.HIGHEST_PROTOCOL)
        t1 = now()
        for _ in range(reps):
            back = pickle.loads(img)
        t2 = now()
        for _ in range(reps):
            nimg = pickle.dumps(data, pickle.HIGHEST_PROTOCOL)
        t3 = now()
        for _ in range(reps):
            nback = pickle.loads(nimg)
        t4 = now()
        for _ in range(reps):
            clone = pickle.loads(pickle.dumps(data, pickle.HIGHEST_PROTOCOL))
        t5 = now()
        steps = {"freeze": (t1 - t0) / reps, "thaw": (t2 - t1) / reps, "nfreeze": (t3 - t2) / reps,
                 "nthaw": (t4 - t3) / reps, "dclone": (t5 - t4) / reps}
        for k, v in steps.items():
            if k not in best or v < best[k]:
                best[k] = v
        total = sum(r["id"] + r["tags"][0] for r in back + nback + clone)
    print("images %d %d sum %d" % (len(img), len(nimg), total))
    for k in ("freeze", "thaw", "nfreeze", "nthaw", "dclone"):
        print("%s %.4f" % (k, best[k]))


main()
