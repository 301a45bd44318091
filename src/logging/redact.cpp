#include "logging/redact.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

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
    kStartsClient = 64,  // first byte of a client's name, or of a path to one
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
        if (std::string_view("acdhmnprsy/.").find(static_cast<char>(c)) != std::string_view::npos)
            v |= kStartsClient;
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

// Clients that take a password or token among their words.
enum class Client { None, Docker, Curl, Redis, Htpasswd, Aws, ConfigSet };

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
        if (ends_command(c)) {
            command_ = Command::None;
            client_ = Client::None;
        }
        const bool word_start = i == 0 || ends_shell_word(s_[i - 1]) || s_[i - 1] == '(' ||
                                s_[i - 1] == '"' || s_[i - 1] == '\'';
        // Words matter only inside a client's command line or as one of the
        // client names.
        if (word_start &&
            (command_ != Command::None || client_ != Client::None || has_class(c, kStartsClient)))
            if (Found f = command_word(i); f.kind != Found::Kind::None) return f;
        if (c == ':' && s_.substr(i, 3) == "://") return url_password(i + 3);
        const char first = lower(c);
        const bool may_start_keyword = first == 'a' || first == 't' || first == 'p' || first == 's';
        const bool after_boundary = i == 0 || !is_ascii_alnum(s_[i - 1]);
        if (after_boundary)
            if (Found f = token_shape(i); f.kind != Found::Kind::None) return f;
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
        if (upper) {
            for (std::string_view w : kUpperSuffixes)
                if (name.ends_with(w)) return w;
            // An environment variable named after a service's key (STRIPE_KEY).
            if (name.size() > 4 && name.ends_with("_KEY")) return "key";
        }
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
        // A word may start again inside a word ("$(mysql"): its end is found
        // once, so a run of such starts costs no more than the word.
        const bool whole = i >= word_end_;
        if (whole) {
            word_end_ = i;
            while (word_end_ < s_.size() && !ends_shell_word(s_[word_end_])) ++word_end_;
        }
        const std::size_t end = word_end_;
        const std::string_view word = s_.substr(i, end - i);
        // A client's words are counted whole; one that starts inside a word
        // ("-u" in "'-u'") is part of the word before.
        if (client_ != Client::None) return whole ? client_word(i, word) : Found{};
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
        // Client names are short; a long word is no client's.
        if (word.size() > kLongestProgramPath) return {};
        const std::string_view program = word.substr(word.rfind('/') + 1);  // also /usr/bin/mysql
        if (program == "sshpass") command_ = Command::SshpassOptions;
        for (std::string_view client : kGluedPasswordClients)
            if (program == client) command_ = Command::GluedPassword;
        for (const auto& [name, client] : kClients)
            if (program == name) start_client(client);
        return {};
    }

    void start_client(Client client) {
        client_ = client;
        next_ = Next::Nothing;
        subcommands_ = 0;
        positional_ = 0;
        flag_b_ = flag_n_ = key_secret_ = false;
    }

    // The words after a client's name. Subcommands come first where the
    // client has them ("docker login", "aws configure set", "npm config set").
    Found client_word(std::size_t i, std::string_view word) {
        const Next next = std::exchange(next_, Next::Nothing);
        if (next == Next::Secret) return shell_value(i);
        if (next == Next::UserPassword) return after_colon(i);
        if (next == Next::Skip) return {};
        const bool option = word.size() > 1 && word[0] == '-';
        switch (client_) {
            case Client::Docker:
                if (subcommands_ == 0) {
                    if (word == "login")
                        ++subcommands_;
                    else if (!option)
                        client_ = Client::None;
                    return {};
                }
                if (word == "-p" || word == "--password") next_ = Next::Secret;
                if (word.starts_with("--password=")) return shell_value(i + 11);
                if (word.size() > 2 && word.starts_with("-p")) return shell_value(i + 2);
                return {};
            case Client::Curl:
                if (word == "-u" || word == "--user" || word == "-U" || word == "--proxy-user")
                    next_ = Next::UserPassword;
                if (word.starts_with("--user=")) return after_colon(i + 7);
                if (word.starts_with("--proxy-user=")) return after_colon(i + 13);
                if (word.size() > 2 && (word.starts_with("-u") || word.starts_with("-U")))
                    return after_colon(i + 2);
                return {};
            case Client::Redis:
                if (word == "-a" || word == "--pass") next_ = Next::Secret;
                return {};
            case Client::Htpasswd:
                if (option && word[1] != '-') {
                    if (word == "-C" || word == "-r") next_ = Next::Skip;  // cost, rounds
                    flag_b_ = flag_b_ || word.find('b') != std::string_view::npos;
                    flag_n_ = flag_n_ || word.find('n') != std::string_view::npos;
                    return {};
                }
                // [-n] [file] user password: the password is the last word.
                if (flag_b_ && ++positional_ == (flag_n_ ? 2 : 3)) return shell_value(i);
                return {};
            case Client::Aws:
            case Client::ConfigSet: return config_set_word(i, word, option);
            case Client::None: break;
        }
        return {};
    }

    // "aws configure set NAME VALUE", "npm config set NAME VALUE" or NAME=VALUE.
    Found config_set_word(std::size_t i, std::string_view word, bool option) {
        const bool aws = client_ == Client::Aws;
        if (option) {
            if (aws && (word == "--profile" || word == "--region")) next_ = Next::Skip;
            return {};
        }
        if (subcommands_ < 2) {
            const std::string_view expected =
                subcommands_ == 0 ? (aws ? "configure" : "config") : std::string_view("set");
            if (word == expected)
                ++subcommands_;
            else
                client_ = Client::None;
            return {};
        }
        ++positional_;
        if (positional_ == 1) {
            const std::size_t eq = aws ? std::string_view::npos : word.find('=');
            key_secret_ = secret_setting(word.substr(0, eq));
            if (eq != std::string_view::npos && key_secret_) return shell_value(i + eq + 1);
            return {};
        }
        if (positional_ == 2 && key_secret_) return shell_value(i);
        return {};
    }

    // A setting that holds a secret: aws_secret_access_key,
    // "//registry.example.com/:_authToken", _auth, _password.
    static bool secret_setting(std::string_view key) {
        const std::size_t cut = key.find_last_of(":/");
        const std::string_view last = cut == std::string_view::npos ? key : key.substr(cut + 1);
        return last == "_auth" || secret_word(last).has_value();
    }

    // "user:password": the part after the first colon; nothing without one.
    Found after_colon(std::size_t pos) const {
        Found f = shell_value(pos);
        if (f.kind != Found::Kind::Value) return {};
        for (std::size_t k = f.value.start; k < f.value.end; ++k)
            if (s_[k] == ':') return {Found::Kind::Value, {k + 1, f.value.end}, pos + 1};
        return {};
    }

    // Well-known token shapes standing on their own: the part after the
    // vendor's prefix is replaced.
    Found token_shape(std::size_t i) const {
        switch (s_[i]) {
            case 'g':
                if (has_prefix(i, "github_pat_")) return token_body(i + 11, 22, kTokenUnderscore);
                if (s_.substr(i, 2) == "gh" && i + 3 < s_.size() && s_[i + 3] == '_' &&
                    std::string_view("pousr").find(s_[i + 2]) != std::string_view::npos)
                    return token_body(i + 4, 20, kTokenAlnum);
                return {};
            case 's':
                if (has_prefix(i, "sk_live_") || has_prefix(i, "sk_test_"))
                    return token_body(i + 8, 10, kTokenAlnum);
                if (has_prefix(i, "sk-")) return token_body(i + 3, 20, kTokenDash);
                if (has_prefix(i, "s.")) return exact_token(i + 2, 24);
                return {};
            case 'r':
                if (has_prefix(i, "rk_live_") || has_prefix(i, "rk_test_"))
                    return token_body(i + 8, 10, kTokenAlnum);
                return {};
            case 'h':
                if (has_prefix(i, "hvs.") || has_prefix(i, "hvb."))
                    return token_body(i + 4, 20, kTokenDash);
                return {};
            case 'x':
                if (has_prefix(i, "xox") && i + 4 < s_.size() && s_[i + 4] == '-' &&
                    std::string_view("abposr").find(s_[i + 3]) != std::string_view::npos)
                    return token_body(i + 5, 10, kTokenDash);
                return {};
            case 'A':
                if (has_prefix(i, "AKIA") || has_prefix(i, "ASIA")) return aws_key_id(i + 4);
                return {};
            case '-': return private_key(i);
            default: return {};
        }
    }

    bool has_prefix(std::size_t i, std::string_view prefix) const {
        return s_.substr(i, prefix.size()) == prefix;
    }

    enum TokenChars { kTokenAlnum, kTokenUnderscore, kTokenDash };

    static bool token_char(char c, TokenChars kind) {
        if (is_ascii_alnum(c)) return true;
        if (c == '_') return kind != kTokenAlnum;
        return c == '-' && kind == kTokenDash;
    }

    // At least `min` token characters from pos, then no letter or digit. A
    // body with hyphens also holds a digit, unlike hyphenated words
    // (sk-learn-whatever).
    Found token_body(std::size_t pos, std::size_t min, TokenChars kind) const {
        std::size_t end = pos;
        bool digit = false;
        for (; end < s_.size() && token_char(s_[end], kind); ++end)
            digit = digit || (s_[end] >= '0' && s_[end] <= '9');
        if (end - pos < min || (kind == kTokenDash && !digit)) return {};
        return {Found::Kind::Value, {pos, end}, pos + 1};
    }

    // Exactly `count` letters and digits from pos.
    Found exact_token(std::size_t pos, std::size_t count) const {
        std::size_t end = pos;
        while (end < s_.size() && end - pos <= count && is_ascii_alnum(s_[end])) ++end;
        if (end - pos != count) return {};
        return {Found::Kind::Value, {pos, end}, pos + 1};
    }

    // AKIA and 16 capitals or digits.
    Found aws_key_id(std::size_t pos) const {
        std::size_t end = pos;
        while (end < s_.size() && end - pos <= 16 &&
               (is_upper(s_[end]) || (s_[end] >= '0' && s_[end] <= '9')))
            ++end;
        if (end - pos != 16 || (end < s_.size() && is_ascii_alnum(s_[end]))) return {};
        return {Found::Kind::Value, {pos, end}, pos + 1};
    }

    // "-----BEGIN <kind> PRIVATE KEY-----", then the key up to its END line
    // or the end of the text.
    Found private_key(std::size_t i) const {
        constexpr std::string_view kBegin = "-----BEGIN ", kDashes = "-----";
        if (!has_prefix(i, kBegin)) return {};
        const std::size_t label = i + kBegin.size();
        const std::size_t close = s_.substr(label, kLongestKeyLabel).find(kDashes);
        if (close == std::string_view::npos || !s_.substr(label, close).ends_with("PRIVATE KEY"))
            return {};
        const std::size_t start = label + close + kDashes.size();
        std::size_t end = s_.find("-----END", start);
        if (end == std::string_view::npos) end = s_.size();
        if (end == start) return {};
        return {Found::Kind::Value, {start, end}, start};
    }

    static constexpr std::size_t kLongestProgramPath = 64;
    static constexpr std::size_t kLongestKeyLabel = 48;

    Found shell_value(std::size_t pos) const {
        if (pos >= s_.size() || ends_shell_word(s_[pos])) return {};
        const char c = s_[pos];
        if (c == '"' || c == '\'') return value_at(pos);
        Span v{pos, pos};
        while (v.end < s_.size() && !ends_shell_word(s_[v.end])) ++v.end;
        return {Found::Kind::Value, v, pos + 1};
    }

    enum class Command { None, SshpassOptions, SshpassOptionArgument, SshpassValue, GluedPassword };
    enum class Next { Nothing, Secret, UserPassword, Skip };
    static constexpr std::pair<std::string_view, Client> kClients[] = {
        {"docker", Client::Docker},   {"podman", Client::Docker},     {"curl", Client::Curl},
        {"redis-cli", Client::Redis}, {"htpasswd", Client::Htpasswd}, {"aws", Client::Aws},
        {"npm", Client::ConfigSet},   {"pnpm", Client::ConfigSet},    {"yarn", Client::ConfigSet},
    };

    std::string_view s_;
    Command command_ = Command::None;
    Client client_ = Client::None;
    Next next_ = Next::Nothing;
    int subcommands_ = 0;
    int positional_ = 0;
    bool flag_b_ = false, flag_n_ = false, key_secret_ = false;
    std::size_t word_end_ = 0;
};

}  // namespace

std::string redact_secrets(std::string_view text) {
    // One pass from left to right: the time grows with the text alone, not
    // with the number of secrets in it.
    return Scanner(text).run();
}

}  // namespace ulvaro::logging
