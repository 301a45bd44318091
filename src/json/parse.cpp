/*
 * Turns JSON text into a Value tree with one recursive-descent Parser that walks a string_view by
 * byte index and stops at the first error. value() looks at the first byte after white space and
 * hands off to the literal, string, number, array and object readers. The array and object readers
 * call value() again for each element and pass the nesting depth down, so kMaxDepth is checked
 * before each bracket is consumed. Every reader returns false after storing a message in error_,
 * and run() turns that into the failed Result. The position in each message comes from where the
 * cursor stands when the error is reported.
 */
#include "json/parse.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace ulvaro::json {
namespace {

// One instance parses one text: i_ and error_ are never reset, so a second run() would start where
// the first stopped.
class Parser {
public:
    explicit Parser(std::string_view t) : s_(t) {}

    // Anything but white space after the top-level value is rejected at the first such byte, e.g.
    // "1 x" reports column 3.
    Result<Value> run() {
        Value v;
        if (!value(v, 0)) return fail(error_);
        skip_ws();
        if (i_ < s_.size()) {
            error_at("trailing characters", i_ + 1);
            return fail(error_);
        }
        return v;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
    std::string error_;

    // Position as a 1-based line and the byte count into that line up to `end`.
    void error_at(std::string_view reason, std::size_t end) {
        if (end > s_.size()) end = s_.size();
        std::size_t line = 1, start = 0;
        for (std::size_t k = 0; k < end; ++k)
            if (s_[k] == '\n') {
                ++line;
                start = k + 1;
            }
        error_ = fmt::format("{} at line {} column {}", reason, line, end - start);
    }
    // The column of the byte at i_ itself, 1-based: an unexpected first byte reports column 1.
    bool err_peek(std::string_view reason) {  // at the byte not yet consumed
        error_at(reason, i_ + 1);
        return false;
    }
    // The column of the last consumed byte, which is why callers step i_ over an offending byte
    // before calling this.
    bool err_here(std::string_view reason) {  // after the bytes consumed so far
        error_at(reason, i_);
        return false;
    }
    bool eof() const { return i_ >= s_.size(); }

    void skip_ws() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r'))
            ++i_;
    }

    // Matches the rest of a literal after its first byte. On a mismatch it steps over the bad byte
    // so the column names it, e.g. "nulx" fails at column 4.
    bool ident(std::string_view rest) {
        for (char c : rest) {
            if (eof()) return err_here("EOF while parsing a value");
            if (s_[i_] != c) {
                ++i_;
                return err_here("expected ident");
            }
            ++i_;
        }
        return true;
    }

    // Depth counts the arrays and objects already open around this element.
    bool value(Value& out, int depth) {
        skip_ws();
        if (eof()) return err_here("EOF while parsing a value");
        char c = s_[i_];
        switch (c) {
            case 'n':
                ++i_;
                if (!ident("ull")) return false;
                out = Value::null();
                return true;
            case 't':
                ++i_;
                if (!ident("rue")) return false;
                out = Value::from_bool(true);
                return true;
            case 'f':
                ++i_;
                if (!ident("alse")) return false;
                out = Value::from_bool(false);
                return true;
            case '"': {
                ++i_;
                out.kind = Kind::String;
                // The opening quote is consumed here, and string() appends the decoded contents to
                // out.text and consumes the closing quote.
                return string(out.text);
            }
            case '[': {
                // Checked before the bracket is consumed, so the 128th nested opening bracket is
                // the one reported.
                if (depth + 1 > kMaxDepth) return err_peek("recursion limit exceeded");
                ++i_;
                out = Value::array();
                return array(out, depth + 1);
            }
            case '{': {
                if (depth + 1 > kMaxDepth) return err_peek("recursion limit exceeded");
                ++i_;
                out = Value::object();
                return object(out, depth + 1);
            }
            default:
                // Only the first byte is checked here; number() reports a malformed rest.
                if (c == '-' || (c >= '0' && c <= '9')) return number(out);
                return err_peek("expected value");
        }
    }

    static bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

    // Reads elements as bytes while each is an integer 0..255 written plainly
    // (no sign, fraction, exponent or leading zero) and followed by a
    // well-formed `,` or `]`. True when the whole array was read that way;
    // otherwise `bytes` holds the elements read so far less the last one, and
    // i_ is back at the start of that one, so the general loop re-reads it and
    // reports whatever follows exactly as it would have.
    bool byte_array(std::string& bytes) {
        // Works on raw pointers and writes i_ back only on success or when backing up.
        const char* p = s_.data() + i_;
        const char* const end = s_.data() + s_.size();
        // As many elements as commas before the first `]`: one allocation.
        std::size_t n = 0;
        // The comma count is only an estimate: commas inside nested values or strings count too,
        // and without any `]` nothing is sized. The growth step and the final resize below correct
        // either case.
        if (const void* close = std::memchr(p, ']', static_cast<std::size_t>(end - p)))
            bytes.resize(
                static_cast<std::size_t>(std::count(p, static_cast<const char*>(close), ',') + 1));
        // Unsigned wrap-around makes every byte below '0' compare above 9, so `digit(c) <= 9`
        // alone tests for an ASCII digit.
        const auto digit = [](char c) { return static_cast<unsigned>(c) - '0'; };
        const char* last = p;
        for (;;) {
            // start includes this element's leading spaces, and last holds the previous element's
            // start, which is where i_ returns on failure.
            const char* const start = p;
            while (p < end && is_ws(*p)) ++p;
            bool ok = p < end && digit(*p) <= 9;
            unsigned v = ok ? digit(*p++) : 0;
            // "256" reaches 256 and fails the <= 255 test, and "1234" fails on its fourth digit.
            // Both go to the general reader, which accepts them as ordinary numbers.
            if (ok && p < end && digit(*p) <= 9) {
                ok = v != 0;  // a leading zero is the general reader's error
                v = v * 10 + digit(*p++);
                if (p < end && digit(*p) <= 9) {
                    v = v * 10 + digit(*p++);
                    ok = ok && v <= 255 && !(p < end && digit(*p) <= 9);
                }
            }
            if (ok) {
                while (p < end && is_ws(*p)) ++p;
                ok = p < end && (*p == ',' || *p == ']');
            }
            if (!ok) {
                // Dropping the last element and backing up to its start lets the general loop
                // re-read it with its comma. In "[1,]" the general loop then finds the trailing
                // comma and reports it at column 4, as it would without this path.
                bytes.resize(n > 0 ? n - 1 : 0);
                i_ = static_cast<std::size_t>(last - s_.data());
                return false;
            }
            // Grows to at least 16 when the estimate was zero or too small.
            if (n == bytes.size()) bytes.resize(std::max<std::size_t>(16, n * 2));
            bytes[n++] = static_cast<char>(v);
            // *p is known to be `,` or `]` here, so the post-increment always steps over a
            // separator.
            if (*p++ == ']') {
                bytes.resize(n);
                i_ = static_cast<std::size_t>(p - s_.data());
                return true;
            }
            last = start;
        }
    }

    bool array(Value& out, int depth) {
        skip_ws();
        if (eof()) return err_here("EOF while parsing a list");
        // An empty array is settled before the byte path, so `[]` stays an empty item list.
        if (s_[i_] == ']') {
            ++i_;
            return true;
        }
        std::string bytes;
        // When every element is a plain byte, the items take the whole byte string at once;
        // to_bytes in read.cpp reads it back through items.compact().
        if (byte_array(bytes)) {
            out.items = Items::from_bytes(std::move(bytes));
            return true;
        }
        // Otherwise the bytes already read are replayed in order as unsigned integers, and the
        // general loop resumes at the element i_ was moved back to.
        out.items.reserve(bytes.size());
        for (unsigned char b : bytes) out.items.push_back(Value::from_uint(b));
        for (;;) {
            Value item;
            // Elements get the array's depth; only a nested bracket raises it.
            if (!value(item, depth)) return false;
            out.items.push_back(std::move(item));
            skip_ws();
            if (eof()) return err_here("EOF while parsing a list");
            char c = s_[i_];
            if (c == ']') {
                ++i_;
                return true;
            }
            if (c != ',') return err_peek("expected `,` or `]`");
            ++i_;
            skip_ws();
            // After a comma the next byte must start a value, so a `]` there is reported at that
            // bracket as a trailing comma.
            if (!eof() && s_[i_] == ']') return err_peek("trailing comma");
        }
    }

    // Members are kept in text order with duplicate keys included; read_record in read.cpp decides
    // what a repeated key means.
    bool object(Value& out, int depth) {
        skip_ws();
        if (eof()) return err_here("EOF while parsing an object");
        if (s_[i_] == '}') {
            ++i_;
            return true;
        }
        for (;;) {
            skip_ws();
            if (eof()) return err_here("EOF while parsing an object");
            if (s_[i_] != '"') return err_peek("key must be a string");
            ++i_;
            std::string key;
            if (!string(key)) return false;
            skip_ws();
            if (eof()) return err_here("EOF while parsing an object");
            if (s_[i_] != ':') return err_peek("expected `:`");
            ++i_;
            Value v;
            if (!value(v, depth)) return false;
            out.members.emplace_back(std::move(key), std::move(v));
            skip_ws();
            if (eof()) return err_here("EOF while parsing an object");
            char c = s_[i_];
            if (c == '}') {
                ++i_;
                return true;
            }
            if (c != ',') return err_peek("expected `,` or `}`");
            ++i_;
            skip_ws();
            if (!eof() && s_[i_] == '}') return err_peek("trailing comma");
        }
    }

    // Encodes a code point as 1 to 4 UTF-8 bytes by range, e.g. 0xE9 is below 0x800 and becomes
    // 0xC3 0xA9.
    static void put_utf8(std::string& o, std::uint32_t cp) {
        if (cp < 0x80) {
            o += static_cast<char>(cp);
        } else if (cp < 0x800) {
            o += static_cast<char>(0xC0 | (cp >> 6));
            o += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            o += static_cast<char>(0xE0 | (cp >> 12));
            o += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            o += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            o += static_cast<char>(0xF0 | (cp >> 18));
            o += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            o += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            o += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Reads exactly four hex digits of either case, most significant first. A bad digit is
    // reported at its own column because i_ has already passed it.
    bool hex4(std::uint32_t& out) {
        out = 0;
        for (int k = 0; k < 4; ++k) {
            if (eof()) return err_here("EOF while parsing a string");
            char c = s_[i_++];
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return err_here("invalid escape");
            out = out * 16 + static_cast<std::uint32_t>(d);
        }
        return true;
    }

    // Length of a valid UTF-8 sequence starting at i_, or 0.
    std::size_t utf8_len() const {
        auto b = [&](std::size_t k) { return static_cast<unsigned char>(s_[i_ + k]); };
        unsigned char c = b(0);
        std::size_t n;
        std::uint32_t cp;
        if (c < 0x80) return 1;
        if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
        else return 0;
        // A sequence cut off by the end of the text is invalid.
        if (i_ + n > s_.size()) return 0;
        for (std::size_t k = 1; k < n; ++k) {
            if ((b(k) & 0xC0) != 0x80) return 0;
            cp = (cp << 6) | (b(k) & 0x3F);
        }
        if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return 0;
        return n;
    }

    // Escapes are decoded, and other bytes are copied unchanged once utf8_len accepts them.
    bool string(std::string& out) {
        for (;;) {
            if (eof()) return err_here("EOF while parsing a string");
            unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c == '\\') {
                ++i_;
                if (eof()) return err_here("EOF while parsing a string");
                char e = s_[i_++];
                switch (e) {
                    case '"': out += '"'; break;
                    case '\\': out += '\\'; break;
                    case '/': out += '/'; break;
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    case 'u': {
                        std::uint32_t cp;
                        if (!hex4(cp)) return false;
                        // A low surrogate with no high one before it is refused.
                        if (cp >= 0xDC00 && cp <= 0xDFFF)
                            return err_here("lone leading surrogate in hex escape");
                        if (cp >= 0xD800 && cp <= 0xDBFF) {
                            if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
                                if (eof()) return err_here("EOF while parsing a string");
                                return err_here("unexpected end of hex escape");
                            }
                            i_ += 2;
                            std::uint32_t lo;
                            if (!hex4(lo)) return false;
                            if (lo < 0xDC00 || lo > 0xDFFF)
                                return err_here("lone leading surrogate in hex escape");
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                        }
                        put_utf8(out, cp);
                        break;
                    }
                    default: return err_here("invalid escape");
                }
                continue;
            }
            // Raw bytes below 0x20 must be escaped. i_ steps over the byte so the column names it.
            if (c < 0x20) {
                ++i_;
                return err_here("control character (\\u0000-\\u001F) found while parsing a string");
            }
            std::size_t n = utf8_len();
            if (n == 0) {
                ++i_;
                return err_here("invalid unicode code point");
            }
            out.append(s_.substr(i_, n));
            i_ += n;
        }
    }

    // First checks the whole span against the JSON number grammar, then converts it in one call.
    bool number(Value& out) {
        std::size_t start = i_;
        bool negative = false;
        if (s_[i_] == '-') {
            negative = true;
            ++i_;
        }
        if (eof()) return err_here("EOF while parsing a value");
        char c = s_[i_];
        // A leading zero may not be followed by a digit, so "01" fails at the 1, column 2.
        if (c == '0') {
            ++i_;
            if (!eof() && s_[i_] >= '0' && s_[i_] <= '9') return err_peek("invalid number");
        } else if (c >= '1' && c <= '9') {
            while (!eof() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        } else {
            return err_peek("invalid number");
        }
        // A fraction or an exponent makes the text non-integral, even in "1.0" or "1e2".
        bool integral = true;
        if (!eof() && s_[i_] == '.') {
            integral = false;
            ++i_;
            if (eof()) return err_here("EOF while parsing a value");
            if (!(s_[i_] >= '0' && s_[i_] <= '9')) return err_peek("invalid number");
            while (!eof() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        }
        if (!eof() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            integral = false;
            ++i_;
            if (!eof() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (eof()) return err_here("EOF while parsing a value");
            if (!(s_[i_] >= '0' && s_[i_] <= '9')) return err_peek("invalid number");
            while (!eof() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        }
        std::string_view text = s_.substr(start, i_ - start);
        const char* first = text.data();
        const char* last = text.data() + text.size();
        out = Value();
        // Integral text becomes Int when it has a minus sign and UInt otherwise. Text that does
        // not fit 64 bits, such as 18446744073709551616, falls through to the double path.
        if (integral) {
            if (negative) {
                std::int64_t v = 0;
                if (std::from_chars(first, last, v).ec == std::errc()) {
                    out = Value::from_int(v);
                    // The source text is kept with the number for every numeric kind.
                    out.text = std::string(text);
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                if (std::from_chars(first, last, v).ec == std::errc()) {
                    out = Value::from_uint(v);
                    out.text = std::string(text);
                    return true;
                }
            }
        }
        double d = 0;
        auto r = std::from_chars(first, last, d);
        // from_chars reports both overflow and underflow as result_out_of_range, so the text
        // decides which one happened. An exponent with a minus or a leading "0." means underflow:
        // 1e-400 becomes 0.0, while 1e400 fails at the end of the number.
        if (r.ec == std::errc::result_out_of_range) {
            // Too small underflows to zero; too large is an error.
            bool tiny = text.find("e-") != std::string_view::npos ||
                        text.find("E-") != std::string_view::npos ||
                        text.substr(negative ? 1 : 0, 2) == "0.";
            if (!tiny) return err_here("number out of range");
            // The sign survives, so -1e-400 yields -0.0.
            d = negative ? -0.0 : 0.0;
        }
        out = Value::from_double(d);
        out.text = std::string(text);
        return true;
    }
};

}  // namespace

// A fresh Parser per call, so nothing carries over between texts.
Result<Value> parse(std::string_view text) { return Parser(text).run(); }

}  // namespace ulvaro::json
