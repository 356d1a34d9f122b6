/*
 * Passes the program's arguments to run_conversion, whose result becomes the exit status.
 */
#include "driver/command_line.h"

int main(int argc, char** argv) { return velmorn::run_conversion(argc, argv); }
