/*
 * Assembles and writes the one line that ends a run short of memory, using member arrays and the
 * stack alone. The file name has to be copied in beforehand; Line later joins it with the latest
 * place and phrase, and Report sends the result to standard error.
 */
#include "console/activity.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/platform.h"

namespace qvx {
namespace {

// Text appended to a buffer until it is full; the last byte is kept for the
// line end.
class LineBuffer {
   public:
    explicit LineBuffer(std::span<char> buffer) : buffer_(buffer) {}

    void Add(std::string_view text)
    {
        // Comparing first keeps the unsigned subtraction from wrapping on an empty buffer. With 10
        // bytes and 7 used, room is 2.
        const size_t room = buffer_.size() > used_ + 1 ? buffer_.size() - used_ - 1 : 0;
        const size_t n = std::min(room, text.size());
        std::memcpy(buffer_.data() + used_, text.data(), n);
        used_ += n;
    }
    void Add(int32_t number)
    {
        // An int32_t takes at most 11 characters ("-2147483648"), so the conversion cannot run out
        // of room.
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        Add(std::string_view(digits, static_cast<size_t>(end - digits)));
    }
    std::string_view End()
    {
        if (buffer_.empty()) return {};
        // Add left this byte free, so even a cut line gets its newline. Call End once, after the
        // last Add.
        buffer_[used_++] = '\n';
        return {buffer_.data(), used_};
    }

   private:
    std::span<char> buffer_;
    size_t used_ = 0;
};

}  // namespace

void Activity::About(std::string_view file)
{
    fileSize_ = std::min(file.size(), kMaxFile);
    std::memcpy(file_, file.data(), fileSize_);
    cut_ = file.size() > kMaxFile;
    hasFile_ = true;
}

// The layout of FormatFinding, with the file named as FileForMessage names it.
std::string_view Activity::Line(std::string_view program, std::span<char> buffer) const
{
    LineBuffer line(buffer);
    line.Add(program);
    line.Add(": ");
    if (hasFile_) {
        line.Add(fileSize_ == 0 ? std::string_view("\"\"") : std::string_view(file_, fileSize_));
        if (cut_) line.Add("...");
        if (place_.line > 0) {
            line.Add(":");
            line.Add(place_.line);
        }
        line.Add(": ");
    }
    // Entity 0 is a real entity; a negative number means none, and then brush and face are left
    // out too.
    if (place_.entity >= 0) {
        line.Add("entity ");
        line.Add(place_.entity);
        if (place_.brush >= 0) {
            line.Add(", brush ");
            line.Add(place_.brush);
        }
        if (place_.face >= 0) {
            line.Add(", face ");
            line.Add(place_.face);
        }
        line.Add(": ");
    }
    line.Add("out of memory");
    if (doing_ != nullptr) {
        line.Add(" while ");
        line.Add(doing_);
    }
    return line.End();
}

void Activity::Report(std::string_view program) const
{
    char buffer[kMaxFile + 256];
    WriteStandardError(Line(program, buffer));
}

}  // namespace qvx
