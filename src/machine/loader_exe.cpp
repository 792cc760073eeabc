// MZ .EXE images.
#include "loader.h"

namespace dospc {

uint16_t load_exe(Machine&, const std::vector<uint8_t>&, uint16_t, uint16_t&, uint16_t&, Regs&) { return 11; }

}  // namespace dospc
