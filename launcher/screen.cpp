#include "launcher/screen.h"

#include "client/assets/font.h"
#include "protocol/arena.h"
#include "protocol/text.h"

namespace bg::launcher {
namespace {

void Put(SDL_Surface* sprite, SDL_Surface* destination, int x, int y) {
  if (!sprite) return;
  SDL_Rect place = {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
  SDL_BlitSurface(sprite, nullptr, destination, &place);
}

void Fill(SDL_Surface* destination, int x, int y, int w, int h, Uint8 r, Uint8 g, Uint8 b) {
  SDL_Rect area = {static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(w),
                   static_cast<Uint16>(h)};
  SDL_FillRect(destination, &area, SDL_MapRGB(destination->format, r, g, b));
}

// The status bar's blue, as a panel colour.
constexpr Uint8 PanelRed = 32, PanelGreen = 56, PanelBlue = 144;
constexpr int PanelLeft = 16, PanelTop = 24, PanelWidth = 208, PanelHeight = 188;
constexpr int TextLeft = 34;
constexpr int FootRow = 196;
constexpr int FootLineHeight = 11;
constexpr std::size_t FootLines = 3;
constexpr int RowWidth = PanelLeft + PanelWidth - 2 - TextLeft;
constexpr int FootWidth = PanelWidth - 8;
constexpr const char* More = "...";

int Width(const std::string& text) { return MeasureDefaultText(text.c_str()); }

// A row of the network list or of the saved games keeps its facts whole:
// the name gives way.
std::string FitRow(const std::string& row, Screen screen) {
  if (Width(row) <= RowWidth) return row;
  const bool facts = screen == Screen::Network || screen == Screen::Join;
  const std::size_t gap = facts ? row.rfind("  ") : std::string::npos;
  if (gap == std::string::npos) return FitText(row, RowWidth);
  const std::string tail = row.substr(gap);
  return FitText(row.substr(0, gap), RowWidth - Width(tail)) + tail;
}

// Words in lines no wider than `width` pixels; a word wider than that
// stands on a line of its own.
std::vector<std::string> Wrap(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    const std::string longer = line.empty() ? word : line + " " + word;
    if (!line.empty() && MeasureDefaultText(longer.c_str()) > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The Internet screen's lines, under its two rows.
void DrawNotes(const std::vector<std::string>& notes, SDL_Surface* frame) {
  int y = RowTop + 3 * RowHeight;
  for (const std::string& note : notes) {
    for (const std::string& line : Wrap(PrintableText(note, 400, ShownOn::Font), PanelWidth - 12)) {
      if (y + 10 > FootRow) return;
      DrawDefaultText(frame, PanelLeft + 6, y, line.c_str());
      y += 12;
    }
    y += 6;
  }
}

}  // namespace

std::string FitText(const std::string& text, int width) {
  if (Width(text) <= width) return text;
  std::string cut = text;
  while (!cut.empty() && Width(cut + More) > width) cut.pop_back();
  return cut + More;
}

std::vector<std::string> WrapText(const std::string& text, int width, std::size_t maxLines) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = text.find(' ', at);
    const std::string word =
        text.substr(at, space == std::string::npos ? std::string::npos : space - at);
    at = space == std::string::npos ? text.size() : space + 1;
    const std::string joined = line.empty() ? word : line + " " + word;
    if (Width(joined) <= width) {
      line = joined;
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    line = word;
    // A word wider than the frame is broken where it must be.
    while (Width(line) > width && lines.size() < maxLines) {
      std::size_t fits = line.size();
      while (fits > 1 && Width(line.substr(0, fits)) > width) --fits;
      lines.push_back(line.substr(0, fits));
      line.erase(0, fits);
    }
  }
  if (!line.empty()) lines.push_back(line);
  if (lines.size() > maxLines) {
    lines.resize(maxLines);
    lines.back() = FitText(lines.back() + More, width);
  }
  return lines;
}

SDL_Surface* MakePreview(const Assets& a) {
  const SDL_Surface* window = SDL_GetVideoSurface();
  if (!window) return nullptr;
  SDL_Surface* preview =
      SDL_CreateRGBSurface(SDL_SWSURFACE, PreviewWidth, PreviewHeight, 32, window->format->Rmask,
                           window->format->Gmask, window->format->Bmask, 0);
  if (!preview) return nullptr;
  // A corner of an arena: wall, pillar, brick, floor, a bomb, an item and a figure.
  const int corner[3][4] = {
      {TileBorder, TileBorder, TileBorder, TileBorder},
      {TileBorder, TileFloor, TileBombFirst, TileBrick},
      {TileBorder, TileItemRange, TilePillar, TileFloor},
  };
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 4; ++column) {
      Put(a.TileTable[TileFloor], preview, column * CellPixels, row * CellPixels);
      Put(a.TileTable[corner[row][column]], preview, column * CellPixels, row * CellPixels);
    }
  Put(a.PlayerFrames[0][0], preview, CellPixels,
      CellPixels - 6);  // a figure stands 6 pixels above its cell
  return preview;
}

void DrawMenu(const MenuState& state, const Assets& assets,
              const std::vector<SDL_Surface*>& previews, Uint32 ticks, SDL_Surface* frame) {
  // The arena's floor and walls behind everything.
  for (int y = 0; y < FrameHeight; y += CellPixels)
    for (int x = 0; x < FrameWidth; x += CellPixels) {
      const bool edge =
          x == 0 || y == 0 || x + CellPixels >= FrameWidth || y + CellPixels >= FrameHeight;
      Put(assets.TileTable[TileFloor], frame, x, y);
      if (edge) Put(assets.TileTable[TileBorder], frame, x, y);
    }
  Fill(frame, PanelLeft, PanelTop, PanelWidth, PanelHeight, PanelRed, PanelGreen, PanelBlue);
  Fill(frame, PanelLeft, PanelTop, PanelWidth, 16, 0, 0, 0);
  DrawDefaultTextCentred(frame, PanelTop + 3, Title(state));

  const std::vector<std::string> rows = Rows(state);
  // Long lists scroll so that the chosen row is always shown.
  const int first = FirstRowShown(state);
  for (int i = first; i < static_cast<int>(rows.size()) && i - first < MaxRowsShown; ++i) {
    const int y = RowTop + (i - first) * RowHeight;
    if (i == state.Row) {
      Fill(frame, PanelLeft + 2, y - 1, PanelWidth - 4, RowHeight, 0, 0, 0);
      // The chosen row wears a ticking bomb.
      Put(assets.TileTable[TileBombFirst + (ticks / 250) % 3], frame, PanelLeft + 1, y - 2);
    }
    DrawDefaultText(frame, TextLeft, y, FitRow(rows[i], state.Screen).c_str());
  }
  // More rows than fit: a mark at the right of the title or of the foot.
  constexpr int MoreLeft = PanelLeft + PanelWidth - 38;
  if (MoreAbove(state)) DrawDefaultText(frame, MoreLeft, PanelTop + 3, "more ^");
  if (MoreBelow(state)) DrawDefaultText(frame, MoreLeft, FootRow, "more v");
  if (rows.empty() && state.Screen == Screen::Network)
    DrawDefaultTextCentred(frame, RowTop,
                           state.LanNote.empty() ? "looking for games..." : "no games found");

  if (state.Screen == Screen::Internet) DrawNotes(state.Notes, frame);
  if (state.Screen == Screen::Settings) {
    const int theme = state.Prefs.Theme;
    if (theme >= 0 && theme < static_cast<int>(previews.size()) && previews[theme])
      Put(previews[theme], frame, PanelLeft + PanelWidth - PreviewWidth - 4,
          RowTop + 2 * RowHeight);
  }
  const std::string& foot =
      state.Message.empty() && state.Screen == Screen::Network ? state.LanNote : state.Message;
  // Wrapped so that it is read whole, growing upwards from the foot.
  const std::vector<std::string> lines =
      WrapText(PrintableText(foot, 400, ShownOn::Font), FootWidth, FootLines);
  for (std::size_t i = 0; i < lines.size(); ++i)
    DrawDefaultTextCentred(frame, FootRow - static_cast<int>(lines.size() - 1 - i) * FootLineHeight,
                           lines[i].c_str());
}

}  // namespace bg::launcher
