/*
 * Runs the driver through the record library, returning its exit status.
 */
#include "common/records/io.h"
#include "zab4/driver.h"

int main() { return rec::run_program(zab4::zab4_main); }
