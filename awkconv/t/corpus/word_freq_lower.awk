# input: data/text.txt
# sorted
{
    line = $0
    gsub(/[^A-Za-z ]/, "", line)
    n = split(line, w, " ")
    for (i = 1; i <= n; i++) freq[w[i]]++
}
END { for (k in freq) if (freq[k] > 1) print k, freq[k] }
