#pragma once
// Turns the words recognised on the game's map screen into coordinate
// candidates. The game prints the player's coordinates as two numbers, one
// above the other; recognition splits them into fragments, keeps or loses
// thousands separators and decimal points, and reads a zero as the letter o.
// This pairs every number read on a line with every number read on the line
// just below it, close to it horizontally.

#include <optional>
#include <string>
#include <vector>

// One recognised word and its box, in pixels of the captured band (origin at
// its top-left corner). A piece is a word after merging: the merged texts,
// the first word's x, y and height, and a width reaching the last word's
// right edge.
struct WordBox {
  std::string text;  // UTF-8
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

// The numbers a piece yields, in the order found, no two within 0.000001.
struct ParsedNumbers {
  std::vector<double> values;
  float x = 0;   // the piece's left edge
  float cy = 0;  // the piece's centre line, y + height / 2
};

// `first` was read on the upper line and is compared with the network
// position's x; `second` was read on the line below and is compared with y.
struct TabPositionCandidate {
  double first = 0;
  double second = 0;
};

inline constexpr std::size_t max_tab_candidates = 32;

// At most 32 candidates, in the order found. `line_unit` is the game's line
// height, 24 pixels at 1080 rows scaled to the client; every distance is a
// multiple of it. Nothing when it is not positive.
std::vector<TabPositionCandidate> group_ocr_numbers(const std::vector<WordBox>& words,
                                                    float line_unit);

// The numbers of one piece: first a well-formed decimal with thousands
// separators (kept only with two or more decimals), then the bare digit
// string read with one, two and three implied decimals. Nothing when it
// yields no value.
std::optional<ParsedNumbers> parse_coordinate_piece(const WordBox& piece);
