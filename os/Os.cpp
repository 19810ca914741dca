#include "os/Os.h"

namespace gadr {

namespace {
// Constant-initialised, so it is valid while the module's static objects are
// being constructed.
Os* installed = nullptr;
}  // namespace

Os& os() { return installed != nullptr ? *installed : platformOs(); }

void useOs(Os* replacement) { installed = replacement; }

}  // namespace gadr
