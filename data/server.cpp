// The class table of the QXData server.
#include <span>

#include "platform/com/server.h"

QX_COM_SERVER(std::span<const com::ClassEntry>())
