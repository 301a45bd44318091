#include "app/run.hpp"

int main(int argc, char** argv) { return ulvaro::run(argc, argv); }
