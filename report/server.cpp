// The class table of the QXReport server.
#include <span>

#include "platform/com/server.h"

QX_COM_SERVER(std::span<const com::ClassEntry>())
