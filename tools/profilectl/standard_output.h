// The program's standard output as a stream that tells a reader that has
// gone from a write that failed. When the reader closes its end early (as
// `head` does), output simply ends: SIGPIPE is ignored, and the write
// that meets the closed pipe stops all output without an error. Any other
// failed write is an error that Finish reports.
#ifndef PROFILE_HANDLER_TOOLS_PROFILECTL_STANDARD_OUTPUT_H_
#define PROFILE_HANDLER_TOOLS_PROFILECTL_STANDARD_OUTPUT_H_

#include <ostream>
#include <streambuf>
#include <string>

namespace profilectl {

class StandardOutput {
 public:
  // Ignores SIGPIPE for the rest of the program.
  StandardOutput();
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  std::ostream& stream() { return stream_; }

  // Writes out what is buffered. Returns an empty string when everything
  // went out or the reader had gone, else why the output failed.
  std::string Finish();

 private:
  // Buffers output and writes it to descriptor 1, remembering the first
  // error; after one it takes nothing more.
  class Buffer : public std::streambuf {
   public:
    Buffer();
    int error() const { return error_; }

   protected:
    int_type overflow(int_type c) override;
    int sync() override;

   private:
    bool Drain();

    char bytes_[1 << 16];
    int error_ = 0;
  };

  Buffer buffer_;
  std::ostream stream_;
};

}  // namespace profilectl

#endif  // PROFILE_HANDLER_TOOLS_PROFILECTL_STANDARD_OUTPUT_H_
