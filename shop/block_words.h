#pragma once

// A light reading of G-code words, for the checks that tell a machinist where
// the fixed-position text rules misfired. The rules themselves never use it:
// they stay plain text rules. Words are found by the one word reader
// (shop/word_reader.h), so a comment ends where it ends for the G-code rules:
// at the first ")" after its "(" (comments do not nest), or, after ";", at
// the line's end; the letters and numbers are read as the text rules write
// them, in capitals, the number right after its letter.

#include <string_view>

namespace trelvane {

// True when `block` holds a word that moves an axis or sets the feed: one of
// the letters X Y Z A B C U V W I J K R F followed by a number (a sign, a
// digit or a decimal point). A comment does not count.
bool HasMoveOrFeedWord(std::string_view block);

// The words that start the spindle are read in shop/spindle_block.h, beside
// those the G-code rules take.

// True when `text` is the word `letter` and its number and nothing else,
// with blanks allowed before it: " F100", "F1200.", "S1000".
bool IsWholeWord(std::string_view text, char letter);

}  // namespace trelvane
