/*
 * Sorts product ids into controller families by fixed lists of ids; an id on none of the lists
 * gives Family::None.
 */
#include "protocol/product_family.h"

namespace tvk {

Family family_of(std::uint16_t id) {
  switch (id) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 189: case 250:
      return Family::Atmel;
    case 17: case 33: case 188: case 251:
      return Family::Freescale;
    case 49: case 50: case 51: case 52: case 53: case 54: case 55: case 64: case 65:
    case 80: case 96: case 112: case 113: case 128: case 187: case 252:
      return Family::ColdFire;
    default:
      return Family::None;
  }
}

}  // namespace tvk
