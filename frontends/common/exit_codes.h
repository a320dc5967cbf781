// Every exit code a program of ours documents, in one place. The program's own codes are the same
// in every host; each front end adds the few of its own that say why it could not go on.
#pragma once

namespace qrb::exit_codes {

// The program's own ends, as the PC gives them.
inline constexpr int kEsc = 0;             // Esc in the menu
inline constexpr int kMissingArticle = 1;  // "File <NAME> NOT found or Read Error !"
inline constexpr int kCtrlBreak = 255;     // "^C"
// A signal N that ends a host ends it with kSignalBase + N, as a shell shows it.
inline constexpr int kSignalBase = 128;

// qrb, the terminal reader.
namespace terminal {
inline constexpr int kCannotRun = 124;  // a bad option, no terminal, no UTF-8 locale, an unusable TERM, out of memory, QRB_STATS unwritable
}  // namespace terminal

// qrb-window.
namespace window {
inline constexpr int kClosed = 0;       // the window closed, SIGINT, SIGTERM
inline constexpr int kCannotStart = 2;  // a bad option, a font, no display, SDL, out of memory; QRB_STATS unwritable
inline constexpr int kWindowLost = 123;  // the X server went away or refused a request
}  // namespace window

// qrb-replay.
namespace replay {
inline constexpr int kUsage = 124;         // a bad option or script; an output that could not be written; out of memory
inline constexpr int kScriptEnded = 125;   // the script ran out while the program waited for a key
}  // namespace replay

// qrb-pack.
namespace pack {
inline constexpr int kDone = 0;
inline constexpr int kRefused = 1;  // the input refused: characters the PC has not, lines it cannot take
inline constexpr int kUsage = 2;    // a usage error, or a file that could not be read or written
}  // namespace pack

}  // namespace qrb::exit_codes
