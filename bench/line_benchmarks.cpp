// Per-line costs of the conversion and Modify hot paths, in lines per second
// (items_per_second), over the lines of the benchmarks' CAM-shaped program.
//
// The in-memory benchmarks walk the lines of a 2 MB program held in one
// block, as the reader's buffer holds them; "/1" runs on the usual program
// (G1 modal), "/2" on one that writes "G1 " in front of every move, where
// the body filter's pre-check cannot pass lines over on their first letter.
// The file benchmarks read a 20 MB program written once under the temporary
// folder (warm in the page cache) and write to /dev/null, so they measure the
// engine, not the disk.
//
//   build-bench/bench/trelvane-bench-lines [--benchmark_filter=REGEX]

#include <unistd.h>  // getpid

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/cam_program.h"
#include "exact_rules/body_filter.h"
#include "conversion/content_checksum.h"
#include "exact_rules/footer.h"
#include "gcode/gcode_conversion.h"
#include "gcode/gcode_rules.h"
#include "conversion/pre_pass.h"
#include "files/line_reader.h"
#include "files/line_writer.h"
#include "files/open_file.h"
#include "files/platform.h"
#include "shop/run_window.h"
#include "maintenance/modify_line.h"
#include "maintenance/modify_settings.h"
#include "gcode/program_proof.h"

namespace trelvane::bench {
namespace {

constexpr std::uint64_t kMemoryProgramBytes = 2'000'000;
constexpr std::uint64_t kFileProgramBytes = 20'000'000;

// A program's lines, held in one block.
struct Lines {
  std::string text;
  std::vector<std::string_view> views;
  std::size_t bytes = 0;  // as a file, with CR LF
};

Lines MakeLines(MotionStyle style) {
  Lines l;
  std::vector<std::size_t> sizes;
  GenerateCamProgram(
      kMemoryProgramBytes,
      [&](std::string_view line) {
        l.text.append(line);
        sizes.push_back(line.size());
      },
      style);
  std::size_t at = 0;
  for (std::size_t size : sizes) {
    l.views.emplace_back(l.text.data() + at, size);
    at += size;
  }
  l.bytes = l.text.size() + 2 * sizes.size();
  return l;
}

// Range argument 1: the usual program; 2: "G1 " on every move.
const Lines& ProgramLines(const benchmark::State& state) {
  static const Lines modal = MakeLines(MotionStyle::Modal);
  static const Lines everyMove = MakeLines(MotionStyle::G1OnEveryMove);
  return state.range(0) == 2 ? everyMove : modal;
}

// The program written once as a CR LF file; removed at exit.
const std::filesystem::path& ProgramFile() {
  static const std::filesystem::path path = [] {
    std::filesystem::path p = std::filesystem::temp_directory_path() /
                              ("trelvane-bench-lines-" + std::to_string(::getpid()) + ".tap");
    std::FILE* out = std::fopen(p.c_str(), "wb");
    if (!out) std::abort();
    GenerateCamProgram(kFileProgramBytes, [&](std::string_view line) {
      std::fwrite(line.data(), 1, line.size(), out);
      std::fwrite("\r\n", 1, 2, out);
    });
    if (std::fclose(out) != 0) std::abort();
    std::atexit([] { std::filesystem::remove(ProgramFile()); });
    return p;
  }();
  return path;
}

struct FileShape {
  std::size_t lines = 0;
  std::size_t bytes = 0;
};

const FileShape& ProgramFileShape() {
  static const FileShape shape = [] {
    FileShape s;
    s.lines = static_cast<std::size_t>(CountFileLines(ProgramFile()));
    s.bytes = std::filesystem::file_size(ProgramFile());
    return s;
  }();
  return shape;
}

LineWriter NullWriter() { return LineWriter(platform::OpenNullOutput(), platform::NullOutputPath()); }

// Counts what would be written.
struct CountingSink {
  std::size_t bytes = 0;
  template <typename... Pieces>
  void WriteLine(const Pieces&... pieces) {
    bytes += (std::string_view(pieces).size() + ... + 2);
  }
};

// A window that shows nothing, as the command line's does when its error
// output is not a terminal.
class QuietWindow : public RunWindow {
 public:
  void ShowProgressBar() override {}
  void HideProgressBar() override {}
  void SetProgressMinimum(int) override {}
  void SetProgressMaximum(int) override {}
  void SetProgressValue(int value) override { benchmark::DoNotOptimize(value); }
  void ShowStatusLabel() override {}
  void HideStatusLabel() override {}
  void SetStatus(const std::string& name) override { benchmark::DoNotOptimize(name.data()); }
  void DoEvents() override {}
};

void ReportLines(benchmark::State& state, std::size_t lines, std::size_t bytes) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// --- Per-line functions, on lines held in memory ---------------------------

// The body filter's look at a line: the drop patterns, "G43 Z" and "S".
void BM_ScanBodyLine(benchmark::State& state) {
  const Lines& lines = ProgramLines(state);
  for (auto _ : state) {
    unsigned traits = 0;
    for (std::string_view line : lines.views) traits |= ScanBodyLine(line);
    benchmark::DoNotOptimize(traits);
  }
  ReportLines(state, lines.views.size(), lines.bytes);
}
BENCHMARK(BM_ScanBodyLine)->Arg(1)->Arg(2);

// The lines one input line gives, for Fanuc (the spindle cut) and Kavrel.
void BM_FilterBodyLine(benchmark::State& state) {
  const Lines& lines = ProgramLines(state);
  const auto format = static_cast<ControllerFormat>(state.range(1));
  for (auto _ : state) {
    CountingSink sink;
    for (std::string_view line : lines.views) FilterBodyLine(format, line, sink);
    benchmark::DoNotOptimize(sink.bytes);
  }
  ReportLines(state, lines.views.size(), lines.bytes);
}
BENCHMARK(BM_FilterBodyLine)
    ->Args({1, static_cast<int>(ControllerFormat::Fanuc)})
    ->Args({1, static_cast<int>(ControllerFormat::Kavrel)})
    ->Args({2, static_cast<int>(ControllerFormat::Fanuc)});

// ModifyLine's rules with a feed and a spindle speed set.
void BM_ModifyLine(benchmark::State& state) {
  const Lines& lines = ProgramLines(state);
  const LineModifier modifier(ModifySettings{"900", 12000});
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (std::string_view line : lines.views) {
      const ModifiedLine out = modifier.Apply(line);
      bytes += out.kept.size() + out.value.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  ReportLines(state, lines.views.size(), lines.bytes);
}
BENCHMARK(BM_ModifyLine)->Arg(1)->Arg(2);

// Writing one line through the output buffer (to /dev/null).
void BM_WriteLine(benchmark::State& state) {
  const Lines& lines = ProgramLines(state);
  LineWriter writer = NullWriter();
  for (auto _ : state) {
    for (std::string_view line : lines.views) writer.WriteLine(line);
  }
  ReportLines(state, lines.views.size(), lines.bytes);
}
BENCHMARK(BM_WriteLine)->Arg(1);

// --- Whole passes over a file ----------------------------------------------

// The floor of every pass: the whole file read into a 256 KiB buffer, the
// way the readers read it.
void BM_ReadFileOnly(benchmark::State& state) {
  const FileShape& shape = ProgramFileShape();
  std::vector<char> buffer(256 * 1024);
  for (auto _ : state) {
    const platform::NativeFile file = platform::OpenForReading(ProgramFile());
    std::uint64_t offset = 0;
    while (const std::size_t got = platform::ReadAt(file, buffer.data(), buffer.size(), offset, ProgramFile())) {
      offset += got;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  ReportLines(state, shape.lines, shape.bytes);
}
BENCHMARK(BM_ReadFileOnly)->Unit(benchmark::kMillisecond);

// Splitting lines; with the body filter's bytes watched (argument 1) as the
// body stage does.
void BM_LineReaderNext(benchmark::State& state) {
  const FileShape& shape = ProgramFileShape();
  for (auto _ : state) {
    LineReader reader(ProgramFile());
    if (state.range(0) == 1) reader.WatchBytes(kBodyRuleStarts);
    std::string_view line;
    std::size_t bytes = 0;
    while (reader.Next(line)) bytes += line.size() + reader.LineHoldsWatchedByte();
    benchmark::DoNotOptimize(bytes);
  }
  ReportLines(state, shape.lines, shape.bytes);
}
BENCHMARK(BM_LineReaderNext)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The line count that scales the progress bar.
void BM_CountFileLines(benchmark::State& state) {
  const FileShape& shape = ProgramFileShape();
  for (auto _ : state) benchmark::DoNotOptimize(CountFileLines(ProgramFile()));
  ReportLines(state, shape.lines, shape.bytes);
}
BENCHMARK(BM_CountFileLines)->Unit(benchmark::kMillisecond);

// One marker pass: every line holding "G0 G90" (tool length) or "S" (spindle).
void BM_MarkerPass(benchmark::State& state, std::string_view text) {
  const FileShape& shape = ProgramFileShape();
  for (auto _ : state) {
    LineReader reader(ProgramFile());
    std::string_view line;
    std::size_t found = 0;
    while (reader.NextContaining(text, line)) ++found;
    benchmark::DoNotOptimize(found);
  }
  ReportLines(state, shape.lines, shape.bytes);
}
BENCHMARK_CAPTURE(BM_MarkerPass, ToolLength, std::string_view("G0 G90"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MarkerPass, Spindle, std::string_view("S"))->Unit(benchmark::kMillisecond);

// The one read before a conversion writes anything: the line count, the
// checksum of every byte and the lines the header's markers take. Argument 0:
// no marker line in the header (UserDefine, or a header without markers); 1:
// the tool-length marker's "G0 G90" (Kavrel); 2: "G0 G90" and "S" (Fanuc).
// Against BM_CountFileLines it shows what the checksum and the search add.
void BM_PrePass(benchmark::State& state) {
  const FileShape& shape = ProgramFileShape();
  std::vector<std::string_view> conditions = {"G0 G90", "S"};
  conditions.resize(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const OpenFile file(ProgramFile());
    const PrePass prePass(file, conditions);
    benchmark::DoNotOptimize(prePass.checksum());
  }
  ReportLines(state, shape.lines, shape.bytes);
}
BENCHMARK(BM_PrePass)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The checksum alone, over bytes held in memory.
void BM_ContentChecksum(benchmark::State& state) {
  const Lines& lines = ProgramLines(state);
  for (auto _ : state) benchmark::DoNotOptimize(ChecksumOf(lines.text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lines.text.size()));
}
BENCHMARK(BM_ContentChecksum)->Arg(1);

// The body stage, with the window calls of every line.
void BM_FilterBody(benchmark::State& state) {
  const FileShape& shape = ProgramFileShape();
  const auto format = static_cast<ControllerFormat>(state.range(0));
  LineWriter writer = NullWriter();
  QuietWindow window;
  for (auto _ : state) {
    LineReader body(ProgramFile());
    int step = 2;
    RunSteps steps(window, CancelToken::Never());
    FilterBody(format, body, writer, "BENCH.tap", steps, step);
  }
  ReportLines(state, shape.lines, shape.bytes);
}
BENCHMARK(BM_FilterBody)
    ->Arg(static_cast<int>(ControllerFormat::Fanuc))
    ->Arg(static_cast<int>(ControllerFormat::Kavrel))
    ->Unit(benchmark::kMillisecond);

// The G-code rules' header, body and footer passes for Fanuc, as a
// conversion runs them after its plan: argument 0 without the proof, 1 with it (the header
// and the program's start and end run through the controller model, the
// body between them only looked at for calls and labels). The difference is
// the proof's whole cost on a conversion, measured without any switch in the
// product; bench/run prints it as a share of those passes.
void BM_GcodeBody(benchmark::State& state) {
  static constexpr std::string_view kHeader =
      "%\r\nO1000\r\nG21 G17 G40 G49 G80 G90\r\nG91 G28 Z0.\r\nT01 M06\r\nG54 G90 G00 X0. Y0.\r\n"
      "G43 Z H01\r\nM03 S\r\nM08\r\n";
  static constexpr std::string_view kFooter = "M09\r\nM05\r\nG91 G28 Z0.\r\nG91 G28 X0. Y0.\r\nG90\r\nM30\r\n%\r\n";
  const FileShape& shape = ProgramFileShape();
  const GcodeHeaderTemplate header(ControllerFormat::Fanuc, kHeader, "fanuc.h");
  const GcodeProgramPlan plan = [&] {
    const OpenFile file(ProgramFile());
    return PlanGcodeProgram(header, file, shape.bytes, static_cast<long long>(shape.lines));
  }();
  const bool proved = state.range(0) == 1;
  LineWriter writer = NullWriter();
  QuietWindow window;
  ProgramFindings findings;
  for (auto _ : state) {
    LineReader body(ProgramFile());
    int step = 2;
    RunSteps steps(window, CancelToken::Never());
    GcodeCheck check(findings);
    std::optional<ConversionProof> proof;
    if (proved) proof.emplace(ProofOptions{});
    writer.SetTap(proof ? &*proof : nullptr);
    WriteGcodeHeader(header, plan, "BENCH.tap", "", writer);
    FilterGcodeBody(plan, body, writer, "BENCH.tap", steps, step, &check, proof ? &*proof : nullptr);
    if (proof) writer.SetTap(&*proof);
    WriteFooter(kFooter, writer);
    writer.SetTap(nullptr);
    if (proof) {
      proof->proof().Finish();
      if (proof->proof().difference()) state.SkipWithError("the proof refused the benchmark's program");
    }
  }
  ReportLines(state, shape.lines, shape.bytes);
}
BENCHMARK(BM_GcodeBody)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The proof as verify runs it: both files, every line through the model.
// Against BM_GcodeBody/1 it shows what proving at the seams saves.
void BM_ProveFiles(benchmark::State& state) {
  const FileShape& shape = ProgramFileShape();
  for (auto _ : state) {
    const FileProof proof = ProveFiles(ProgramFile(), ProgramFile(), ProofOptions{});
    if (proof.difference) state.SkipWithError("the program differs from itself");
    benchmark::DoNotOptimize(proof.movesCompared);
  }
  ReportLines(state, shape.lines, shape.bytes);
}
BENCHMARK(BM_ProveFiles)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelvane::bench

BENCHMARK_MAIN();
