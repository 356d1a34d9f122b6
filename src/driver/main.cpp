#include "driver/run_conversion.h"

int main(int argc, char** argv) { return velmorn::run_conversion(argc, argv); }
