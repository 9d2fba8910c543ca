/*
 * Turns each server datagram into an updated picture. ApplyRecords hands every record to
 * ApplyPlayer, ApplyTile, ApplyScore or the sound, music and text branches. These change the
 * RenderState views, the ArenaSurface cells, the FrameSurface status bar and the message log.
 * ComposeFrame then blits the arena below the bar, draws the visible figures sorted by DrawRow,
 * the overlay and, with messages on, the notes, messages and ping band. HandleDatagram runs these
 * steps in that order after CreateRenderTargets and SetUpFrame have prepared the surfaces.
 */
#include "client/render.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "client/assets/font.h"
#include "client/assets/scenery.h"
#include "protocol/arena.h"

namespace bg {
namespace {

Uint32 BarPixel(const SDL_Surface* surface) {
  // BarColour's red 32, green 56, blue 144 in the surface's own layout.
  return SDL_MapRGB(surface->format, (BarColour >> 16) & 0xFF, (BarColour >> 8) & 0xFF,
                    BarColour & 0xFF);
}

void FillBar(SDL_Surface* surface, SDL_Rect area) {
  SDL_FillRect(surface, &area, BarPixel(surface));
}

// SDL clips the blit to the destination and may rewrite the rectangle, so
// every blit gets its own.
void Draw(SDL_Surface* sprite, SDL_Surface* destination, int x, int y) {
  if (sprite == nullptr || destination == nullptr) return;
  // Only x and y of the destination rectangle are used; the blit takes its size from the sprite,
  // so width and height stay 0.
  SDL_Rect at{static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
  SDL_BlitSurface(sprite, nullptr, destination, &at);
}

void DrawCell(const RenderState& state, const Assets& assets, int defaultTile, int column,
              int row) {
  Draw(CellSprite(assets, defaultTile, column, row), state.ArenaSurface, CellPixels * column,
       CellPixels * row);
}

// Records with fields the server never produces change nothing: a slot
// outside 0..4, a tile beyond the table, a cell outside the arena, a sound
// number beyond 3. A frame beyond 36 keeps the figure's previous picture but
// still moves it.
void ApplyPlayer(RenderState& state, const std::uint8_t* r) {
  // The record bytes are unsigned, so one upper-bound check covers every out-of-range slot.
  const int slot = r[1];
  if (slot >= SlotCount) return;
  PlayerView& view = state.Views[slot];
  view.X = r[2];
  // Figures are drawn into the frame, whose arena starts below the 20-pixel bar. A reported y of
  // 235 or more gives a DrawRow of 255 or more, which hides the figure.
  view.DrawRow = r[3] + BarHeight;
  if (r[4] < FigureFrames) view.Frame = static_cast<std::int8_t>(r[4]);
}

void ApplyTile(const RenderState& state, const Assets& assets, const std::uint8_t* r) {
  const int column = r[1], row = r[2], tile = r[3];
  if (column >= ArenaColumns || row >= ArenaRows || tile >= TileCount) return;
  Draw(assets.TileTable[tile], state.ArenaSurface, CellPixels * column, CellPixels * row);
}

void ApplyScore(RenderState& state, const std::uint8_t* r) {
  const int slot = r[1];
  // The clock is remembered even without a frame surface, because DrawOwnNotes formats it later.
  if (slot == SlotClock) {
    state.ClockMinutes = r[2];
    state.ClockSeconds = r[3];
  }
  SDL_Surface* frame = state.FrameSurface;
  if (frame == nullptr) return;
  if (slot == SlotClock) {
    char text[5];
    FormatClock(r[2], r[3], text);
    // Clearing the area first keeps the previous digits from showing under the new ones.
    FillBar(frame, ClockArea);
    DrawDefaultText(frame, ClockArea.x, ClockArea.y, text);
  } else if (slot < SlotCount) {
    char text[4];
    // The byte is read as signed, so 253 becomes -3 and shows as "-03".
    FormatScore(static_cast<std::int8_t>(r[2]), text);
    const SDL_Rect area = ScoreArea(slot);
    FillBar(frame, area);
    DrawDefaultText(frame, area.x, area.y, text);
  }
}

void ApplyRecord(RenderState& state, const Assets& assets, const std::uint8_t* r, AudioCues* cues) {
  switch (r[0]) {
    case RecPlayer: ApplyPlayer(state, r); break;
    case RecTile: ApplyTile(state, assets, r); break;
    case RecScore: ApplyScore(state, r); break;
    case RecSound:
      if (state.SoundEffectsOn && cues != nullptr && r[1] <= SoundMatchStart)
        cues->PlayEffect(r[1]);
      break;
    case RecMusic:
      if (state.MusicOn && cues != nullptr) cues->RestartMusic();
      break;
    case RecText:
      // Name records (a player's slot) only name; the lines for everyone
      // are the messages.
      if (state.MessagesOn && r[1] == SlotEveryone)
        AddMessage(state.Messages, std::string(reinterpret_cast<const char*>(r + 3), r[2]));
      break;
    default: break;  // RecRange: not shown
  }
}

// One line of text on a band of BarColour across the frame, so that it
// reads the same over every theme's floor.
void DrawBandLine(SDL_Surface* frame, int top, const char* text) {
  // The band spans the frame's 240-pixel width; text starts one pixel down and two pixels in.
  FillBar(frame, SDL_Rect{0, static_cast<Sint16>(top), 240, MessageLineHeight});
  DrawDefaultText(frame, 2, top + 1, text);
}

// Until the own figure first shows while others play: when the player's
// first match begins. Once it shows: "you" over it for a while.
void DrawOwnNotes(const RenderState& state, SDL_Surface* frame) {
  if (state.OwnSlot < 0 || state.OwnSlot >= SlotCount) return;
  const PlayerView& own = state.Views[state.OwnSlot];
  if (!state.OwnSeen) {
    bool othersPlay = false;
    for (int s = 0; s < SlotCount; ++s)
      othersPlay |= s != state.OwnSlot && state.Views[s].DrawRow < 255;
    if (!othersPlay) return;
    char clock[5];
    FormatClock(state.ClockMinutes, state.ClockSeconds, clock);
    char line[64];
    std::snprintf(line, sizeof line, NextMatchText, clock);
    // At BarHeight + 12 = 32, this line sits just below the ping band, which starts at BarHeight.
    DrawBandLine(frame, BarHeight + MessageLineHeight, line);  // below the ping corner
  } else if (state.OwnMarked && own.DrawRow < 255) {
    const int width = MeasureDefaultText(OwnMarkText);
    // The text is centred over an 18-pixel span from own.X and placed 11 pixels above DrawRow. A
    // width of 14 gives an offset of 2.
    DrawDefaultText(frame, own.X + (18 - width) / 2, own.DrawRow - 11, OwnMarkText);
  }
}

// The ping figure in the arena's top right corner, on its own band.
void DrawPing(SDL_Surface* frame, const std::string& line) {
  // The width includes two pixels of band on each side, and the band is right-aligned to the
  // frame's edge.
  const int width = MeasureDefaultText(line.c_str()) + 4;
  const int left = frame->w - width;
  FillBar(frame, SDL_Rect{static_cast<Sint16>(left), BarHeight, static_cast<Uint16>(width),
                          MessageLineHeight});
  DrawDefaultText(frame, left + 2, BarHeight + 1, line.c_str());
}

void DrawMessages(const RenderState& state, SDL_Surface* frame, const std::string* chatDraft) {
  // Bands stack upward from the frame's foot. In a 228-high frame, a draft and three lines take
  // tops 216, 204, 192 and 180, with the newest line lowest.
  int bottom = frame->h;
  if (chatDraft != nullptr) {
    bottom -= MessageLineHeight;
    DrawBandLine(frame, bottom, ("> " + *chatDraft + "_").c_str());
  }
  const MessageLog& log = state.Messages;
  for (int i = log.Count - 1; i >= 0; --i) {
    bottom -= MessageLineHeight;
    DrawBandLine(frame, bottom, log.Lines[i].Text.c_str());
  }
}

}  // namespace

void AddMessage(MessageLog& log, const std::string& text) {
  // When the log is full, index 0 (the oldest) is overwritten by shifting the rest down one place.
  if (log.Count == MessageLines) {
    for (int i = 1; i < MessageLines; ++i) log.Lines[i - 1] = std::move(log.Lines[i]);
    --log.Count;
  }
  // The new line is unstamped; its Since gets a real time at the next ExpireMessages.
  log.Lines[log.Count++] = MessageLog::Line{text, 0, false};
}

void ExpireMessages(MessageLog& log, Uint32 now) {
  int kept = 0;
  for (int i = 0; i < log.Count; ++i) {
    MessageLog::Line& line = log.Lines[i];
    // HandleDatagram calls this before ComposeFrame, so a line's time counts from the first frame
    // that shows it.
    if (!line.Stamped) {
      line.Since = now;
      line.Stamped = true;
    }
    // The unsigned difference stays correct across a tick wrap. With Since 1000 and now 7000, the
    // difference is 6000, so the line is dropped.
    if (now - line.Since >= MessageShowMs) continue;
    // Lines are compacted toward the front, keeping their order.
    if (kept != i) log.Lines[kept] = std::move(line);
    ++kept;
  }
  // Resetting the vacated tail releases the dropped strings' text.
  for (int i = kept; i < log.Count; ++i) log.Lines[i] = MessageLog::Line{};
  log.Count = kept;
}

void FormatClock(int minutes, int seconds, char text[5]) {
  // % keeps the sign in C++, hence the corrections below. Minutes 12 give 2; seconds -5 give 55.
  minutes %= 10;
  seconds %= 60;
  if (minutes < 0) minutes += 10;
  if (seconds < 0) seconds += 60;
  text[0] = static_cast<char>('0' + minutes);
  text[1] = ':';
  text[2] = static_cast<char>('0' + seconds / 10);
  text[3] = static_cast<char>('0' + seconds % 10);
  text[4] = '\0';
}

void FormatScore(int score, char text[4]) {
  // A score of -120 is capped to magnitude 99 and shows as "-99".
  int magnitude = score < 0 ? -score : score;
  if (magnitude > 99) magnitude = 99;
  text[0] = score < 0 ? '-' : ' ';
  text[1] = static_cast<char>('0' + magnitude / 10);
  text[2] = static_cast<char>('0' + magnitude % 10);
  text[3] = '\0';
}

void CreateRenderTargets(RenderState& state) {
  state.FrameSurface = NewWindowSurface(240, 228);
  state.ArenaSurface = NewWindowSurface(ArenaColumns * CellPixels, ArenaRows * CellPixels);
}

void FreeRenderTargets(RenderState& state) {
  SDL_FreeSurface(state.FrameSurface);
  SDL_FreeSurface(state.ArenaSurface);
  state.FrameSurface = nullptr;
  state.ArenaSurface = nullptr;
}

void SetUpFrame(RenderState& state, const Assets& assets) {
  if (SDL_Surface* frame = state.FrameSurface) {
    // The bar is filled first so the status symbol and icons draw onto it.
    FillBar(frame, SDL_Rect{0, 0, 240, BarHeight});
    Draw(assets.TileTable[TileStatusSymbol], frame, 8, 2);
    for (int s = 0; s < SlotCount; ++s) Draw(assets.PlayerFrames[s][0], frame, IconLeft(s), 2);
    // The icons reach below the bar; only their top 16 rows stay.
    FillBar(frame, SDL_Rect{0, 18, 240, 2});
  }
  if (state.ArenaSurface != nullptr) {
    // The interior gets floor, then pillars at even columns and rows from 2, then the border ring
    // around everything.
    for (int c = 1; c < ArenaColumns - 1; ++c)
      for (int r = 1; r < ArenaRows - 1; ++r) DrawCell(state, assets, TileFloor, c, r);
    // Pillars over their floor, so the floor shows through a pillar's gaps.
    for (int c = 2; c < ArenaColumns - 1; c += 2)
      for (int r = 2; r < ArenaRows - 1; r += 2) DrawCell(state, assets, TilePillar, c, r);
    for (int c = 0; c < ArenaColumns; ++c) {
      DrawCell(state, assets, TileBorder, c, 0);
      DrawCell(state, assets, TileBorder, c, ArenaRows - 1);
    }
    for (int r = 1; r < ArenaRows - 1; ++r) {
      DrawCell(state, assets, TileBorder, 0, r);
      DrawCell(state, assets, TileBorder, ArenaColumns - 1, r);
    }
  }
  // Every figure starts hidden until a player record places it.
  for (PlayerView& view : state.Views) view.DrawRow = 255;
}

ReadResult ApplyRecords(RenderState& state, const Assets& assets, const std::uint8_t* data,
                        std::size_t len, AudioCues* cues) {
  // ReadRecords looks at no more than the first 48 bytes and hands over only
  // records that lie wholly within what arrived.
  return ReadRecords(data, len, [&](const std::uint8_t* record, std::size_t) {
    // The record's length is unused; each Apply function reads the fixed byte positions its type
    // defines.
    ApplyRecord(state, assets, record, cues);
  });
}

int BuildDrawOrder(const RenderState& state, int order[SlotCount]) {
  int count = 0;
  for (int s = 0; s < SlotCount; ++s) {
    // After every slot with a smaller or equal DrawRow, before the first greater.
    int at = count;
    while (at > 0 && state.Views[order[at - 1]].DrawRow > state.Views[s].DrawRow) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = s;
    ++count;
  }
  int visible = 0;
  while (visible < SlotCount && state.Views[order[visible]].DrawRow < 255) ++visible;
  return visible;
}

void ComposeFrame(const RenderState& state, const Assets& assets, const std::string* chatDraft) {
  SDL_Surface* frame = state.FrameSurface;
  if (frame == nullptr) return;
  // The arena is blitted fresh on each call, covering the previous frame's figures. Figures with
  // larger DrawRow are then drawn later, over those above them.
  Draw(state.ArenaSurface, frame, 0, BarHeight);
  int order[SlotCount];
  const int visible = BuildDrawOrder(state, order);
  for (int i = 0; i < visible; ++i) {
    const PlayerView& view = state.Views[order[i]];
    // Frame is normally kept in range by ApplyPlayer; this check keeps the sprite table index in
    // range regardless.
    if (view.Frame < 0 || view.Frame >= FigureFrames) continue;
    Draw(assets.PlayerFrames[order[i]][view.Frame], frame, view.X, view.DrawRow);
  }
  // The overlay goes on after the figures, so it covers them.
  Draw(assets.OverlaySurface, frame, 0, BarHeight);
  if (state.MessagesOn) {
    DrawOwnNotes(state, frame);
    DrawMessages(state, frame, chatDraft);
  }
  if (state.MessagesOn && !state.PingLine.empty()) DrawPing(frame, state.PingLine);
}

void DrawNameTags(SDL_Surface* frame, const std::vector<NameTag>& tags) {
  if (frame == nullptr) return;
  for (const NameTag& tag : tags) {
    const int width = MeasureDefaultText(tag.Text.c_str());
    // The band reaches one pixel past the text on each side.
    FillBar(frame, SDL_Rect{static_cast<Sint16>(tag.X - 1), static_cast<Sint16>(tag.Y),
                            static_cast<Uint16>(width + 2), NameTagHeight});
    DrawDefaultText(frame, tag.X, tag.Y, tag.Text.c_str());
  }
}

bool PresentDue(RenderState& state, Uint32 now) {
  // The signed difference survives tick wrap. With LastPresent 1000, now 1050 is not due and 1051
  // is; a now before LastPresent is never due.
  if (static_cast<Sint32>(now - state.LastPresent) <= 50) return false;
  state.LastPresent = now;
  return true;
}

void HandleDatagram(RenderState& state, const Assets& assets, const std::uint8_t* data,
                    std::size_t len, AudioCues* cues, Uint32 now, const std::string* chatDraft) {
  if (ApplyRecords(state, assets, data, len, cues) == ReadResult::BadType)
    std::_Exit(ExitBadRecord);
  if (state.MessagesOn) ExpireMessages(state.Messages, now);
  if (state.MessagesOn && state.OwnSlot >= 0 && state.OwnSlot < SlotCount) {
    // The first time the own figure shows, it is marked for OwnMarkMs, and the next-match line
    // stops for good.
    if (!state.OwnSeen && state.Views[state.OwnSlot].DrawRow < 255) {
      state.OwnSeen = true;
      state.OwnMarked = true;
      state.OwnMarkUntil = now + OwnMarkMs;
    }
    // This uses the same signed wrap-safe comparison as PresentDue.
    if (state.OwnMarked && static_cast<Sint32>(now - state.OwnMarkUntil) >= 0)
      state.OwnMarked = false;
  }
  ComposeFrame(state, assets, chatDraft);
}

}  // namespace bg
