/*
 * Reads the text sources into lines, splits a line into words once its comment is gone, parses
 * numbers within bounds, writes finished bytes to a file, and appends chunk tags and integers in
 * either byte order for the binary writers. IsBlank goes through Words, which goes through
 * StripComment. Every error goes through Fail, which prints and exits with status 1, so a caller
 * never gets control back after a mistake.
 */
#include "tools/assetgen/source.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

namespace assetgen {

SourceFile ReadSource(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  SourceFile file{path, {}};
  std::string line;
  while (std::getline(in, line)) {
    // A trailing carriage return is dropped so that files with CRLF line ends give the same lines
    // as files with LF ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    file.Lines.push_back(line);
  }
  return file;
}

void Fail(const SourceFile& file, std::size_t lineIndex, const std::string& message) {
  Fail(file.Path + ":" + std::to_string(lineIndex + 1) + ": " + message);
}

void Fail(const std::string& message) {
  std::cerr << "assetgen: " << message << "\n";
  std::exit(1);
}

std::string_view StripComment(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A '#' starts a comment only at the start of the line or after a blank or tab: "a#b" stays
    // one word, while "a #b" leaves "a ".
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
      return line.substr(0, i);
    }
  }
  return line;
}

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  line = StripComment(line);
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

bool IsBlank(std::string_view line) { return Words(line).empty(); }

long ParseNumber(const SourceFile& file, std::size_t lineIndex, const std::string& word, long low,
                 long high) {
  char* end = nullptr;
  long value = std::strtol(word.c_str(), &end, 10);
  // strtol leaves end on the first character it could not use, so "12x" fails here; an empty word
  // leaves end on its terminating zero, so it needs its own check.
  if (word.empty() || *end != '\0') Fail(file, lineIndex, "not a number: " + word);
  if (value < low || value > high) {
    Fail(file, lineIndex,
         word + " is outside " + std::to_string(low) + ".." + std::to_string(high));
  }
  return value;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) Fail("cannot write " + path);
  // An empty vector writes nothing and still counts as written.
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // fclose runs even after a short write, and a failing close also fails, because buffered bytes
  // are only flushed there.
  ok = (std::fclose(out) == 0) && ok;
  if (!ok) Fail("cannot write " + path);
}

void PutTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
  // Only the four characters are written, not the literal's terminating zero.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}
void PutLE16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(value & 0xFF);
  out.push_back((value >> 8) & 0xFF);
}
void PutLE32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // The low half goes first: 0x11223344 is written as 44 33 22 11, and PutBE32 writes it as 11 22
  // 33 44.
  PutLE16(out, value & 0xFFFF);
  PutLE16(out, value >> 16);
}
void PutBE16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back((value >> 8) & 0xFF);
  out.push_back(value & 0xFF);
}
void PutBE32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  PutBE16(out, value >> 16);
  PutBE16(out, value & 0xFFFF);
}

}  // namespace assetgen
