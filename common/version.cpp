#include "common/version.h"

namespace zab {

const char* version() { return ZAB_VERSION; }

}  // namespace zab
