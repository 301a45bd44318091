#include "logging/redact.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

namespace ulvaro::logging {
namespace {

// Order only breaks ties between keywords starting at the same byte.
constexpr std::array<std::string_view, 8> kKeywords = {
    "api_key", "api-key", "api key", "apikey", "token", "password", "passphrase", "secret",
};

// A name part that ends with one of these words names a secret (DB_PASSWORD,
// xpassword, GHTOKEN, myApiKey) when it is given a value with "=" or ":"; a
// part that goes on after the word (tokens, tokenizer, passwords) does not.
constexpr std::array<std::string_view, 7> kNameEndings = {
    "password", "passwd", "passphrase", "secret", "token", "apikey", "privatekey",
};
// Words that name a secret only as a whole part: at a part's end they are
// the ends of ordinary words (bypass).
constexpr std::array<std::string_view, 2> kNameParts = {"pass", "authorization"};
// Two parts that name a secret together (private_key, api-key).
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kNamePairs = {{
    {"api", "key"},
    {"private", "key"},
}};

// Clients that take a password or token among their words.
enum class Client {
    None,
    Login,  // docker, podman, az: "login -p <password>"
    Curl,
    Redis,
    Htpasswd,
    Aws,
    ConfigSet,
    Openssl,
    SshKeygen,
    Zip,
    SevenZip,
    Smb,
    Ldap,
    LdapPasswd,
    Vault,
};

// What a program's name begins: a client whose words are read, or a command
// that takes a password among its options or echoes one into a pipe.
enum class Program { Client, Sshpass, GluedPassword, Echo, Printf };

struct ProgramName {
    std::string_view name;
    Program program;
    Client client = Client::None;
};

// Sorted by name: most words of a text are looked up.
constexpr ProgramName kPrograms[] = {
    {"7z", Program::Client, Client::SevenZip},
    {"7za", Program::Client, Client::SevenZip},
    {"7zr", Program::Client, Client::SevenZip},
    {"aws", Program::Client, Client::Aws},
    {"az", Program::Client, Client::Login},
    {"curl", Program::Client, Client::Curl},
    {"docker", Program::Client, Client::Login},
    {"echo", Program::Echo},
    {"htpasswd", Program::Client, Client::Htpasswd},
    {"ldapadd", Program::Client, Client::Ldap},
    {"ldapcompare", Program::Client, Client::Ldap},
    {"ldapdelete", Program::Client, Client::Ldap},
    {"ldapexop", Program::Client, Client::Ldap},
    {"ldapmodify", Program::Client, Client::Ldap},
    {"ldapmodrdn", Program::Client, Client::Ldap},
    {"ldappasswd", Program::Client, Client::LdapPasswd},
    {"ldapsearch", Program::Client, Client::Ldap},
    {"ldapwhoami", Program::Client, Client::Ldap},
    {"mariadb", Program::GluedPassword},
    {"mariadb-dump", Program::GluedPassword},
    {"mysql", Program::GluedPassword},
    {"mysqladmin", Program::GluedPassword},
    {"mysqldump", Program::GluedPassword},
    {"npm", Program::Client, Client::ConfigSet},
    {"openssl", Program::Client, Client::Openssl},
    {"pnpm", Program::Client, Client::ConfigSet},
    {"podman", Program::Client, Client::Login},
    {"printf", Program::Printf},
    {"redis-cli", Program::Client, Client::Redis},
    {"rpcclient", Program::Client, Client::Smb},
    {"smbclient", Program::Client, Client::Smb},
    {"ssh-keygen", Program::Client, Client::SshKeygen},
    {"sshpass", Program::Sshpass},
    {"unzip", Program::Client, Client::Zip},
    {"vault", Program::Client, Client::Vault},
    {"yarn", Program::Client, Client::ConfigSet},
    {"zip", Program::Client, Client::Zip},
};
static_assert(std::is_sorted(std::begin(kPrograms), std::end(kPrograms),
                             [](const ProgramName& a, const ProgramName& b) {
                                 return a.name < b.name;
                             }));

static_assert(std::all_of(std::begin(kPrograms), std::end(kPrograms), [](const ProgramName& p) {
    return !p.name.empty() && p.name.size() < 16;
}));

// For each first byte, the lengths of the names that begin with it: most
// words are no program's, and this tells so without a comparison.
constexpr std::array<std::uint16_t, 256> kProgramLengths = [] {
    std::array<std::uint16_t, 256> t{};
    for (const ProgramName& p : kPrograms)
        t[static_cast<unsigned char>(p.name[0])] |= static_cast<std::uint16_t>(1u << p.name.size());
    return t;
}();

const ProgramName* find_program(std::string_view name) {
    if (name.empty() || name.size() >= 16 ||
        (kProgramLengths[static_cast<unsigned char>(name[0])] & (1u << name.size())) == 0)
        return nullptr;
    const auto* it =
        std::lower_bound(std::begin(kPrograms), std::end(kPrograms), name,
                         [](const ProgramName& p, std::string_view n) { return p.name < n; });
    return it != std::end(kPrograms) && it->name == name ? it : nullptr;
}

// Byte classes, looked up once per byte on the scan's hot path.
enum : std::uint8_t {
    kAlnum = 1,
    kName = 2,       // a part of a name: letters, digits, "_", "-", "."
    kSeparator = 4,  // between a keyword and its value
    kEndsBare = 8,   // ends a bare value
    kEndsCommand = 16,
    kEndsShellWord = 32,
    kStartsClient = 64,  // first byte of a program's name, or of a path to one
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
        if (c == '/' || c == '.') v |= kStartsClient;
        t[static_cast<std::size_t>(c)] = v;
    }
    for (const ProgramName& p : kPrograms)
        t[static_cast<unsigned char>(p.name[0])] |= kStartsClient;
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
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_blank(char c) {
    return ends_shell_word(c) && !ends_command(c);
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

Found value(std::size_t start, std::size_t end) {
    return {Found::Kind::Value, {start, end}, start + 1};
}

bool ends_with_lower(std::string_view text, std::string_view word) {
    return text.size() >= word.size() && equals_lower(text.substr(text.size() - word.size()), word);
}

// The words of one command from a position on, up to its end.
class Words {
public:
    Words(std::string_view s, std::size_t pos) : s_(s), pos_(pos) {}
    std::optional<std::string_view> next() {
        while (pos_ < s_.size() && is_blank(s_[pos_])) ++pos_;
        if (pos_ >= s_.size() || ends_command(s_[pos_])) return std::nullopt;
        const std::size_t start = pos_;
        while (pos_ < s_.size() && !ends_shell_word(s_[pos_])) ++pos_;
        return s_.substr(start, pos_ - start);
    }

private:
    std::string_view s_;
    std::size_t pos_;
};

std::string_view program_name(std::string_view word) {
    return word.substr(word.rfind('/') + 1);  // also /usr/bin/mysql
}

// Whether the command from pos reads a password on its standard input.
bool reads_password(std::string_view s, std::size_t pos) {
    // sudo's options that take the next word as their argument.
    static constexpr std::string_view kSudoArgumentLetters = "CDghpRrTtUu";
    static constexpr std::array<std::string_view, 8> kSudoArgumentOptions = {
        "--user", "--group", "--prompt",     "--chdir",
        "--host", "--role",  "--other-user", "--close-from",
    };
    Words words(s, pos);
    const auto first = words.next();
    if (!first) return false;
    const std::string_view program = program_name(*first);
    if (program == "chpasswd") return true;
    const bool sudo = program == "sudo";
    if (!sudo && program != "passwd" && program != "docker" && program != "podman") return false;
    while (const auto word = words.next()) {
        if (!sudo) {
            if (*word == "--stdin" || *word == "--password-stdin") return true;
            continue;
        }
        if (*word == "--stdin") return true;
        if (!word->starts_with("-") || *word == "--") return false;  // the command sudo runs
        if (word->starts_with("--")) {
            for (std::string_view option : kSudoArgumentOptions)
                if (*word == option) (void)words.next();
            continue;
        }
        for (std::size_t k = 1; k < word->size(); ++k) {
            if ((*word)[k] == 'S') return true;
            if (kSudoArgumentLetters.find((*word)[k]) == std::string_view::npos) continue;
            if (k + 1 == word->size()) (void)words.next();
            break;  // the rest of the word is the option's argument
        }
    }
    return false;
}

// How a text is read.
struct Reading {
    // A shell's command line: a keyword and a word after a blank are an
    // option and its argument only when the keyword ends an option's name.
    bool command_line = false;
    // The text's end was cut off: a token running into it counts as whole.
    bool cut = false;
    // The text continues a private key block begun before it.
    bool in_private_key = false;
};

class Scanner {
public:
    Scanner(std::string_view text, Reading reading)
        : s_(text),
          command_line_(reading.command_line),
          cut_(reading.cut),
          in_private_key_(reading.in_private_key) {}

    // Every rule inlined into the one loop that every log line runs through.
    [[gnu::flatten]] std::string run() {
        std::size_t i = in_private_key_ ? private_key_rest() : 0;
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
                replace(f.value);
                i = f.value.end;
            } else {
                i = f.resume;
            }
        }
        if (!redacted_) return std::string(s_);
        out_.append(s_.substr(copied_));
        return std::move(out_);
    }

    bool redacted() const { return redacted_; }
    // Whether the text ended inside a private key block.
    bool in_private_key() const { return in_private_key_; }

private:
    void replace(Span v) {
        out_.append(s_.substr(copied_, v.start - copied_)).append(kRedacted);
        copied_ = v.end;
        redacted_ = true;
    }

    // A text that continues a private key block: the block runs on up to
    // its END line, or over the whole text.
    std::size_t private_key_rest() {
        std::size_t end = s_.find(kKeyEnd);
        if (end == std::string_view::npos)
            end = s_.size();
        else
            in_private_key_ = false;
        if (end > 0) replace({0, end});
        return end;
    }

    Found at(std::size_t i) {
        const char c = s_[i];
        if (ends_command(c)) {
            command_ = Command::None;
            client_ = Client::None;
            option_value_ = false;
        }
        const bool word_start =
            !ends_shell_word(c) && (i == 0 || ends_shell_word(s_[i - 1]) || s_[i - 1] == '(' ||
                                    s_[i - 1] == '"' || s_[i - 1] == '\'');
        if (word_start) {
            const bool option_value = std::exchange(option_value_, false);
            // Words matter only inside a client's command line or as one of
            // the client names.
            if (command_ != Command::None || client_ != Client::None || has_class(c, kStartsClient))
                if (Found f = command_word(i); f.kind != Found::Kind::None) return f;
            if (option_value && c != '-' && c != '<' && c != '>') return shell_value(i);
            if (c == '-') secret_option(i);
        }
        if (c == ':' && s_.substr(i, 3) == "://") return url_password(i + 3);
        const char first = lower(c);
        const bool may_start_keyword = first == 'a' || first == 't' || first == 'p' || first == 's';
        const bool after_boundary = i == 0 || !is_ascii_alnum(s_[i - 1]);
        if (after_boundary)
            if (Found f = token_shape(i); f.kind != Found::Kind::None) return f;
        if (may_start_keyword && after_boundary)
            for (std::string_view kw : kKeywords)
                if (keyword_at(i, kw))
                    if (Found f = value_after(i + kw.size()); f.kind != Found::Kind::None) return f;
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

    // After a keyword: separators, then a quoted or a bare value. On a
    // command line blanks alone make no assignment ("kubectl get secret x").
    Found value_after(std::size_t pos) const {
        bool assigned = false;
        for (; pos < s_.size() && is_separator(s_[pos]); ++pos)
            assigned = assigned || s_[pos] == ':' || s_[pos] == '=';
        if (command_line_ && !assigned) return {};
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
        const auto word = secret_word(name, false);
        if (!word) return {};
        Found f = value_after(pos);
        if (*word == "authorization" && f.kind == Found::Kind::Value) return past_scheme(f);
        return f;
    }

    // The secret word a name holds; with `last_only`, only as its last part.
    static std::optional<std::string_view> secret_word(std::string_view name, bool last_only) {
        std::string_view previous;
        std::optional<std::string_view> found;
        std::size_t start = 0;
        for (std::size_t k = 0; k <= name.size(); ++k) {
            const bool split = k == name.size() || name[k] == '_' || name[k] == '-' ||
                               name[k] == '.' ||
                               (k > start && is_lower(name[k - 1]) && is_upper(name[k]));
            if (!split) continue;
            const std::string_view part = name.substr(start, k - start);
            found = part_secret(previous, part);
            if (found && !last_only) return found;
            if (!part.empty()) previous = part;
            start = (k < name.size() && (name[k] == '_' || name[k] == '-' || name[k] == '.'))
                        ? k + 1
                        : k;
        }
        if (last_only) return found;
        bool upper = true;
        for (char c : name) upper = upper && !is_lower(c);
        // An environment variable named after a service's key (STRIPE_KEY).
        if (upper && name.size() > 4 && name.ends_with("_KEY")) return "key";
        return std::nullopt;
    }

    static std::optional<std::string_view> part_secret(std::string_view previous,
                                                       std::string_view part) {
        // Every word below ends in one of these: most parts end otherwise.
        if (part.empty() ||
            std::string_view("destny").find(lower(part.back())) == std::string_view::npos)
            return std::nullopt;
        for (std::string_view w : kNameEndings)
            if (ends_with_lower(part, w)) return w;
        for (std::string_view w : kNameParts)
            if (equals_lower(part, w)) return w;
        // After another part pwd is a password (MYSQL_PWD); alone it is the
        // working directory.
        if (!previous.empty() && equals_lower(part, "pwd")) return "pwd";
        for (const auto& [first, second] : kNamePairs)
            if (equals_lower(previous, first) && equals_lower(part, second)) return first;
        return std::nullopt;
    }

    // "--password x", "--db-passwd x": an option named after a secret takes
    // the next word as its value. A private key option names a key file, and
    // -pass where the password is kept (openssl's "-pass env:PW").
    void secret_option(std::size_t i) {
        std::size_t start = i;
        while (start < s_.size() && s_[start] == '-') ++start;
        std::size_t end = start;
        while (end < s_.size() && is_name_char(s_[end])) ++end;
        if (end == start) return;
        if (end < s_.size() && !ends_shell_word(s_[end]) && s_[end] != '"' && s_[end] != '\'')
            return;  // "--password=x" is a name with its value
        const auto word = secret_word(s_.substr(start, end - start), true);
        option_value_ = word && *word != "private" && *word != "privatekey" && *word != "pass";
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
        // Cut before the "@": what follows the colon may be the password.
        if (cut_ && colon != std::string_view::npos && colon + 1 < s_.size())
            return value(colon + 1, s_.size());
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
        const ProgramName* program = find_program(program_name(word));
        if (!program) return {};
        switch (program->program) {
            case Program::Echo:
            case Program::Printf: return echoed_secret(end, program->program == Program::Echo);
            case Program::Sshpass: command_ = Command::SshpassOptions; break;
            case Program::GluedPassword: command_ = Command::GluedPassword; break;
            case Program::Client: start_client(program->client); break;
        }
        return {};
    }

    // "echo pw | sudo -S ...": the words echoed into a program that reads a
    // password on its standard input.
    Found echoed_secret(std::size_t pos, bool echo) {
        // Every echo of one command looks ahead to the same pipe, once.
        if (pos >= pipe_) {
            pipe_ = pos;
            while (pipe_ < s_.size() && !ends_command(s_[pipe_])) ++pipe_;
            piped_secret_ = pipe_ + 1 < s_.size() && s_[pipe_] == '|' && s_[pipe_ + 1] != '|' &&
                            reads_password(s_, pipe_ + 1);
        }
        if (!piped_secret_) return {};
        Words words(s_, pos);
        std::size_t start = pipe_;
        while (const auto word = words.next()) {
            start = static_cast<std::size_t>(word->data() - s_.data());
            const bool option = word->size() > 1 && (*word)[0] == '-' &&
                                word->find_first_not_of("neE", 1) == std::string_view::npos;
            if (!echo || !option) break;
            start = pipe_;
        }
        std::size_t end = pipe_;
        while (end > start && is_blank(s_[end - 1])) --end;
        if (end == start) return {};
        return value(start, end);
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
        if (next == Next::UserPassword) return after_separator(i, ':');
        if (next == Next::UserPercentPassword) return after_separator(i, '%');
        if (next == Next::PassSource) return pass_source(i);
        if (next == Next::Skip) return {};
        const bool option = word.size() > 1 && word[0] == '-';
        switch (client_) {
            case Client::Login:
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
                if (word.starts_with("--user=")) return after_separator(i + 7, ':');
                if (word.starts_with("--proxy-user=")) return after_separator(i + 13, ':');
                if (word.size() > 2 && (word.starts_with("-u") || word.starts_with("-U")))
                    return after_separator(i + 2, ':');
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
            case Client::Openssl:
                // -k/-K: the key itself; -pass etc. take "pass:<password>".
                if (word == "-pass" || word == "-passin" || word == "-passout")
                    next_ = Next::PassSource;
                return secret_short_option(i, word, "kK", "");
            case Client::SshKeygen: return secret_short_option(i, word, "NP", "NP");  // new, old
            case Client::Zip:
                if (word == "--password") next_ = Next::Secret;
                return secret_short_option(i, word, "P", "P");
            case Client::SevenZip: return secret_short_option(i, word, "", "p");  // -p alone asks
            case Client::Smb:
                if (word == "-U" || word == "--user") next_ = Next::UserPercentPassword;
                if (word.starts_with("--user=")) return after_separator(i + 7, '%');
                if (word.size() > 2 && word.starts_with("-U")) return after_separator(i + 2, '%');
                return {};
            case Client::Ldap: return secret_short_option(i, word, "w", "w");
            case Client::LdapPasswd:
                return secret_short_option(i, word, "was", "was");  // bind, old, new
            case Client::Vault:
                if (subcommands_ == 0) {
                    if (word == "login")
                        ++subcommands_;
                    else if (!option)
                        client_ = Client::None;
                    return {};
                }
                // "vault login [options] <token>"; "-" reads it, and in
                // key=value pairs a secret is found by its name.
                if (option || word == "-" || word.find('=') != std::string_view::npos) return {};
                client_ = Client::None;
                return shell_value(i);
            case Client::None: break;
        }
        return {};
    }

    // A short option that takes a secret: "-w <secret>" for a letter of
    // `separate`, "-w<secret>" for one of `glued`.
    Found secret_short_option(std::size_t i, std::string_view word, std::string_view separate,
                              std::string_view glued) {
        if (word.size() < 2 || word[0] != '-' || word[1] == '-') return {};
        if (word.size() == 2) {
            if (separate.find(word[1]) != std::string_view::npos) next_ = Next::Secret;
            return {};
        }
        if (glued.find(word[1]) != std::string_view::npos) return shell_value(i + 2);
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
        return last == "_auth" || secret_word(last, false).has_value();
    }

    // "user:password" (or "user%password"): the part after the first
    // separator; nothing without one.
    Found after_separator(std::size_t pos, char separator) const {
        Found f = shell_value(pos);
        if (f.kind != Found::Kind::Value) return {};
        for (std::size_t k = f.value.start; k < f.value.end; ++k)
            if (s_[k] == separator) return {Found::Kind::Value, {k + 1, f.value.end}, pos + 1};
        return {};
    }

    // "pass:<password>"; env:, file:, fd: and stdin name where it is kept.
    Found pass_source(std::size_t pos) const {
        Found f = shell_value(pos);
        if (f.kind != Found::Kind::Value || s_.substr(f.value.start, 5) != "pass:") return {};
        f.value.start += 5;
        return f;
    }

    // Well-known token shapes standing on their own: the part after the
    // vendor's prefix is replaced.
    Found token_shape(std::size_t i) {
        switch (s_[i]) {
            case 'g':
                if (has_prefix(i, "github_pat_")) return token_body(i + 11, 22, kUnderscore);
                if (has_prefix(i, "glpat-")) return token_body(i + 6, 20, kBase64Url);
                if (s_.substr(i, 2) == "gh" && i + 3 < s_.size() && s_[i + 3] == '_' &&
                    std::string_view("pousr").find(s_[i + 2]) != std::string_view::npos)
                    return token_body(i + 4, 20, kAlnumOnly);
                return {};
            case 's':
                if (has_prefix(i, "sk_live_") || has_prefix(i, "sk_test_"))
                    return token_body(i + 8, 10, kAlnumOnly);
                if (has_prefix(i, "sk-")) return token_body(i + 3, 20, kBase64Url, true);
                if (has_prefix(i, "s.")) return exact_token(i + 2, 24);
                return {};
            case 'r':
                if (has_prefix(i, "rk_live_") || has_prefix(i, "rk_test_"))
                    return token_body(i + 8, 10, kAlnumOnly);
                return {};
            case 'h':
                if (has_prefix(i, "hvs.") || has_prefix(i, "hvb."))
                    return token_body(i + 4, 20, kBase64Url, true);
                return {};
            case 'x':
                if (has_prefix(i, "xox") && i + 4 < s_.size() && s_[i + 4] == '-' &&
                    std::string_view("abposr").find(s_[i + 3]) != std::string_view::npos)
                    return token_body(i + 5, 10, kBase64Url, true);
                return {};
            case 'A':
                if (has_prefix(i, "AKIA") || has_prefix(i, "ASIA")) return aws_key_id(i + 4);
                if (has_prefix(i, "AIza")) return token_body(i + 4, 30, kBase64Url);
                return {};
            case 'n':
                if (has_prefix(i, "npm_")) return token_body(i + 4, 30, kAlnumOnly);
                return {};
            case 'S':
                if (has_prefix(i, "SG.")) return sendgrid_key(i + 3);
                return {};
            case 'e':
                if (has_prefix(i, "eyJ")) return jwt(i);
                return {};
            case '-': return private_key(i);
            default: return {};
        }
    }

    bool has_prefix(std::size_t i, std::string_view prefix) const {
        return s_.substr(i, prefix.size()) == prefix;
    }

    // Whether a token that ends at `end` was cut there, so that its length
    // or the rest of its shape is unknown.
    bool runs_into_cut(std::size_t end) const { return cut_ && end == s_.size(); }

    enum TokenChars { kAlnumOnly, kUnderscore, kBase64Url };

    static bool token_char(char c, TokenChars kind) {
        if (is_ascii_alnum(c)) return true;
        if (c == '_') return kind != kAlnumOnly;
        return c == '-' && kind == kBase64Url;
    }

    // The end of the run of token characters at pos. Shapes are tried at
    // every "_" and "-" inside a run, so the run's end is found once.
    std::size_t run_end(std::size_t pos, TokenChars kind) {
        Span& run = runs_[kind];
        if (run.start <= pos && pos <= run.end) return run.end;
        std::size_t end = pos;
        while (end < s_.size() && token_char(s_[end], kind)) ++end;
        run = {pos, end};
        return end;
    }

    // Whether [pos, end) of one run holds a digit; found once per run too.
    bool has_digit(std::size_t pos, std::size_t end) {
        if (!(digit_.start <= pos && pos <= digit_.end)) {
            digit_ = {pos, pos};
            while (digit_.end < end && !is_digit(s_[digit_.end])) ++digit_.end;
        }
        return digit_.end < end;
    }

    // At least `min` token characters from pos, then no letter or digit. A
    // body with hyphens also holds a digit, unlike hyphenated words
    // (sk-learn-whatever).
    Found token_body(std::size_t pos, std::size_t min, TokenChars kind, bool needs_digit = false) {
        const std::size_t end = run_end(pos, kind);
        if (end == pos) return {};
        if (!runs_into_cut(end) && (end - pos < min || (needs_digit && !has_digit(pos, end))))
            return {};
        return value(pos, end);
    }

    // Exactly `count` letters and digits from pos.
    Found exact_token(std::size_t pos, std::size_t count) const {
        std::size_t end = pos;
        while (end < s_.size() && end - pos <= count && is_ascii_alnum(s_[end])) ++end;
        if (end - pos != count && !(end > pos && runs_into_cut(end))) return {};
        return value(pos, end);
    }

    // AKIA and 16 capitals or digits.
    Found aws_key_id(std::size_t pos) const {
        std::size_t end = pos;
        while (end < s_.size() && end - pos <= 16 && (is_upper(s_[end]) || is_digit(s_[end])))
            ++end;
        if (end > pos && runs_into_cut(end)) return value(pos, end);
        if (end - pos != 16 || (end < s_.size() && is_ascii_alnum(s_[end]))) return {};
        return value(pos, end);
    }

    // "SG." and two parts of at least 16 characters joined by a dot.
    Found sendgrid_key(std::size_t pos) {
        std::size_t end = run_end(pos, kBase64Url);
        if (!runs_into_cut(end)) {
            if (end - pos < 16 || end == s_.size() || s_[end] != '.') return {};
            const std::size_t second = end + 1;
            end = run_end(second, kBase64Url);
            if (!runs_into_cut(end) && end - second < 16) return {};
        }
        if (end == pos) return {};
        return value(pos, end);
    }

    // A JSON web token, header.payload.signature, the first two being JSON
    // objects in base64 ("eyJ" is how '{"' begins): replaced whole.
    Found jwt(std::size_t i) {
        std::size_t end = run_end(i, kBase64Url);
        for (int dot = 0; dot < 2 && !runs_into_cut(end); ++dot) {
            if (end == s_.size() || s_[end] != '.') return {};
            if (dot == 0 && !has_prefix(end + 1, "eyJ") &&
                !(cut_ && std::string_view("eyJ").starts_with(s_.substr(end + 1))))
                return {};
            end = run_end(end + 1, kBase64Url);
        }
        return value(i, end);
    }

    // "-----BEGIN <kind> PRIVATE KEY-----", then the key up to its END line
    // or the end of the text (where a later text may go on with it).
    Found private_key(std::size_t i) {
        constexpr std::string_view kBegin = "-----BEGIN ", kDashes = "-----";
        if (!has_prefix(i, kBegin)) return {};
        const std::size_t label = i + kBegin.size();
        const std::size_t close = s_.substr(label, kLongestKeyLabel).find(kDashes);
        if (close == std::string_view::npos) return {};
        const std::string_view kind = s_.substr(label, close);
        if (!kind.ends_with("PRIVATE KEY") && !kind.ends_with("PRIVATE KEY BLOCK")) return {};
        const std::size_t start = label + close + kDashes.size();
        std::size_t end = s_.find(kKeyEnd, start);
        if (end == std::string_view::npos) {
            end = s_.size();
            in_private_key_ = true;
        }
        if (end == start) return {};
        return value(start, end);
    }

    static constexpr std::string_view kKeyEnd = "-----END";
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
    enum class Next { Nothing, Secret, UserPassword, UserPercentPassword, PassSource, Skip };

    std::string_view s_;
    const bool command_line_;
    const bool cut_;
    bool in_private_key_;
    std::string out_;
    std::size_t copied_ = 0;
    bool redacted_ = false;
    Command command_ = Command::None;
    Client client_ = Client::None;
    Next next_ = Next::Nothing;
    int subcommands_ = 0;
    int positional_ = 0;
    bool flag_b_ = false, flag_n_ = false, key_secret_ = false;
    bool option_value_ = false;  // the next word is a secret option's value
    std::size_t word_end_ = 0;
    std::size_t pipe_ = 0;  // where the command of the last echo ends
    bool piped_secret_ = false;
    std::array<Span, 3> runs_{Span{1, 0}, Span{1, 0}, Span{1, 0}};  // none cached yet
    Span digit_{1, 0};
};

}  // namespace

std::string redact_secrets(std::string_view text) {
    // One pass from left to right: the time grows with the text alone, not
    // with the number of secrets in it.
    return Scanner(text, {}).run();
}

bool command_holds_secret(std::string_view command) {
    Scanner scanner(command, {.command_line = true});
    (void)scanner.run();
    return scanner.redacted();
}

std::string LineRedactor::redact(std::string_view line, bool cut) {
    Scanner scanner(line, {.cut = cut, .in_private_key = in_private_key_});
    std::string out = scanner.run();
    in_private_key_ = scanner.in_private_key();
    return out;
}

}  // namespace ulvaro::logging
