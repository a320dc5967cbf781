// Reads an article file into the line store: every line decoded and made exactly 79 characters,
// at most 801 lines.
#include "articles/line_store.h"

BlockAddress LineStore;
uint16_t LineCount;
TextFile ArticleFile;

namespace {

uint16_t SlotOffset(uint16_t slot) { return static_cast<uint16_t>((slot - 1u) * kSlotSize); }

}  // namespace

void AllocateLineStore() {
  LineStore = AllocateBlock(kLineStoreSize);
  // Slots past LineCount are painted when an article is shorter than a screen: make each of
  // them an empty string, which paints nothing, rather than whatever the heap held.
  const uint8_t empty[kSlotSize] = {};
  for (uint16_t slot = 1; slot <= kLineSlots; ++slot) WriteBlock(LineStore, SlotOffset(slot), empty, kSlotSize);
}

void OpenArticle(ShortString<255> name) {
  OpenTextFile(ArticleFile, name);
  CheckIO();
  LineCount = 0;
}

void LoadArticle() {
  ShortString<255> stored;
  uint8_t slot[kSlotSize];
  for (;;) {
    bool atEnd = AtEndOfFile(ArticleFile);
    CheckIO();
    if (atEnd) return;
    // Tested after the end and before the read, so the 801st line is still stored.
    if (LineCount > kMaxLines - 1) return;
    ReadTextLine(ArticleFile, stored);
    CheckIO();
    ++LineCount;
    slot[0] = kStoredLineLength;
    for (uint8_t i = 0; i < kLineWidth; ++i) {
      slot[1 + i] = i < stored.length ? static_cast<uint8_t>(stored.chars[i] - kArticleShift) : ' ';
    }
    slot[kStoredLineLength] = kTrackCharacter;
    slot[kSlotSize - 1] = ' ';  // the 80th character is never shown; keep the slot defined
    WriteBlock(LineStore, SlotOffset(LineCount), slot, kSlotSize);
  }
}

void CloseArticle() {
  CloseTextFile(ArticleFile);
  CheckIO();
}

void ReleaseLineStore() { ReleaseBlock(LineStore); }

void ReadLineSlot(uint16_t slot, ShortString<80>& line) {
  uint8_t bytes[kSlotSize];
  ReadBlock(LineStore, SlotOffset(slot), bytes, kSlotSize);
  line.length = bytes[0] <= 80 ? bytes[0] : 80;
  for (uint8_t i = 0; i < line.length; ++i) line.chars[i] = bytes[1 + i];
}
