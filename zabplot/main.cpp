/*
 * Hands the command line unchanged to zabplot_main, whose result becomes the process's exit
 * status.
 */
#include "zabplot/plot.h"

int main(int argc, char** argv) { return zabplot::zabplot_main(argc, argv); }
