// The conversion written the slow, obvious way: every step of the chain is a
// whole-text replacement, applied in order. Tests, the fuzz target and the
// benchmark measure the real conversion against it.
#pragma once

#include <string>

namespace literal_chain {

struct step {
    const char16_t* search;
    const char16_t* replacement;
};

// Letter rows in their order; an empty look-alike marks a letter that has none.
inline constexpr step letter_rows[51] = {
    {u"A", u"\u0414"}, {u"B", u"\u03B2"}, {u"C", u"\u00C7"}, {u"D", u"\u0110"}, {u"E", u"\u03A3"},
    {u"F", u"\u0492"}, {u"G", u"\u011C"}, {u"H", u"\u04A2"}, {u"I", u"\u0456"}, {u"J", u"\u0408"},
    {u"K", u"\u049A"}, {u"L", u"\u0141"}, {u"M", u"\u041C"}, {u"N", u"\u014A"}, {u"O", u"\u01A0"},
    {u"P", u"\u0420"}, {u"Q", u""},       {u"R", u"\u042F"}, {u"S", u"\u0405"}, {u"T", u"\u0422"},
    {u"U", u"\u0426"}, {u"V", u"\u03BD"}, {u"W", u"\u0428"}, {u"X", u"\u04B2"}, {u"Y", u"\u0178"},
    {u"a", u"\u0430"}, {u"b", u"\u044A"}, {u"c", u"\u0441"}, {u"d", u"\u0111"}, {u"e", u"\u0437"},
    {u"f", u"\u0493"}, {u"g", u""},       {u"h", u"\u04A3"}, {u"i", u""},       {u"j", u"\u0458"},
    {u"k", u"\u049B"}, {u"l", u"\u0406"}, {u"m", u"\u043C"}, {u"n", u"\u0438"}, {u"o", u"\u043E"},
    {u"p", u"\u0440"}, {u"q", u""},       {u"r", u"\u044F"}, {u"s", u"\u0455"}, {u"t", u"\u0442"},
    {u"u", u"\u03BC"}, {u"v", u""},       {u"w", u"\u03C9"}, {u"x", u"\u04B3"}, {u"y", u"\u0443"},
    {u"z", u""},
};

inline constexpr step forward_tail[3] = {
    {u"\u0442\u04A3", u"\u040B"},
    {u"\u0442\u0442", u"\u03C0"},
    {u"\u0422\u04A3", u"\u040B"},
};

inline constexpr step backward_tail[2] = {
    {u"\u040B", u"th"},
    {u"\u03C0", u"tt"},
};

// Left to right, resuming behind each match; what is inserted is not searched.
inline void replace_all(std::u16string& text, const std::u16string& search,
                        const std::u16string& replacement) {
    if (search.empty())
        return;
    std::u16string out;
    std::size_t from = 0;
    for (;;) {
        std::size_t hit = text.find(search, from);
        if (hit == std::u16string::npos)
            break;
        out.append(text, from, hit - from);
        out += replacement;
        from = hit + search.size();
    }
    out.append(text, from, std::u16string::npos);
    text.swap(out);
}

inline std::u16string forwards(std::u16string text) {
    for (const step& row : letter_rows)
        if (*row.replacement)
            replace_all(text, row.search, row.replacement);
    for (const step& s : forward_tail)
        replace_all(text, s.search, s.replacement);
    return text;
}

inline std::u16string backwards(std::u16string text) {
    for (const step& row : letter_rows)
        if (*row.replacement)
            replace_all(text, row.replacement, row.search);
    for (const step& s : backward_tail)
        replace_all(text, s.search, s.replacement);
    return text;
}

} // namespace literal_chain
