/*
 * Holds the address of the one live ConsoleGlobals, set after its members are built and cleared
 * before they are destroyed; Globals() asserts it.
 */
#include "console/core/console_globals.h"

#include <cassert>

namespace console {
namespace {

ConsoleGlobals* current = nullptr;

}  // namespace

ConsoleGlobals::ConsoleGlobals() {
  assert(current == nullptr);
  current = this;
}

ConsoleGlobals::~ConsoleGlobals() { current = nullptr; }

ConsoleGlobals& Globals() {
  assert(current != nullptr);
  return *current;
}

ConsoleState& State() { return Globals().state; }

}  // namespace console
