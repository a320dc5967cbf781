// The six articles of the report: menu titles (each exactly 30 characters, blanks included, so
// the menu box closes in column 55) and the files they are read from.
#include "platform/cp437.h"
#include "shell/shell.h"

namespace {

constexpr ArticleEntry Entry(const ShortString<kMenuTitleWidth>& title, const ShortString<30>& fileName) {
  return ArticleEntry{title, fileName};
}

}  // namespace

constexpr ArticleEntry ArticleTable[kArticleCount + 1] = {
    Entry({}, {}),
    Entry(Cp437String<30>(" Quindravelstonmarket   Intro "), Cp437String<30>("QRB_REP1.DAT")),
    Entry(Cp437String<30>("    The party place & Start   "), Cp437String<30>("QRB_REP2.DAT")),
    Entry(Cp437String<30>("   Review of PC demos/intros  "), Cp437String<30>("QRB_REP3.DAT")),
    Entry(Cp437String<30>("Review of GFX & 4 chn. compos "), Cp437String<30>("QRB_REP4.DAT")),
    Entry(Cp437String<30>(" Review of Multichannel compo "), Cp437String<30>("QRB_REP5.DAT")),
    Entry(Cp437String<30>("  Closing comments / The END  "), Cp437String<30>("QRB_REP6.DAT")),
};

static_assert([] {
  for (int i = 1; i <= kArticleCount; ++i) {
    if (ArticleTable[i].Title.length != kMenuTitleWidth) return false;
  }
  return true;
}(), "the menu box relies on titles of exactly 30 characters");
