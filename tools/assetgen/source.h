// Reading the text sources: lines with their numbers, comments, words, and
// one way to stop on a mistake (file and line, then exit status 1).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace assetgen {

struct SourceFile {
  std::string Path;
  std::vector<std::string> Lines;  // without line ends
};

SourceFile ReadSource(const std::string& path);

[[noreturn]] void Fail(const SourceFile& file, std::size_t lineIndex, const std::string& message);
[[noreturn]] void Fail(const std::string& message);

// The line without its comment: a '#' at the start or after a blank begins one.
std::string_view StripComment(std::string_view line);
// Blank-separated words of a line (comment removed).
std::vector<std::string> Words(std::string_view line);
bool IsBlank(std::string_view line);

// Whole decimal number in [low, high], or Fail.
long ParseNumber(const SourceFile& file, std::size_t lineIndex, const std::string& word, long low,
                 long high);

// Writes bytes to a file, or Fail.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Little- and big-endian appenders for the binary writers.
// The four characters of a chunk's tag, such as "RIFF".
void PutTag(std::vector<std::uint8_t>& out, const char (&tag)[5]);
void PutLE16(std::vector<std::uint8_t>& out, std::uint32_t value);
void PutLE32(std::vector<std::uint8_t>& out, std::uint32_t value);
void PutBE16(std::vector<std::uint8_t>& out, std::uint32_t value);
void PutBE32(std::vector<std::uint8_t>& out, std::uint32_t value);

}  // namespace assetgen
