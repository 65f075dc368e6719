// Throughput of both directions on 1 MiB of text, on each path the processor
// has, beside the literal chain and a plain copy of the same bytes. Backwards
// runs on what forwards made of the text, which is what it meets in use.
#include "ChrSet.h"
#include "corpus.h"
#include "literal_chain.h"
#include "paths.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using std::u16string;

// Counted in bytes so that the rates read per MiB: 1,048,576 bytes at 2 bytes a unit make 524,288
// units.
constexpr std::size_t corpus_bytes = 1 << 20;
constexpr std::size_t corpus_units = corpus_bytes / sizeof(char16_t);

const u16string& corpus(int which) {
    // Both texts are built on the first call, whichever is asked for, and live until the program
    // ends, so the references handed out stay good. The index is not checked: which must be 0 or
    // 1, as the registrations at the end pass it.
    static const u16string texts[2] = {corpus::english_like(corpus_units),
                                       corpus::dense(corpus_units)};
    return texts[which];
}

const u16string& converted_corpus(int which) {
    // The literal chain makes these, not the conversion being timed, so every path is given the
    // same input. A pair becomes one unit, so a text here can be shorter than corpus_units;
    // callers go by its own size.
    static const u16string texts[2] = {literal_chain::forwards(corpus(0)),
                                       literal_chain::forwards(corpus(1))};
    return texts[which];
}

const char* corpus_name(int which) {
    return which == 0 ? "1 MiB English-like" : "1 MiB t/h/T-dense";
}

void name_corpus(benchmark::State& state) {
    state.SetLabel(corpus_name(static_cast<int>(state.range(0))));
}

// The path in range(1); false, and the run skipped, where there is none.
bool take_path(benchmark::State& state) {
    auto p = static_cast<ChrSet::path>(state.range(1));
    // The choice holds for the whole process and outlasts the benchmark, so each run that depends
    // on a path must set its own before its loop.
    if (!ChrSet::use_path(p)) {
        // SkipWithError only marks the run and does not leave the function, hence the false that
        // tells the caller to return before its timing loop.
        state.SkipWithError("not on this processor");
        return false;
    }
    return true;
}

void name_corpus_and_path(benchmark::State& state) {
    // The first operand has to be a std::string, since two C strings cannot be joined with +.
    state.SetLabel(std::string(corpus_name(static_cast<int>(state.range(0)))) + ", " +
                   ChrSet::path_name(static_cast<ChrSet::path>(state.range(1))));
}

// Each path's number, for the benchmarks' second argument.
std::vector<std::int64_t> path_numbers() {
    std::vector<std::int64_t> numbers;
    // all_paths leaves out automatic, so every run is tied to a definite path: 0, 1 and 2 for
    // plain, ssse3 and avx2.
    for (ChrSet::path p : ChrSet::all_paths)
        numbers.push_back(static_cast<std::int64_t>(p));
    return numbers;
}

void Forwards(benchmark::State& state) {
    // Fetched before the loop, so that building the texts on first use is not timed.
    const u16string& text = corpus(static_cast<int>(state.range(0)));
    if (!take_path(state))
        return;
    for (auto _ : state) {
        ChrSet::ConvertForwards(text.data(), text.size());
        benchmark::DoNotOptimize(ChrSet::sConverted().data);
        // Makes the compiler treat the converted units as read, so the stores behind the pointer
        // cannot be dropped or put off past the iteration.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * text.size() * sizeof(char16_t));
    name_corpus_and_path(state);
}

void Backwards(benchmark::State& state) {
    const u16string& text = converted_corpus(static_cast<int>(state.range(0)));
    if (!take_path(state))
        return;
    for (auto _ : state) {
        ChrSet::ConvertBackwards(text.data(), text.size());
        benchmark::DoNotOptimize(ChrSet::sConverted().data);
        benchmark::ClobberMemory();
    }
    // Counts the bytes read, here those of the converted text, not the bytes written.
    state.SetBytesProcessed(state.iterations() * text.size() * sizeof(char16_t));
    name_corpus_and_path(state);
}

void LiteralChainForwards(benchmark::State& state) {
    const u16string& text = corpus(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(literal_chain::forwards(text));
    state.SetBytesProcessed(state.iterations() * text.size() * sizeof(char16_t));
    name_corpus(state);
}

void LiteralChainBackwards(benchmark::State& state) {
    const u16string& text = converted_corpus(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(literal_chain::backwards(text));
    state.SetBytesProcessed(state.iterations() * text.size() * sizeof(char16_t));
    name_corpus(state);
}

void Copy(benchmark::State& state) {
    const u16string& text = corpus(static_cast<int>(state.range(0)));
    // Allocated once outside the loop, so that the copy alone is timed.
    std::vector<char16_t> out(text.size());
    for (auto _ : state) {
        std::memcpy(out.data(), text.data(), text.size() * sizeof(char16_t));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * text.size() * sizeof(char16_t));
    name_corpus(state);
}

// Two texts by three paths gives six runs; range(0) is the text and range(1) the path.
BENCHMARK(Forwards)->ArgsProduct({{0, 1}, path_numbers()});
BENCHMARK(Backwards)->ArgsProduct({{0, 1}, path_numbers()});
BENCHMARK(LiteralChainForwards)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LiteralChainBackwards)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Copy)->Arg(0)->Arg(1);

} // namespace
