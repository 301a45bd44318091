#include "logging/redact.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace ulvaro::logging {
namespace {

// Order only breaks ties between keywords starting at the same byte.
constexpr std::array<std::string_view, 8> kKeywords = {
    "api_key", "api-key", "api key", "apikey", "token", "password", "passphrase", "secret",
};

// Words that make a name a secret's name when they are one of its parts
// (AWS_SECRET_ACCESS_KEY, DB_PASS, dbPassword, "password"), given a value
// with "=" or ":".
constexpr std::array<std::string_view, 9> kNameParts = {
    "token", "password", "passphrase", "secret",        "passwd",
    "pass",  "apikey",   "privatekey", "authorization",
};
// Two parts that name a secret together (private_key, api-key).
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kNamePairs = {{
    {"api", "key"},
    {"private", "key"},
}};
// An upper-case name may glue a word to its end (PGPASSWORD, GHTOKEN).
constexpr std::array<std::string_view, 5> kUpperSuffixes = {
    "PASSWORD", "PASSWD", "PASSPHRASE", "TOKEN", "SECRET",
};
// Database clients that take the password glued to -p.
constexpr std::array<std::string_view, 5> kGluedPasswordClients = {
    "mysql", "mysqldump", "mysqladmin", "mariadb", "mariadb-dump",
};

// Byte classes, looked up once per byte on the scan's hot path.
enum : std::uint8_t {
    kAlnum = 1,
    kName = 2,       // a part of a name: letters, digits, "_", "-", "."
    kSeparator = 4,  // between a keyword and its value
    kEndsBare = 8,   // ends a bare value
    kEndsCommand = 16,
    kEndsShellWord = 32,
};

constexpr std::array<std::uint8_t, 256> kClasses = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        std::uint8_t v = 0;
        if (alnum) v |= kAlnum | kName;
        if (c == '_' || c == '-' || c == '.') v |= kName;
        if (c == '\t' || c == ' ' || c == ':' || c == '=') v |= kSeparator;
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == ',' || c == ']' ||
            c == '}')
            v |= kEndsBare;
        if (c == ';' || c == '|' || c == '&' || c == '\n') v |= kEndsCommand | kEndsShellWord;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f') v |= kEndsShellWord;
        t[static_cast<std::size_t>(c)] = v;
    }
    return t;
}();

bool has_class(char c, std::uint8_t cls) {
    return (kClasses[static_cast<unsigned char>(c)] & cls) != 0;
}
bool is_ascii_alnum(char c) {
    return has_class(c, kAlnum);
}
bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}
char lower(char c) {
    return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
bool is_name_char(char c) {
    return has_class(c, kName);
}
bool is_separator(char c) {
    return has_class(c, kSeparator);
}
bool ends_bare_value(char c) {
    return has_class(c, kEndsBare);
}
bool ends_command(char c) {
    return has_class(c, kEndsCommand);
}
bool ends_shell_word(char c) {
    return has_class(c, kEndsShellWord);
}
bool equals_lower(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != word[i]) return false;
    return true;
}

struct Span {
    std::size_t start = 0;
    std::size_t end = 0;  // empty when start == end
};

// What a rule found at a position: the value to replace, or that the text
// ends in separators (nothing more can be redacted), or nothing.
struct Found {
    enum class Kind { None, Value, Stop } kind = Kind::None;
    Span value;
    std::size_t resume = 0;  // where the scan goes on when the value is empty
};

class Scanner {
public:
    explicit Scanner(std::string_view text) : s_(text) {}

    std::string run() {
        std::string out;
        std::size_t copied = 0;
        std::size_t i = 0;
        while (i < s_.size()) {
            Found f = at(i);
            if (f.kind == Found::Kind::Stop) break;
            if (f.kind == Found::Kind::None) {
                // Nothing starts between two letters or digits.
                ++i;
                while (i < s_.size() && is_ascii_alnum(s_[i]) && is_ascii_alnum(s_[i - 1])) ++i;
                continue;
            }
            if (f.value.end > f.value.start) {
                out.append(s_.substr(copied, f.value.start - copied)).append(kRedacted);
                copied = i = f.value.end;
            } else {
                i = f.resume;
            }
        }
        if (copied == 0) return std::string(s_);
        out.append(s_.substr(copied));
        return out;
    }

private:
    Found at(std::size_t i) {
        const char c = s_[i];
        if (ends_command(c)) command_ = Command::None;
        const bool word_start = i == 0 || ends_shell_word(s_[i - 1]) || s_[i - 1] == '(' ||
                                s_[i - 1] == '"' || s_[i - 1] == '\'';
        // Words matter only inside a client's command line or as one of the
        // client names (s..., m..., or a path).
        if (word_start &&
            (command_ != Command::None || c == 's' || c == 'm' || c == '/' || c == '.')) {
            if (Found f = command_word(i); f.kind != Found::Kind::None) return f;
        }
        if (c == ':' && s_.substr(i, 3) == "://") return url_password(i + 3);
        const char first = lower(c);
        const bool may_start_keyword = first == 'a' || first == 't' || first == 'p' || first == 's';
        const bool after_boundary = i == 0 || !is_ascii_alnum(s_[i - 1]);
        if (may_start_keyword && after_boundary)
            for (std::string_view kw : kKeywords)
                if (keyword_at(i, kw)) return value_after(i + kw.size());
        if (is_name_char(c) && (i == 0 || !is_name_char(s_[i - 1]))) return secret_name(i);
        return {};
    }

    bool keyword_at(std::size_t i, std::string_view kw) const {
        const std::size_t end = i + kw.size();
        if (end >= s_.size()) return false;
        for (std::size_t k = 0; k < kw.size(); ++k)
            if (lower(s_[i + k]) != kw[k]) return false;
        return is_separator(s_[end]);
    }

    // After a keyword: separators, then a quoted or a bare value.
    Found value_after(std::size_t pos) const {
        while (pos < s_.size() && is_separator(s_[pos])) ++pos;
        if (pos >= s_.size()) return {Found::Kind::Stop, {}, 0};
        return value_at(pos);
    }

    Found value_at(std::size_t pos) const {
        const char c = s_[pos];
        Span v;
        if (c == '"' || c == '\'') {
            v.start = pos + 1;
            v.end = s_.find(c, v.start);
            if (v.end == std::string_view::npos) v.end = s_.size();
        } else {
            v.start = v.end = pos;
            while (v.end < s_.size() && !ends_bare_value(s_[v.end])) ++v.end;
        }
        return {Found::Kind::Value, v, pos + 1};
    }

    // A name made of parts (split at "_", "-", "." and lower-to-upper case
    // changes) that holds a secret word, then "=" or ":".
    Found secret_name(std::size_t i) const {
        std::size_t end = i;
        while (end < s_.size() && is_name_char(s_[end])) ++end;
        std::size_t pos = end;
        if (pos < s_.size() && (s_[pos] == '"' || s_[pos] == '\'')) ++pos;
        while (pos < s_.size() && (s_[pos] == ' ' || s_[pos] == '\t')) ++pos;
        if (pos >= s_.size() || (s_[pos] != '=' && s_[pos] != ':')) return {};
        const std::string_view name = s_.substr(i, end - i);
        const auto word = secret_word(name);
        if (!word) return {};
        Found f = value_after(pos);
        if (*word == "authorization" && f.kind == Found::Kind::Value) return past_scheme(f);
        return f;
    }

    static std::optional<std::string_view> secret_word(std::string_view name) {
        std::string_view previous;
        std::size_t start = 0;
        for (std::size_t k = 0; k <= name.size(); ++k) {
            const bool split = k == name.size() || name[k] == '_' || name[k] == '-' ||
                               name[k] == '.' ||
                               (k > start && is_lower(name[k - 1]) && is_upper(name[k]));
            if (!split) continue;
            const std::string_view part = name.substr(start, k - start);
            for (std::string_view w : kNameParts)
                if (equals_lower(part, w)) return w;
            for (const auto& [first, second] : kNamePairs)
                if (equals_lower(previous, first) && equals_lower(part, second)) return second;
            if (!part.empty()) previous = part;
            start = (k < name.size() && (name[k] == '_' || name[k] == '-' || name[k] == '.'))
                        ? k + 1
                        : k;
        }
        bool upper = true;
        for (char c : name) upper = upper && !is_lower(c);
        if (upper)
            for (std::string_view w : kUpperSuffixes)
                if (name.ends_with(w)) return w;
        return std::nullopt;
    }

    // "Authorization: Bearer <credential>": the credential is the secret.
    Found past_scheme(Found f) const {
        const Span scheme = f.value;
        if (scheme.start == 0 || s_[scheme.start - 1] == '"' || s_[scheme.start - 1] == '\'')
            return f;
        for (std::size_t k = scheme.start; k < scheme.end; ++k)
            if (!is_ascii_alnum(s_[k]) && s_[k] != '-') return f;
        std::size_t pos = scheme.end;
        if (pos >= s_.size() || s_[pos] != ' ') return f;
        while (pos < s_.size() && s_[pos] == ' ') ++pos;
        if (pos >= s_.size() || ends_bare_value(s_[pos])) return f;
        if (s_[pos] == '"' || s_[pos] == '\'') return value_at(pos);
        // Inside a quoted header the credential ends at the closing quote.
        Span v{pos, pos};
        while (v.end < s_.size() && !ends_bare_value(s_[v.end]) && s_[v.end] != '"' &&
               s_[v.end] != '\'')
            ++v.end;
        return {Found::Kind::Value, v, pos + 1};
    }

    // "scheme://user:password@host".
    Found url_password(std::size_t pos) const {
        std::size_t colon = std::string_view::npos;
        for (std::size_t k = pos; k < s_.size(); ++k) {
            const char c = s_[k];
            if (c == '@') {
                if (colon == std::string_view::npos || k == colon + 1) return {};
                return {Found::Kind::Value, {colon + 1, k}, 0};
            }
            if (c == '/' || c == '?' || c == '#' || ends_bare_value(c) || ends_command(c) ||
                c == '"' || c == '\'')
                return {};
            if (c == ':' && colon == std::string_view::npos) colon = k;
        }
        return {};
    }

    // A shell word: a client that takes a password on its command line, or
    // the password option of the client whose arguments follow.
    Found command_word(std::size_t i) {
        std::size_t end = i;
        while (end < s_.size() && !ends_shell_word(s_[end])) ++end;
        const std::string_view word = s_.substr(i, end - i);
        switch (command_) {
            case Command::SshpassValue: command_ = Command::None; return shell_value(i);
            case Command::SshpassOptions:
                if (word == "-p") {
                    command_ = Command::SshpassValue;
                    return {};
                }
                if (word.starts_with("-p")) {
                    command_ = Command::None;
                    return shell_value(i + 2);
                }
                if (word == "-f" || word == "-d" || word == "-P")
                    command_ = Command::SshpassOptionArgument;
                else if (!word.starts_with("-"))
                    command_ = Command::None;  // the program sshpass runs
                return {};
            case Command::SshpassOptionArgument: command_ = Command::SshpassOptions; return {};
            case Command::GluedPassword:
                if (word.size() > 2 && word.starts_with("-p")) return shell_value(i + 2);
                return {};
            case Command::None: break;
        }
        const std::string_view program = word.substr(word.rfind('/') + 1);  // also /usr/bin/mysql
        if (program == "sshpass") command_ = Command::SshpassOptions;
        for (std::string_view client : kGluedPasswordClients)
            if (program == client) command_ = Command::GluedPassword;
        return {};
    }

    Found shell_value(std::size_t pos) const {
        if (pos >= s_.size() || ends_shell_word(s_[pos])) return {};
        const char c = s_[pos];
        if (c == '"' || c == '\'') return value_at(pos);
        Span v{pos, pos};
        while (v.end < s_.size() && !ends_shell_word(s_[v.end])) ++v.end;
        return {Found::Kind::Value, v, pos + 1};
    }

    enum class Command { None, SshpassOptions, SshpassOptionArgument, SshpassValue, GluedPassword };

    std::string_view s_;
    Command command_ = Command::None;
};

}  // namespace

std::string redact_secrets(std::string_view text) {
    // One pass from left to right: the time grows with the text alone, not
    // with the number of secrets in it.
    return Scanner(text).run();
}

}  // namespace ulvaro::logging
