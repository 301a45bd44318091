#include "app/run.hpp"
#include "platform/streams.hpp"

int main(int argc, char** argv) {
    // Before anything can write: a reader of our output that goes away must
    // never end the app.
    ulvaro::platform::ignore_broken_pipes();
    return ulvaro::run(argc, argv);
}
