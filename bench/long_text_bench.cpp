// The 32-bit build, as users run it, in one process so that the figures
// compare: the plain pass against the old scalar code it replaced, each
// vector path against the plain pass at lengths from one unit to a long
// text, and ParseCommand of a long text through the registered DLL against
// the cheapest way to hand a host a string of the result's size.
#include <windows.h>
#include <oleauto.h>

#include "ChrSet.h"
#include "corpus.h"
#include "host_call.h"
#include "win/unique.h"
#include "paths.h"
#include "reference.h"
#include "rounds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// 1,048,576 units. The generated text has exactly this length, and it is also the last entry of
// the lengths in vectors_against_plain, so a forwards case there never reads past the text.
constexpr std::size_t long_units = 1 << 20;
// Calls per measurement for the nickname cases. One conversion of six or seven units is too short
// to time alone, while the 1 M cases run with a batch of 1.
constexpr long nickname_batch = 2000;

// Once set it stays set. main turns it into the exit code after all the benchmarks have run.
bool failed = false;

// Prints the first failure only and lets the run go on. It is called from inside measured lambdas
// that repeat for many rounds, so without the test of failed one broken call would flood stderr.
void check(bool ok, const char* what) {
    if (!ok && !failed) {
        std::fprintf(stderr, "long_text_bench: %s failed\n", what);
        failed = true;
    }
}

// The plain pass as the DLL runs it on a processor without SSSE3, against
// the code it replaced.
void plain_against_old(const std::u16string& text, const std::u16string& converted) {
    // The arguments of g.add are the name, the measured body, the calls per measurement, the index
    // of the case to compare with (-1 for none) and a step that runs ahead of the body. It returns
    // the new case's index, which later cases pass as their reference.
    rounds::group g("plain pass against the old scalar code (bd484a1, -O2)");
    // Sized for backwards, which can write more units than it reads: the 6 units of the converted
    // nickname below become the 7 of "Matthew". All cases write into this one buffer, as no case
    // needs the output of another.
    std::vector<char16_t> out(ChrSet::max_backwards_length(text.size()));
    const std::u16string nickname = u"Matthew";
    const std::u16string converted_nickname = u"\u041C\u0430\u0442\u040B\u0437\u03C9";
    // use_path sets a choice that later ChrSet calls follow, so each ChrSet case selects its own
    // path rather than relying on what ran before it. The reference cases need no such step.
    auto plain = [] { ChrSet::use_path(ChrSet::path::plain); };
#if defined(GLYPHANE_REFERENCE)
    int f = g.add("ChrSet::forwards, 1 M characters, bd484a1",
                  [&] { reference::forwards(text.data(), text.size(), out.data()); });
#else
    // With -1 the plain case that follows has no reference. It is still timed, but the search for
    // the worst ratio below passes over it.
    int f = -1;
#endif
    g.add(
        "ChrSet::forwards, 1 M characters, plain",
        [&] { ChrSet::forwards(text.data(), text.size(), out.data()); }, 1, f, plain);
#if defined(GLYPHANE_REFERENCE)
    int b = g.add("ChrSet::backwards, 1 M characters, bd484a1",
                  [&] { reference::backwards(converted.data(), converted.size(), out.data()); });
#else
    int b = -1;
#endif
    g.add(
        "ChrSet::backwards, 1 M characters, plain",
        [&] { ChrSet::backwards(converted.data(), converted.size(), out.data()); }, 1, b, plain);
#if defined(GLYPHANE_REFERENCE)
    int rf = g.add(
        "ChrSet::forwards, a 7-character nickname, bd484a1",
        [&] { reference::forwards(nickname.data(), nickname.size(), out.data()); }, nickname_batch);
#else
    int rf = -1;
#endif
    g.add(
        "ChrSet::forwards, a 7-character nickname, plain",
        [&] { ChrSet::forwards(nickname.data(), nickname.size(), out.data()); }, nickname_batch, rf,
        plain);
#if defined(GLYPHANE_REFERENCE)
    int rb = g.add(
        "ChrSet::backwards, a 6-character nickname, bd484a1",
        [&] {
            reference::backwards(converted_nickname.data(), converted_nickname.size(), out.data());
        },
        nickname_batch);
#else
    int rb = -1;
#endif
    g.add(
        "ChrSet::backwards, a 6-character nickname, plain",
        [&] {
            ChrSet::backwards(converted_nickname.data(), converted_nickname.size(), out.data());
        },
        nickname_batch, rb, plain);
#if defined(GLYPHANE_REFERENCE)
    // Unlike forwards and backwards, the Convert functions take no output buffer, so these cases
    // also cover what they do to keep the result themselves.
    int nf = g.add(
        "ConvertForwards, a 7-character nickname, bd484a1",
        [&] { reference::ConvertForwards(nickname.data(), nickname.size()); }, nickname_batch);
#else
    int nf = -1;
#endif
    g.add(
        "ConvertForwards, a 7-character nickname, plain",
        [&] { ChrSet::ConvertForwards(nickname.data(), nickname.size()); }, nickname_batch, nf,
        plain);
#if defined(GLYPHANE_REFERENCE)
    int nb = g.add(
        "ConvertBackwards, a 6-character nickname, bd484a1",
        [&] { reference::ConvertBackwards(converted_nickname.data(), converted_nickname.size()); },
        nickname_batch);
#else
    int nb = -1;
#endif
    g.add(
        "ConvertBackwards, a 6-character nickname, plain",
        [&] { ChrSet::ConvertBackwards(converted_nickname.data(), converted_nickname.size()); },
        nickname_batch, nb, plain);
    g.run(31);
    // The last case run left the plain path selected. Without this, later ChrSet calls that select
    // no path would go on using it.
    ChrSet::use_path(ChrSet::path::automatic);
#if !defined(GLYPHANE_REFERENCE)
    std::printf("  (no bd484a1 in this checkout's history: nothing to compare with)\n");
#endif
    g.print();
    // Stays 0 when no case has a reference, as in a build without GLYPHANE_REFERENCE, and the
    // summary line is then left out rather than printed with a meaningless ratio.
    double worst = 0;
    for (int i = 0; i < g.size(); ++i)
        if (g.reference(i) >= 0 && g.ratio_of(i).median > worst)
            worst = g.ratio_of(i).median;
    if (worst > 0)
        std::printf("== plain pass: at worst %.2fx the time of the old scalar code (goal: 1.00x "
                    "or less)\n",
                    worst);
}

// Each vector kernel against the plain pass on the first units of the text,
// through ChrSet::forwards and backwards as the DLL calls them.
void vectors_against_plain(const std::u16string& text, const std::u16string& converted) {
    // Groups such as 15, 16, 17 and 31, 32, 33 put a length just below, at and just above a
    // multiple of 16, where the split between whole blocks and a remainder changes.
    const std::size_t lengths[] = {1,  3,  7,  8,  12, 15, 16,  17,  24,   31,    32,
                                   33, 47, 48, 49, 64, 96, 128, 256, 1024, 16384, long_units};
    struct path_case {
        ChrSet::path p;
        bool backwards;
    };
    // The order matters: case i of each group below belongs to vector_cases[i - 2], because two
    // plain cases are added first.
    std::vector<path_case> vector_cases;
    // Backwards has a kernel for AVX2 only: on an SSSE3 processor it is the
    // plain pass.
    for (ChrSet::path p : ChrSet::all_paths)
        if (p != ChrSet::path::plain && ChrSet::path_available(p)) {
            vector_cases.push_back({p, false});
            if (p == ChrSet::path::avx2)
                vector_cases.push_back({p, true});
        }
    std::printf("-- each vector path against the plain pass, by length (%s; times per call, "
                "medians of 15 rounds, and the ratio to plain with the middle half of the "
                "rounds)\n",
                vector_cases.empty() ? "this processor has none" : "English-like text");
    // The heading above has already said that the processor has no vector path, so there is
    // nothing to tabulate or sum up.
    if (vector_cases.empty())
        return;
    std::vector<char16_t> out(ChrSet::max_backwards_length(text.size()));
    // Two maxima are kept apart: worst for lengths where a kernel runs, and worst_plain for
    // lengths where both sides run the plain pass, which shows the noise of the measurement.
    double worst = 0, worst_plain = 0;
    std::string worst_at, worst_plain_at;
    for (std::size_t n : lengths) {
        const std::u16string& back_text = converted;
        // The converted text can be shorter than the original, since several units may become one.
        // At the greatest length backwards then reads all there is instead of running past the
        // end, although the row is still labelled n.
        std::size_t back_n = n < back_text.size() ? n : back_text.size();
        rounds::group g(std::to_string(n));
        // Keeps the work per measurement roughly level: 11765 calls at 1 unit, 193 at 1024 and 13
        // at 16384. The 16 stands in the divisor so that tiny lengths do not get huge counts, and
        // the + 1 keeps at least one call at 1 M, where the division gives 0.
        long batch = static_cast<long>(200000 / (n + 16)) + 1;
        // The two plain cases must be added first, as indices 0 and 1, because the printing loop
        // below starts at 2.
        int plain_f = g.add(
            "forwards plain", [&] { ChrSet::forwards(text.data(), n, out.data()); }, batch, -1,
            [] { ChrSet::use_path(ChrSet::path::plain); });
        int plain_b = g.add(
            "backwards plain", [&] { ChrSet::backwards(back_text.data(), back_n, out.data()); },
            batch, -1, [] { ChrSet::use_path(ChrSet::path::plain); });
        for (const path_case& c : vector_cases) {
            std::string name =
                std::string(c.backwards ? "backwards " : "forwards ") + ChrSet::path_name(c.p);
            // Copied so that the path-selecting lambda can hold it by value. The measured bodies
            // capture n, back_n and the buffers by reference, which is sound because g runs within
            // the same iteration.
            ChrSet::path p = c.p;
            if (c.backwards)
                g.add(
                    name, [&] { ChrSet::backwards(back_text.data(), back_n, out.data()); }, batch,
                    plain_b, [p] { ChrSet::use_path(p); });
            else
                g.add(
                    name, [&] { ChrSet::forwards(text.data(), n, out.data()); }, batch, plain_f,
                    [p] { ChrSet::use_path(p); });
        }
        g.run(15);
        // Switches unit at 100,000 ns: 99,999 prints as 99999.0 ns and 123,456 as 0.123 ms. Both
        // formats pad the number to seven places, so the columns line up.
        auto time = [](double ns) {
            char text[24];
            if (ns >= 1e5)
                std::snprintf(text, sizeof text, "%7.3f ms", ns / 1e6);
            else
                std::snprintf(text, sizeof text, "%7.1f ns", ns);
            // Returned as a string because the character buffer ends with the lambda.
            return std::string(text);
        };
        std::printf("  %7zu units: forwards plain %s, backwards plain %s;", n,
                    time(g.time_of(plain_f).median).c_str(),
                    time(g.time_of(plain_b).median).c_str());
        // Starts after the two plain cases, whose times are already printed and which have no
        // ratio of their own.
        for (int i = 2; i < g.size(); ++i) {
            rounds::quartiles q = g.ratio_of(i);
            const path_case& c = vector_cases[static_cast<std::size_t>(i - 2)];
            // Below its cut-over a path runs the plain pass itself: the
            // ratio there says how far two runs of the same code differ.
            // (Forwards on AVX2 would take the SSSE3 kernel below its own
            // cut-over, were that lower.)
            std::size_t from =
                c.backwards ? ChrSet::avx2_backwards_from : ChrSet::ssse3_forwards_from;
            // Decides both the asterisk in the row and which of the two maxima the ratio counts
            // towards, so a noisy ratio below the cut-over cannot pass for a slow kernel.
            bool kernel = n >= from;
            std::printf("  %s %.2fx [%.2f-%.2f]%s", g.name(i).c_str(), q.median, q.low, q.high,
                        kernel ? "" : "*");
            double& w = kernel ? worst : worst_plain;
            if (q.median > w) {
                w = q.median;
                (kernel ? worst_at : worst_plain_at) =
                    g.name(i) + " on " + std::to_string(n) + " units";
            }
        }
        std::printf("\n");
    }
    ChrSet::use_path(ChrSet::path::automatic);
    std::printf("  (* below the path's cut-over length, where it runs the plain pass itself)\n");
    std::printf("== vector paths: at worst %.2fx the plain pass's time where a kernel runs (%s; "
                "goal: 1.00x or less); below the cut-overs, the same code at worst %.2fx (%s)\n",
                worst, worst_at.c_str(), worst_plain, worst_plain_at.c_str());
}

// ParseCommand of a long text as a host calls it, the result freed as a host
// frees it, right after short texts and right after a long one, against a
// fresh string of the result's size: what any way of handing the host that
// result costs at the least.
void parse_command_against_fresh_string(IDispatch* object, const std::u16string& text,
                                        const std::u16string& converted) {
    // Holds the bare pointer without a reference of its own, so the caller has to keep the object
    // alive until this function returns.
    host::parse_command parse(object);
    struct command {
        const wchar_t* word;
        const std::u16string* argument;
    };
    // /xglybackwards has to stay last and /xglyforwards just before it: other_of and the test for
    // k != 3 below go by these positions.
    const command commands[] = {{L"/xgly", &text},
                                {L"/xglynick", &text},
                                {L"/xglyforwards", &text},
                                {L"/xglybackwards", &converted}};
    rounds::group g("ParseCommand of 1 M characters through IDispatch, against a fresh BSTR of "
                    "the result's size (SysAllocStringLen, copy, SysFreeString)");
    // One command's strings, kept for the whole run so that making the word and the arguments is
    // not part of the measured time. expected holds the command's first answer, which gives the
    // size of the reference string and is compared with the answer after the run.
    struct strings {
        win::unique_bstr word, argument, short_argument, result;
        std::vector<OLECHAR> expected;
    };
    // Given its full size at once and never grown, because the lambdas below keep pointers to its
    // elements.
    std::vector<strings> s(sizeof commands / sizeof commands[0]);
    double worst_short = 0, worst_long = 0, worst_other = 0, worst_forwards_long = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
        const command& c = commands[k];
        strings& x = s[k];
        x.word.reset(SysAllocString(c.word));
        x.argument.reset(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(c.argument->data()),
                                           static_cast<UINT>(c.argument->size())));
        x.short_argument.reset(SysAllocString(L"Hello"));
        check(SUCCEEDED(parse(*x.word.addressof(), *x.argument.addressof(), *x.result.put())),
              "ParseCommand");
        // The length comes from the BSTR itself and not from a search for a terminator, so the
        // whole result is copied whatever it contains.
        x.expected.assign(x.result.get(), x.result.get() + SysStringLen(x.result.get()));
        x.result.reset();
    }
    std::vector<int> fresh_of(s.size()), after_short(s.size()), after_long(s.size()),
        after_other(s.size());
    // The long text of the other direction: backwards for the forwards
    // commands, /xglyforwards for backwards.
    auto other_of = [&](std::size_t k) { return &s[k + 1 < s.size() ? s.size() - 1 : 2]; };
    for (std::size_t k = 0; k < s.size(); ++k) {
        // The lambdas take this pointer by value. They run in g.run, after the loop has ended,
        // when a reference to the local variable would dangle but the element of s still exists.
        strings* x = &s[k];
        std::string word;
        // The command words are plain ASCII, so narrowing each character loses nothing.
        for (const wchar_t* w = commands[k].word; *w; ++w)
            word += static_cast<char>(*w);
        std::string size = std::to_string(x->expected.size()) + " characters";
        // The reference case allocates, copies and, as b leaves scope, frees. A separate one is
        // made for each command because the results differ in size.
        fresh_of[k] = g.add("fresh BSTR of " + size, [x] {
            const win::unique_bstr b(
                SysAllocStringLen(x->expected.data(), static_cast<UINT>(x->expected.size())));
            check(static_cast<bool>(b), "SysAllocStringLen");
        });
        // Shared by the three cases below, which differ only in what runs before it. addressof
        // hands in the empty string just allocated, and the reset at the end puts the freeing of
        // the result inside the measured time, as it is in the reference case.
        auto call = [x, &parse] {
            x->result.reset(SysAllocString(L""));
            check(SUCCEEDED(parse(*x->word.addressof(), *x->argument.addressof(),
                                  *x->result.addressof())),
                  "ParseCommand");
            x->result.reset();
        };
        // The preparing step makes three calls with "Hello", so the measured call finds the
        // plug-in as a run of short messages leaves it rather than as the previous case did.
        after_short[k] =
            g.add(word + ", right after short texts", call, 1, fresh_of[k], [x, &parse] {
                for (int i = 0; i < 3; ++i) {
                    win::unique_bstr r;
                    check(SUCCEEDED(parse(*x->word.addressof(), *x->short_argument.addressof(),
                                          *r.put())),
                          "ParseCommand");
                }
            });
        after_long[k] =
            // Twice: the first call leaves the thread's buffer as this
            // command's long text leaves it, whatever the case before left.
            g.add(word + ", right after a long text", call, 1, fresh_of[k], [x, &parse] {
                for (int i = 0; i < 2; ++i) {
                    win::unique_bstr r;
                    check(
                        SUCCEEDED(parse(*x->word.addressof(), *x->argument.addressof(), *r.put())),
                        "ParseCommand");
                }
            });
        // Taken per iteration and captured by value, for the same reason as x. The preparing step
        // below sends the other command with its own long argument.
        strings* other = other_of(k);
        after_other[k] =
            g.add(word + ", right after a long text of the other direction", call, 1, fresh_of[k],
                  [other, &parse] {
                      for (int i = 0; i < 2; ++i) {
                          win::unique_bstr r;
                          check(SUCCEEDED(parse(*other->word.addressof(),
                                                *other->argument.addressof(), *r.put())),
                                "ParseCommand");
                      }
                  });
    }
    g.run(21);
    g.print();
    for (std::size_t k = 0; k < s.size(); ++k) {
        // The last answer, checked whole: the figures are of right results.
        win::unique_bstr r;
        // Runs after the measurements, so it costs them nothing. A result that differs in length
        // or content from the first answer makes the program exit with 1.
        check(SUCCEEDED(parse(*s[k].word.addressof(), *s[k].argument.addressof(), *r.put())),
              "ParseCommand");
        check(SysStringLen(r.get()) == s[k].expected.size() &&
                  std::memcmp(r.get(), s[k].expected.data(),
                              s[k].expected.size() * sizeof(OLECHAR)) == 0,
              "the long result");
        worst_short = std::max(worst_short, g.ratio_of(after_short[k]).median);
        worst_long = std::max(worst_long, g.ratio_of(after_long[k]).median);
        worst_other = std::max(worst_other, g.ratio_of(after_other[k]).median);
        // Index 3 is /xglybackwards. Leaving it out gives the figure for the forwards commands,
        // which has its own goal in the summary.
        if (k != 3)
            worst_forwards_long = std::max(worst_forwards_long, g.ratio_of(after_long[k]).median);
    }
    std::printf("== ParseCommand of 1 M characters, every command: at worst %.2fx the time of a "
                "fresh BSTR of its result's size right after a long text (forwards %.2fx, goal "
                "1.40x or less), %.2fx right after short texts, %.2fx right after a long text of "
                "the other direction (goal: 1.50x or less)\n",
                worst_long, worst_forwards_long, worst_short, worst_other);
}

// Each 1 M pass against a warm memcpy of the same bytes into the same
// buffer: how far a kernel is from what moving the text costs at the least.
void passes_against_memcpy(const std::u16string& text, const std::u16string& converted) {
    rounds::group g("each pass on 1 M characters against a warm memcpy of its text (msvcrt)");
    std::vector<char16_t> out(ChrSet::max_backwards_length(text.size()));
    // Two copies are needed because the two texts can differ in length: each pass is compared with
    // copying its own input, not its output.
    int copy_f = g.add("memcpy of the forwards text", [&] {
        std::memcpy(out.data(), text.data(), text.size() * sizeof(char16_t));
    });
    int copy_b = g.add("memcpy of the backwards text", [&] {
        std::memcpy(out.data(), converted.data(), converted.size() * sizeof(char16_t));
    });
    double worst_f = 0, worst_b = 0;
    // Pairs a case's index with whether it runs backwards. Despite the name it also takes in the
    // plain path, which the loop after the run filters out.
    std::vector<std::pair<int, bool>> vector_cases;
    for (ChrSet::path p : ChrSet::all_paths) {
        if (!ChrSet::path_available(p))
            continue;
        std::string name = ChrSet::path_name(p);
        // The body refers to buffers that outlive the run, but p changes with each turn of the
        // loop and is therefore captured by value.
        int f = g.add(
            "forwards " + name, [&] { ChrSet::forwards(text.data(), text.size(), out.data()); }, 1,
            copy_f, [p] { ChrSet::use_path(p); });
        vector_cases.push_back({f, false});
        int b = g.add(
            "backwards " + name,
            [&] { ChrSet::backwards(converted.data(), converted.size(), out.data()); }, 1, copy_b,
            [p] { ChrSet::use_path(p); });
        vector_cases.push_back({b, true});
    }
    g.run(31);
    ChrSet::use_path(ChrSet::path::automatic);
    g.print();
    // The goals are for the kernels: the plain pass is what they replace.
    for (auto [i, backwards] : vector_cases) {
        // Backwards on the SSSE3 path is skipped too, since it runs the plain pass. The test looks
        // for words in the case names, so it depends on what path_name returns: a renamed path
        // would slip into the kernels' figures.
        if (g.name(i).find("plain") != std::string::npos ||
            (backwards && g.name(i).find("ssse3") != std::string::npos))
            continue;
        double& w = backwards ? worst_b : worst_f;
        w = std::max(w, g.ratio_of(i).median);
    }
    std::printf("== the kernels on 1 M characters: forwards at worst %.2fx a warm memcpy (goal: "
                "5x or less), backwards %.2fx (goal: 3x or less)\n",
                worst_f, worst_b);
}

// ParseCommand on either side of the lengths from which it converts straight
// into the host's string (16 K units backwards, 32 K forwards), right after
// short texts, against a fresh BSTR of the result's size. Below some 64 K
// units that reference is served from oleaut32's cache and the heap's free
// blocks, and the ratio is large; the times say more there.
void parse_command_by_length(IDispatch* object, const std::u16string& text,
                             const std::u16string& converted) {
    host::parse_command parse(object);
    // 16383 and 16384, then 32767 and 32768, sit on either side of the two switch-over lengths, so
    // a jump between neighbours shows the effect of the switch and not of the size.
    const std::size_t lengths[] = {4096, 16383, 16384, 32767, 32768, 65536, 262144};
    std::printf("-- ParseCommand by length, right after short texts, against a fresh BSTR of the "
                "result's size (medians of 21 rounds, the middle half in brackets)\n");
    for (std::size_t n : lengths) {
        rounds::group g(std::to_string(n));
        struct strings {
            win::unique_bstr word, argument, short_argument;
            std::vector<OLECHAR> expected;
        };
        strings s[2];
        const wchar_t* words[2] = {L"/xgly", L"/xglybackwards"};
        const std::u16string* arguments[2] = {&text, &converted};
        for (int k = 0; k < 2; ++k) {
            s[k].word.reset(SysAllocString(words[k]));
            // Takes the first n units of either text without clamping, so the greatest length
            // above must not exceed the size of the converted text, which can be shorter than 1 M.
            s[k].argument.reset(SysAllocStringLen(
                reinterpret_cast<const OLECHAR*>(arguments[k]->data()), static_cast<UINT>(n)));
            s[k].short_argument.reset(SysAllocString(L"Hello"));
            win::unique_bstr r;
            check(SUCCEEDED(parse(*s[k].word.addressof(), *s[k].argument.addressof(), *r.put())),
                  "ParseCommand");
            // Serves here only as the content and size of the fresh string. The call's result can
            // have another length than n, so n itself would be the wrong size for the reference.
            s[k].expected.assign(r.get(), r.get() + SysStringLen(r.get()));
        }
        int cases[2];
        for (int k = 0; k < 2; ++k) {
            strings* x = &s[k];
            int fresh = g.add("fresh", [x] {
                const win::unique_bstr b(
                    SysAllocStringLen(x->expected.data(), static_cast<UINT>(x->expected.size())));
                check(static_cast<bool>(b), "SysAllocStringLen");
            });
            cases[k] = g.add(
                "call",
                [x, &parse] {
                    // Allocated and freed within the body, so the measured time covers the host's
                    // whole handling of the result string, as the fresh case does for its own.
                    win::unique_bstr r(SysAllocString(L""));
                    check(SUCCEEDED(parse(*x->word.addressof(), *x->argument.addressof(),
                                          *r.addressof())),
                          "ParseCommand");
                },
                1, fresh,
                [x, &parse] {
                    // Repeated ahead of the measured call because the case before it may have left
                    // the plug-in in the state that follows a longer text.
                    for (int i = 0; i < 3; ++i) {
                        win::unique_bstr r;
                        check(SUCCEEDED(parse(*x->word.addressof(), *x->short_argument.addressof(),
                                              *r.put())),
                              "ParseCommand");
                    }
                });
        }
        g.run(21);
        std::printf("  %7zu units:", n);
        for (int k = 0; k < 2; ++k) {
            // The ratio is shown with the time per call because the reference is very cheap at the
            // shorter lengths. Times are in nanoseconds, so dividing by 1e3 gives microseconds:
            // 12,500 becomes 12.5 us.
            rounds::quartiles q = g.ratio_of(cases[k]);
            std::printf("  %ls %.2fx [%.2f-%.2f] (%.1f us)", words[k], q.median, q.low, q.high,
                        g.time_of(cases[k]).median / 1e3);
        }
        std::printf("\n");
    }
}

} // namespace

// Runs the passes linked into this program first, which need no COM, and then the registered
// plug-in. Missing a printed goal does not change the exit code; only a failed call, a wrong
// result or a failed setup does.
int main() {
    const std::u16string text = corpus::english_like(long_units);
    std::vector<char16_t> out(ChrSet::max_backwards_length(text.size()));
    // The input for backwards is made by the plain pass, so producing it does not involve the
    // vector paths that are measured later.
    ChrSet::use_path(ChrSet::path::plain);
    // forwards returns the number of units it wrote, which becomes the string's length. The string
    // is built only after that call has returned, so it copies the filled buffer.
    std::u16string converted(out.data(), ChrSet::forwards(text.data(), text.size(), out.data()));
    ChrSet::use_path(ChrSet::path::automatic);
    std::printf("Texts: 1 M (1,048,576) characters of English-like text, and what forwards "
                "makes of it for backwards (%zu characters). Paths on this processor:",
                converted.size());
    for (ChrSet::path p : ChrSet::all_paths)
        if (ChrSet::path_available(p))
            std::printf(" %s", ChrSet::path_name(p));
    std::printf(".\n");

    plain_against_old(text, converted);
    vectors_against_plain(text, converted);
    passes_against_memcpy(text, converted);

    if (FAILED(CoInitialize(nullptr)))
        return 1;
    HRESULT hr;
    {
        // The inner scope releases the object before CoUninitialize below. Releasing it afterwards
        // would call into a DLL that COM may already have unloaded.
        const win::com_ptr<IDispatch> object(host::create_plug(&hr));
        if (!object) {
            std::fprintf(stderr, "long_text_bench: cannot create glyphane.plug: 0x%08lx\n",
                         static_cast<unsigned long>(hr));
            return 1;
        }
        parse_command_by_length(object.get(), text, converted);
        parse_command_against_fresh_string(object.get(), text, converted);
    }
    CoUninitialize();
    return failed ? 1 : 0;
}
