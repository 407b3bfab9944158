#include <cstdio>
#include <exception>
#include <new>

#include "zabplot/plot.h"

int main(int argc, char** argv) {
    // Each file's run turns an allocation failure into its report; this
    // catches one outside them (the command line), so none ends in an abort.
    try {
        return zabplot::zabplot_main(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("\r\nzabplot: out of memory; nothing more is drawn\r\n", stderr);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "\r\nzabplot: %s; nothing more is drawn\r\n", e.what());
        return 2;
    }
}
