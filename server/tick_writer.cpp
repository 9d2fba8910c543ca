// The record streams: every record the rules send goes through one of these
// methods, and every tile is noted for the repair stream on its way out.
#include <algorithm>

#include "server/rules.h"

namespace bg {

void SendToAll(const ServerState& state, ServerSink& sink, const std::uint8_t* data,
               std::size_t len) {
  len = std::min(len, MaxDatagram);
  for (int i = 0; i < SlotCount; ++i)
    if (state.Connected(i)) sink.SendTo(SlotEndpoint(state.Slots[i]), data, len);
  sink.SentToAll(data, len);
}

// A group that would not fit with its RecEnd goes into the next datagram.
template <class... Records>
void TickWriter::Append(const Records&... records) {
  if (out_.AppendGroup(records...)) return;
  Send();
  out_.AppendGroup(records...);
}

void TickWriter::Tile(int column, int row, std::uint8_t tile) {
  NoteTile(column, row, tile);
  Append(BuildTileRecord(column, row, tile));
}

void TickWriter::TileAndRange(int column, int row, std::uint8_t tile, int range) {
  NoteTile(column, row, tile);
  Append(BuildTileRecord(column, row, tile), BuildRangeRecord(range));
}

void TickWriter::TileAndSound(int column, int row, std::uint8_t tile, std::uint8_t sound) {
  NoteTile(column, row, tile);
  Append(BuildTileRecord(column, row, tile), BuildSoundRecord(sound));
}

void TickWriter::Sound(std::uint8_t sound) { Append(BuildSoundRecord(sound)); }

void TickWriter::SoundAndMusic(std::uint8_t sound) {
  Append(BuildSoundRecord(sound), BuildMusicRecord());
}

void TickWriter::Name(int slot, std::string_view name) {
  std::array<std::uint8_t, 3 + MaxServerName> record{};
  const std::size_t n =
      BuildTextRecord(record.data(), record.size(), static_cast<std::uint8_t>(slot), {name});
  if (out_.Append(record.data(), n)) return;
  Send();
  out_.Append(record.data(), n);
}

void TickWriter::CheckRoom(std::size_t margin) {
  if (out_.NeedsFlush(margin)) Send();
}

void TickWriter::Flush() {
  if (!out_.Empty()) Send();
}

void TickWriter::Send() {
  if (toOne_) sink_.SendTo(to_, out_.Data(), std::min(out_.Size(), MaxDatagram));
  else SendToAll(state_, sink_, out_.Data(), out_.Size());
  out_.Reset();
}

}  // namespace bg
