// Reading a whole host file as the front ends do: what is refused, and that nothing blocks.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "frontends/common/host_file.h"
#include "program_fixture.h"

namespace {

// Each table row makes one kind of path in its own temporary folder, reads it with
// qrb::ReadRegularFile under a byte cap, and checks either the whole content or the reason for the
// refusal together with an emptied output string. The kind decides how the path is made, and an
// empty reasonHas decides that success is expected. A second test follows a raw descriptor through
// qrb::UniqueFd's move, destruction and explicit Close.
enum class Kind { kRegular, kFolder, kFifo, kSocket, kLinkTo, kMissing };

TEST(HostFile, ReadsRegularFilesOnlyAndCapsThem) {
  struct Row {
    const char* name;
    Kind kind;
    std::string content;  // for kRegular; the target for kLinkTo
    std::size_t cap;
    std::string reasonHas;  // empty: read whole
  };
  // The cap is inclusive: with a cap of 10, ten bytes are read whole and eleven are refused.
  const Row rows[] = {
      {"a regular file", Kind::kRegular, "some\ntext", 100, ""},
      {"an empty file", Kind::kRegular, "", 100, ""},
      {"a file of exactly the cap", Kind::kRegular, std::string(10, 'x'), 10, ""},
      {"a file over the cap", Kind::kRegular, std::string(11, 'x'), 10, "larger than 10 bytes"},
      {"a folder", Kind::kFolder, "", 100, "it is a folder"},
      // Opened the ordinary way, a FIFO without a writer blocks the open for ever.
      {"a FIFO without a writer", Kind::kFifo, "", 100, "not a regular file"},
      {"a socket", Kind::kSocket, "", 100, "No such device"},
      {"a link to a device that never ends", Kind::kLinkTo, "/dev/zero", 100, "not a regular file"},
      {"a link to a regular file", Kind::kLinkTo, "@target", 100, ""},
      {"a missing file", Kind::kMissing, "", 100, "No such file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qrbtest::TempDir dir;
    const std::string path = dir.Path() + "/f";
    switch (row.kind) {
      // The temporary stream dies with the statement, so the content is flushed before the read.
      case Kind::kRegular: std::ofstream(path, std::ios::binary) << row.content; break;
      case Kind::kFolder: std::filesystem::create_directory(path); break;
      case Kind::kFifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
      case Kind::kSocket: {
        int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly less leaves room for the terminating zero, which address{} supplies because
        // copy writes none.
        ASSERT_LT(path.size(), sizeof address.sun_path);
        path.copy(address.sun_path, path.size());
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(s);
        break;
      }
      case Kind::kLinkTo: {
        std::string target = row.content;
        // The temporary folder's name is unknown when the table is built, so "@target" stands for
        // a file made here; other content is linked to as it is.
        if (target == "@target") {
          target = dir.Path() + "/target";
          std::ofstream(target) << "linked";
        }
        std::filesystem::create_symlink(target, path);
        break;
      }
      case Kind::kMissing: break;
    }
    // Filled beforehand, so that a refusal or an empty file that left the string untouched would
    // fail below.
    std::string out = "left over";
    qrb::Status status = qrb::ReadRegularFile(path, row.cap, out);
    if (row.reasonHas.empty()) {
      ASSERT_TRUE(status.Ok()) << status.Reason();
      EXPECT_EQ(out, row.kind == Kind::kLinkTo ? "linked" : row.content);
    } else {
      ASSERT_FALSE(status.Ok());
      EXPECT_NE(status.Reason().find(row.reasonHas), std::string::npos) << status.Reason();
      EXPECT_EQ(out, "") << "nothing of a refused file is handed on";
    }
  }
}

TEST(HostFile, TheDescriptorHolderClosesOnceAndMoves) {
  qrbtest::TempDir dir;
  std::ofstream(dir.Path() + "/f") << "x";
  int raw = ::open((dir.Path() + "/f").c_str(), O_RDONLY);
  ASSERT_GE(raw, 0);
  {
    qrb::UniqueFd a(raw);
    qrb::UniqueFd b(std::move(a));
    EXPECT_FALSE(a.Valid());
    EXPECT_EQ(b.Get(), raw);
  }
  // This must come before the next open, which takes the lowest free descriptor and could make
  // this number valid again.
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1) << "closed when its holder went";
  qrb::UniqueFd c(::open((dir.Path() + "/f").c_str(), O_RDONLY));
  EXPECT_TRUE(c.Close());
  EXPECT_FALSE(c.Valid());
  EXPECT_TRUE(c.Close()) << "closing again closes nothing";
}

}  // namespace
