#pragma once
// What a delivery's answer says, read off the page's value: the running total
// of output bytes its consumer has finished with, alone or as {consumed,
// window} with the bytes it would have in hand at most. The shell reads a
// script call's result this way, and the page extension the page's answer.
#include <jsc/jsc.h>

#include <cmath>

namespace ulvaro::shell {

// -1: no total said; 0: no window said.
struct AnswerValue {
    double consumed = -1;
    double window = 0;
};

inline double answer_count(JSCValue* v, double none) {
    if (!v || !jsc_value_is_number(v)) return none;
    const double n = jsc_value_to_double(v);
    return n >= 0 && std::isfinite(n) ? n : none;
}

inline AnswerValue read_answer_value(JSCValue* v) {
    if (v && jsc_value_is_number(v)) return {answer_count(v, -1), 0};
    if (!v || !jsc_value_is_object(v) || jsc_value_is_array(v)) return {};
    JSCValue* consumed = jsc_value_object_get_property(v, "consumed");
    JSCValue* window = jsc_value_object_get_property(v, "window");
    const AnswerValue a{answer_count(consumed, -1), answer_count(window, 0)};
    g_clear_object(&consumed);
    g_clear_object(&window);
    return a;
}

}  // namespace ulvaro::shell
