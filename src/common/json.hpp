#pragma once
// The program's JSON value model: nlohmann::json with std::map objects, so
// members always come out in ascending byte order of their keys and numbers
// keep their kind (unsigned, negative, float).

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

using Json = nlohmann::json;

// Pretty form of settings files: two-space indent, ": " between key and
// value, UTF-8 written as is, no line feed after the closing brace. Invalid
// UTF-8 in texts is replaced by U+FFFD instead of throwing.
std::string json_pretty(const Json& value);

// Compact form for replies, payloads and lines; same replacement rule.
std::string json_text(const Json& value);

// Arrays and objects nested deeper than this make outside JSON invalid:
// copying, printing and comparing a value recurse once per level, so a file
// or a page could otherwise overflow the stack of whoever touches the value.
inline constexpr std::size_t json_max_depth = 256;

// The deepest nesting of arrays and objects in `text`, found without
// recursion and without building a value; brackets inside strings do not
// count. Meaningful for valid JSON only.
std::size_t json_nesting_depth(std::string_view text);

// Parses one JSON value; nothing on any syntax error, trailing text or
// nesting deeper than json_max_depth. A leading UTF-8 byte-order mark is
// accepted. Every JSON from outside the process goes through here.
std::optional<Json> json_parse(std::string_view text);

// As json_parse, but a byte-order mark makes the text invalid, as it does
// for the files the program reads back itself.
std::optional<Json> json_parse_no_bom(std::string_view text);

// Any JSON number as a 64-bit float; nothing for every other kind.
std::optional<double> json_number(const Json& value);
