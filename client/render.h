// The receive-and-render thread's drawing state and the work it does per
// datagram: apply the records to the off-screen surfaces, compose a frame,
// decide whether to present it. No socket, no thread, no window here.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client/assets/audio_cues.h"
#include "client/assets/sprites.h"
#include "protocol/protocol.h"

namespace bg {

struct PlayerView {
  int X = 0;
  int DrawRow = 255;  // reported y + 20; 255 or more: hidden
  std::int8_t Frame = 0;
};

// The join, leave, kill and chat lines (text records for everyone), shown
// over the foot of the arena when messages are on: at most three, newest at
// the bottom, each for MessageShowMs from the first frame that shows it.
inline constexpr int MessageLines = 3;
inline constexpr Uint32 MessageShowMs = 6000;
inline constexpr int MessageLineHeight = 12;  // the font's 10 rows and a pixel above and below

struct MessageLog {
  struct Line {
    std::string Text;
    Uint32 Since = 0;
    bool Stamped = false;  // since is set once the line's first frame is composed
  };
  Line Lines[MessageLines];
  int Count = 0;
};

// Adds a line at the bottom, pushing out the oldest when full.
void AddMessage(MessageLog& log, const std::string& text);
// Gives new lines the time now and drops those shown for MessageShowMs.
void ExpireMessages(MessageLog& log, Uint32 now);

struct RenderState {
  SDL_Surface* FrameSurface = nullptr;  // 240 x 228: status bar over the arena, figures drawn in
  SDL_Surface* ArenaSurface = nullptr;  // 240 x 208: the cells as the tile records left them
  PlayerView Views[SlotCount];
  Uint32 LastPresent = 0;
  bool SoundEffectsOn = true;
  bool MusicOn = false;
  bool MessagesOn = false;  // off: text records are skipped
  MessageLog Messages;
  // With messages on, the player's own slot (-1: not known): until the own
  // figure first shows, a line says when the player's first match begins;
  // then "you" stands over the figure for OwnMarkMs.
  int OwnSlot = -1;
  std::uint8_t ClockMinutes = 0, ClockSeconds = 0;  // as the last clock record said
  bool OwnSeen = false;
  bool OwnMarked = false;
  Uint32 OwnMarkUntil = 0;
  std::string PingLine;  // the corner figure, drawn when messages are on; "" for none
};

inline constexpr Uint32 OwnMarkMs = 4000;
// The line for a player who joined during a match; its %s is "m:ss".
inline constexpr const char* NextMatchText = "you play from the next match (%s)";
inline constexpr const char* OwnMarkText = "you";

// Where the status bar's texts go and how much of the bar they clear.
inline constexpr int BarHeight = 20;
inline constexpr SDL_Rect ClockArea = {26, 6, 28, 10};
inline SDL_Rect ScoreArea(int slot) {
  return SDL_Rect{static_cast<Sint16>(72 + 35 * slot), 6, 20, 10};
}
inline constexpr int IconLeft(int slot) { return 56 + 35 * slot; }

// The clock text "X:XX" (one minutes digit, two seconds digits) and the score
// text "-XX" (minus or space, two digits of the absolute value). Values
// beyond what the server sends still give digits only: minutes are taken
// modulo 10 and seconds modulo 60, as the server sends them; a score beyond
// -99..99 shows as -99 or 99.
void FormatClock(int minutes, int seconds, char text[5]);
void FormatScore(int score, char text[4]);

// Makes FrameSurface and ArenaSurface in the window's pixel format; ends the
// process with -300, as the asset loader does, when there is no video mode.
void CreateRenderTargets(RenderState& state);
void FreeRenderTargets(RenderState& state);

// Status bar, icons, arena background and hidden figures, before the first receive.
void SetUpFrame(RenderState& state, const Assets& assets);
// Applies one received datagram's records in order; reads at most the first
// 48 bytes and never past len. BadType means the process must end with -101;
// Truncated means the records ran past the datagram (those before were applied).
// Records with fields the server never sends are left out, see render.cpp.
ReadResult ApplyRecords(RenderState& state, const Assets& assets, const std::uint8_t* data,
                        std::size_t len, AudioCues* cues);
// Slots in drawing order: ascending DrawRow, ties by slot; returns how many are visible.
int BuildDrawOrder(const RenderState& state, int order[SlotCount]);
// chatDraft, when given, is the open chat line, drawn at the foot of the
// frame below the messages.
void ComposeFrame(const RenderState& state, const Assets& assets,
                  const std::string* chatDraft = nullptr);
// True (and the time remembered) when more than 50 ms passed since the last presentation.
bool PresentDue(RenderState& state, Uint32 now);
// What the receive-and-render thread does with each datagram from the
// server, between receiving it and perhaps presenting the frame: apply its
// records, ending the process at once with ExitBadRecord on a record type
// outside 5..12, then age the messages by now and compose the frame.
void HandleDatagram(RenderState& state, const Assets& assets, const std::uint8_t* data,
                    std::size_t len, AudioCues* cues, Uint32 now = 0,
                    const std::string* chatDraft = nullptr);

// A name over a figure: text at (X, Y) of the frame on a band of BarColour.
struct NameTag {
  int X = 0;
  int Y = 0;
  std::string Text;
};
inline constexpr int NameTagHeight = 10;  // the font's rows
void DrawNameTags(SDL_Surface* frame, const std::vector<NameTag>& tags);

inline constexpr int ExitReceiveFailed = -100;
inline constexpr int ExitBadRecord = -101;

}  // namespace bg
