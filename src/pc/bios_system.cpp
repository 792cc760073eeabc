// The BIOS's equipment list (INT 11h), memory size (INT 12h) and system services (INT 15h), as a
// PC/AT's BIOS gives them.
#include "pc/bios.h"

namespace dospc {
namespace {

uint16_t equipment_list(Bios& m, Call& c) {  // 11h: AX the equipment word of the data area
  c.r.set_ax(m.mem.rd16(bda::kEquipment));
  return 0;
}

uint16_t memory_size(Bios& m, Call& c) {  // 12h: AX the KiB of conventional memory
  c.r.set_ax(m.mem.rd16(bda::kMemoryKb));
  return 0;
}

// A function the system BIOS does not have: carry set and AH 86h, as the PC/AT answers.
uint16_t unsupported_function(Bios&, Call& c) {
  c.boolean("unsupported", true);
  c.r.set_carry(true);
  c.r.set_ah(0x86);
  return 0;
}

uint16_t extended_memory_size(Bios&, Call& c) {  // 88h: AX KiB above 1 MiB: none on this machine
  c.r.set_ax(0);
  c.r.set_carry(false);
  return 0;
}

uint16_t configuration(Bios&, Call& c) {  // C0h: ES:BX the ROM's configuration table
  const FarAddress table = bios_configuration_table();
  c.r.es = table.segment;
  c.r.set_bx(table.offset);
  c.r.set_ah(0);
  c.r.set_carry(false);
  return 0;
}

}  // namespace

void register_system_services(BiosTable& t) {
  t.equipment = equipment_list;
  t.memory_size = memory_size;
  t.system.fill(unsupported_function);
  t.system[0x88] = extended_memory_size;
  t.system[0xC0] = configuration;
}

}  // namespace dospc
