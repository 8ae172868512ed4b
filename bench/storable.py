# storable: the work of storable.tn with pickle (highest protocol): dumps and loads stand for freeze/thaw and
# nfreeze/thaw (pickle has one byte order), a loads(dumps()) for dclone; CPU seconds of the process, best of
# the rounds for each step.
import pickle
import sys
import time


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    data = [{"id": i, "name": "item%d" % i, "score": i * 0.5, "tags": [i % 7, "t"]} for i in range(1, 100001)]
    best = {}
    now = time.process_time
    for _ in range(rounds):
        t0 = now()
        img = pickle.dumps(data, pickle.HIGHEST_PROTOCOL)
        t1 = now()
        back = pickle.loads(img)
        t2 = now()
        nimg = pickle.dumps(data, pickle.HIGHEST_PROTOCOL)
        t3 = now()
        nback = pickle.loads(nimg)
        t4 = now()
        clone = pickle.loads(pickle.dumps(data, pickle.HIGHEST_PROTOCOL))
        t5 = now()
        steps = {"freeze": t1 - t0, "thaw": t2 - t1, "nfreeze": t3 - t2, "nthaw": t4 - t3, "dclone": t5 - t4}
        for k, v in steps.items():
            if k not in best or v < best[k]:
                best[k] = v
        total = sum(r["id"] + r["tags"][0] for r in back + nback + clone)
    print("images %d %d sum %d" % (len(img), len(nimg), total))
    for k in ("freeze", "thaw", "nfreeze", "nthaw", "dclone"):
        print("%s %.4f" % (k, best[k]))


main()
