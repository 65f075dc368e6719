#!/bin/sh
# english-text.sh BYTES: writes BYTES of English-like text to standard
# output, the same bytes every time: words in rough English proportions,
# sentences capitalised and punctuated, a line break every few sentences.
# The benchmarks of glyconv read it.
set -eu
awk -v size="$1" 'BEGIN {
    n = split("the of and to a in that is was he for it with as his on be at by I this had " \
              "not are but from or have an they which one you were her all she there would " \
              "their we him been has when who will more no if out so said what up its about " \
              "into than them can only other new some could time these two may then do first " \
              "any my now such like our over Matthew letter little better quiz zoo Thursday " \
              "messenger nickname Hello London bottle through thought together without", w, " ")
    srand(1)
    while (total < size) {
        words = 4 + int(rand() * 15)
        line = ""
        for (i = 0; i < words; i++) {
            x = w[1 + int(rand() * n)]
            if (i == 0) x = toupper(substr(x, 1, 1)) substr(x, 2)
            line = line x (i + 1 < words ? (rand() < 0.9 ? " " : ", ") : (rand() < 0.75 ? "." : "?"))
        }
        line = line (rand() < 0.3 ? "\n" : " ")
        printf "%s", line
        total += length(line)
    }
}' | head -c "$1"
