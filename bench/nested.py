# nested: a counting loop of a hundred steps inside a counting loop, three hundred thousand times.
import sys
def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 300000
    s = 0
    for i in range(1, n + 1):
        for j in range(1, 101):
            s += j
    print(s)
main()
