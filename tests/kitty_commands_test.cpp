// What the pixel mode sends, exactly: a scripted run's graphics commands (whole pictures, edits of
// a held picture, placements with their source rectangles, deletions) replayed onto a model of a
// terminal that draws kitty graphics must show, frame by frame, the picture the renderer draws for
// that frame (with the cursor and blinking text in their visible phase, as the pixel mode keeps
// them). The model decodes the PNGs itself and refuses what it does not know, so that a command
// out of order, a band in the wrong place or a placement one scan line off all fail.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/picture/font.h"
#include "frontends/picture/render.h"
#include "frontends/replay/replay_host.h"
#include "frontends/replay/script.h"
#include "frontends/terminal/kitty_screen.h"
#include "platform/emulated/machine.h"
#include "shell/shell.h"

namespace {

uint32_t Big32(const std::string& s, std::size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8 | static_cast<uint8_t>(s[at + 3]);
}

std::string Base64Decode(std::string_view text, std::string& error) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+' ? 62 : c == '/' ? 63 : c == '=' ? -2 : -1;
    if (v == -2) break;
    if (v < 0) {
      error = "a byte that is not base64 in a picture's data";
      return out;
    }
    bits = bits << 6 | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

int Paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A PNG of palette colour (1, 2, 4 or 8 bits) or 8-bit RGB, no interlace: what a terminal decodes.
std::optional<qrb::Picture> DecodePng(const std::string& png, std::string& error) {
  if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return error = "no PNG signature", std::nullopt;
  int width = 0, height = 0, depth = 0, type = -1;
  std::string palette, packed;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    uint32_t size = Big32(png, at);
    std::string kind = png.substr(at + 4, 4), data = png.substr(at + 8, size);
    if (crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), size + 4) != Big32(png, at + 8 + size)) {
      return error = "a PNG chunk's CRC is wrong", std::nullopt;
    }
    if (kind == "IHDR") {
      width = static_cast<int>(Big32(data, 0));
      height = static_cast<int>(Big32(data, 4));
      depth = static_cast<uint8_t>(data[8]);
      type = static_cast<uint8_t>(data[9]);
      if (data[12] != 0) return error = "an interlaced PNG", std::nullopt;
    }
    if (kind == "PLTE") palette = data;
    if (kind == "IDAT") packed += data;
    at += 12 + size;
  }
  if (!(type == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) && !(type == 2 && depth == 8)) {
    return error = "a PNG of a kind the model does not decode", std::nullopt;
  }
  int bits = type == 2 ? 24 : depth;
  std::size_t lineBytes = (static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + 7) / 8;
  std::string raw((lineBytes + 1) * static_cast<std::size_t>(height), '\0');
  uLongf rawSize = raw.size();
  if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize, reinterpret_cast<const Bytef*>(packed.data()), packed.size()) != Z_OK ||
      rawSize != raw.size()) {
    return error = "a PNG's data does not inflate to its size", std::nullopt;
  }
  qrb::Picture picture(width, height);
  std::vector<uint8_t> line(lineBytes), previous(lineBytes);
  int step = bits >= 8 ? bits / 8 : 1;
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = reinterpret_cast<const uint8_t*>(raw.data()) + static_cast<std::size_t>(y) * (lineBytes + 1);
    for (std::size_t i = 0; i < lineBytes; ++i) {
      int a = i >= static_cast<std::size_t>(step) ? line[i - step] : 0, b = previous[i], c = i >= static_cast<std::size_t>(step) ? previous[i - step] : 0;
      int predicted = in[0] == 0 ? 0 : in[0] == 1 ? a : in[0] == 2 ? b : in[0] == 3 ? (a + b) / 2 : Paeth(a, b, c);
      if (in[0] > 4) return error = "a PNG line filter that does not exist", std::nullopt;
      line[i] = static_cast<uint8_t>(in[1 + i] + predicted);
    }
    for (int x = 0; x < width; ++x) {
      uint32_t rgb = 0;
      if (type == 2) {
        rgb = static_cast<uint32_t>(line[x * 3]) << 16 | static_cast<uint32_t>(line[x * 3 + 1]) << 8 | line[x * 3 + 2];
      } else {
        std::size_t bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(depth);
        std::size_t index = (line[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
        if (index * 3 + 2 >= palette.size()) return error = "a palette index past the palette", std::nullopt;
        rgb = static_cast<uint32_t>(static_cast<uint8_t>(palette[index * 3])) << 16 |
              static_cast<uint32_t>(static_cast<uint8_t>(palette[index * 3 + 1])) << 8 | static_cast<uint8_t>(palette[index * 3 + 2]);
      }
      picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = rgb;
    }
    previous = line;
  }
  return picture;
}

// The subset of the kitty graphics protocol the pixel mode uses, as a terminal keeps it: images by
// id (their root frame), placements of a source rectangle over 80x25 cells at the top left. A
// placement shows the image as it was when placed: kitty shows an edit once the image is placed
// again, and so must the pixel mode.
class KittyModel {
 public:
  // Applies a frame's bytes; an empty string, or what the model refuses.
  std::string Apply(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      if (bytes.compare(at, 3, "\x1b[H") == 0) {
        home_ = true;
        at += 3;
        continue;
      }
      if (bytes.compare(at, 3, "\x1b_G") != 0) return "a byte outside a graphics command: " + std::to_string(bytes[at]);
      std::size_t end = bytes.find("\x1b\\", at);
      if (end == std::string_view::npos) return "a graphics command without its end";
      std::string_view body = bytes.substr(at + 3, end - at - 3);
      at = end + 2;
      if (std::string error = Command(body); !error.empty()) return error;
    }
    return "";
  }

  // What the cells show: the one placement's rectangle, 720x400 over 80x25 cells.
  std::optional<qrb::Picture> Shown(std::string& error) const {
    if (placements_.size() != 1) return error = std::to_string(placements_.size()) + " placements shown", std::nullopt;
    return placements_.begin()->second;
  }

 private:
  using Keys = std::map<char, std::string>;

  static long Number(const Keys& keys, char key, long otherwise) {
    auto it = keys.find(key);
    return it == keys.end() ? otherwise : std::strtol(it->second.c_str(), nullptr, 10);
  }

  std::string Command(std::string_view body) {
    std::size_t semicolon = body.find(';');
    std::string_view control = body.substr(0, semicolon);
    Keys keys;
    for (std::size_t at = 0; at < control.size();) {
      std::size_t comma = std::min(control.find(',', at), control.size());
      std::string_view field = control.substr(at, comma - at);
      if (field.size() < 3 || field[1] != '=') return "a control field that is not key=value: " + std::string(field);
      keys[field[0]] = std::string(field.substr(2));
      at = comma + 1;
    }
    std::string_view payload = semicolon == std::string_view::npos ? std::string_view() : body.substr(semicolon + 1);
    if (!loading_ && Number(keys, 'q', 0) != 2) return "a command that asks to be answered";
    if (loading_) {
      // A chunk goes on with the first chunk's command; what it repeats must agree.
      for (const auto& [key, value] : keys) {
        if (key != 'm' && key != 'q' && pending_[key] != value) return std::string("a chunk that changes key ") + key;
      }
      data_ += payload;
      if (Number(keys, 'm', 0) == 1) return "";
      loading_ = false;
      return Run(pending_, data_);
    }
    if (Number(keys, 'm', 0) == 1) {
      loading_ = true;
      pending_ = keys;
      data_ = std::string(payload);
      return "";
    }
    return Run(keys, std::string(payload));
  }

  std::string Run(const Keys& keys, const std::string& payload) {
    std::string action = keys.count('a') ? keys.at('a') : "t";
    long id = Number(keys, 'i', 0);
    if (id <= 0) return "a command without an image id";
    if (action == "t" || action == "f") return Picture(action, id, keys, payload);
    if (action == "p") return Place(id, keys);
    if (action == "d") {
      std::string what = keys.count('d') ? keys.at('d') : "a";
      if (what != "I") return "a deletion the model does not know: d=" + what;
      images_.erase(id);
      placements_.erase(id);
      return "";
    }
    return "an action the model does not know: a=" + action;
  }

  std::string Picture(const std::string& action, long id, const Keys& keys, const std::string& payload) {
    if (Number(keys, 'f', 32) != 100) return "a picture that is not a PNG";
    std::string error;
    std::string png = Base64Decode(payload, error);
    std::optional<qrb::Picture> picture = error.empty() ? DecodePng(png, error) : std::nullopt;
    if (!picture) return error;
    if (action == "t") {
      images_[id] = *picture;
      placements_.erase(id);  // a picture sent again under its id is placed afresh
      return "";
    }
    auto image = images_.find(id);
    if (image == images_.end()) return "an edit of an image the terminal does not hold";
    if (Number(keys, 'r', 0) != 1 || Number(keys, 'X', 0) != 1) return "an edit of another frame than the root, or blended";
    long x = Number(keys, 'x', 0), y = Number(keys, 'y', 0);
    if (x < 0 || y < 0 || x + picture->width > image->second.width || y + picture->height > image->second.height) {
      return "an edit past the image's edge";
    }
    for (int row = 0; row < picture->height; ++row) {
      for (int dot = 0; dot < picture->width; ++dot) {
        image->second.pixels[static_cast<std::size_t>(y + row) * static_cast<std::size_t>(image->second.width) + static_cast<std::size_t>(x + dot)] =
            picture->At(dot, row);
      }
    }
    return "";
  }

  std::string Place(long id, const Keys& keys) {
    if (!home_) return "a placement not at the top left";
    home_ = false;
    auto image = images_.find(id);
    if (image == images_.end()) return "a placement of an image the terminal does not hold";
    long x = Number(keys, 'x', 0), y = Number(keys, 'y', 0);
    long w = Number(keys, 'w', 0), h = Number(keys, 'h', 0);
    if (Number(keys, 'c', 0) != pc::kScreenColumns || Number(keys, 'r', 0) != pc::kScreenRows || Number(keys, 'C', 0) != 1) {
      return "a placement over other cells than 80x25, or one that moves the cursor";
    }
    if (w != qrb::kPictureWidth || h != qrb::kPictureHeight) return "a placement stretched (its rectangle is not 720x400)";
    if (x != 0 || y < 0 || y + h > image->second.height) return "a placement's rectangle past the image's edge";
    qrb::Picture shown(qrb::kPictureWidth, qrb::kPictureHeight);
    for (int line = 0; line < qrb::kPictureHeight; ++line) {
      for (int dot = 0; dot < qrb::kPictureWidth; ++dot) {
        shown.pixels[static_cast<std::size_t>(line) * qrb::kPictureWidth + static_cast<std::size_t>(dot)] =
            image->second.At(dot, static_cast<int>(y) + line);
      }
    }
    placements_[id] = shown;  // one placement an image (p=1 each time)
    return "";
  }

  std::map<long, qrb::Picture> images_;
  std::map<long, qrb::Picture> placements_;
  bool home_ = false;
  bool loading_ = false;
  Keys pending_;
  std::string data_;
};

// The first scan line where two pictures of the same size differ, or -1.
int FirstDifferentLine(const qrb::Picture& a, const qrb::Picture& b) {
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.At(x, y) != b.At(x, y)) return y;
    }
  }
  return -1;
}

struct ScriptedRun {
  const char* name;
  const char* keys;
  // The frame from which the terminal edits pictures (-1: never; 0: from the first), as the answer
  // to the probe may come after the first pictures.
  long editsFrom;
  // The frame at which the terminal loses every picture it held, as a stopped reader may find
  // when it is continued, and the reader is told to forget what it sent (-1: never).
  long forgetAt = -1;
};

class KittyCommands : public testing::TestWithParam<ScriptedRun> {};

TEST_P(KittyCommands, ModelShowsEveryFrame) {
  const ScriptedRun& run = GetParam();
  std::string dir = QRB_BUILD_DIR;
  if (!std::ifstream(dir + "/QRB_REP1.DAT")) GTEST_SKIP() << "the articles are not packed in " << dir;
  qrb::KittyScreen kitty;
  if (!kitty.Start().Ok()) GTEST_SKIP() << "no font to draw the pictures with (Debian package unifont)";
  qrb::Font font;
  ASSERT_TRUE(qrb::LoadFontChain({}, font).Ok());
  qrb::ScriptParse script = qrb::ParseScript(run.keys);
  ASSERT_TRUE(script.status.Ok());

  KittyModel model;
  qrb::Picture expected;
  std::string bytes, failure;
  uint64_t sent = 0, frames = 0;
  pc::Machine machine;
  machine.dos.directory = dir;
  qrb::ReplayHost host(std::move(script.steps));
  host.onFrame = [&](pc::Machine& m, uint64_t frame) {
    if (!failure.empty()) return;
    if (run.editsFrom >= 0 && frame == static_cast<uint64_t>(run.editsFrom)) kitty.SetEditing(true);
    if (run.forgetAt >= 0 && frame == static_cast<uint64_t>(run.forgetAt)) {
      model = KittyModel{};
      kitty.Forget();
    }
    bytes.clear();
    kitty.Encode(m, bytes);
    sent += bytes.size();
    ++frames;
    std::string error = model.Apply(bytes);
    std::optional<qrb::Picture> shown = error.empty() ? model.Shown(error) : std::nullopt;
    if (!shown) {
      failure = "frame " + std::to_string(frame) + ": " + error;
      return;
    }
    qrb::RenderFrame(m, 0, font, expected);  // frame 0: the blink clocks in their visible half
    if (int line = FirstDifferentLine(*shown, expected); line >= 0) {
      failure = "frame " + std::to_string(frame) + " (Preset Row Scan " + std::to_string(pc::PresetRowScan(m)) +
                "): the terminal shows another picture from scan line " + std::to_string(line);
    }
  };
  pc::RunProgram(machine, host, ProgramMain);
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(host.ScriptRanOut());
  if (run.editsFrom >= 0) EXPECT_GT(kitty.BandsSent(), 0u);
  std::printf("%s: %llu frames, %llu bytes, %llu whole pictures, %llu bands\n", run.name, static_cast<unsigned long long>(frames),
              static_cast<unsigned long long>(sent), static_cast<unsigned long long>(kitty.PicturesSent()),
              static_cast<unsigned long long>(kitty.BandsSent()));
}

// Downs and pages in both directions, far enough that the window reaches the strip's ends and
// starts again; the menu and a new article (pages that are no move of the last).
INSTANTIATE_TEST_SUITE_P(
    Runs, KittyCommands,
    testing::Values(ScriptedRun{"edits", "Enter Down x3 PgDn x2 Up x2 PgUp End Home Esc Down Enter PgDn", 0},
                    ScriptedRun{"edits_past_the_strips_ends", "Enter Down x110 PgDn x5 Up x30 PgUp x8 Down x5", 0},
                    ScriptedRun{"whole_pictures", "Enter Down x2 PgDn Up PgUp Esc Down Enter", -1},
                    ScriptedRun{"edits_once_the_terminal_has_answered", "Enter Down x2 PgDn Up Esc", 60},
                    ScriptedRun{"edits_after_the_terminal_lost_its_pictures", "Enter Down x2 PgDn Up Esc", 0, 90},
                    ScriptedRun{"whole_pictures_after_the_terminal_lost_them", "Enter Down x2 PgDn Up Esc", -1, 90}),
    [](const testing::TestParamInfo<ScriptedRun>& info) { return std::string(info.param.name); });

}  // namespace
