#include "plugin/standalone.hpp"

int main(int argc, char** argv) { return drovmere::standalone_main(argc, argv); }
