// Reading a spectral result file for the picture: the shared reader with a
// text unit, so that fields the writer filled are kept as fills and left out
// of the picture, and the labels are taken; reports name RDPLOT and ZABPLOT.
#include "zabplot/spectral.h"

#include "common/records/io.h"

namespace zabplot {

zab::BandCount RDPLOT(int LUNTXT, int LUNNUM, Spectral& S) {
    rec::Routine routine("RDPLOT");
    return zab::read_dft(LUNNUM, LUNTXT, S);
}

}  // namespace zabplot
