#pragma once
// Structured events: a level, a target ("ulvaro_lib" or "ulvaro_lib::<module>"),
// a message and named fields. Before logging is initialised events go nowhere.
#include <initializer_list>
#include <string>
#include <string_view>

namespace ulvaro::logging {

enum class Level { Trace, Debug, Info, Warn, Error };

struct Field {
    std::string_view name;
    std::string value;  // written as is, without quotes
};

void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});

inline void trace(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
    event(Level::Trace, t, m, f);
}
inline void debug(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
    event(Level::Debug, t, m, f);
}
inline void info(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
    event(Level::Info, t, m, f);
}
inline void warn(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
    event(Level::Warn, t, m, f);
}
inline void error(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
    event(Level::Error, t, m, f);
}

}  // namespace ulvaro::logging
