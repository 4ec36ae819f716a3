// trelvane-cli modify and convert at the same time on one output folder.
// Modify stopped by the fault shim at a chosen call stands for the moment a
// conversion lands: between Modify's read and its replace the conversion
// must win and Modify must fail saying so; while Modify replaces, the
// conversion must wait for it. Then both in a loop, as a workshop might run
// them: afterwards the program is always a whole conversion or a whole
// modified conversion of the newest input, never a modified older program.
// A Delete (the window's, through the same code) stands in the same places:
// a program deleted is never brought back by Modify's rename.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "maintenance/delete_outputs.h"
#include "tests/reliability/workshop.h"

namespace trelvane::test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kProgramBytes = 256 * 1024;

// Work run in the background: a command, or a Delete as the window runs it.
template <typename Result>
class InBackground {
 public:
  explicit InBackground(std::function<Result()> work)
      : thread_([this, work = std::move(work)] {
          result_ = work();
          done_ = true;
        }) {}
  ~InBackground() {
    if (thread_.joinable()) thread_.join();
  }
  bool done() const { return done_; }
  Result Finish() {
    thread_.join();
    return result_;
  }

 private:
  Result result_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A command run in the background.
class Background : public InBackground<CliOutcome> {
 public:
  Background(std::vector<std::string> args, CliOptions options)
      : InBackground([args = std::move(args), options = std::move(options)] { return RunCli(args, options); }) {}
};

class ConcurrentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFanucTemplates(templates);
    fs::create_directories(in);
    fs::create_directories(out);
    for (int i = 1; i <= 3; ++i) WriteBytes(in / Tap(i), Program(kProgramBytes, i));
    CliOutcome converted = RunCli(ConvertArgs(templates, out, {in / Tap(1), in / Tap(2), in / Tap(3)}));
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    old = ReadFolder(out);
  }

  static std::string Tap(int i) { return "P" + std::to_string(i) + ".tap"; }

  std::vector<std::string> Modify() const { return ModifyArgs({out / "P1.ncd", out / "P2.ncd", out / "P3.ncd"}); }

#ifndef _WIN32  // the fault shim stops Modify at a chosen call; Windows has none
  // Runs Modify on out/ once under the shim and puts out/ back as it was.
  // Returns the number of the first watched call that `wanted` picks; what
  // the programs hold after a clean Modify goes to `fresh`.
  long CallOfModify(const std::function<bool(const ShimCall&)>& wanted) {
    CliOptions options;
    options.environment = ShimEnvironment(out, log);
    CliOutcome run = RunCli(Modify(), options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    fresh = ReadFolder(out);
    fs::remove_all(out);
    fs::create_directories(out);
    for (const auto& [name, bytes] : old) WriteBytes(out / name, bytes);
    for (const ShimCall& call : ReadShimLog(log)) {
      if (wanted(call)) return call.number;
    }
    ADD_FAILURE() << "the shim saw no such call";
    return 0;
  }

  // Modify in the background, stopped just before watched call `pauseAt`
  // until the flag file is removed.
  std::unique_ptr<Background> PausedModify(long pauseAt) {
    fs::remove(log);
    CliOptions options;
    options.environment = ShimEnvironment(out, log);
    options.environment.push_back("TRELVANE_FAULT_PAUSE_AT=" + std::to_string(pauseAt));
    options.environment.push_back("TRELVANE_FAULT_PAUSE_FLAG=" + flag.string());
    auto modify = std::make_unique<Background>(Modify(), options);
    for (int waited = 0; waited < 6000 && !fs::exists(flag) && !modify->done(); ++waited) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(fs::exists(flag)) << "Modify did not stop at call " << pauseAt;
    return modify;
  }

#endif

  // What converting `input` gives, worked out in a folder of its own.
  std::string Converted(const fs::path& input) {
    TempDir elsewhere;
    CliOutcome run = RunCli(ConvertArgs(templates, elsewhere.path(), {input}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return ReadBytes(elsewhere / (input.stem().string() + ".ncd"));
  }

  TempDir root;
  fs::path templates = root / "templates";
  fs::path in = root / "in";
  fs::path out = root / "out";
  fs::path log = root / "calls.log";
  fs::path flag = root / "paused";
  FolderState old;    // yesterday's conversions
  FolderState fresh;  // the same after a clean Modify
};

#ifndef _WIN32
TEST_F(ConcurrentTest, AConversionBetweenModifysReadAndReplaceWinsAndModifyFails) {
  // Stopped as the last rewrite becomes P3.tmp: every program has been read.
  const long lastRewrite = CallOfModify([&](const ShimCall& call) {
    return call.call == "rename" && call.newPath == (out / "P3.tmp").string();
  });
  std::unique_ptr<Background> modify = PausedModify(lastRewrite);
  WriteBytes(in / Tap(1), Program(kProgramBytes, 101));  // the CAM system posts P1 again
  CliOutcome convert = RunCli(ConvertArgs(templates, out, {in / Tap(1)}));
  ASSERT_EQ(convert.exitCode, 0) << convert.err;
  const std::string conversion = ReadBytes(out / "P1.ncd");
  fs::remove(flag);
  CliOutcome modified = modify->Finish();

  EXPECT_EQ(modified.exitCode, 1) << modified.err;
  EXPECT_TRUE(Mentions(modified.err, "P1.ncd: it changed while it was being modified")) << modified.err;
  EXPECT_TRUE(Mentions(modified.err, "no program was changed")) << modified.err;
  FolderState expected = old;
  expected["P1.ncd"] = conversion;
  EXPECT_TRUE(ReadFolder(out) == expected) << Differences(ReadFolder(out), expected);
  EXPECT_TRUE(conversion == Converted(in / Tap(1)));
}

TEST_F(ConcurrentTest, AConversionWaitsWhileModifyReplaces) {
  // Stopped as P2's old bytes get their hidden name: P1 is replaced already.
  const long secondReplace = CallOfModify([&](const ShimCall& call) {
    return call.call == "link" && call.path == (out / "P2.ncd").string();
  });
  std::unique_ptr<Background> modify = PausedModify(secondReplace);
  ASSERT_TRUE(ReadBytes(out / "P1.ncd") == fresh.at("P1.ncd")) << "P1.ncd is not modified yet";
  WriteBytes(in / Tap(1), Program(kProgramBytes, 101));
  Background convert(ConvertArgs(templates, out, {in / Tap(1)}), {});
  std::this_thread::sleep_for(300ms);  // time enough to convert, had it not to wait
  EXPECT_FALSE(convert.done()) << "the conversion did not wait for Modify's replaces";
  EXPECT_TRUE(ReadBytes(out / "P1.ncd") == fresh.at("P1.ncd")) << "P1.ncd was replaced meanwhile";
  fs::remove(flag);
  CliOutcome modified = modify->Finish();
  CliOutcome converted = convert.Finish();

  EXPECT_EQ(modified.exitCode, 0) << modified.err;
  EXPECT_EQ(converted.exitCode, 0) << converted.err;
  FolderState expected = fresh;
  expected["P1.ncd"] = Converted(in / Tap(1));  // the conversion came last
  EXPECT_TRUE(ReadFolder(out) == expected) << Differences(ReadFolder(out), expected);
}

TEST_F(ConcurrentTest, ADeleteWaitsWhileModifyReplacesSoTheProgramStaysDeleted) {
  // Stopped just before P1's rewrite is renamed over it: the very rename
  // that would bring back a P1.ncd deleted at this moment.
  const long firstReplace = CallOfModify([&](const ShimCall& call) {
    return call.call == "rename" && call.newPath == (out / "P1.ncd").string();
  });
  std::unique_ptr<Background> modify = PausedModify(firstReplace);
  InBackground<DeleteResult> deleting([this] { return DeleteOutputs(out, {"P1.ncd"}); });
  std::this_thread::sleep_for(300ms);  // time enough to delete, had it not to wait
  EXPECT_FALSE(deleting.done()) << "Delete did not wait for Modify's replaces";
  EXPECT_TRUE(fs::exists(out / "P1.ncd")) << "P1.ncd was deleted while Modify replaced it";
  fs::remove(flag);
  CliOutcome modified = modify->Finish();
  DeleteResult deleted = deleting.Finish();

  EXPECT_EQ(modified.exitCode, 0) << modified.err;
  EXPECT_TRUE(deleted.ok()) << DeleteFailureMessage(deleted);
  FolderState expected = fresh;
  expected.erase("P1.ncd");  // the Delete came last
  EXPECT_TRUE(ReadFolder(out) == expected) << Differences(ReadFolder(out), expected);
}

TEST_F(ConcurrentTest, AProgramDeletedBetweenModifysReadAndReplaceStaysDeletedAndModifyFails) {
  // Stopped as the last rewrite becomes P3.tmp, before the lock is taken.
  const long lastRewrite = CallOfModify([&](const ShimCall& call) {
    return call.call == "rename" && call.newPath == (out / "P3.tmp").string();
  });
  std::unique_ptr<Background> modify = PausedModify(lastRewrite);
  const DeleteResult deleted = DeleteOutputs(out, {"P1.ncd"});
  ASSERT_TRUE(deleted.ok()) << DeleteFailureMessage(deleted);
  fs::remove(flag);
  CliOutcome modified = modify->Finish();

  EXPECT_EQ(modified.exitCode, 1) << modified.err;
  EXPECT_TRUE(Mentions(modified.err, "P1.ncd: it changed while it was being modified (it was removed or renamed)"))
      << modified.err;
  EXPECT_TRUE(Mentions(modified.err, "no program was changed")) << modified.err;
  FolderState expected = old;
  expected.erase("P1.ncd");
  EXPECT_TRUE(ReadFolder(out) == expected) << Differences(ReadFolder(out), expected);
}

#endif

TEST_F(ConcurrentTest, ConvertInALoopWhileModifyRunsLeavesAWholeNewestProgram) {
  int lost = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::atomic<bool> stop{false};
    int newest = 0;
    std::vector<CliOutcome> conversions;
    std::thread converting([&] {
      for (int version = 1000 * (round + 1); !stop; ++version) {
        WriteBytes(in / Tap(1), Program(kProgramBytes, version));
        conversions.push_back(RunCli(ConvertArgs(templates, out, {in / Tap(1)})));
        newest = version;
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * round));
    CliOutcome modified = RunCli(ModifyArgs({out / "P1.ncd"}));
    stop = true;
    converting.join();

    for (const CliOutcome& conversion : conversions) EXPECT_EQ(conversion.exitCode, 0) << conversion.err;
    if (modified.exitCode != 0) {
      ++lost;
      EXPECT_EQ(modified.exitCode, 1) << modified.err;
      EXPECT_TRUE(Mentions(modified.err, "changed while")) << modified.err;
    }
    // The newest conversion, or that conversion modified: never a modified older one.
    TempDir check;
    WriteBytes(check / "P1.tap", Program(kProgramBytes, newest));
    const std::string conversion = Converted(check / "P1.tap");
    WriteBytes(check / "P1.ncd", conversion);
    ASSERT_EQ(RunCli(ModifyArgs({check / "P1.ncd"})).exitCode, 0);
    const std::string program = ReadBytes(out / "P1.ncd");
    EXPECT_TRUE(program == conversion || program == ReadBytes(check / "P1.ncd"))
        << "P1.ncd is neither the newest conversion (" << newest << ") nor that conversion modified";
    FolderState state = ReadFolder(out);
    state.erase("P1.ncd");
    FolderState others = old;
    others.erase("P1.ncd");
    EXPECT_TRUE(state == others) << Differences(state, others);
  }
  RecordProperty("ModifyRunsThatLostTheRace", lost);
}

}  // namespace
}  // namespace trelvane::test_support
