// setting: writes one value under the product's Settings key of the registry (the
// process's registry: $QUOLVANIX_REGISTRY, else the default file).
//
//   setting NAME TEXT
//   setting --number NAME NUMBER
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"
#include "platform/registry/settings.h"

int main(int argc, char** argv) {
  bool number = argc == 4 && std::string_view(argv[1]) == "--number";
  if (argc != (number ? 4 : 3)) {
    std::fprintf(stderr, "usage: setting NAME TEXT | setting --number NAME NUMBER\n");
    return 2;
  }
  const char* name = argv[number ? 2 : 1];
  const char* value = argv[number ? 3 : 2];
  try {
    registry::Store store = registry::Store::Default();
    if (number) {
      size_t used = 0;
      long long parsed = std::stoll(value, &used);
      if (used != std::string_view(value).size()) throw std::invalid_argument(value);
      store.SetNumber(registry::kSettingsKey, name, parsed);
    } else {
      store.SetString(registry::kSettingsKey, name, value);
    }
  } catch (const std::logic_error&) {
    std::fprintf(stderr, "setting: %s is not a whole number\n", value);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "setting: %s\n", e.what());
    return 1;
  }
  return 0;
}
