# dumper.py [N]: a structure of N nodes (default 100,000: dicts of lists of strings and numbers) printed with
# pprint; prints the node count and whether the text is longer than the count.
import pprint, sys
n = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
top = []
nodes = 0
while nodes < n:
    top.append({"name": "item%d" % nodes, "list": [nodes, "x%d" % nodes, nodes * 0.5], "flag": nodes % 2})
    nodes += 6
text = pprint.pformat(top)
print(nodes, "ok" if len(text) > nodes else "short")
