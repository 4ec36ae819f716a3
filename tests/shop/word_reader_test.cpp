// The one reader of a block's words: how it splits a block into words,
// comments and other characters, and that the G-code rules' reading of a
// block (ReadGcodeBlock) and the exact rules' checks (block_words.h) now take
// the same text for a comment.

#include "shop/word_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shop/block_words.h"
#include "shop/spindle_block.h"

namespace trelvane {
namespace {

// A block's pieces as text, each marked by its kind: "w:X1.", "c:(A)", "o:)".
std::vector<std::string> Pieces(std::string_view line) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  BlockPiece piece;
  while (NextBlockPiece(line, at, piece)) {
    const char* kind = piece.kind == BlockPiece::Kind::kWord ? "w:" : piece.kind == BlockPiece::Kind::kComment ? "c:" : "o:";
    pieces.push_back(kind + std::string(line.substr(piece.at, piece.end - piece.at)));
  }
  return pieces;
}

TEST(WordReader, SplitsABlockIntoWordsCommentsAndOtherCharacters) {
  struct Case {
    const char* line;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"G1 X1.5 F100", {"w:G1", "w:X1.5", "w:F100"}},
      {"g43h1z-2.", {"w:g43", "w:h1", "w:z-2."}},
      {"X 1. Y\t2", {"w:X 1.", "w:Y\t2"}},  // blanks between a letter and its number
      {"G43 Z H01", {"w:G43", "w:Z", "w:H01"}},  // a letter without a number
      {"X1.5.3", {"w:X1.5", "o:.", "o:3"}},  // one point in a number
      {"X-", {"w:X", "o:-"}},               // a sign alone is no number
      // A comment ends at the first ")" after its "(": they do not nest.
      {"G0 (A (B) C) X1.", {"w:G0", "c:(A (B)", "w:C", "o:)", "w:X1."}},
      {"(OPEN X1.", {"c:(OPEN X1."}},  // never closed: to the line's end
      {"M3 ; SPINDLE (ON)", {"w:M3", "c:; SPINDLE (ON)"}},
      {"()X1.", {"c:()", "w:X1."}},
      {"#100=5", {"o:#", "o:1", "o:0", "o:0", "o:=", "o:5"}},
      {"  \t ", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Pieces(c.line), c.pieces) << c.line;
}

// The comment cases, read both ways: the G-code rules' words (any word of
// X Y Z A B C U V W I J K R F with a number; M3 or M4 by value) and the
// checks' light reading take the same words outside the same comments.
TEST(WordReader, TheChecksAndTheGcodeRulesReadCommentsAlike) {
  struct Case {
    const char* block;
    bool moveOrFeed;
    bool spindleStart;
  };
  const Case cases[] = {
      {"G1 X1. (CUT)", true, false},
      {"(X1. F100)", false, false},
      {"( SPINDLE M4 )", false, false},
      {"(A (B) X1.)", true, false},      // the "(" inside opens nothing: X1. is outside
      {"(M3 (ON) M4)", false, true},     // so is M4
      {"(OPEN X1. M3", false, false},    // a comment never closed runs to the end
      {"G0 ; X1. M3", false, false},     // after ";" everything is comment
      {"M3 ; X1.", false, true},
      {"X1.(Y2.)M3", true, true},
      {"(X1.)(M3)G4", false, false},
      {"G4 (PAUSE) P1.", false, false},
  };
  static constexpr std::string_view kMoveAndFeed = "XYZABCUVWIJKRF";
  for (const Case& c : cases) {
    GcodeBlock block;
    ReadGcodeBlock(c.block, block);
    bool words = false;
    bool spindle = false;
    for (const GcodeWord& w : block.words) {
      words = words || (kMoveAndFeed.find(w.letter) != std::string_view::npos && !w.number.empty());
      spindle = spindle || w.Is('M', 3) || w.Is('M', 4);
    }
    EXPECT_EQ(words, c.moveOrFeed) << c.block;
    EXPECT_EQ(spindle, c.spindleStart) << c.block;
    EXPECT_EQ(HasMoveOrFeedWord(c.block), c.moveOrFeed) << c.block;
    EXPECT_EQ(HasSpindleStartWord(c.block), c.spindleStart) << c.block;
  }
}

TEST(WordReader, ReadsTheBlocksThatAreNoWords) {
  GcodeBlock block;
  ReadGcodeBlock("N10 G0 (A (B) C) X1.", block);
  EXPECT_TRUE(block.blockNumber);
  EXPECT_TRUE(block.comment);
  ASSERT_EQ(block.words.size(), 2u);  // G0 and the letter C; the ")" after it stops the reading
  EXPECT_EQ(block.words[1].letter, 'C');
  EXPECT_EQ(block.unreadableAt, std::string_view("N10 G0 (A (B) C").size());
  ReadGcodeBlock(":0001 (PART)", block);
  EXPECT_TRUE(block.programNumber);
  EXPECT_TRUE(block.Readable());
  ReadGcodeBlock("O1000 G0 X1.", block);
  EXPECT_FALSE(block.Readable());
  EXPECT_EQ(block.unreadableAt, 0u);
  ReadGcodeBlock("/2 G0 X1. ; RETRACT", block);
  EXPECT_TRUE(block.blockDelete);
  EXPECT_TRUE(block.comment);
  EXPECT_EQ(block.words.size(), 2u);
  ReadGcodeBlock(": G0", block);
  EXPECT_EQ(block.unreadableAt, 0u);
}

}  // namespace
}  // namespace trelvane
