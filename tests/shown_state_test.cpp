// What a host last showed: a change of anything its picture follows asks for a new frame, and
// nothing else does. The terminal's text follows neither the blink (the terminal blinks its own
// cursor) nor a glide's scan lines between whole rows; the pixel mode's page follows no glide.
#include <gtest/gtest.h>

#include "frontends/common/shown_state.h"
#include "platform/emulated/display.h"
#include "platform/pc.h"

namespace {

using qrb::ShownState;

TEST(ShownState, AsksForAFrameOnlyForWhatThePictureFollows) {
  struct Change {
    const char* name;
    void (*apply)(pc::Machine&, uint64_t& frame);
    bool picture;  // the default: every register, the blink phases
    bool text;     // the terminal's text
    bool page;     // a picture of the page that the host moves by scan lines itself
  };
  const Change changes[] = {
      {"nothing", [](pc::Machine&, uint64_t&) {}, false, false, false},
      {"text memory", [](pc::Machine& m, uint64_t&) { ++m.textMemoryChanges; }, true, true, true},
      {"the cursor blinks off", [](pc::Machine&, uint64_t& frame) { frame += pc::kCursorBlinkFrames; }, true, false,
       false},
      {"one scan line of a glide",
       [](pc::Machine& m, uint64_t&) { m.crtc.regs[kCrtcPresetRowScan] = 1; }, true, false, false},
      {"a glide past half a row",
       [](pc::Machine& m, uint64_t&) { m.crtc.regs[kCrtcPresetRowScan] = kScanLinesPerRow / 2 + 1; }, true,
       true, false},
      {"the start address",
       [](pc::Machine& m, uint64_t&) { m.crtc.regs[kCrtcStartAddressLow] ^= 0x50; }, true, true, true},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    pc::Machine machine;
    ShownState picture;
    ShownState text(ShownState::Blink::kIgnored, ShownState::ScanLines::kWholeRows);
    ShownState page(ShownState::Blink::kIgnored, ShownState::ScanLines::kNone);
    uint64_t frame = 0;
    EXPECT_TRUE(picture.Changed(machine, frame)) << "nothing shown yet";
    picture.Remember(machine, frame);
    text.Remember(machine, frame);
    page.Remember(machine, frame);
    change.apply(machine, frame);
    EXPECT_EQ(picture.Changed(machine, frame), change.picture);
    EXPECT_EQ(text.Changed(machine, frame), change.text);
    EXPECT_EQ(page.Changed(machine, frame), change.page);
    // A redraw, and a turn from text to pictures, ask for a frame whatever changed.
    text.Forget();
    EXPECT_TRUE(text.Changed(machine, frame));
    text.Remember(machine, frame);
    text.Follow(ShownState::ScanLines::kEach);
    EXPECT_TRUE(text.Changed(machine, frame));
  }
}

}  // namespace
