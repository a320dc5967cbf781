// The article store: an article file is read once, decoded and cut to screen width into the
// line store, a heap block of 805 slots of 81 bytes, numbered from 1.
#pragma once

#include <cstdint>

#include "platform/pc.h"

// Every byte of a line is stored as (plain + kArticleShift) mod 256; line ends are stored plain.
// So a plain byte that would be stored as 0x0D or 0x1A cannot stand in an article: here 0xF3
// and 0x00.
inline constexpr uint8_t kArticleShift = 0x1A;

inline constexpr uint16_t kLineSlots = 805;
inline constexpr uint16_t kSlotSize = 81;  // a length byte and room for 80 characters
inline constexpr uint16_t kLineStoreSize = kLineSlots * kSlotSize;  // 65205
inline constexpr uint16_t kMaxLines = 801;
inline constexpr uint8_t kLineWidth = 78;  // decoded characters kept of each line
inline constexpr uint8_t kStoredLineLength = 79;  // those, blank-padded, and the track character
inline constexpr uint8_t kTrackCharacter = 0xB0;  // "░": the scroll marker's track

extern BlockAddress LineStore;  // valid from AllocateLineStore until ReleaseLineStore
extern uint16_t LineCount;  // filled slots, 0..801
extern TextFile ArticleFile;

void AllocateLineStore();
void OpenArticle(ShortString<255> name);
void LoadArticle();
void CloseArticle();
void ReleaseLineStore();

// Slot k (1..805) of the line store as a string, for painting.
void ReadLineSlot(uint16_t slot, ShortString<80>& line);
