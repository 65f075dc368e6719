// Texts for the benchmarks, made the same way on every run and platform.
#pragma once

#include <random>
#include <string>

namespace corpus {

// Words in rough English proportions, sentences capitalised and punctuated.
inline std::u16string english_like(std::size_t units) {
    static const char* const words[] = {
        "the",      "of",     "and",    "to",     "a",       "in",      "that",     "is",
        "was",      "he",     "for",    "it",     "with",    "as",      "his",      "on",
        "be",       "at",     "by",     "I",      "this",    "had",     "not",      "are",
        "but",      "from",   "or",     "have",   "an",      "they",    "which",    "one",
        "you",      "were",   "her",    "all",    "she",     "there",   "would",    "their",
        "we",       "him",    "been",   "has",    "when",    "who",     "will",     "more",
        "no",       "if",     "out",    "so",     "said",    "what",    "up",       "its",
        "about",    "into",   "than",   "them",   "can",     "only",    "other",    "new",
        "some",     "could",  "time",   "these",  "two",     "may",     "then",     "do",
        "first",    "any",    "my",     "now",    "such",    "like",    "our",      "over",
        "Matthew",  "letter", "little", "better", "quiz",    "zoo",     "Thursday", "messenger",
        "nickname", "Hello",  "London", "bottle", "through", "thought", "together", "without",
    };
    // Taken from the array, so words can be added or removed freely, though that changes the text
    // and makes earlier figures incomparable.
    const std::size_t count = sizeof words / sizeof words[0];
    std::mt19937 rng(1);
    // Both bounds are inclusive, so the last index is count - 1, 95 for these 96 words.
    std::uniform_int_distribution<std::size_t> word(0, count - 1);
    std::uniform_int_distribution<int> sentence(4, 18);
    std::u16string text;
    // Adds whole sentences until there are enough units, so the text usually overshoots and is
    // trimmed after the loop.
    while (text.size() < units) {
        int left = sentence(rng);
        for (int i = 0; i < left; ++i) {
            std::string w = words[word(rng)];
            // Only a lower-case first letter is shifted: "the" becomes "The", while "I" and
            // "Matthew" stay as they are. This is where most of the T's come from.
            if (i == 0 && w[0] >= 'a' && w[0] <= 'z')
                w[0] = static_cast<char>(w[0] - 'a' + 'A');
            text.append(w.begin(), w.end());
            // Each word takes one more draw for what follows it: inside a sentence a comma one
            // time in nine, at its end a question mark one time in four.
            text += i + 1 < left ? (rng() % 9 ? u" " : u", ") : (rng() % 4 ? u". " : u"? ");
        }
    }
    // Cuts to the exact length asked for, possibly in the middle of a word.
    text.resize(units);
    return text;
}

// Mostly t, h and T, with a few blanks and other letters between.
inline std::u16string dense(std::size_t units) {
    // Repeats are the weights: of ten entries three are t, three h and two T, so about eight units
    // in ten can take part in a pair, often in runs.
    static const char16_t letters[] = {u't', u't', u'h', u'h', u'T', u't', u'h', u'T', u' ', u'e'};
    std::mt19937 rng(2);
    // Sized in full first, so that the loop overwrites each unit once and the length is exact.
    std::u16string text(units, u' ');
    for (char16_t& c : text)
        c = letters[rng() % (sizeof letters / sizeof letters[0])];
    return text;
}

} // namespace corpus
