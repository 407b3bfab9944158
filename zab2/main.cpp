/*
 * Runs ZAB2's main line under the record layer, returning its status.
 */
#include "common/records/io.h"
#include "zab2/driver.h"

int main() { return rec::run_program(zab2::zab2_main); }
