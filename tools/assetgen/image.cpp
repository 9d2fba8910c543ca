/*
 * Drawing helpers for Image (fill, keyed blit, crop and whole-number scaling) and two encoders
 * that write an Image as an uncompressed 24-bit BMP or as a PNG. Each Rgb holds red in bits 16 to
 * 23, green in 8 to 15 and blue in 0 to 7, as both encoders unpack it. The PNG path builds
 * filterless scanlines, wraps them in a zlib stream of stored deflate blocks with an Adler-32
 * trailer, and writes the IHDR, IDAT and IEND chunks, each closed by its CRC-32.
 */
#include "tools/assetgen/image.h"

#include "tools/assetgen/source.h"

#include <algorithm>
#include <array>

namespace assetgen {

// Covers rows y to y+height-1 and columns x to x+width-1; a zero or negative width or height draws
// nothing.
void Image::FillRect(int x, int y, int width, int height, Rgb colour) {
  for (int row = y; row < y + height; ++row) {
    for (int column = x; column < x + width; ++column) Set(column, row, colour);
  }
}

// With skipKey set, source pixels equal to key leave the destination pixel as it was.
void Image::Blit(const Image& source, int x, int y, bool skipKey, Rgb key) {
  for (int row = 0; row < source.Height; ++row) {
    for (int column = 0; column < source.Width; ++column) {
      Rgb colour = source.At(column, row);
      if (skipKey && colour == key) continue;
      Set(x + column, y + row, colour);
    }
  }
}

Image Image::Crop(int x, int y, int width, int height) const {
  // Every pixel is then copied from the source, so the ColourKey fill is only the starting colour.
  Image result(width, height, ColourKey);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) result.Set(column, row, At(x + column, y + row));
  }
  return result;
}

// Nearest neighbour: with factor 3, result column 7 reads source column 7 / 3 = 2.
Image Image::Scaled(int factor) const {
  Image result(Width * factor, Height * factor, 0);
  for (int row = 0; row < result.Height; ++row) {
    for (int column = 0; column < result.Width; ++column) {
      result.Set(column, row, At(column / factor, row / factor));
    }
  }
  return result;
}

std::vector<std::uint8_t> EncodeBmp24(const Image& image) {
  // Rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes, rounded up to 16.
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(image.Width) * 3 + 3) & ~3u;
  const std::uint32_t dataBytes = rowBytes * static_cast<std::uint32_t>(image.Height);
  std::vector<std::uint8_t> out;
  // The 54 header bytes are the 14-byte file header and the 40-byte info header.
  out.reserve(54 + dataBytes);
  out.push_back('B');
  out.push_back('M');
  PutLE32(out, 54 + dataBytes);  // file size
  PutLE32(out, 0);               // reserved
  PutLE32(out, 54);              // offset of the pixels
  PutLE32(out, 40);              // info header size
  PutLE32(out, static_cast<std::uint32_t>(image.Width));
  PutLE32(out, static_cast<std::uint32_t>(image.Height));  // positive: bottom row first
  PutLE16(out, 1);                                         // planes
  PutLE16(out, 24);                                        // bits per pixel
  PutLE32(out, 0);                                         // no compression
  PutLE32(out, dataBytes);
  PutLE32(out, 2835);  // 72 dots per inch, both ways
  PutLE32(out, 2835);
  PutLE32(out, 0);
  PutLE32(out, 0);
  for (int row = image.Height - 1; row >= 0; --row) {
    std::uint32_t written = 0;
    for (int column = 0; column < image.Width; ++column) {
      Rgb colour = image.At(column, row);
      // Blue, green, red, in the byte order BMP stores.
      out.push_back(colour & 0xFF);
      out.push_back((colour >> 8) & 0xFF);
      out.push_back((colour >> 16) & 0xFF);
      written += 3;
    }
    for (; written < rowBytes; ++written) out.push_back(0);
  }
  return out;
}

namespace {

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  // The table for the standard CRC-32 that PNG chunks use, built once on the first call.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// The length field counts only the body, and the CRC covers the type and body but not the length.
void PutChunk(std::vector<std::uint8_t>& out, const char* type,
              const std::vector<std::uint8_t>& body) {
  PutBE32(out, static_cast<std::uint32_t>(body.size()));
  std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  PutBE32(out, Crc32(out.data() + start, out.size() - start));
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const Image& image) {
  // Raw scanlines, each led by filter type 0.
  std::vector<std::uint8_t> raw;
  // Each row is one filter byte plus three bytes per pixel, with red first.
  raw.reserve(static_cast<std::size_t>(image.Height) * (1 + 3 * image.Width));
  for (int row = 0; row < image.Height; ++row) {
    raw.push_back(0);
    for (int column = 0; column < image.Width; ++column) {
      Rgb colour = image.At(column, row);
      raw.push_back((colour >> 16) & 0xFF);
      raw.push_back((colour >> 8) & 0xFF);
      raw.push_back(colour & 0xFF);
    }
  }
  // zlib stream of stored deflate blocks.
  std::vector<std::uint8_t> zlib{0x78, 0x01};
  std::size_t offset = 0;
  // Stored blocks carry at most 65535 bytes each: a header byte that is 1 only on the last block,
  // then LEN and its complement NLEN, little-endian. The do-while still writes one empty final
  // block when there is no data.
  do {
    std::size_t length = std::min<std::size_t>(65535, raw.size() - offset);
    bool last = offset + length == raw.size();
    zlib.push_back(last ? 1 : 0);
    PutLE16(zlib, static_cast<std::uint32_t>(length));
    PutLE16(zlib, static_cast<std::uint32_t>(~length & 0xFFFF));
    zlib.insert(zlib.end(), raw.begin() + offset, raw.begin() + offset + length);
    offset += length;
  } while (offset < raw.size());
  // Adler-32 of the uncompressed scanlines, with 65521 as its modulus, written big-endian after
  // the blocks as zlib requires.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBE32(zlib, (b << 16) | a);

  std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  PutBE32(header, static_cast<std::uint32_t>(image.Width));
  PutBE32(header, static_cast<std::uint32_t>(image.Height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
  PutChunk(out, "IHDR", header);
  PutChunk(out, "IDAT", zlib);
  PutChunk(out, "IEND", {});
  return out;
}

}  // namespace assetgen
