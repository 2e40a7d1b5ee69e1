#include "platform/gbk.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace zorvik::platform {
namespace {

// iconv descriptors are not thread-safe: each thread keeps its own, one per direction,
// opened at its first conversion (opening one costs more than converting a short field).
class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts `in`; on an unconvertible or invalid input sequence calls onBad, which
    // returns the number of input bytes to skip (0 aborts) after appending a stand-in.
    template <typename OnBad>
    bool run(std::string_view in, std::string& out, OnBad onBad) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // the initial state, whatever ran before
        char* src = const_cast<char*>(in.data());
        size_t left = in.size();
        char buf[4096];
        while (left > 0) {
            char* dst = buf;
            size_t room = sizeof buf;
            size_t r = iconv(cd_, &src, &left, &dst, &room);
            out.append(buf, dst - buf);
            if (r == static_cast<size_t>(-1)) {
                if (errno == E2BIG) continue;
                size_t skip = onBad(out, left);
                if (skip == 0) return false;
                src += skip;
                left -= skip;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        char* dst = buf;
        size_t room = sizeof buf;
        iconv(cd_, nullptr, nullptr, &dst, &room);
        out.append(buf, dst - buf);
        return true;
    }

  private:
    iconv_t cd_;
};

Converter& utf8ToGbk() {
    thread_local Converter c("GBK", "UTF-8");
    return c;
}
Converter& gbkToUtf8() {
    thread_local Converter c("UTF-8", "GBK");
    return c;
}

// ASCII is the same bytes in GBK and UTF-8: such text needs no conversion.
bool isAscii(std::string_view text) {
    for (const char ch : text)
        if (static_cast<unsigned char>(ch) >= 0x80) return false;
    return true;
}

size_t utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

}  // namespace

std::string toGbk(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    std::string out;
    Converter& c = utf8ToGbk();
    if (!c.ok()) return std::string(utf8);
    const char* base = utf8.data();
    const char* end = base + utf8.size();
    c.run(utf8, out, [&](std::string& o, size_t left) {
        o.push_back('?');
        size_t n = utf8SequenceLength(static_cast<unsigned char>(*(end - left)));
        return n < left ? n : left;
    });
    return out;
}

bool tryToGbk(std::string_view utf8, std::string& out) {
    if (isAscii(utf8)) {
        out.assign(utf8);
        return true;
    }
    std::string result;
    Converter& c = utf8ToGbk();
    if (!c.ok()) return false;
    if (!c.run(utf8, result, [](std::string&, size_t) { return size_t{0}; })) return false;
    out = std::move(result);
    return true;
}

std::string fromGbk(std::string_view gbk) {
    if (isAscii(gbk)) return std::string(gbk);
    std::string out;
    Converter& c = gbkToUtf8();
    if (!c.ok()) return std::string(gbk);
    c.run(gbk, out, [](std::string& o, size_t) {
        o.append("\xEF\xBF\xBD");
        return size_t{1};
    });
    return out;
}

}  // namespace zorvik::platform
