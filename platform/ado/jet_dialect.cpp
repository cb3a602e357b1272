#include "platform/ado/jet_dialect.h"

namespace ado {

std::string TranslateJet(std::string_view jet) { return std::string(jet); }

}  // namespace ado
