// The Kivodex program.
#include "host/run_app.hpp"

int main(int argc, char** argv) { return kivo::run_app(argc, argv); }
