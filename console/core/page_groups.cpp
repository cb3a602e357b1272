/*
 * Holds one function pointer, which InstallConsolePages must set before ConsolePages is called, or
 * qFatal ends the program.
 */
#include "console/core/page_groups.h"

#include <QtGlobal>

namespace console {
namespace {

PageTable (*g_make_pages)() = nullptr;

}  // namespace

void InstallConsolePages(PageTable (*make)()) { g_make_pages = make; }

PageTable ConsolePages() {
  if (g_make_pages == nullptr) qFatal("The console's pages are not installed");
  return g_make_pages();
}

}  // namespace console
