// TV4DEMLZ.EXE, the demo's archive program: TV4DEMLZ /e<directory> unpacks the archive that
// follows the program in its own file into that directory.
#include "archiver.h"
#include "platform/platform.h"

// Nothing is allocated and no program is started, so the memory block stays as DOS gave it.
extern "C" void program_main() { dos_terminate(extract_main()); }
