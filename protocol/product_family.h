#pragma once
// Controller families by product id. Products outside every family (for
// example 144) get no controller text and count as non-Atmel when the
// destination of a request is chosen.

#include <cstdint>

namespace tvk {

enum class Family { None, Atmel, Freescale, ColdFire };

Family family_of(std::uint16_t product_id);
inline bool is_atmel(std::uint16_t id) { return family_of(id) == Family::Atmel; }
inline bool is_freescale(std::uint16_t id) { return family_of(id) == Family::Freescale; }
inline bool is_coldfire(std::uint16_t id) { return family_of(id) == Family::ColdFire; }

}  // namespace tvk
