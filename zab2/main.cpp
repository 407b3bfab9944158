#include "common/records/io.h"

// Placeholder main line until the program is built.
static void main_line() { rec::stop_text("END ZAB2 PROGRAM", 0); }

int main() { return rec::run_program(main_line); }
