// What the picture tests share: hand-built text memory, pictures drawn from it, statuses checked
// with their reason shown, and files of bytes written for a test.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontends/common/status.h"
#include "frontends/picture/font.h"
#include "frontends/picture/render.h"
#include "platform/emulated/machine.h"

namespace qrbtest {

// Passes on success, and fails showing the reason otherwise: ASSERT_TRUE(Succeeded(...)).
inline ::testing::AssertionResult Succeeded(const qrb::Status& status) {
  if (status.Ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << status.Reason();
}

// A blank screen in one attribute (black by default), the cursor hidden so that it stays out of
// the way.
inline void BlankState(pc::Machine& m, uint8_t attribute = 0x00) {
  for (std::size_t i = 0; i < m.textMemory.size(); i += 2) {
    m.textMemory[i] = ' ';
    m.textMemory[i + 1] = attribute;
  }
  m.crtc.regs[kCrtcCursorStart] |= 0x20;
}

// Cell number `cell` of text memory (two bytes a cell), wrapped in its 32 KiB as the CRT
// controller wraps its fetches.
inline void PutCell(pc::Machine& m, int cell, uint8_t character, uint8_t attribute) {
  auto at = static_cast<std::size_t>(cell * 2) & (kTextMemorySize - 1u);
  m.textMemory[at] = character;
  m.textMemory[at + 1] = attribute;
}

inline qrb::Picture Render(const pc::Machine& m, const qrb::Font& font, uint64_t frame = 0) {
  qrb::Picture picture;
  qrb::RenderFrame(m, frame, font, picture);
  return picture;
}

}  // namespace qrbtest
