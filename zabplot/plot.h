// The zabplot command: draws each spectral result file (.DFT) and each zab2
// output file (.ZAB) named on the command line as an SVG picture beside it.
#pragma once

#include <string>

namespace zabplot {

// The name of the picture of the file NAME: the same directory and stem,
// extension .svg for a .DFT and .zab.svg for a .ZAB.
std::string svg_name(const std::string& NAME);

// The text of a picture file: the SVG document DOC (lines separated by
// '\n') with its lines ended by CR LF, as every text file of the system.
std::string picture_file_text(const std::string& DOC);

// Runs the command with its arguments (ARGV[0] is the program). Each file is
// drawn on its own; a file that cannot be read gets the record facility's
// report and the others are still drawn. Exit status: 0 when every picture
// was written, 1 when a picture was not written because its file exists
// (and nothing worse happened), 2 for a file that could not be read, a
// picture that could not be written whole, a command line that names no file
// or a standard output that cannot take the messages; 128 + the signal when
// a signal that ends a run came (the pictures drawn before are whole, the one
// under way is not there).
int zabplot_main(int ARGC, const char* const* ARGV);

}  // namespace zabplot
