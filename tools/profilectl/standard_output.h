// The program's outputs: standard output, and the file that `export
// --output` writes.
//
// Standard output is a stream that tells a reader that has gone from a
// write that failed. When the reader closes its end early (as `head`
// does), output simply ends: SIGPIPE is ignored (Windows has none), and
// the write that meets the closed pipe stops all output without an error.
// Any other failed write is an error that Finish reports. On Windows the
// bytes go out as they are, without text-mode translation.
#ifndef PROFILE_HANDLER_TOOLS_PROFILECTL_STANDARD_OUTPUT_H_
#define PROFILE_HANDLER_TOOLS_PROFILECTL_STANDARD_OUTPUT_H_

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>

namespace profilectl {

// Buffers output and writes it to a file descriptor, remembering the first
// error; after one it takes nothing more. The buffering is the same on
// every system; WriteSome, one unit per system, does the writing.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd);
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool Drain();
  // Writes up to `size` bytes of `data`; returns how many went out, or 0
  // with the system's error code in `error`.
  static std::size_t WriteSome(int fd, const char* data, std::size_t size, int& error);

  int fd_;
  char bytes_[1 << 16];
  int error_ = 0;
};

class StandardOutput {
 public:
  // Ignores SIGPIPE for the rest of the program; on Windows puts the C
  // runtime's standard output and error in binary mode, so that messages
  // and help end lines in "\n" there too.
  StandardOutput();
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  std::ostream& stream() { return stream_; }

  // Writes out what is buffered. Returns an empty string when everything
  // went out or the reader had gone, else why the output failed.
  std::string Finish();

 private:
  DescriptorBuffer buffer_;
  std::ostream stream_;
};

// A file written as the shell's '>' writes one: created (with the
// permission bits the umask leaves of rw-rw-rw-, or of rw------- when it
// is to hold what was stored enciphered) or emptied. On Windows a new file
// takes the folder's inherited access, or an access list that lets its
// owner alone in.
class OutputFile {
 public:
  // Opens the file; throws ToolError (usage or I/O) naming it when it
  // cannot be opened for writing. A file made `ownerOnly` can be read by
  // its owner alone: deciphered secrets are not left readable by others.
  explicit OutputFile(const std::string& path, bool ownerOnly = false);
  // Closes the file if Finish has not.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::ostream& stream() { return stream_; }

  // Writes out what is buffered and closes the file; throws ToolError
  // (usage or I/O) naming it when a write or the close failed.
  void Finish();

 private:
  std::string path_;
  int fd_;
  DescriptorBuffer buffer_;
  std::ostream stream_;
};

}  // namespace profilectl

#endif  // PROFILE_HANDLER_TOOLS_PROFILECTL_STANDARD_OUTPUT_H_
